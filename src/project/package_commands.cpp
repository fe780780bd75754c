/*
 * Turns a loaded package into files and a project, turns a project into an export request, and
 * words the messages around both. Import rests on the plan from PlanPackageImport, a list of
 * target paths and bytes held in memory; the replace question, the target checks and the role list
 * all read it. UnpackLoadedPackage makes the plan again from the machine's package bytes, writes
 * it out and then copies the live machine state into the project. No state is kept between calls.
 */
#include "project/package_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/number_text.h"
#include "common/short_list.h"
#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "package/file_roles.h"
#include "package/jpeg_title.h"
#include "package/kpk_format.h"

namespace kvl {

namespace fs = std::filesystem;

// The test comes before the cast because a negative length would turn into a huge std::size_t. The
// error text is dropped, so a caller learns only that the save failed.
bool SaveBufferToFile(const fs::path& path, const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return false;
  std::string ignored;
  return WriteFileAtomic(path, ByteView(data, static_cast<std::size_t>(length)), ignored);
}

std::string ImportGameExtension(int32_t mediaKind) {
  switch (mediaKind) {
    case kMediaSna: return ".sna";
    case kMediaZ80: return ".z80";
    case kMediaTrd: return ".trd";
    case kMediaScl: return ".scl";
    default: return ".tap";
  }
}

// Every name comes from the project file's folder and stem: for /games/demo.prj a .tap game
// becomes /games/demo.tap and background 3 becomes /games/demo_B03.jpg. Nothing is written here,
// and each entry owns a copy of its bytes, so the plan may outlive the package view.
std::vector<TKvImportFile> PlanPackageImport(ByteView package, const fs::path& projectFile) {
  std::vector<TKvImportFile> plan;
  TKvKpkScan scan;
  std::string ignored;
  if (!ScanKpkForLoad(package, scan, ignored)) return plan;
  const fs::path folder = projectFile.parent_path();
  const std::string base = projectFile.stem().string();
  auto add = [&](TKvImportPart part, const std::string& tail, ByteView bytes, int32_t background = -1) {
    plan.push_back({part, background, folder / (base + tail), ByteBuffer(bytes.begin(), bytes.end())});
  };
  // The machine's own lookups, on the same bytes.
  ByteView block;
  // Each successful lookup leaves its result in the shared block view, so its add must run before
  // the next lookup overwrites it.
  auto find = [&](uint16_t id) { return FindKpkBlock(package, scan.blockIndex, id, block); };
  if (FindKpkPlayingGame(package, scan.blockIndex, block))
    add(TKvImportPart::Game, ImportGameExtension(MediaKindForGameType(scan.header.gameFileType)), block);
  ByteBuffer title;
  // The package holds this image as RGB565 pixels, so it is encoded to JPEG first. If that fails,
  // the title is left out of the plan and the import goes on.
  if (find(kKpkTitleImageBlock) && Rgb565ToJpeg(block, title, ignored))
    add(TKvImportPart::TitleImage, "_Title.jpg", title);
  if (find(kKpkInfoImageBlock)) add(TKvImportPart::InfoImage, "_Info.jpg", block);
  if (find(kKpkInfoTextBlock)) add(TKvImportPart::InfoText, "_Info.txt", block);
  if (find(kKpkPokeBlock)) add(TKvImportPart::Poke, ".pok", block);
  // The index is kept from the package, so a missing block leaves a gap: with blocks 0 and 2
  // present, the plan holds _B00 and _B02.
  for (int32_t i = 0; i < scan.backgroundCount; ++i)
    if (find(static_cast<uint16_t>(kKpkFirstBackgroundBlock + i)))
      add(TKvImportPart::Background, "_B" + PadTwoDigits(i) + ".jpg", block, i);
  return plan;
}

std::vector<fs::path> ImportFilesToReplace(const std::vector<TKvImportFile>& plan) {
  std::vector<fs::path> replaced;
  for (const TKvImportFile& f : plan) {
    std::error_code ec;
    const fs::file_status status = fs::status(f.path, ec);  // a link counts as its target
    if (!fs::exists(status) || fs::is_directory(status)) continue;
    ByteBuffer have;
    std::string ignored;
    // Only a file read without error and equal byte for byte is spared the question; one that
    // cannot be read is listed as replaced.
    if (ReadWholeFile(f.path, f.bytes.size(), have, ignored) == ReadStatus::Ok && have == f.bytes) continue;
    replaced.push_back(f.path);
  }
  return replaced;
}

namespace {

// The files' names as a message lists them.
std::u16string NameLines(const std::vector<fs::path>& files, const fs::path& placeholderGame = {}) {
  std::vector<std::u16string> names;
  names.reserve(files.size());
  for (const fs::path& f : files) {
    names.push_back(PathToU16(f.filename()));
    if (!placeholderGame.empty() && f == placeholderGame)
      names.back() += u" (the package holds no game: a 64-byte placeholder would take its place)";
  }
  std::u16string text;
  AppendShortList(text, names);
  return text;
}

constexpr std::u16string_view kImportFailed = u"Could not import the KPK: ";

}  // namespace

// The placeholder test runs on the planned bytes, not on the file on disk. The note shows up only
// if that game is also among files, since NameLines looks for it there.
std::u16string ReplaceImportFilesQuestion(const std::vector<TKvImportFile>& plan, const std::vector<fs::path>& files) {
  fs::path placeholderGame;
  for (const TKvImportFile& f : plan)
    if (f.part == TKvImportPart::Game && IsPlaceholderGameTap(ByteView(f.bytes.data(), f.bytes.size())))
      placeholderGame = f.path;
  return u"These files beside the project already exist and would be replaced:" + NameLines(files, placeholderGame) +
         u"\r\n\r\nReplace them?";
}

bool CheckImportTargets(const std::vector<TKvImportFile>& plan, const fs::path& projectFile, std::string& failure) {
  std::string reason;
  if (!CheckWriteTarget(projectFile, reason)) {
    failure = FileErrorText({}, projectFile, reason);
    return false;
  }
  for (const TKvImportFile& f : plan) {
    if (CheckWriteTarget(f.path, reason)) continue;
    failure = FileErrorText({}, f.path, reason);
    return false;
  }
  return true;
}

std::u16string ImportRefusedText(std::string_view failure) {
  return std::u16string(kImportFailed) + Utf8ToUtf16(std::string(failure));
}

std::u16string ImportFailedText(std::string_view failure, const std::vector<fs::path>& written) {
  std::u16string text = ImportRefusedText(failure) + u"\r\n\r\nThe KPK has been loaded, but no project was made.";
  if (written.empty()) return text + u" No file was written.";
  return text + u" Files written:" + NameLines(written);
}

// On false the work is left part done: the project has been cleared and partly filled, the files
// written so far stay on disk, and no live settings or FX data have been copied.
bool UnpackLoadedPackage(const TKorvelEmulator& m, const fs::path& projectFile, TKvGameProject& p,
                         std::vector<fs::path>& written, std::string& failure) {
  const TKvPackageHeaderInfo& h = m.PackageHeaderInfo;

  p.Clear();
  p.projectName = Utf8ToUtf16(projectFile.stem().string());
  p.gameTitle = m.GameTitle;
  p.machineType = h.machine != 0 ? 1 : 0;
  p.kpkFileVer = h.formatVersion;
  p.titleImageFileType = h.titleImagePresent;
  p.infoImageFileType = h.infoImagePresent;
  p.textType = h.infoTextPresent;
  p.kpkConfigType = h.configPresent;
  p.gameFileType = h.gameFileType;

  const ByteView package(m.PackageBytes.data(), m.PackageBytes.size());
  written.clear();
  for (const TKvImportFile& f : PlanPackageImport(package, projectFile)) {
    std::string reason;
    if (!WriteFileAtomic(f.path, ByteView(f.bytes.data(), f.bytes.size()), reason)) {
      failure = FileErrorText({}, f.path, reason);
      return false;
    }
    written.push_back(f.path);
    const std::u16string path = PathToU16(f.path);
    switch (f.part) {
      case TKvImportPart::Game: p.gameFile = path; break;
      case TKvImportPart::TitleImage: p.titleImage = path; break;
      case TKvImportPart::InfoImage: p.infoImage = path; break;
      case TKvImportPart::InfoText: p.infoTextFile = path; break;
      case TKvImportPart::Poke: p.pokeFile = path; break;
      case TKvImportPart::Background: {
        TKvBackgroundEntry e;
        e.path = path;
        // The name keeps the package's index while the entry goes to the end of the list: with
        // blocks 0 and 2, B02 sits at position 1.
        e.name = Utf8ToUtf16("B" + PadTwoDigits(f.background));
        e.budgetKb = kBackgroundDefaultBudgetKb;
        p.backgrounds.push_back(std::move(e));
        break;
      }
    }
  }

  p.settingsBlob.assign(static_cast<std::size_t>(TKorvelEmulator::SettingsBlockSize()), 0);
  m.GetSettingsBlock(p.settingsBlob.data());
  TKvFxState state{};
  m.GetFxState(state);
  static_assert(sizeof(TKvFxState) == kFxStateBytes);
  std::memcpy(p.fxStateBlob.data(), &state, kFxStateBytes);
  p.fxManagerBlob.assign(static_cast<std::size_t>(FxManagerBlockSize()), 0);
  m.GetFxManagerBlock(p.fxManagerBlob.data());
  // Set last, once all three blobs are filled, because ProjectReadyForExport relies on it.
  p.hasCapturedState = true;
  return true;
}

// The size test matters besides the flag: a settings blob of another length does not fit this
// machine's block.
bool ProjectReadyForExport(const TKvGameProject& p) {
  return p.hasCapturedState && p.settingsBlob.size() == static_cast<std::size_t>(TKorvelEmulator::SettingsBlockSize());
}

bool ProjectGamePresent(const TKvGameProject& p) { return KpkPartFileThere(p.gameFile); }

std::u16string IncludeGameCaption(const TKvGameProject& p) {
  if (!ProjectGamePresent(p)) return u"Include game code (no game file set)";
  return u"Include game code (" + PathToU16(PathFromU16(p.gameFile).filename()) + u")";
}

// The request must arrive fresh, because the background lists are appended to. Other files are
// passed on as paths, but the title image is converted to RGB565 here, and that is the only step
// that can return false.
bool BuildKpkExportRequest(const TKvGameProject& p, bool includeGame, TKvKpkExportRequest& r, std::string& message) {
  r.title = p.gameTitle.empty() ? p.projectName : p.gameTitle;
  r.machine = p.machineType;
  r.includeGame = includeGame;
  r.gamePath = p.gameFile;
  r.infoImagePath = p.infoImage;
  r.infoImageBudgetKb = p.infoImageBudgetKb;
  r.infoTextPath = p.infoTextFile;
  r.pokePath = p.pokeFile;
  for (const TKvBackgroundEntry& b : p.backgrounds) {
    r.backgroundPaths.push_back(b.path);
    r.backgroundBudgetsKb.push_back(b.budgetKb);
  }
  r.settingsBlock = p.settingsBlob;
  r.fxManagerBlock = p.fxManagerBlob;
  // A title image that is unset or gone is skipped without an error; only one that is there but
  // cannot be converted stops the export.
  if (KpkPartFileThere(p.titleImage)) {
    std::string error;
    if (!JpegFileToRgb565(PathFromU16(p.titleImage), r.titleImage, error)) {
      message = RoleFileErrorText(kTitleImageRole, PathFromU16(p.titleImage), error);
      return false;
    }
  }
  return true;
}

// Only the last four characters decide: "demo" becomes "demo.kpk", "demo.tap" becomes
// "demo.tap.kpk", and "Demo.KPK" stays as typed because case is folded on a copy of each
// character.
std::u16string ConsoleFileNameFor(std::u16string_view edited) {
  std::u16string name = TrimU16(edited);
  if (name.empty()) return name;
  const std::size_t dot = name.rfind(u'.');
  bool isKpk = false;
  if (dot != std::u16string::npos && name.size() - dot == 4) {
    isKpk = true;
    const char16_t* want = u".kpk";
    for (std::size_t i = 0; i < 4; ++i) {
      char16_t c = name[dot + i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != want[i]) isKpk = false;
    }
  }
  if (!isKpk) name += u".kpk";
  return name;
}

std::u16string SendDestinationLine(std::u16string_view host, std::u16string_view remoteDir) {
  const std::u16string h = TrimU16(host);
  if (h.empty()) return u"Destination: no console set up yet - you will be asked for one.";
  std::u16string dir = TrimU16(remoteDir);
  if (dir.empty()) dir = u"/";
  return u"Destination: " + h + u", folder " + dir;
}

fs::path CreateSendTempPackage(const fs::path& folder, std::string& error) {
  const fs::path name = folder / "kvl_send_XXXXXX.kpk";
  // mkstemps overwrites the X's in place, so it needs a writable string; the 4 is the length of
  // the ".kpk" suffix it must leave alone. The descriptor is closed at once, but the empty file
  // stays on disk and this function never removes it.
  std::string pattern = name.string();
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    error = FileErrorText({}, name, std::strerror(errno));
    return {};
  }
  ::close(fd);
  return fs::path(pattern);
}

