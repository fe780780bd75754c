// Settings files: the four slots in the SETTINGS folder, the factory
// settings, and each game's own settings file beside it.
#include <zlib.h>

#include <system_error>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "emulator/media_files.h"

namespace kvl {

namespace {

// The block and a CRC-32 of it make up the file: 315 + 4 = 319 bytes.
constexpr size_t kSettingsFileSize = kSettingsBlockSize + 4;  // 319
constexpr size_t kOldSettingsFileSize = 59;
// An old file is these 55 bytes followed by their own CRC-32: 55 + 4 = 59.
constexpr size_t kOldSettingsCovered = 55;

uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

// Bytes a game's own settings file never changes: the console's own and the
// FX manager switch.
bool KeptFromLiveBlock(size_t offset) {
  return IsConsoleOwnedSettingsByte(offset) || offset == settings_offset::kFxManagerFlags;
}

}  // namespace

std::filesystem::path TKorvelEmulator::SettingsFolder() const {
  return KvMachine().RomPlaces.exeFolder / "SETTINGS" / "";
}

// The number is not checked here; loading and saving accept only 0 to 3 before they ask for a
// path, so slot 2 ends up as slot2.kvs and slot 0 as default.kvs.
std::string TKorvelEmulator::SettingsSlotName(int32_t slot) {
  return slot == 0 ? std::string("default") : "slot" + std::to_string(slot);
}

std::filesystem::path TKorvelEmulator::SettingsSlotPath(int32_t slot) const {
  return SettingsFolder() / (SettingsSlotName(slot) + ".kvs");
}

// An empty result tells the save and load methods that there is no game to attach settings to. The
// extension follows the media kind, so jet.tap with bit 0x40 set gives jet.TRC in the same folder.
std::filesystem::path TKorvelEmulator::GameSettingsFileName(const std::filesystem::path& gamePath,
                                                            int32_t mediaKind) {
  if (gamePath.empty() || PathToU16(gamePath).size() <= 4) return {};
  const char* extension = ".SNC";
  // The first bit found set decides, in this order: a kind of 0xC0 gives .TAC, not .TRC. With none
  // of them set, .SNC stays.
  if (mediaKind & 0x80) extension = ".TAC";
  else if (mediaKind & 0x40) extension = ".TRC";
  else if (mediaKind & 0x10) extension = ".Z8C";
  else if (mediaKind & 0x100) extension = ".TZC";
  else if (mediaKind & 0x200) extension = ".SCC";
  std::filesystem::path result = gamePath;
  result.replace_extension(extension);
  return result;
}

bool TKorvelEmulator::WriteSettingsFile(const std::filesystem::path& path, std::string& message) {
  TKvSettingsBlock block = KvMachine().LiveBlock;
  // The stamp goes into a local copy, so the live block is not changed, and it has to precede the
  // CRC below, which covers the stamped bytes.
  StampSettingsBlockCrc(block);
  ByteBuffer file(block.begin(), block.end());
  AppendU32LE(file, Crc32(block.data(), block.size()));
  return WriteBytesToFile(path, file, message);
}

// destination is written only after the size and the CRC have matched, so a failed read leaves the
// caller's block as it was.
bool TKorvelEmulator::ReadSettingsFile(const std::filesystem::path& path, TKvSettingsBlock& destination,
                                       std::string& message) const {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    message = "Settings file not found: " + path.string();
    return false;
  }
  ByteBuffer file;
  std::string error;
  // The limit is the larger of the two formats; shorter files pass here and are told apart by
  // their exact size below.
  switch (ReadWholeFile(path, kSettingsFileSize, file, error)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::TooLarge:
      message = "Unsupported settings file size: " + path.string();
      return false;
    default:
      message = FileErrorText("Could not read", path, error);
      return false;
  }
  if (file.size() == kSettingsFileSize) {
    if (Crc32(file.data(), kSettingsBlockSize) != GetU32LE(file.data() + kSettingsBlockSize)) {
      message = "Settings CRC error: " + path.string();
      return false;
    }
    std::copy(file.begin(), file.begin() + kSettingsBlockSize, destination.begin());
    return true;
  }
  if (file.size() == kOldSettingsFileSize) {
    const uint32_t crc = Crc32(file.data(), kOldSettingsCovered);
    if (crc != GetU32LE(file.data() + kOldSettingsCovered)) {
      message = "Old settings CRC error: " + path.string();
      return false;
    }
    // An old file covers only the first 55 bytes; the rest is taken from DefaultsBase, so the same
    // old file can load differently after the default slot has changed.
    TKvSettingsBlock block = KvMachine().DefaultsBase;
    std::copy(file.begin(), file.begin() + kOldSettingsCovered, block.begin());
    PutU32LE(block.data() + settings_offset::kCrc, crc);
    destination = block;
    return true;
  }
  message = "Unsupported settings file size: " + path.string();
  return false;
}

