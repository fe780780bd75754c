// Opening a game file: the loader by extension, the options of opening a game.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "emulator/beta_disk.h"
#include "emulator/game_check.h"
#include "emulator/korvel_emulator.h"
#include "emulator/snapshot_format.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {

enum class TKvLoader { Z80, Tap, Sna, Trd, Scl, Kpk, None };

TKvLoader LoaderForExtension(const std::string& extension, TKvMediaKind& kind) {
  if (extension == ".z80") { kind = kMediaZ80; return TKvLoader::Z80; }
  if (extension == ".tap") { kind = kMediaTap; return TKvLoader::Tap; }
  if (extension == ".sna") { kind = kMediaSna; return TKvLoader::Sna; }
  if (extension == ".trd") { kind = kMediaTrd; return TKvLoader::Trd; }
  if (extension == ".scl") { kind = kMediaScl; return TKvLoader::Scl; }
  if (extension == ".kpk") return TKvLoader::Kpk;
  return TKvLoader::None;
}

TKvGameFileType GameTypeOfLoader(TKvLoader loader) {
  switch (loader) {
    case TKvLoader::Z80: return kGameFileZ80;
    case TKvLoader::Sna: return kGameFileSna;
    case TKvLoader::Trd: return kGameFileTrd;
    case TKvLoader::Scl: return kGameFileScl;
    default: return kGameFileTap;
  }
}

}  // namespace

bool TKorvelEmulator::OpenMediaFile(const std::filesystem::path& path, std::string& message, uint8_t flags) {
  TKvMediaKind kind = kMediaSna;
  const TKvLoader loader = LoaderForExtension(LowerExtension(path), kind);
  if (loader == TKvLoader::None) {
    message = "Supported formats are .z80, .sna, .tap, .trd, .scl and .kpk.";
    return false;
  }
  // The readers and loaders give their reason alone; the file is named here, once.
  auto refuse = [&](std::string_view reason) {
    message = FileErrorText("Cannot open file", path, reason);
    return false;
  };
  ByteBuffer bytes;
  std::string reason;
  if (!ReadWholeFileLimited(path, bytes, reason, loader == TKvLoader::Kpk ? kPackageFileLimit : kGameFileLimit))
    return refuse(reason);

  // The package loader owns everything that opening a package does.
  if (loader == TKvLoader::Kpk) {
    if (LoadKpkPackage(std::move(bytes), path, message)) return true;
    return refuse(std::string(message));
  }

  // The whole file is checked before the running game, its settings or its
  // effects change, so a damaged file leaves everything as it was.
  {
    std::string refusal;
    bool ok = CheckGameBytes(GameTypeOfLoader(loader), bytes, refusal);
    // A disk that cannot boot is refused here too, so the running game, its
    // disk and its effects stay as they were.
    if (ok && (loader == TKvLoader::Trd || loader == TKvLoader::Scl)) {
      refusal = DiskBootRefusal(loader == TKvLoader::Trd ? "TRD" : "SCL");
      ok = refusal.empty();
    }
    if (!ok) return refuse(refusal);
  }

  TKvMachineState& m = KvMachine();
  const std::filesystem::path previousPath = GamePath;
  const TKvMediaKind previousKind = MediaKind;
  GamePath = path;
  MediaKind = kind;

  if (flags != 0) {
    // Display effects back to the user's defaults; the FX manager off.
    for (size_t offset : {settings_offset::kPaletteFlags, settings_offset::kShaderFlags,
                          settings_offset::kBackgroundsOn, settings_offset::kForeground})
      m.LiveBlock[offset] = m.DefaultsBase[offset];
    m.LiveBlock[settings_offset::kFxManagerFlags] &= 0xFE;
    Settings = kvl::UnpackSettings(m.LiveBlock);
  }
  std::string note;
  if ((flags & 1) && m.LiveBlock[settings_offset::kLoadGameSettingsOnOpen] != 0) TryLoadGameSettings(note, false);

  // Another kind of game takes the disk out of the drive; its image stays in memory.
  if (loader != TKvLoader::Trd && loader != TKvLoader::Scl) m.Beta.DiskPresent = false;

  bool loaded = false;
  switch (loader) {
    case TKvLoader::Tap: loaded = LoadTap(bytes, message); break;
    case TKvLoader::Sna: loaded = LoadSna(bytes, message); break;
    case TKvLoader::Trd: loaded = LoadTrd(bytes, message); break;
    case TKvLoader::Scl: loaded = LoadScl(bytes, message); break;
    default: loaded = LoadZ80(bytes, message); break;
  }
  if (!loaded) {
    GamePath = previousPath;
    MediaKind = previousKind;
    return refuse(std::string(message));
  }

  PackageBytes.clear();
  PackageBlocks.clear();
  GameTitle.clear();
  PackageHeaderInfo = {};
  PackageBackgroundCount = 0;
  NoRealGame = false;
  // A game on its own has no FX manager configuration; the active project's
  // block stays while the project starts its own game.
  if (!ProjectHasFxManagerBlock) {
    const std::vector<uint8_t> emptyFxManager(static_cast<size_t>(FxManagerBlockSize()), 0xFF);
    SetFxManagerBlock(emptyFxManager.data());
  } else {
    ResetFxManagerRuntime();
  }
  if (flags != 0) {
    Settings = kvl::UnpackSettings(m.LiveBlock);
    CurrentBackground = (m.LiveBlock[settings_offset::kBackgroundByte] & 0x80) ? 0 : 128;
    m.FxTransparency = 15;
    m.Bus.FxBackgroundRequest = -1;
    m.Bus.FxColourRequest = 0xFF;
  }
  if (!note.empty()) message += " | " + note;
  return true;
}

}  // namespace kvl
