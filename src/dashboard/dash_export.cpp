#include "dashboard/dash_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "common/file_io.h"
#include "common/short_list.h"
#include "common/text_codec.h"
#include "dashboard/dash_edit.h"
#include "dashboard/dsh_writer.h"
#include "emulator/game_check.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

constexpr int kLastNumberedName = 999;

std::u16string Num(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The file of the k-th dashboard, counted from 1.
std::u16string DshFileName(std::size_t k) { return u"dashboard" + Num(static_cast<long long>(k)) + u".dsh"; }

std::u16string JoinFolder(const std::u16string& folder, std::u16string_view name) {
  std::u16string out = folder;
  if (out.empty() || out.back() != u'/') out += u'/';
  out += name;
  return out;
}

// The file-name part of a stored path.
std::u16string FileNamePart(const std::u16string& path) {
  std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Package identity within one export: the package key, so paths that differ
// only in letter case or surrounding blanks name one package, except that a
// second path whose key is taken but which names another file (Game.kpk and
// GAME.kpk side by side on a case-sensitive disk) is a package of its own.
class PackageIds {
 public:
  std::u16string Of(const std::u16string& path) {
    const std::u16string key = DashPackageKey(path);
    auto [it, isNew] = firstPath_.emplace(key, path);
    if (isNew || it->second == path || SameFile(PathFromU16(it->second), PathFromU16(path))) return key;
    return key + u'\n' + TrimU16(path);
  }

 private:
  std::map<std::u16string, std::u16string> firstPath_;
};

// Hands out library names: unique without regard to A-Z case across the export.
class LibraryNames {
 public:
  // False when a name equal but for letter case was handed out already.
  bool Reserve(const std::u16string& name) { return taken_.insert(AsciiLower(name)).second; }
  bool Take(const std::u16string& fileName, std::u16string& libraryName) {
    std::u16string name = MakeConsoleFileName(fileName);
    if (taken_.insert(AsciiLower(name)).second) {
      libraryName = name;
      return true;
    }
    std::size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
    std::u16string base = name.substr(0, dot == std::u16string::npos ? name.size() : dot);
    for (int n = 2; n <= kLastNumberedName; ++n) {
      std::u16string candidate = MakeConsoleFileName(base + u"_" + Num(n) + ext);
      if (taken_.insert(AsciiLower(candidate)).second) {
        libraryName = candidate;
        return true;
      }
    }
    return false;
  }

 private:
  std::set<std::u16string> taken_;
};

// What one run made and replaced, so that a run that fails part way leaves
// the destination as it found it: the files and folders it made go, and a
// file it replaces comes back. That file moves aside, beside itself, until
// the run ends: a rename, which needs no room on a full card and works on
// the card's FAT, which has no second names for a file.
class RunUndo {
  static constexpr int kKeepNames = 100;

 public:
  // Makes folder and those above it, noting each one that was not there.
  bool MakeFolders(const fs::path& folder, std::string& reason) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && fs::symlink_status(p, ec).type() == fs::file_type::not_found;
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    folders_.insert(folders_.end(), missing.rbegin(), missing.rend());
    return kvl::MakeFolders(folder, reason);
  }

  // Before a file is written at path: a new one is noted, an existing one
  // kept. Refuses, with the reason the write would give, a path no write
  // could take, before anything is moved.
  bool BeforeWrite(const fs::path& path, std::string& reason) {
    fs::path target;
    if (!CheckWriteTarget(path, reason) || !ResolveWriteTarget(path, target, reason)) return false;
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() == fs::file_type::not_found) {
      made_.push_back(target);
      return true;
    }
    for (int n = 1; n <= kKeepNames; ++n) {
      const fs::path keep = target.parent_path() / (".kvl-old." + std::to_string(::getpid()) + "." + std::to_string(n));
      struct stat st {};
      if (::lstat(keep.c_str(), &st) == 0) continue;  // rename() would replace it
      if (::rename(target.c_str(), keep.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
      }
      kept_.push_back({target, keep});
      return true;
    }
    reason = std::strerror(EEXIST);
    return false;
  }

  // The run succeeded: the replaced files go.
  void Commit() {
    for (const auto& [target, keep] : kept_) ::unlink(keep.c_str());
  }

  // The run failed: puts everything back, newest first. The lines name what
  // could not be put right.
  std::vector<std::u16string> Undo() {
    std::vector<std::u16string> left;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (::unlink(it->c_str()) != 0 && errno != ENOENT) left.push_back(PathToU16(*it));
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (::rename(it->second.c_str(), it->first.c_str()) != 0)
        left.push_back(PathToU16(it->first) + u" (its earlier file is " + PathToU16(it->second.filename()) + u")");
    // A folder that holds anything else stays.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
    return left;
  }

 private:
  std::vector<fs::path> folders_;  // outermost first
  std::vector<fs::path> made_;
  std::vector<std::pair<fs::path, fs::path>> kept_;  // file, its earlier bytes
};

// One package to copy into LIBRARY.
struct LibraryCopy {
  std::u16string from;
  std::u16string libraryName;
};

constexpr char kMissingReason[] = "No longer where the project says it is.";

}  // namespace

