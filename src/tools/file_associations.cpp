/*
 * Registers the program's file types for the current user and checks whether that registration
 * still holds. Registering builds the texts and icons in memory, writes them below the data and
 * config folders, and runs the database tools that turn them into the lookup files the desktop
 * reads. The user's mimeapps.list is merged line by line rather than replaced, because other
 * programs' entries live there too. The check reads the same files back and compares them with
 * what registering would write, so the writing and checking sides must change together.
 */
#include "tools/file_associations.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/text_codec.h"

extern char** environ;

namespace kvl {

namespace fs = std::filesystem;

namespace {

// 4 MiB, the limit passed for each file that ReadText loads.
constexpr uint64_t kAssocReadLimit = 4u << 20;
constexpr const char* kDefaultsGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";

// An unset or empty HOME gives the root folder, so the paths built below it stay absolute.
fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

fs::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  // The base directory spec ignores relative values.
  if (value && *value == '/') return fs::path(value);
  return HomeFolder() / fallbackBelowHome;
}

// The result is a view into the caller's text, so that text must outlive it. A carriage return is
// dropped at the end only, which lets lines ending in CR LF parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A newline at the very end adds no empty line, while empty lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b". MergeMimeAppsGroup relies on this to write the lines back without adding
// a blank one on each run.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "[Name]" gives Name; anything else is not a group header.
bool GroupHeader(std::string_view line, std::string& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  name = std::string(line.substr(1, line.size() - 2));
  return true;
}

// Splits at the first "=", so the value may hold more of them. Blank lines, comments and lines
// without "=" return false and leave key and value as they were.
bool KeyValue(std::string_view line, std::string& key, std::string& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == '#') return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = std::string(Trim(t.substr(0, eq)));
  value = std::string(Trim(t.substr(eq + 1)));
  return true;
}

// The value of key in group of a key file; false when absent.
bool FindKey(std::string_view text, std::string_view group, std::string_view wanted, std::string& value) {
  // Empty until the first header, so pairs above it match no named group.
  std::string current;
  for (const std::string& line : SplitLines(text)) {
    std::string name, key;
    if (GroupHeader(line, name)) {
      current = name;
      continue;
    }
    // The first match wins. Pairs read on the way also land in value, so the caller may use it
    // only when the result is true.
    if (current == group && KeyValue(line, key, value) && key == wanted) return true;
  }
  return false;
}

// Empty items are dropped, so the closing ";" that such lists usually carry adds nothing: "a;;b;"
// gives "a" and "b".
std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = Trim(value.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

bool ReadText(const fs::path& path, std::string& text, std::string& error) {
  ByteBuffer bytes;
  if (ReadWholeFile(path, kAssocReadLimit, bytes, error) != ReadStatus::Ok) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The user's globs map *.ext to our type with no other type at the same or a
// higher weight.
bool GlobsNameOurType(std::string_view globs2, const TKvAssocType& type) {
  const std::string pattern = std::string("*") + type.extension;
  // -1 means that no line for the pattern was seen, which keeps it apart from a real weight of 0.
  int ours = -1;
  int others = -1;
  for (const std::string& line : SplitLines(globs2)) {
    if (line.empty() || line.front() == '#') continue;
    const size_t a = line.find(':');
    // A line reads weight:type:glob, with further fields after a third colon ignored, as in
    // "50:application/x-korvel-kpk:*.kpk". The test for npos is needed because npos + 1 wraps to 0
    // and would find a colon from the start again.
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const size_t c = line.find(':', b + 1);
    const std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    if (glob != pattern) continue;
    const int weight = std::atoi(line.substr(0, a).c_str());
    if (line.compare(a + 1, b - a - 1, type.mimeType) == 0) ours = std::max(ours, weight);
    else others = std::max(others, weight);
  }
  // A tie loses: 50 for our type and 50 for another one gives false, since the extension is then
  // ambiguous.
  return ours >= 0 && ours > others;
}

// Creates the missing parent folders first. message is set only on failure, so a caller can pass
// it through a chain of writes and return at the first false.
bool WriteAssocFile(const fs::path& path, std::string_view text, std::string& message) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string error;
  if (ec) error = ec.message();
  else if (WriteFileAtomic(path, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error))
    return true;
  message = kAssocFailedPrefix + FileErrorText("could not write", path, error);
  return false;
}

// Runs a desktop database tool on one of the user's folders, without a
// shell. A tool that is not installed counts as done when it is optional.
bool RunDatabaseTool(const char* tool, const fs::path& folder, bool optional, std::string& message) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's output goes to /dev/null so that it does not mix with the program's own; only the
  // exit status is used.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv takes pointers to writable characters, so the two texts are copied into strings that live
  // until the call is over.
  std::string program = tool;
  std::string folderText = folder.string();
  char* argv[] = {program.data(), folderText.data(), nullptr};
  pid_t pid = 0;
  // The tool is looked up on PATH. The error number comes back as the return value, not in errno,
  // which is why the tests and the message below use spawned.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT && optional) return true;
  if (spawned != 0) {
    message = std::string(kAssocFailedPrefix) + "could not run " + program + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  // The wait is repeated when a signal interrupts it. Leaving early would report on a tool that is
  // still running and leave the child unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      message = std::string(kAssocFailedPrefix) + program + ": " + std::strerror(errno);
      return false;
    }
  }
  // A tool ended by a signal has no exit status, so that counts as a failure as well.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    message = std::string(kAssocFailedPrefix) + program + " could not update " + folderText + ".";
    return false;
  }
  return true;
}