bool TKorvelEmulator::LoadDefaultSettings(std::string& message) { return LoadSettingsSlot(0, message); }

bool TKorvelEmulator::LoadSettingsSlot(int32_t slot, std::string& message) {
  if (slot < 0 || slot > 3) {
    message = "Invalid settings block.";
    return false;
  }
  TKvSettingsBlock block{};
  if (!ReadSettingsFile(SettingsSlotPath(slot), block, message)) return false;
  message = SettingsSlotName(slot) + " settings loaded";
  TKvMachineState& m = KvMachine();
  // Has to be read before Settings is replaced: the comparison at the end resets the machine only
  // when the ROM choice changed.
  const bool previousCustomRoms = Settings.CustomRoms;
  m.LiveBlock = block;
  Settings = kvl::UnpackSettings(m.LiveBlock);
  PackSettings();
  // Slot 0 also becomes the base that completes old files and fills a game file's empty shader
  // colours.
  if (slot == 0) m.DefaultsBase = m.LiveBlock;
  if (Settings.CustomRoms != previousCustomRoms) Reset(Model);
  return true;
}

bool TKorvelEmulator::SaveSettingsSlot(int32_t slot, std::string& message) {
  if (slot < 0 || slot > 3) {
    message = "Invalid settings block.";
    return false;
  }
  PackSettings();
  const std::filesystem::path folder = SettingsFolder();
  std::string reason;
  if (!MakeFolders(folder, reason)) {
    message = FileErrorText("Cannot create settings folder", folder, reason);
    return false;
  }
  if (!WriteSettingsFile(SettingsSlotPath(slot), message)) return false;
  message = SettingsSlotName(slot) + " settings saved";
  // Done only once the file is written, so a failed save keeps the previous base.
  if (slot == 0) KvMachine().DefaultsBase = KvMachine().LiveBlock;
  return true;
}

// DefaultsBase is left alone: old files and game settings loaded afterwards still build on the
// previous base, not on the factory values.
void TKorvelEmulator::LoadFactorySettings() {
  TKvMachineState& m = KvMachine();
  const bool previousCustomRoms = Settings.CustomRoms;
  m.LiveBlock = FactorySettingsBlock();
  Settings = kvl::UnpackSettings(m.LiveBlock);
  PackSettings();
  if (previousCustomRoms) Reset(Model);
}

bool TKorvelEmulator::SaveGameSettings(std::string& message) {
  const std::filesystem::path path = GameSettingsFileName(GamePath, MediaKind);
  if (path.empty()) {
    message = "No current game loaded.";
    return false;
  }
  PackSettings();
  if (!WriteSettingsFile(path, message)) return false;
  message = "Game settings saved: " + path.string();
  return true;
}

bool TKorvelEmulator::LoadGameSettings(std::string& message) { return TryLoadGameSettings(message, true); }

// report silences only the two ordinary cases, no game and no file. A file that exists but cannot
// be read or fails its CRC sets its message either way.
bool TKorvelEmulator::TryLoadGameSettings(std::string& message, bool report) {
  const std::filesystem::path path = GameSettingsFileName(GamePath, MediaKind);
  if (path.empty()) {
    message = report ? "No current game loaded." : "";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    message = report ? "Game settings file not found: " + path.string() : "";
    return false;
  }
  TKvMachineState& m = KvMachine();
  TKvSettingsBlock block = m.DefaultsBase;
  if (!ReadSettingsFile(path, block, message)) return false;
  FillEmptyShaderColours(block, m.DefaultsBase);
  // The kept bytes must be copied while LiveBlock still holds the running values, before the
  // assignment below replaces it; they override whatever the file or the colour fill put there.
  for (size_t i = 0; i < kSettingsBlockSize; ++i)
    if (KeptFromLiveBlock(i)) block[i] = m.LiveBlock[i];
  m.LiveBlock = block;
  Settings = kvl::UnpackSettings(m.LiveBlock);
  PackSettings();
  message = "Game settings loaded: " + path.string();
  return true;
}

}  // namespace kvl
