/*
 * Converts between the 315-byte settings block and the unpacked record, and does the block's side
 * jobs: factory contents, checksum, mixer weights, shader colour fallback and byte ownership.
 * Packing edits a block in place, so the caller supplies one whose carried bytes are already
 * right, as the startup block does by packing over a copy of the factory one. Unpacking trusts the
 * bytes, so limits hold only for values that went through packing. Packing leaves the stored
 * checksum alone; stamping is a separate last step after any change to bytes 0..54.
 */
#include "emulator/settings_block.h"

#include <zlib.h>

#include <algorithm>

namespace kvl {

namespace {

// Limits the value while it is still 32 bits wide: 300 with a top of 100 gives 100, where
// narrowing first would give 44. Negative input ends at lo.
uint8_t Clamp(int32_t v, int32_t lo, int32_t hi) { return static_cast<uint8_t>(std::clamp(v, lo, hi)); }

// Any index outside 0..45 is stored as 255, so -1, 46 and 300 all read back as the same unmapped
// key instead of wrapping onto a real one.
uint8_t KeyByte(int32_t key) { return IsMappedKey(key) ? static_cast<uint8_t>(key) : static_cast<uint8_t>(kUnmappedKey); }

// For bytes whose other bits belong to something else: 2 with bit 0x80 switched on becomes 130,
// and switched off again returns to 2.
uint8_t SetBit(uint8_t byte, uint8_t bit, bool on) {
  return static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

TKvSettingsBlock MakeFactoryBlock() {
  TKvSettingsBlock b{};
  const uint8_t head[55] = {
      1, 20, 0, 0, 0, 1, 1, 0, 100, 100,          // 0..9
      100, 100, 100, 100, 100, 0,                 // 10..15
      40, 41, 42, 43, 44, 43, 44, 45,             // 16..23 physical keys
      20, 15, 38, 2, 16, 17, 6, 33,               // 24..31 side keys
      18, 19, 32, 30, 24, 5, 35, 35,              // 32..39
      1, 2, 3, 4,                                 // 40..43 stick keys
      1, 1, 20, 0, 1, 0, 0, 30, 100, 0, 100};     // 44..54
  std::copy(std::begin(head), std::end(head), b.begin());
  // 55..58 CRC and 59, 60 stay 0.
  for (int colour = 0; colour < 8; ++colour) {
    for (int level = 0; level < 2; ++level) {
      for (int component = 0; component < 3; ++component) {
        // Indexed by component, not by bit order: colour 5 (binary 101) has green and blue but no
        // red.
        static constexpr int kColourBit[3] = {2, 4, 1};  // red, green, blue
        const bool has = (colour & kColourBit[component]) != 0;
        // Colour 2, level 1, red gives word 6*2 + 3 + 0 = 15, so bytes 91 and 92, which receive
        // 192 and 224.
        const int word = 6 * colour + 3 * level + component;
        const std::size_t at = settings_offset::kFxColourWords + 2 * word;
        b[at] = has ? (level == 0 ? 221 : 192) : 0;      // edge shader (low byte)
        b[at + 1] = has ? (level == 0 ? 255 : 224) : 0;  // palette (high byte)
      }
    }
  }
  b[157] = 255;
  b[162] = 135;
  b[165] = 25;
  b[168] = 2;
  b[169] = 2;
  b[170] = 6;
  b[199] = 2;
  return b;
}

}  // namespace

const TKvSettingsBlock& FactorySettingsBlock() {
  // Built once on the first call; the reference stays good for the life of the program.
  static const TKvSettingsBlock block = MakeFactoryBlock();
  return block;
}

TKvSettingsBlock StartupSettingsBlock() {
  TKvSettingsBlock b = FactorySettingsBlock();
  PackSettings(DefaultSettings(), b);
  return b;
}

void PackSettings(const TKvSettings& s, TKvSettingsBlock& b) {
  b[0] = s.DisplaySize != 0 ? 1 : 0;
  b[1] = Clamp(s.ConsoleLevel1, 0, 100);
  b[5] = s.ConsoleFlag5;
  b[6] = s.SideKeyboards;
  b[7] = static_cast<uint8_t>(s.SoftJoystick + 2 * s.SoftJoystickOpposite);
  b[59] = s.BigKeyboard;
  b[60] = static_cast<uint8_t>(s.HideSideSection + 2 * s.AutoHideSideSection);
  b[159] = s.ConsoleFlag159;
  b[161] = s.BackgroundsOn;
  b[169] = SetBit(b[169], 0x80, s.EdgeShaderOn);
  b[158] = SetBit(b[158], 0x01, s.PaletteOn);
  // One bit per choice. Anything other than 2 or 3, including an out-of-range value, is packed as
  // choice 1.
  const uint8_t choiceBit = s.ConsoleChoice199 == 3 ? 8 : s.ConsoleChoice199 == 2 ? 4 : 2;
  b[199] = static_cast<uint8_t>((s.ConsoleFlag199 ? 1 : 0) | choiceBit);
  b[200] = SetBit(b[200], 0x01, s.ForegroundOn);
  b[8] = Clamp(s.MasterVolume, 0, 127);
  b[10] = Clamp(s.AyVolumeA, 0, 100);
  b[11] = Clamp(s.AyVolumeB, 0, 100);
  b[12] = Clamp(s.AyVolumeC, 0, 100);
  b[13] = Clamp(s.NoiseVolume, 0, 100);
  b[14] = Clamp(s.BeeperVolume, 0, 100);
  b[167] = s.SoftwareAy;
  // Each array's size fixes how many bytes it fills: 16..23 here, then 24..39 and 40..43, so
  // resizing one would run into its neighbour.
  for (std::size_t i = 0; i < s.PhysicalKeys.size(); ++i) b[16 + i] = KeyByte(s.PhysicalKeys[i]);
  for (std::size_t i = 0; i < s.SideKeys.size(); ++i) b[24 + i] = KeyByte(s.SideKeys[i]);
  for (std::size_t i = 0; i < s.StickKeys.size(); ++i) b[40 + i] = KeyByte(s.StickKeys[i]);
  b[44] = s.StickFollowsDpad;
  b[45] = s.StickAllDirections;
  b[46] = Clamp(s.StickRadius, 1, 50);
  b[50] = Clamp(s.SideLightMode, 0, 3);
  b[51] = Clamp(s.SideLightBrightness, 0, 100);
  b[52] = Clamp(s.SideLightRed, 0, 100);
  b[53] = Clamp(s.SideLightGreen, 0, 100);
  b[54] = Clamp(s.SideLightBlue, 0, 100);
  // Each option has its own weight, so the sum is a bit mask from 0 to 15; the record defaults
  // give 2.
  b[168] = static_cast<uint8_t>(s.TapeFastLoadOff + 2 * s.TapeAutoStop + 4 * s.TapeTurbo + 8 * s.TapeOption3);
  b[47] = s.CustomRoms;
  b[48] = static_cast<uint8_t>(s.AutoloadTape + 2 * s.AutoloadUsr0);
  b[49] = s.LoadGameSettingsOnOpen;
  b[160] = s.AutoloadPok;
  b[164] = s.ConsoleFlag164;
  b[165] = Clamp(s.ConsoleLevel165, 10, 65);
  b[4] = s.UlaPlus;
  b[2] = s.Scanlines;
  b[3] = s.Interlaced;
  b[198] = SetBit(b[198], 0x01, s.FxManagerOn);
  b[166] = Clamp(s.TurboMode, 0, 2);
}

// Fields can come out beyond their ranges, and packing such a record again clamps them: a byte 46
// of 0 unpacks as radius 0 and packs as 1.
TKvSettings UnpackSettings(const TKvSettingsBlock& b) {
  TKvSettings s;
  s.DisplaySize = b[0] != 0 ? 1 : 0;
  s.ConsoleLevel1 = b[1];
  s.ConsoleFlag5 = b[5] != 0;
  s.SideKeyboards = b[6] != 0;
  s.SoftJoystick = b[7] & 1;
  // The masked value is 0 or 2, and conversion to bool turns any non-zero result into true, so no
  // shift is needed.
  s.SoftJoystickOpposite = b[7] & 2;
  s.BigKeyboard = b[59] != 0;
  s.HideSideSection = b[60] & 1;
  s.AutoHideSideSection = b[60] & 2;
  s.ConsoleFlag159 = b[159] != 0;
  s.BackgroundsOn = b[161] != 0;
  s.EdgeShaderOn = b[169] & 0x80;
  s.PaletteOn = b[158] & 1;
  s.ConsoleFlag199 = b[199] & 1;
  // The highest set bit wins when several are set, and none set reads as choice 1: 10 (bits 3 and
  // 1) gives 3.
  s.ConsoleChoice199 = (b[199] & 8) ? 3 : (b[199] & 4) ? 2 : 1;
  s.ForegroundOn = b[200] & 1;
  s.MasterVolume = b[8];
  s.AyVolumeA = b[10];
  s.AyVolumeB = b[11];
  s.AyVolumeC = b[12];
  s.NoiseVolume = b[13];
  s.BeeperVolume = b[14];
  s.SoftwareAy = b[167] != 0;
  for (std::size_t i = 0; i < s.PhysicalKeys.size(); ++i) s.PhysicalKeys[i] = b[16 + i];
  for (std::size_t i = 0; i < s.SideKeys.size(); ++i) s.SideKeys[i] = b[24 + i];
  for (std::size_t i = 0; i < s.StickKeys.size(); ++i) s.StickKeys[i] = b[40 + i];
  s.StickFollowsDpad = b[44] != 0;
  s.StickAllDirections = b[45] != 0;
  s.StickRadius = b[46];
  s.SideLightMode = b[50];
  s.SideLightBrightness = b[51];
  s.SideLightRed = b[52];
  s.SideLightGreen = b[53];
  s.SideLightBlue = b[54];
  s.TapeOption3 = b[168] & 8;
  s.CustomRoms = b[47] == 1;
  s.AutoloadTape = b[48] & 1;
  s.AutoloadUsr0 = b[48] & 2;
  s.LoadGameSettingsOnOpen = b[49] != 0;
  s.AutoloadPok = b[160] != 0;
  s.ConsoleFlag164 = b[164] != 0;
  s.ConsoleLevel165 = b[165];
  s.TapeFastLoadOff = b[168] & 1;
  s.TapeAutoStop = b[168] & 2;
  s.TapeTurbo = b[168] & 4;
  s.UlaPlus = b[4] != 0;
  s.Scanlines = b[2] != 0;
  s.Interlaced = b[3] != 0;
  s.FxManagerOn = b[198] & 1;
  s.TurboMode = b[166];
  return s;
}

TKvAyWeights AyWeightsFromBlock(const TKvSettingsBlock& b) {
  TKvAyWeights w;
  w.a = static_cast<float>(b[10]) / 100.0f;
  w.b = static_cast<float>(b[11]) / 100.0f;
  w.c = static_cast<float>(b[12]) / 100.0f;
  // Noise gets half a channel's weight, so 100 becomes 0.5 while a channel at 100 becomes 1.0.
  w.noise = static_cast<float>(b[13]) * 0.5f / 100.0f;
  return w;
}

void FillEmptyShaderColours(TKvSettingsBlock& block, const TKvSettingsBlock& defaultsBase) {
  const std::size_t first = settings_offset::kFxColourWords;
  const std::size_t end = first + 2 * settings_offset::kFxColourWordCount;
  // All the low bytes are checked before any is written, so a single non-zero component keeps the
  // whole set as it is, and no mix of the two blocks can arise.
  for (std::size_t i = first; i < end; i += 2) {
    if (block[i] != 0) return;
  }
  for (std::size_t i = first; i < end; i += 2) block[i] = defaultsBase[i];
}

uint32_t SettingsBlockCrc(const TKvSettingsBlock& block) {
  // The covered bytes stop just before the checksum field, so stamping does not alter its own
  // input and may be repeated.
  return static_cast<uint32_t>(::crc32(0L, block.data(), settings_offset::kCrcCovered));
}

void StampSettingsBlockCrc(TKvSettingsBlock& block) {
  const uint32_t crc = SettingsBlockCrc(block);
  // The cast keeps the low eight bits of each shift: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) block[settings_offset::kCrc + i] = static_cast<uint8_t>(crc >> (8 * i));
}

bool IsConsoleOwnedSettingsByte(std::size_t offset) {
  switch (offset) {
    case 1: case 5: case 8: case 49: case 159: case 162: case 164: case 165: case 168: case 170: case 199:
      return true;
    default:
      // The three nine-byte texts, 27 bytes in all. Ownership goes by whole bytes, so every bit of
      // a shared byte such as 168 or 199 goes the same way.
      return offset >= 171 && offset <= 197;
  }
}

}  // namespace kvl