// One group of mimeapps.list with a line of ours for each of the three
// types; valueFor gives that line's value from the value found there (empty
// when none). The group is added at the end when the file has none.
std::string MergeMimeAppsGroup(std::string_view existing, std::string_view group,
                               const std::function<std::string(std::string_view old)>& valueFor) {
  std::vector<std::string> out;
  // Marks the types whose line is already in out, so that the merged group holds exactly one line
  // for each.
  std::array<bool, kAssocTypes.size()> written{};
  auto ourLine = [&](size_t i, std::string_view old) {
    return std::string(kAssocTypes[i].mimeType) + "=" + valueFor(old);
  };
  // Adds lines for the types that the group did not mention. It has to run while the end of out is
  // still inside the group, before the next header is pushed.
  auto finishGroup = [&] {
    for (size_t i = 0; i < kAssocTypes.size(); ++i)
      if (!written[i]) {
        out.push_back(ourLine(i, {}));
        written[i] = true;
      }
  };
  bool inGroup = false;
  bool sawGroup = false;
  for (const std::string& line : SplitLines(existing)) {
    std::string name, key, value;
    if (GroupHeader(line, name)) {
      if (inGroup) {
        // Keep a blank line before the next group where there was one.
        size_t blanks = 0;
        // The blank lines are taken off, the missing lines added, and the same number of blanks
        // put back. Without this our lines would land below the gap, right against the next
        // header.
        while (!out.empty() && Trim(out.back()).empty()) {
          out.pop_back();
          ++blanks;
        }
        finishGroup();
        out.insert(out.end(), blanks, std::string());
      }
      // Only the first group of this name is merged; a later one with the same name is copied like
      // any foreign group.
      inGroup = name == group && !sawGroup;
      sawGroup = sawGroup || inGroup;
      out.push_back(line);
      continue;
    }
    if (inGroup && KeyValue(line, key, value)) {
      bool ours = false;
      for (size_t i = 0; i < kAssocTypes.size(); ++i)
        if (key == kAssocTypes[i].mimeType) {
          ours = true;
          // The first line of a type is rewritten where it stands, and repeats of it are dropped.
          if (!written[i]) out.push_back(ourLine(i, value));
          written[i] = true;
        }
      if (ours) continue;
    }
    out.push_back(line);
  }
  // The group was the last one in the file, so no following header has completed it. Trailing
  // blank lines go, which puts the added lines directly below the existing ones.
  if (inGroup) {
    while (!out.empty() && Trim(out.back()).empty()) out.pop_back();
    finishGroup();
  } else if (!sawGroup) {
    while (!out.empty() && Trim(out.back()).empty()) out.pop_back();
    // One blank line separates the new group from what is above it; an empty file starts with the
    // header itself.
    if (!out.empty()) out.emplace_back();
    out.push_back("[" + std::string(group) + "]");
    finishGroup();
  }
  std::string text;
  // Every line gets a newline, also the last one of a file that ended without it.
  for (const std::string& line : out) text += line + "\n";
  return text;
}

}  // namespace