void FindRefusedPackages(const TKvDashProject& project, std::vector<TKvRefusedPackage>& refused) {
  refused.clear();
  PackageIds ids;
  std::set<std::u16string> missingKeys, checked;
  for (const TKvDashboard& db : project.dashboards)
    for (const TKvDashGame& g : db.games) {
      if (!DashPackageFileExists(g.path)) {
        // Counted as FindMissingGames counts them: each package key once.
        if (missingKeys.insert(DashPackageKey(g.path)).second) refused.push_back({g.path, kMissingReason});
        continue;
      }
      if (!checked.insert(ids.Of(g.path)).second) continue;
      std::string reason;
      if (!CheckKpkFile(PathFromU16(g.path), reason)) refused.push_back({g.path, reason});
    }
}

std::u16string DashRefusedGamesText(const std::vector<TKvRefusedPackage>& refused) {
  std::vector<std::u16string> lines;
  lines.reserve(refused.size());
  for (const TKvRefusedPackage& r : refused)
    lines.push_back(Utf8ToUtf16(FileErrorText({}, PathFromU16(r.path), r.reason)));
  std::u16string text = u"These games cannot be opened, so they cannot be exported:";
  AppendShortList(text, lines);
  return text;
}

std::u16string DashExportFolderName(std::u16string_view projectName) {
  std::u16string root = TrimU16(projectName);
  if (root.empty()) root = u"Dashboards";
  // The name must stay one folder inside the destination.
  for (char16_t& c : root)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') c = u'_';
  return root + u"_KVL_SYSTEM";
}

std::u16string DashExportFolderPath(const std::u16string& destinationFolder, std::u16string_view projectName) {
  return JoinFolder(destinationFolder, DashExportFolderName(projectName));
}

namespace {

// Makes the tree, copies the packages, then writes the dashboard files, each
// step noted in undo.
bool WriteExport(const std::u16string& dashFolder, const std::u16string& libFolder,
                 const std::vector<LibraryCopy>& copies, const std::vector<TKvDshDashboard>& dashboards,
                 RunUndo& undo, std::string& errorText) {
  for (const std::u16string& folder : {dashFolder, libFolder}) {
    const fs::path path = PathFromU16(folder);
    std::string reason;
    if (!undo.MakeFolders(path, reason)) {
      errorText = FileErrorText("Could not create", path, reason);
      return false;
    }
  }
  for (const LibraryCopy& c : copies) {
    const fs::path from = PathFromU16(c.from), to = PathFromU16(JoinFolder(libFolder, c.libraryName));
    // The copy of an earlier export that holds these bytes already stays:
    // a second export needs no room for the packages it had.
    if (FilesHoldSameBytes(from, to)) continue;
    std::string error;
    if (!undo.BeforeWrite(to, error) || !CopyFileAtomic(from, to, error)) {
      errorText = FileErrorText("Could not copy " + Utf16ToUtf8(c.from) + " into", to, error);
      return false;
    }
  }
  for (std::size_t d = 0; d < dashboards.size(); ++d) {
    const std::u16string path = JoinFolder(dashFolder, DshFileName(d + 1));
    std::string error;
    if (!undo.BeforeWrite(PathFromU16(path), error)) {
      errorText = FileErrorText("Could not write", PathFromU16(path), error);
      return false;
    }
    if (!WriteDashboardFile(path, dashboards[d], errorText)) return false;
  }
  return true;
}

}  // namespace

