#include "project/package_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "common/number_text.h"
#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "package/file_roles.h"
#include "package/jpeg_title.h"

namespace kvl {

namespace fs = std::filesystem;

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

void UnpackLoadedPackage(const TKorvelEmulator& m, const fs::path& projectFile, TKvGameProject& p) {
  const fs::path folder = projectFile.parent_path();
  const std::string base = projectFile.stem().string();
  auto beside = [&](const std::string& tail) { return folder / (base + tail); };
  const TKvPackageHeaderInfo& h = m.PackageHeaderInfo;

  p.Clear();
  p.projectName = Utf8ToUtf16(base);
  p.gameTitle = m.GameTitle;
  p.machineType = h.machine != 0 ? 1 : 0;
  p.kpkFileVer = h.formatVersion;
  p.titleImageFileType = h.titleImagePresent;
  p.infoImageFileType = h.infoImagePresent;
  p.textType = h.infoTextPresent;
  p.kpkConfigType = h.configPresent;
  p.gameFileType = h.gameFileType;

  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (m.FindKpkGameBlock(data, length)) {
    const fs::path f = beside(ImportGameExtension(m.MediaKind));
    if (SaveBufferToFile(f, data, length)) p.gameFile = PathToU16(f);
  }
  if (m.FindKpkTitleBlock(data, length) && length == static_cast<int32_t>(kTitleImageBytes)) {
    const fs::path f = beside("_Title.jpg");
    std::string ignored;
    if (Rgb565ToJpegFile(ByteView(data, static_cast<std::size_t>(length)), f, ignored)) p.titleImage = PathToU16(f);
  }
  if (m.FindKpkInfoImageBlock(data, length)) {
    const fs::path f = beside("_Info.jpg");
    if (SaveBufferToFile(f, data, length)) p.infoImage = PathToU16(f);
  }
  if (m.FindKpkInfoTextBlock(data, length)) {
    const fs::path f = beside("_Info.txt");
    if (SaveBufferToFile(f, data, length)) p.infoTextFile = PathToU16(f);
  }
  if (m.FindKpkPokeBlock(data, length)) {
    const fs::path f = beside(".pok");
    if (SaveBufferToFile(f, data, length)) p.pokeFile = PathToU16(f);
  }
  const int32_t count = m.GetBackgroundCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!m.GetBackgroundJpeg(i, data, length)) continue;
    const std::string nn = PadTwoDigits(i);
    const fs::path f = beside("_B" + nn + ".jpg");
    if (!SaveBufferToFile(f, data, length)) continue;
    TKvBackgroundEntry e;
    e.path = PathToU16(f);
    e.name = Utf8ToUtf16("B" + nn);
    e.budgetKb = kBackgroundDefaultBudgetKb;
    p.backgrounds.push_back(std::move(e));
  }

  p.settingsBlob.assign(static_cast<std::size_t>(TKorvelEmulator::SettingsBlockSize()), 0);
  m.GetSettingsBlock(p.settingsBlob.data());
  TKvFxState state{};
  m.GetFxState(state);
  static_assert(sizeof(TKvFxState) == kFxStateBytes);
  std::memcpy(p.fxStateBlob.data(), &state, kFxStateBytes);
  p.fxManagerBlob.assign(static_cast<std::size_t>(FxManagerBlockSize()), 0);
  m.GetFxManagerBlock(p.fxManagerBlob.data());
  p.hasCapturedState = true;
}

bool ProjectReadyForExport(const TKvGameProject& p) {
  return p.hasCapturedState && p.settingsBlob.size() == static_cast<std::size_t>(TKorvelEmulator::SettingsBlockSize());
}

namespace {
bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(PathFromU16(path), ec);
}
}  // namespace

bool ProjectGamePresent(const TKvGameProject& p) { return FileExists(p.gameFile); }

std::u16string IncludeGameCaption(const TKvGameProject& p) {
  if (!ProjectGamePresent(p)) return u"Include game code (no game file set)";
  return u"Include game code (" + PathToU16(PathFromU16(p.gameFile).filename()) + u")";
}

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
  if (FileExists(p.titleImage)) {
    std::string error;
    if (!JpegFileToRgb565(PathFromU16(p.titleImage), r.titleImage, error)) {
      message = RoleFileErrorText(kTitleImageRole, PathFromU16(p.titleImage), error);
      return false;
    }
  }
  return true;
}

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
  std::string pattern = name.string();
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    error = FileErrorText({}, name, std::strerror(errno));
    return {};
  }
  ::close(fd);
  return fs::path(pattern);
}

}  // namespace kvl