TKvAssocPlaces AssociationPlacesFromEnvironment(const fs::path& executable) {
  return {XdgFolder("XDG_DATA_HOME", ".local/share"), XdgFolder("XDG_CONFIG_HOME", ".config"), executable};
}

fs::path MimePackagePath(const TKvAssocPlaces& p) { return p.dataHome / "mime" / "packages" / kAssocMimePackage; }
fs::path DesktopEntryPath(const TKvAssocPlaces& p) { return p.dataHome / "applications" / kAssocDesktopId; }
fs::path MimeAppsListPath(const TKvAssocPlaces& p) { return p.configHome / "mimeapps.list"; }
// typeIndex is not checked and must be within kAssocTypes. Type 0 at size 48 gives
// icons/hicolor/48x48/mimetypes/application-x-korvel-kpk.png below the data folder.
fs::path AssocIconPath(const TKvAssocPlaces& p, size_t typeIndex, int size) {
  const std::string dim = std::to_string(size) + "x" + std::to_string(size);
  return p.dataHome / "icons" / "hicolor" / dim / "mimetypes" / (std::string(kAssocTypes[typeIndex].iconName) + ".png");
}

// All refusals come before exec is touched, so a false result leaves it unchanged.
// AreFileAssociationsCurrent compares the result character by character with the installed entry,
// so any change to the quoting makes existing registrations count as outdated.
bool AssociationOpenCommand(const fs::path& executable, std::string& exec, std::string& message) {
  const std::string path = executable.string();
  if (!executable.is_absolute() || !IsValidUtf8(path)) {
    message = "The program's path cannot be named in a desktop entry: " + path;
    return false;
  }
  for (const char c : path) {
    if (c == '%') {
      message = "The program's path holds a \"%\", which a desktop entry cannot name: " + path +
                "\r\n\r\nMove the program to a folder without \"%\" in its path and try again.";
      return false;
    }
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be
    // negative there and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      message = "The program's path holds a control character, which a desktop entry cannot name.";
      return false;
    }
  }
  // Inside a quoted argument " ` $ \ take a backslash; then the key file's
  // own escaping doubles every backslash.
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  exec.clear();
  // With both rounds a "$" in the path ends up as two backslashes and "$", and a single backslash
  // ends up as four.
  for (const char c : quoted) {
    if (c == '\\') exec += '\\';
    exec += c;
  }
  // The field code stands outside the quotes, where the desktop replaces it with the path of the
  // one file being opened.
  exec += " %f";
  return true;
}

// The texts of kAssocTypes go into the XML as they are, so they must not hold characters that need
// escaping there, such as "&" or "<".
std::string MimePackageText() {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const TKvAssocType& type : kAssocTypes) {
    t += std::string("  <mime-type type=\"") + type.mimeType + "\">\n";
    t += std::string("    <comment>") + type.description + "</comment>\n";
    t += std::string("    <icon name=\"") + type.iconName + "\"/>\n";
    t += std::string("    <glob pattern=\"*") + type.extension + "\"/>\n";
    t += "  </mime-type>\n";
  }
  t += "</mime-info>\n";
  return t;
}

// exec must already be quoted and escaped by AssociationOpenCommand, as it is inserted unchanged.
// The Exec and MimeType lines are the two that AreFileAssociationsCurrent reads back.
std::string DesktopEntryText(const std::string& exec) {
  std::string mimeTypes;
  for (const TKvAssocType& type : kAssocTypes) mimeTypes += std::string(type.mimeType) + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=Korvel PC Tool\n"
         "Comment=Try, package and send games for the Korvel console\n"
         "Exec=" + exec + "\n"
         "Icon=" + std::string(kAssocTypes[0].iconName) + "\n"
         "Terminal=false\n"
         "Categories=Game;Emulator;\n"
         "MimeType=" + mimeTypes + "\n";
}