std::vector<TKvPartFile> ImportPartFiles(const std::vector<TKvImportFile>& plan) {
  std::vector<TKvPartFile> files;
  for (const TKvImportFile& f : plan) {
    std::string role;
    switch (f.part) {
      case TKvImportPart::Game: role = kGameFileRole; break;
      case TKvImportPart::TitleImage: role = kTitleImageRole; break;
      case TKvImportPart::InfoImage: role = kInfoImageRole; break;
      case TKvImportPart::InfoText: role = kInfoTextRole; break;
      case TKvImportPart::Poke: role = kPokeFileRole; break;
      case TKvImportPart::Background: role = BackgroundRole(static_cast<std::size_t>(f.background)); break;
    }
    files.push_back({std::move(role), f.path});
  }
  return files;
}

// The clash test comes first because a clashing name can pass the write checks. A project named
// demo.pok has the stem demo, so a package with POK text plans demo.pok as well.
std::u16string ImportTargetRefusal(const std::vector<TKvImportFile>& plan, const fs::path& projectFile) {
  // Saved there, the project file would take the place of the file just
  // written: its game, or its POK text.
  if (std::u16string clash = PartFileRefusal(ImportPartFiles(plan), projectFile); !clash.empty()) return clash;
  std::string failure;
  if (!CheckImportTargets(plan, projectFile, failure)) return ImportRefusedText(failure);
  return {};
}

}  // namespace kvl
