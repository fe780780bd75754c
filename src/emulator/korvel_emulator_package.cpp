// Game packages in the machine: loading a .kpk file and the lookups of its blocks.
#include <algorithm>
#include <cstring>
#include <utility>

#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "emulator/fx_manager.h"
#include "emulator/korvel_emulator.h"
#include "package/kpk_format.h"

namespace kvl {

// Turns the bytes of a game package into a running game and then finds blocks inside that package.
// LoadKpkPackage scans the bytes, builds the new settings, FX block and header aside, saves the
// old state, and then commits the new state and starts the game. A loader that fails or an
// exception puts the saved state back. The lookups further down read PackageBytes through the
// offsets in PackageBlocks, so the two members must always come from the same package.
TKvMediaKind MediaKindForGameType(uint8_t type) {
  switch (type) {
    case kGameFileTap: return kMediaTap;
    case kGameFileTrd: return kMediaTrd;
    case kGameFileZ80: return kMediaZ80;
    case kGameFileTzx: return kMediaTzx;
    case kGameFileScl: return kMediaScl;
    // SNA files and type values with no case above share this result.
    default: return kMediaSna;
  }
}

namespace {

// Everything a load changes, kept so that a game that fails to load (or an
// exception part way) leaves the machine's package, settings and FX as they were.
struct TKvPackageRestorePoint {
  std::filesystem::path gamePath;
  TKvMediaKind mediaKind = kMediaSna;
  // Filled by moving the old package in rather than copying it, so PackageBytes is empty until the
  // new bytes arrive or the restore runs.
  ByteBuffer packageBytes;
  std::vector<TKvKpkBlockEntry> packageBlocks;
  std::u16string gameTitle;
  TKvPackageHeaderInfo headerInfo;
  int32_t backgroundCount = 0;
  int32_t currentBackground = kNoBackground;
  bool useProjectBackgrounds = false;
  bool noRealGame = false;
  bool diskPresent = false;
  int32_t model = 1;
  TKvSettingsBlock liveBlock{};
  TKvSettings settings;
  TKvFxManagerBlock fxBlock{};
  uint8_t currentMarker = 0;
  uint8_t lastMatched = 0;
  uint8_t chainFlag = 0;
  TKvFxMarker actedMarker{};
  int16_t backgroundRequest = -1;
  uint8_t colourRequest = 0xFF;
  uint8_t transparency = 15;
};

}  // namespace

bool TKorvelEmulator::LoadKpkPackage(ByteBuffer bytes, const std::filesystem::path& path, std::string& message) {
  TKvKpkScan scan;
  // Up to the save below, no member of the emulator has changed, so a refused scan needs no undo.
  if (!ScanKpkForLoad(bytes, scan, message)) return false;

  TKvMachineState& m = KvMachine();
  TKvFxManagerRuntime& fx = KvFxManager();

  // The new settings, FX manager block and header are built aside first.
  TKvSettingsBlock live = m.LiveBlock;
  if (scan.hasConfig) {
    // A package config is laid over the defaults, not over the running settings, so nothing from
    // the previous game shows through. Without a config the running settings stay, apart from the
    // FX manager bit.
    std::array<uint8_t, kKpkConfigSize> config = m.DefaultsBase;
    OverlayKpkConfig(bytes, scan, config);
    if (!scan.hasFxManagerBlock) config[settings_offset::kFxManagerFlags] &= 0xFE;
    FillEmptyShaderColours(config, m.DefaultsBase);
    // Runs after the overlay so that the bytes the console owns keep their running values,
    // whatever the package holds for them.
    for (size_t i = 0; i < kSettingsBlockSize; ++i)
      if (IsConsoleOwnedSettingsByte(i)) config[i] = m.LiveBlock[i];
    live = config;
  }
  // Covers packages with no config, and clears bit 0 again after the console-owned bytes were
  // copied back. For example, 0x83 becomes 0x82 and the other seven bits stay.
  if (!scan.hasFxManagerBlock) live[settings_offset::kFxManagerFlags] &= 0xFE;

  std::array<uint8_t, kKpkFxManagerSize> fxBlock;
  // A package without an FX manager entry, where the index is negative, installs this block of
  // 0xFF bytes, which replaces the previous game's block.
  fxBlock.fill(0xFF);
  if (scan.fxManagerEntry >= 0) {
    const TKvKpkBlockEntry& e = scan.blockIndex[static_cast<size_t>(scan.fxManagerEntry)];
    fxBlock = KpkFxManagerFromPayload(ByteView(bytes).subspan(static_cast<size_t>(e.offset),
                                                               static_cast<size_t>(e.length)));
  }
  // The block is later copied over the struct as raw bytes, so the sizes have to match exactly.
  static_assert(sizeof(TKvFxManagerBlock) == kKpkFxManagerSize);

  const TKvKpkHeader& header = scan.header;
  const TKvPackageHeaderInfo headerInfo{header.formatVersion,     header.machine,          header.titleImagePresent,
                                        header.infoImagePresent,  header.infoTextPresent,  header.configPresent,
                                        header.gameFileType,      scan.hasFxManagerBlock, scan.hasPokeBlock};
  std::u16string title = KpkTitleText(header.title);
  // Any machine value other than zero selects model 1.
  const int32_t headerModel = header.machine != 0 ? 1 : 0;

  TKvPackageRestorePoint saved;
  saved.gamePath = GamePath;
  saved.mediaKind = MediaKind;
  saved.packageBlocks = PackageBlocks;
  saved.gameTitle = GameTitle;
  saved.headerInfo = PackageHeaderInfo;
  saved.backgroundCount = PackageBackgroundCount;
  saved.currentBackground = CurrentBackground;
  saved.useProjectBackgrounds = UseProjectBackgrounds;
  saved.noRealGame = NoRealGame;
  saved.diskPresent = m.Beta.DiskPresent;
  saved.model = Model;
  saved.liveBlock = m.LiveBlock;
  saved.settings = Settings;
  saved.fxBlock = fx.Block;
  saved.currentMarker = fx.CurrentMarker;
  saved.lastMatched = fx.LastMatched;
  saved.chainFlag = fx.ChainFlag;
  saved.actedMarker = fx.ActedMarker;
  saved.backgroundRequest = m.Bus.FxBackgroundRequest;
  saved.colourRequest = m.Bus.FxColourRequest;
  saved.transparency = m.FxTransparency;
  // This move comes last on purpose. The copies above can throw while no handler is in place yet,
  // and the old package must still be in its member if they do.
  saved.packageBytes = std::move(PackageBytes);

  // Moves the path, bytes, blocks and title back out of the saved record, so the record is spent
  // after one call.
  auto restore = [&] {
    GamePath = std::move(saved.gamePath);
    MediaKind = saved.mediaKind;
    PackageBytes = std::move(saved.packageBytes);
    PackageBlocks = std::move(saved.packageBlocks);
    GameTitle = std::move(saved.gameTitle);
    PackageHeaderInfo = saved.headerInfo;
    PackageBackgroundCount = saved.backgroundCount;
    CurrentBackground = saved.currentBackground;
    UseProjectBackgrounds = saved.useProjectBackgrounds;
    NoRealGame = saved.noRealGame;
    m.Beta.DiskPresent = saved.diskPresent;
    Model = saved.model;
    m.LiveBlock = saved.liveBlock;
    Settings = saved.settings;
    fx.Block = saved.fxBlock;
    fx.CurrentMarker = saved.currentMarker;
    fx.LastMatched = saved.lastMatched;
    fx.ChainFlag = saved.chainFlag;
    fx.ActedMarker = saved.actedMarker;
    m.Bus.FxBackgroundRequest = saved.backgroundRequest;
    m.Bus.FxColourRequest = saved.colourRequest;
    m.FxTransparency = saved.transparency;
    PackSettings();  // colour table and AY weights follow the restored settings
  };

  try {
    // Settings and FX manager block.
    m.LiveBlock = live;
    Settings = kvl::UnpackSettings(m.LiveBlock);
    if (scan.hasConfig) PackSettings();
    std::memcpy(&fx.Block, fxBlock.data(), kKpkFxManagerSize);
    fx.ResetMarkers();

    // The package itself.
    GamePath = path;
    MediaKind = MediaKindForGameType(header.gameFileType);
    // Bytes and index move in together because the entries hold offsets into these bytes. From
    // here on scan.blockIndex is spent, and entry numbers from the scan index PackageBlocks
    // instead.
    PackageBytes = std::move(bytes);
    PackageBlocks = std::move(scan.blockIndex);
    GameTitle = std::move(title);
    PackageHeaderInfo = headerInfo;
    PackageBackgroundCount = scan.backgroundCount;
    NoRealGame = scan.NoRealGame();
    UseProjectBackgrounds = false;

    std::string gameSettingsNote;
    // The flag is read from the block just installed, not from the settings of the previous game.
    if (m.LiveBlock[settings_offset::kLoadGameSettingsOnOpen] != 0) TryLoadGameSettings(gameSettingsNote, false);

    // Only the flag changes here, so putting the flag back is enough to undo it.
    if (header.gameFileType != kGameFileTrd && header.gameFileType != kGameFileScl) m.Beta.DiskPresent = false;

    // The game: the block 6 that plays.
    std::string gameMessage;
    bool loaded = true;
    // A package without a game still counts as loaded: the machine is reset to the header's model
    // and the steps after the loader run as usual.
    if (scan.noGame) {
      Model = headerModel;
      Reset(Model);
      gameMessage = "This KPK has no game file in it.";
    } else {
      const TKvKpkBlockEntry& g = PackageBlocks[static_cast<size_t>(scan.gameEntry)];
      // The loader gets its own copy of the payload. An entry with offset 100 and length 50 yields
      // bytes 100 to 149.
      const ByteBuffer game(PackageBytes.begin() + g.offset, PackageBytes.begin() + g.offset + g.length);
      // A placeholder is played as a tape whatever the header says, while the media kind and the
      // status line keep the header's type.
      const uint8_t type = scan.placeholder ? uint8_t(kGameFileTap) : header.gameFileType;
      switch (type) {
        case kGameFileSna: loaded = LoadSna(game, gameMessage); break;
        case kGameFileZ80: loaded = LoadZ80(game, gameMessage); break;
        // Tapes and disks take the model from the header before their loader runs; for SNA and Z80
        // the header's model is not applied.
        case kGameFileTrd: Model = headerModel; loaded = LoadTrd(game, gameMessage); break;
        case kGameFileScl: Model = headerModel; loaded = LoadScl(game, gameMessage); break;
        default: Model = headerModel; loaded = LoadTap(game, gameMessage); break;
      }
    }
    // The loader's reason is kept in gameMessage and handed over after the old state is back.
    if (!loaded) {
      restore();
      message = gameMessage;
      return false;
    }

    // Start of the game.
    CurrentBackground = (m.LiveBlock[settings_offset::kBackgroundByte] & 0x80) ? 0 : kNoBackground;
    m.FxTransparency = 15;
    m.Bus.FxBackgroundRequest = -1;
    m.Bus.FxColourRequest = 0xFF;
    fx.ResetMarkers();
    ApplyPackageFxAtStart();
    // Settings is a decoded copy of LiveBlock, so it is decoded again to pick up bytes changed
    // since the first unpacking.
    Settings = kvl::UnpackSettings(m.LiveBlock);

    // Built aside and moved into message at the end. A package with a config and three backgrounds
    // adds " | config | backgrounds: 3" before the loader's own message.
    std::string line = "KPK loaded: ";
    line += GameTitle.empty() ? path.filename().string() : Utf16ToUtf8(GameTitle);
    line += std::string(" [") + GameFileTypeName(header.gameFileType) + "]";
    if (scan.hasConfig) line += " | config";
    if (scan.hasFxManagerBlock) line += " | FX manager";
    if (scan.backgroundCount > 0) line += " | backgrounds: " + std::to_string(scan.backgroundCount);
    if (scan.hasPokeBlock) line += " | POKE";
    if (!gameSettingsNote.empty()) line += " | " + gameSettingsNote;
    line += " | " + gameMessage;
    message = std::move(line);
    return true;
  } catch (...) {
    // Same undo as for a refused game, but the exception goes on to the caller.
    restore();
    throw;
  }
}

bool TKorvelEmulator::FindKpkTitleBlock(const uint8_t*& data, int32_t& length) const {
  return FindPackageBlock(kKpkTitleImageBlock, data, length);
}
bool TKorvelEmulator::FindKpkInfoImageBlock(const uint8_t*& data, int32_t& length) const {
  return FindPackageBlock(kKpkInfoImageBlock, data, length);
}
bool TKorvelEmulator::FindKpkInfoTextBlock(const uint8_t*& data, int32_t& length) const {
  return FindPackageBlock(kKpkInfoTextBlock, data, length);
}
bool TKorvelEmulator::FindKpkPokeBlock(const uint8_t*& data, int32_t& length) const {
  return FindPackageBlock(kKpkPokeBlock, data, length);
}
bool TKorvelEmulator::FindKpkGameBlock(const uint8_t*& data, int32_t& length) const {
  // The game that was run, not merely the first block 6.
  data = nullptr;
  length = 0;
  ByteView payload;
  // Uses its own search because a package may hold several game blocks, and a lookup by id alone
  // could not tell which one plays.
  if (!FindKpkPlayingGame(PackageBytes, PackageBlocks, payload)) return false;
  data = payload.data();
  length = static_cast<int32_t>(payload.size());
  return true;
}

// Shared by the lookups by block id. A miss returns false with a null pointer and zero length. On
// a hit the pointer refers to the bytes held in PackageBytes, so it must not be kept across
// another load.
bool TKorvelEmulator::FindPackageBlock(uint16_t id, const uint8_t*& data, int32_t& length) const {
  data = nullptr;
  length = 0;
  ByteView payload;
  if (!FindKpkBlock(PackageBytes, PackageBlocks, id, payload)) return false;
  data = payload.data();
  length = static_cast<int32_t>(payload.size());
  return true;
}

}  // namespace kvl