bool ExportDashboardsAndLibrary(const TKvDashProject& project, const std::u16string& destinationFolder,
                                bool prune, TKvDashExportResult& result, std::string& errorText) {
  result = TKvDashExportResult{};
  if (project.dashboards.empty()) {
    errorText = "There are no dashboards to export.";
    return false;
  }
  std::vector<TKvRefusedPackage> refused;
  FindRefusedPackages(project, refused);
  if (!refused.empty()) {
    errorText = Utf16ToUtf8(DashRefusedGamesText(refused));
    return false;
  }

  const std::u16string exportFolder = DashExportFolderPath(destinationFolder, project.projectName);
  const std::u16string dashFolder = JoinFolder(exportFolder, u"DASHBOARDS");
  const std::u16string libFolder = JoinFolder(exportFolder, u"LIBRARY");

  // A package that already lies in LIBRARY keeps its own name there: it is
  // never copied onto itself, overwritten by another package or pruned. One
  // whose name a slot or the card cannot hold, or whose name equals an earlier
  // one's but for letter case (the card does not tell them apart), gets a copy
  // under a name it can, and stays.
  LibraryNames names;
  PackageIds ids;
  std::map<std::u16string, std::u16string> copied;  // package key -> library name
  std::map<std::u16string, std::u16string> inLibrary;
  std::set<std::u16string> keepInLibrary;  // lower-cased
  for (const TKvDashboard& db : project.dashboards)
    for (const TKvDashGame& g : db.games) {
      std::u16string own = FileNamePart(g.path);
      const std::u16string id = ids.Of(g.path);
      if (own.empty() || inLibrary.count(id)) continue;
      if (!SameFile(PathFromU16(g.path), PathFromU16(JoinFolder(libFolder, own)))) continue;
      keepInLibrary.insert(AsciiLower(own));
      if (MakeConsoleFileName(own) == own && names.Reserve(own)) inLibrary[id] = own;
    }

  // Everything is named and counted before anything is written, so that a
  // refusal here leaves the destination untouched. The result is the
  // caller's only once the export has succeeded.
  TKvDashExportResult made;
  std::vector<LibraryCopy> copies;
  std::vector<TKvDshDashboard> dashboards;
  for (std::size_t d = 0; d < project.dashboards.size(); ++d) {
    const TKvDashboard& db = project.dashboards[d];
    if (db.games.size() > static_cast<std::size_t>(kDshMaxGames)) {
      errorText = "Dashboard " + std::to_string(d + 1) + " has " + std::to_string(db.games.size()) +
                  " games; the console allows " + std::to_string(kDshMaxGames) + ".";
      return false;
    }
    TKvDshDashboard& dsh = dashboards.emplace_back();
    dsh.name = db.name;
    dsh.showFirstIcon = db.showFirstIcon;
    for (const TKvDashGame& g : db.games) {
      const std::u16string key = ids.Of(g.path);
      if (auto it = copied.find(key); it != copied.end()) {
        dsh.fileNames.push_back(it->second);
        continue;
      }
      const std::u16string fileName = FileNamePart(g.path);
      std::u16string libraryName;
      if (auto it = inLibrary.find(key); it != inLibrary.end()) {
        libraryName = it->second;
      } else if (!names.Take(fileName, libraryName)) {
          errorText = "Could not find a free name in LIBRARY for " + Utf16ToUtf8(g.path) + ".";
        return false;
      } else {
        copies.push_back({g.path, libraryName});
      }
      // Each change has its own reason: letters or a length the console
      // cannot hold, and a number because the name was taken.
      const std::u16string line = fileName + u" -> " + libraryName + u"   (" + g.path + u")";
      const std::u16string consoleName = MakeConsoleFileName(fileName);
      if (consoleName != fileName) made.consoleNameLines.push_back(line);
      if (AsciiLower(libraryName) != AsciiLower(consoleName)) made.renameLines.push_back(line);
      copied[key] = libraryName;
      ++made.gameCount;
      dsh.fileNames.push_back(libraryName);
    }
  }

  RunUndo undo;
  if (!WriteExport(dashFolder, libFolder, copies, dashboards, undo, errorText)) {
    const std::vector<std::u16string> left = undo.Undo();
    if (!left.empty()) {
      std::u16string note = u"\r\n\r\nThese could not be put back as they were:";
      AppendShortList(note, left);
      errorText += Utf16ToUtf8(note);
    }
    return false;
  }
  undo.Commit();
  made.dashboardCount = static_cast<int32_t>(dashboards.size());

  if (prune) {
    std::set<std::u16string> keep = keepInLibrary;
    for (const auto& [key, name] : copied) keep.insert(AsciiLower(name));
    std::set<std::u16string> writtenDashboards;
    for (std::size_t k = 1; k <= dashboards.size(); ++k) writtenDashboards.insert(DshFileName(k));
    PruneFolder(dashFolder, u"*.dsh", writtenDashboards, made.removed);
    PruneFolder(libFolder, u"*.kpk", keep, made.removed);
  }
  made.exportFolder = exportFolder;
  result = std::move(made);
  return true;
}

void PruneFolder(const std::u16string& folder, const std::u16string& mask, const std::set<std::u16string>& keep,
                 std::vector<std::u16string>& removed) {
  // Masks are "*" followed by a suffix, matched without regard to A-Z case.
  const std::u16string suffix = AsciiLower(mask.size() > 0 && mask[0] == u'*' ? mask.substr(1) : mask);
  std::error_code ec;
  fs::directory_iterator it(PathFromU16(folder), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code typeEc;
    if (entry.is_directory(typeEc)) continue;
    std::u16string name = PathToU16(entry.path().filename());
    std::u16string lower = AsciiLower(name);
    if (lower.size() < suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (keep.count(lower)) continue;
    std::error_code delEc;
    if (fs::remove(entry.path(), delEc) && !delEc) removed.push_back(name);
  }
}

}  // namespace kvl
