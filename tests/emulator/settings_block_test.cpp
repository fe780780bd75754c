/*
 * Checks the translation between the settings record and its fixed byte block, in both directions.
 * Packing clamps or normalises the record's values and merges them into an existing block, leaving
 * bytes and bits it does not own untouched; unpacking mostly takes the bytes as they stand. The
 * tests therefore start from a factory or patterned block, pack into it and look at single offsets
 * or at the whole block. Further tests pin the factory bytes, the volume weights, the filling of
 * empty shader colours and the checksum. The offsets are literal numbers, so moving a field in the
 * layout means changing them here too.
 */
#include "emulator/settings_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kvl {
namespace {

// Bytes of the block that no record field owns: pack and unpack carry them.
std::vector<std::size_t> CarriedBytes() {
  // Bytes shared with other owners, such as 158, 169, 198 and 200, are not listed because packing
  // changes one bit in each. Bytes 55 to 58 are the stored checksum: packing does not refresh it,
  // so stamping has to come after packing.
  std::vector<std::size_t> v = {9, 15, 157, 162, 163};
  for (std::size_t i = 55; i <= 58; ++i) v.push_back(i);
  for (std::size_t i = 61; i <= 156; ++i) v.push_back(i);
  for (std::size_t i = 170; i <= 197; ++i) v.push_back(i);
  for (std::size_t i = 201; i < kSettingsBlockSize; ++i) v.push_back(i);
  return v;
}

// A block where every byte differs from its neighbours.
TKvSettingsBlock PatternBlock() {
  TKvSettingsBlock b{};
  // The factor 37 is odd, so the values repeat only after 256 bytes, and a byte copied to a wrong
  // nearby offset shows up. Byte 7, for example, is 7 x 37 + 11 = 270, stored as 14.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

TEST(SettingsBlock, PackStoresClampedValues) {
  struct Case {
    std::string what;
    std::function<void(TKvSettings&)> set;
    std::size_t offset;
    uint8_t stored;
  };
  // Levels are clamped to their range, but a key code outside 0 to 45 becomes 255, meaning
  // unmapped, instead of the nearest code. Key slots are consecutive: PhysicalKeys from 16,
  // SideKeys from 24 and StickKeys from 40, so SideKeys[15] is byte 39. Choice n in byte 199 is
  // stored as bit n with the flag in bit 0, so choice 3 with the flag gives 8 + 1 = 9; a choice
  // outside 1 to 3 is stored as choice 1. The tape options are bits 0 to 3, here 1 + 4 + 8 = 13.
  const std::vector<Case> cases = {
      {"DisplaySize 5", [](TKvSettings& s) { s.DisplaySize = 5; }, 0, 1},
      {"DisplaySize -3", [](TKvSettings& s) { s.DisplaySize = -3; }, 0, 1},
      {"DisplaySize 0", [](TKvSettings& s) { s.DisplaySize = 0; }, 0, 0},
      {"ConsoleLevel1 101", [](TKvSettings& s) { s.ConsoleLevel1 = 101; }, 1, 100},
      {"ConsoleLevel1 -1", [](TKvSettings& s) { s.ConsoleLevel1 = -1; }, 1, 0},
      {"MasterVolume 200", [](TKvSettings& s) { s.MasterVolume = 200; }, 8, 127},
      {"MasterVolume -5", [](TKvSettings& s) { s.MasterVolume = -5; }, 8, 0},
      {"MasterVolume 127", [](TKvSettings& s) { s.MasterVolume = 127; }, 8, 127},
      {"AyVolumeB 300", [](TKvSettings& s) { s.AyVolumeB = 300; }, 11, 100},
      {"NoiseVolume -7", [](TKvSettings& s) { s.NoiseVolume = -7; }, 13, 0},
      {"BeeperVolume 1000", [](TKvSettings& s) { s.BeeperVolume = 1000; }, 14, 100},
      {"StickRadius 0", [](TKvSettings& s) { s.StickRadius = 0; }, 46, 1},
      {"StickRadius 60", [](TKvSettings& s) { s.StickRadius = 60; }, 46, 50},
      {"SideLightMode 4", [](TKvSettings& s) { s.SideLightMode = 4; }, 50, 3},
      {"SideLightBrightness 101", [](TKvSettings& s) { s.SideLightBrightness = 101; }, 51, 100},
      {"SideLightBlue -1", [](TKvSettings& s) { s.SideLightBlue = -1; }, 54, 0},
      {"ConsoleLevel165 5", [](TKvSettings& s) { s.ConsoleLevel165 = 5; }, 165, 10},
      {"ConsoleLevel165 70", [](TKvSettings& s) { s.ConsoleLevel165 = 70; }, 165, 65},
      {"TurboMode 7", [](TKvSettings& s) { s.TurboMode = 7; }, 166, 2},
      {"TurboMode -1", [](TKvSettings& s) { s.TurboMode = -1; }, 166, 0},
      {"PhysicalKeys 45", [](TKvSettings& s) { s.PhysicalKeys[0] = 45; }, 16, 45},
      {"PhysicalKeys 46", [](TKvSettings& s) { s.PhysicalKeys[7] = 46; }, 23, 255},
      {"SideKeys -1", [](TKvSettings& s) { s.SideKeys[15] = -1; }, 39, 255},
      {"SideKeys 0", [](TKvSettings& s) { s.SideKeys[3] = 0; }, 27, 0},
      {"StickKeys 1000", [](TKvSettings& s) { s.StickKeys[3] = 1000; }, 43, 255},
      {"ConsoleChoice199 1", [](TKvSettings& s) { s.ConsoleChoice199 = 1; }, 199, 2},
      {"ConsoleChoice199 0", [](TKvSettings& s) { s.ConsoleChoice199 = 0; }, 199, 2},
      {"ConsoleChoice199 4", [](TKvSettings& s) { s.ConsoleChoice199 = 4; }, 199, 2},
      {"ConsoleChoice199 2", [](TKvSettings& s) { s.ConsoleChoice199 = 2; }, 199, 4},
      {"ConsoleChoice199 3 flag", [](TKvSettings& s) { s.ConsoleChoice199 = 3; s.ConsoleFlag199 = true; }, 199, 9},
      {"SoftJoystick both", [](TKvSettings& s) { s.SoftJoystick = true; s.SoftJoystickOpposite = true; }, 7, 3},
      {"AutoHideSideSection", [](TKvSettings& s) { s.AutoHideSideSection = true; }, 60, 2},
      {"AutoloadUsr0 only", [](TKvSettings& s) { s.AutoloadTape = false; s.AutoloadUsr0 = true; }, 48, 2},
      {"tape options", [](TKvSettings& s) { s.TapeFastLoadOff = true; s.TapeAutoStop = false; s.TapeTurbo = true; s.TapeOption3 = true; }, 168, 13},
      {"CustomRoms", [](TKvSettings& s) { s.CustomRoms = true; }, 47, 1},
      {"SoftwareAy off", [](TKvSettings& s) { s.SoftwareAy = false; }, 167, 0},
      {"UlaPlus", [](TKvSettings& s) { s.UlaPlus = true; }, 4, 1},
  };
  for (const Case& c : cases) {
    // One field is changed per case on top of the defaults, so the byte checked depends on that
    // field or, for packed flags, on the few named in the case.
    TKvSettings s = DefaultSettings();
    c.set(s);
    TKvSettingsBlock b = FactorySettingsBlock();
    PackSettings(s, b);
    EXPECT_EQ(b[c.offset], c.stored) << c.what;
  }
}

TEST(SettingsBlock, PackKeepsTheBitsOtherPartsOwn) {
  struct Case {
    std::string what;
    std::size_t offset;
    uint8_t before;
    std::function<void(TKvSettings&)> set;
    uint8_t after;
  };
  // Each of these bytes holds one switch of the record: bit 7 in byte 169, bit 0 in the others.
  // Clearing bit 7 of 0xC5 leaves 0x45, and 51 is 25 x 2 + 1, so switching off gives 50 and keeps
  // the 25.
  const std::vector<Case> cases = {
      {"PaletteOn off keeps preset and grey", 158, 0x2F, [](TKvSettings& s) { s.PaletteOn = false; }, 0x2E},
      {"PaletteOn on", 158, 0x2E, [](TKvSettings& s) { s.PaletteOn = true; }, 0x2F},
      {"ForegroundOn off: 25 % on becomes off", 200, 51, [](TKvSettings& s) { s.ForegroundOn = false; }, 50},
      {"EdgeShaderOn on keeps the engine bits", 169, 0x02, [](TKvSettings& s) { s.EdgeShaderOn = true; }, 0x82},
      {"EdgeShaderOn off", 169, 0xC5, [](TKvSettings& s) { s.EdgeShaderOn = false; }, 0x45},
      {"FxManagerOn off", 198, 0xFF, [](TKvSettings& s) { s.FxManagerOn = false; }, 0xFE},
      {"FxManagerOn on", 198, 0x40, [](TKvSettings& s) { s.FxManagerOn = true; }, 0x41},
  };
  for (const Case& c : cases) {
    TKvSettings s = DefaultSettings();
    c.set(s);
    TKvSettingsBlock b = FactorySettingsBlock();
    // Has to be set before packing, which reads the old byte to keep its other bits.
    b[c.offset] = c.before;
    PackSettings(s, b);
    EXPECT_EQ(b[c.offset], c.after) << c.what;
  }
}

TEST(SettingsBlock, UnpackReadsBytesAsTheyAre) {
  TKvSettingsBlock b = FactorySettingsBlock();
  b[199] = 12;  // bits 2 and 3: choice 3 wins
  b[47] = 2;    // only 1 means on
  b[8] = 200;   // unclamped
  b[16] = 255;  // unmapped key stays 255
  b[17] = 100;
  b[0] = 9;
  // Bits 0, 1 and 3 are set and bit 2 is clear, which is why TapeTurbo alone reads as false below.
  b[168] = 0x0B;
  b[169] = 0x80;
  TKvSettings s = UnpackSettings(b);
  EXPECT_EQ(s.ConsoleChoice199, 3);
  EXPECT_FALSE(s.ConsoleFlag199);
  EXPECT_FALSE(s.CustomRoms);
  EXPECT_EQ(s.MasterVolume, 200);
  EXPECT_EQ(s.PhysicalKeys[0], 255);
  EXPECT_EQ(s.PhysicalKeys[1], 100);
  // An exception to reading bytes unchanged: the stored 9 comes back as 1.
  EXPECT_EQ(s.DisplaySize, 1);
  EXPECT_TRUE(s.TapeFastLoadOff);
  EXPECT_TRUE(s.TapeAutoStop);
  EXPECT_FALSE(s.TapeTurbo);
  EXPECT_TRUE(s.TapeOption3);
  EXPECT_TRUE(s.EdgeShaderOn);

  // Packing the record back normalises what it owns.
  PackSettings(s, b);
  // The 2 was read as off and is now written as 0. In the same way 200 becomes 127, the key code
  // 100 becomes 255, and the 12 with two choice bits is reduced to the 8 of the winning choice.
  EXPECT_EQ(b[47], 0);
  EXPECT_EQ(b[8], 127);
  EXPECT_EQ(b[17], 255);
  EXPECT_EQ(b[199], 8);
  EXPECT_EQ(b[0], 1);

  // Bit 2 selects choice 2; with bits 2 and 3 both clear the result is choice 1, even for a zero
  // byte. Bit 0 is the separate flag and does not affect the choice.
  for (uint8_t v : {uint8_t{4}, uint8_t{5}, uint8_t{0}, uint8_t{1}}) {
    b[199] = v;
    EXPECT_EQ(UnpackSettings(b).ConsoleChoice199, (v & 4) ? 2 : 1) << int(v);
  }
  // This reads the block directly and has to agree with UnpackSettings that 1 alone means on.
  EXPECT_TRUE(CustomRomsOn(FactorySettingsBlock()) == false);
  b[47] = 1;
  EXPECT_TRUE(CustomRomsOn(b));
  b[47] = 2;
  EXPECT_FALSE(CustomRomsOn(b));
}

// The values are ones that packing stores without altering, since a clamped value would not come
// back equal. A new record field should get a non-default value here, so that leaving it out of
// pack or unpack is noticed.
TEST(SettingsBlock, RecordSurvivesPackAndUnpack) {
  TKvSettings s = DefaultSettings();
  s.DisplaySize = 0;
  s.ConsoleLevel1 = 77;
  s.SoftJoystickOpposite = true;
  s.HideSideSection = true;
  s.EdgeShaderOn = true;
  s.ConsoleChoice199 = 2;
  s.ConsoleFlag199 = true;
  s.MasterVolume = 3;
  s.AyVolumeC = 42;
  s.PhysicalKeys[2] = 255;
  s.SideKeys[9] = 0;
  s.StickRadius = 50;
  s.SideLightGreen = 66;
  s.TapeTurbo = true;
  s.CustomRoms = true;
  s.AutoloadUsr0 = true;
  s.ConsoleLevel165 = 10;
  s.Scanlines = true;
  s.FxManagerOn = true;
  s.TurboMode = 2;
  // Starting from the pattern means an owned byte that packing forgets to write keeps a stray
  // value, not a plausible default.
  TKvSettingsBlock b = PatternBlock();
  PackSettings(s, b);
  EXPECT_EQ(UnpackSettings(b), s);
}

TEST(SettingsBlock, CarriedBytesAndUnownedBitsAreKept) {
  const TKvSettingsBlock original = PatternBlock();
  TKvSettingsBlock b = original;
  PackSettings(UnpackSettings(b), b);
  for (std::size_t i : CarriedBytes()) EXPECT_EQ(b[i], original[i]) << "byte " << i;
  // The masks leave out the one bit the record owns in each byte and compare the other seven.
  EXPECT_EQ(b[158] & 0xFE, original[158] & 0xFE);
  EXPECT_EQ(b[169] & 0x7F, original[169] & 0x7F);
  EXPECT_EQ(b[198] & 0xFE, original[198] & 0xFE);
  EXPECT_EQ(b[200] & 0xFE, original[200] & 0xFE);

  // Packing an unrelated record over it changes no carried byte either.
  TKvSettings other = DefaultSettings();
  other.PaletteOn = true;
  other.ForegroundOn = true;
  PackSettings(other, b);
  // Still compared with the first block, so the two packs together must not have changed these
  // bytes.
  for (std::size_t i : CarriedBytes()) EXPECT_EQ(b[i], original[i]) << "byte " << i;

  // The factory block itself is a fixed point of unpack and pack.
  TKvSettingsBlock f = FactorySettingsBlock();
  // Holds only while each factory value is already in range and in its normal form; a new factory
  // byte that packing would clamp fails here.
  PackSettings(UnpackSettings(f), f);
  EXPECT_EQ(f, FactorySettingsBlock());
}

TEST(SettingsBlock, FactoryBlockBytes) {
  const TKvSettingsBlock& f = FactorySettingsBlock();
  const std::vector<uint8_t> head = {1,  20, 0,  0,  0,  1,  1,  0,  100, 100, 100, 100, 100, 100,
                                     100, 0, 40, 41, 42, 43, 44, 43, 44,  45,  20,  15,  38,  2,
                                     16, 17, 6,  33, 18, 19, 32, 30, 24,  5,   35,  35,  1,   2,
                                     3,  4,  1,  1,  20, 0,  1,  0,  0,   30,  100, 0,   100};
  // Bytes 0 to 54, the same range the checksum covers. A value lost from or added to the list
  // would shift the rest, so the count is checked first.
  ASSERT_EQ(head.size(), 55u);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(f[i], head[i]) << "byte " << i;
  const std::pair<std::size_t, uint8_t> tail[] = {
      {55, 0}, {58, 0},  {59, 0},  {60, 0},  {157, 255}, {158, 0}, {159, 0}, {160, 0}, {161, 0},
      {162, 135}, {163, 0}, {164, 0}, {165, 25}, {166, 0}, {167, 0}, {168, 2}, {169, 2}, {170, 6},
      {198, 0}, {199, 2}, {200, 0}};
  for (const auto& [at, v] : tail) EXPECT_EQ(f[at], v) << "byte " << at;
  for (std::size_t i = 171; i < kSettingsBlockSize; ++i) {
    // Bytes 198 to 200 are checked in the table above, and 199 is not zero.
    if (i < 198 || i > 200) {
      EXPECT_EQ(f[i], 0) << "byte " << i;
    }
  }
  // FX colour words: word = 6 x colour + 3 x level + component, at 61 + 2 x word
  // (shader byte) and 62 + 2 x word (palette byte).
  const struct {
    // Level is 0 for bright and 1 for normal; component is 0 red, 1 green, 2 blue. Normal blue in
    // its blue component is word 6 x 1 + 3 x 1 + 2 = 11, so its bytes are 61 + 22 = 83 and 62 + 22
    // = 84. The last word, 47, ends at byte 156.
    std::size_t at;
    uint8_t v;
  } fx[] = {
      {61, 0},    {62, 0},                           // black, bright, red
      {77, 221},  {78, 255},                         // blue (1), bright, blue component: word 8
      {79, 0},    {80, 0},                           // blue, normal, red: word 9
      {83, 192},  {84, 224},                         // blue, normal, blue: word 11
      {97, 221},  {98, 255},                         // magenta (3), bright, red: word 18
      {99, 0},    {100, 0},                          // magenta, bright, green: word 19
      {101, 221}, {102, 255},                        // magenta, bright, blue: word 20
      {139, 192}, {140, 224},                        // yellow (6), normal, red: word 39
      {141, 192}, {142, 224},                        // yellow, normal, green: word 40
      {143, 0},   {144, 0},                          // yellow, normal, blue: word 41
      {145, 221}, {146, 255}, {155, 192}, {156, 224}  // white (7): words 42 and 47
  };
  for (const auto& e : fx) EXPECT_EQ(f[e.at], e.v) << "byte " << e.at;
}

TEST(SettingsBlock, DefaultsDifferFromFactoryOnlyInSoftwareAy) {
  TKvSettings fromFactory = UnpackSettings(FactorySettingsBlock());
  EXPECT_FALSE(fromFactory.SoftwareAy);
  EXPECT_TRUE(DefaultSettings().SoftwareAy);
  // Levels the one known difference, so the comparison of the whole records finds any other.
  fromFactory.SoftwareAy = true;
  EXPECT_EQ(fromFactory, DefaultSettings());

  // The same difference seen in bytes: SoftwareAy is byte 167, and a fresh start has it on.
  const TKvSettingsBlock start = StartupSettingsBlock();
  for (std::size_t i = 0; i < kSettingsBlockSize; ++i) {
    EXPECT_EQ(start[i], i == 167 ? 1 : FactorySettingsBlock()[i]) << "byte " << i;
  }
}

TEST(SettingsBlock, AyWeightsFromTheVolumes) {
  TKvSettings s = DefaultSettings();
  s.AyVolumeA = 50;
  s.AyVolumeB = 0;
  s.AyVolumeC = 250;  // clamped first
  s.NoiseVolume = 100;
  TKvSettingsBlock b = FactorySettingsBlock();
  PackSettings(s, b);
  // The weights come from the packed bytes, so the limits are already applied: 250 is stored as
  // 100 and gives 1.0. Noise at 100 gives 0.5, half of what a tone channel gets at the same
  // volume.
  const TKvAyWeights w = AyWeightsFromBlock(b);
  EXPECT_FLOAT_EQ(w.a, 0.5f);
  EXPECT_FLOAT_EQ(w.b, 0.0f);
  EXPECT_FLOAT_EQ(w.c, 1.0f);
  EXPECT_FLOAT_EQ(w.noise, 0.5f);
}

TEST(SettingsBlock, FillEmptyShaderColours) {
  TKvSettingsBlock base = FactorySettingsBlock();
  // A value set apart from the factory block, so the test shows that the fill takes its colours
  // from the base passed in.
  base[65] = 17;  // a shader component of the base
  TKvSettingsBlock empty = PatternBlock();
  // Zeroes the 48 shader bytes at odd offsets. The palette bytes between them keep their pattern,
  // which the fill must not touch.
  for (std::size_t i = 61; i <= 155; i += 2) empty[i] = 0;
  TKvSettingsBlock filled = empty;
  FillEmptyShaderColours(filled, base);
  for (std::size_t i = 0; i < kSettingsBlockSize; ++i) {
    const bool shader = i >= 61 && i <= 155 && (i % 2) == 1;
    EXPECT_EQ(filled[i], shader ? base[i] : empty[i]) << "byte " << i;
  }

  TKvSettingsBlock oneSet = empty;
  // One non-zero shader byte is enough to make the colours count as set, and then nothing is
  // filled. It is the last of them, so a scan that stops early is caught.
  oneSet[155] = 1;
  TKvSettingsBlock kept = oneSet;
  FillEmptyShaderColours(kept, base);
  EXPECT_EQ(kept, oneSet);
}

// CRC-32 (IEEE 802.3), bit by bit.
uint32_t BitwiseCrc32(const uint8_t* p, std::size_t n) {
  // A second, table-free calculation to compare the block's checksum with. It starts with all bits
  // set and inverts the result, as the standard requires.
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Handles the lowest bit first, hence the right shift and the bit-reversed form of the
    // polynomial.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

TEST(SettingsBlock, CrcCoversBytesZeroToFiftyFour) {
  const char* check = "123456789";
  // The published check value for these nine digits. It proves the helper before its results are
  // used as the reference below.
  ASSERT_EQ(BitwiseCrc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);

  TKvSettingsBlock b = PatternBlock();
  const TKvSettingsBlock before = b;
  const uint32_t expected = BitwiseCrc32(b.data(), 55);
  EXPECT_EQ(SettingsBlockCrc(b), expected);
  StampSettingsBlockCrc(b);
  // The checksum is stored lowest byte first in bytes 55 to 58. These lie outside the range it
  // covers, so stamping does not change the value it has just stored.
  EXPECT_EQ(b[55], expected & 0xFF);
  EXPECT_EQ(b[56], (expected >> 8) & 0xFF);
  EXPECT_EQ(b[57], (expected >> 16) & 0xFF);
  EXPECT_EQ(b[58], expected >> 24);
  for (std::size_t i = 0; i < kSettingsBlockSize; ++i) {
    if (i < 55 || i > 58) {
      EXPECT_EQ(b[i], before[i]) << i;
    }
  }
  // Bytes after 54 do not count.
  b[100] ^= 0xFF;
  EXPECT_EQ(SettingsBlockCrc(b), expected);
  // Byte 54 is the last one covered. A CRC always changes when a single bit flips, so this check
  // cannot fail by a chance collision.
  b[54] ^= 0x01;
  EXPECT_NE(SettingsBlockCrc(b), expected);
}

}  // namespace
}  // namespace kvl