std::string MergeMimeAppsList(std::string_view existing) {
  const std::string ours = std::string(kAssocDesktopId) + ";";
  // The old value is ignored, so an earlier default for these types is replaced, not kept behind
  // ours.
  const std::string withDefaults = MergeMimeAppsGroup(existing, kDefaultsGroup, [&](std::string_view) { return ours; });
  // "Open with" lists offer what is added here; the user's other programs
  // for the type stay on the list after this one.
  return MergeMimeAppsGroup(withDefaults, kAddedGroup, [&](std::string_view old) {
    std::string value = ours;
    // Our own id is skipped because it already leads the list: "a.desktop;korvel-pc-tool.desktop;"
    // becomes "korvel-pc-tool.desktop;a.desktop;". Merging again therefore changes nothing.
    for (const std::string& item : SplitList(old))
      if (item != kAssocDesktopId) value += item + ";";
    return value;
  });
}

// A file that is missing or cannot be read means not current, and the reason in message is
// dropped.
bool AreFileAssociationsCurrent(const TKvAssocPlaces& places) {
  std::string exec, message, desktop, globs, apps, value;
  if (!AssociationOpenCommand(places.executable, exec, message)) return false;
  if (!ReadText(DesktopEntryPath(places), desktop, message)) return false;
  // Comparing the whole command notices a program that was moved or a second copy elsewhere.
  if (!FindKey(desktop, "Desktop Entry", "Exec", value) || value != exec) return false;
  if (!FindKey(desktop, "Desktop Entry", "MimeType", value)) return false;
  const std::vector<std::string> listed = SplitList(value);
  std::error_code ec;
  // Only the presence of the package is tested; its effect is judged by the generated globs2 file
  // below.
  if (!fs::is_regular_file(MimePackagePath(places), ec)) return false;
  if (!ReadText(places.dataHome / "mime" / "globs2", globs, message)) return false;
  if (!ReadText(MimeAppsListPath(places), apps, message)) return false;
  for (const TKvAssocType& type : kAssocTypes) {
    bool inEntry = false;
    for (const std::string& m : listed) inEntry = inEntry || m == type.mimeType;
    if (!inEntry || !GlobsNameOurType(globs, type)) return false;
    if (!FindKey(apps, kDefaultsGroup, type.mimeType, value)) return false;
    const std::vector<std::string> defaults = SplitList(value);
    // Only the first default counts here, while among the added associations any position will do.
    if (defaults.empty() || defaults.front() != kAssocDesktopId) return false;
    if (!FindKey(apps, kAddedGroup, type.mimeType, value)) return false;
    const std::vector<std::string> added = SplitList(value);
    if (std::find(added.begin(), added.end(), kAssocDesktopId) == added.end()) return false;
  }
  return true;
}

// Stops at the first failure and keeps what was written before it. Running it again is the way to
// complete a partial registration, as each step rewrites its file.
bool RegisterFileAssociations(const TKvAssocPlaces& places, const TKvAssocIconMaker& icons, std::string& message) {
  std::string exec;
  // Comes first so that a path that cannot be named is refused before anything is written.
  if (!AssociationOpenCommand(places.executable, exec, message)) return false;
  for (size_t i = 0; i < kAssocTypes.size(); ++i)
    for (const int size : kAssocIconSizes) {
      const ByteBuffer png = icons(i, size);
      if (!WriteAssocFile(AssocIconPath(places, i, size), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), message))
        return false;
    }
  if (!WriteAssocFile(MimePackagePath(places), MimePackageText(), message)) return false;
  // The package must be on disk by now, since the tool builds globs2 from the packages folder. It
  // is not optional: without it the extensions would not map to the new types.
  if (!RunDatabaseTool("update-mime-database", places.dataHome / "mime", false, message)) return false;
  if (!WriteAssocFile(DesktopEntryPath(places), DesktopEntryText(exec), message)) return false;
  // Menus and "Open with" lists that read the cache see the entry at once.
  if (!RunDatabaseTool("update-desktop-database", DesktopEntryPath(places).parent_path(), true, message)) return false;
  std::string apps;
  const fs::path appsPath = MimeAppsListPath(places);
  std::error_code ec;
  std::string error;
  // A missing list is merged as empty text. One that exists but cannot be read ends the run,
  // because writing a merge of nothing over it would lose the user's other entries.
  if (fs::exists(appsPath, ec) && !ReadText(appsPath, apps, error)) {
    message = kAssocFailedPrefix + FileErrorText("could not read", appsPath, error);
    return false;
  }
  if (!WriteAssocFile(appsPath, MergeMimeAppsList(apps), message)) return false;
  message = kAssocDoneMessage;
  return true;
}

}  // namespace kvl
