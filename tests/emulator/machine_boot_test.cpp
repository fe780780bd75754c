// The built-in SE ROM boots on both models: the captured picture shows its
// start-up text, the border lines its border colour, and a key typed with
// SetKey reaches its edit line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/builtin_data.h"
#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

constexpr uint16_t kSysBordcr = 23624;  // border colour in bits 3-5
constexpr uint16_t kSysAttrP = 23693;   // permanent colours

// Reads one character row of the captured picture with the ROM's own font
// (characters 32..127 at 0x3D00); '?' for a cell that is no character.
std::string CapturedText(const TKvSpectrumBus& bus, int charRow) {
  const auto rom = kvl::data::BuiltinRom();
  std::string text;
  for (int col = 0; col < 32; ++col) {
    uint8_t cell[8];
    for (int r = 0; r < 8; ++r) cell[r] = bus.CapturePixels[(charRow * 8 + r) * 32 + col];
    char found = '?';
    for (int c = 32; c < 128; ++c) {
      if (std::memcmp(cell, rom.data() + 0x3D00 + (c - 32) * 8, 8) == 0) {
        found = static_cast<char>(c);
        break;
      }
    }
    text += found;
  }
  return text;
}

bool RowBlank(const TKvSpectrumBus& bus, int charRow) {
  for (int i = charRow * 256; i < (charRow + 1) * 256; ++i) {
    if (bus.CapturePixels[i] != 0) return false;
  }
  return true;
}

class SeRomBoot : public MachineTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SeRomBoot, ShowsStartupTextAndTakesAKey) {
  emu->Reset(GetParam());
  for (int i = 0; i < 100; ++i) emu->RunFrame();
  const TKvSpectrumBus& bus = Bus();

  const std::string line = CapturedText(bus, 23);
  EXPECT_NE(line.find("1981 Nine Tiles Networks Ltd"), std::string::npos) << "'" << line << "'";
  for (int row = 0; row < 23; ++row) EXPECT_TRUE(RowBlank(bus, row)) << "character row " << row;
  const uint8_t attrP = Peek(kSysAttrP);
  EXPECT_EQ(attrP, 0x38);
  for (int i = 0; i < kScreenBitmapBytes; ++i) ASSERT_EQ(bus.CaptureAttrs[i], attrP) << i;
  const uint8_t border = (Peek(kSysBordcr) >> 3) & 7;
  EXPECT_EQ(border, 7);
  const int lastLine = GetParam() == 1 ? 311 : 312;
  for (int line = 0; line <= lastLine; ++line) ASSERT_EQ(bus.BorderLines[line] & 7, border) << line;

  // Q held for a few frames: the edit line shows it and the message is gone.
  emu->SetKey(2, 0, true);
  for (int i = 0; i < 5; ++i) emu->RunFrame();
  emu->SetKey(2, 0, false);
  for (int i = 0; i < 20; ++i) emu->RunFrame();
  const std::string edited = CapturedText(bus, 23);
  EXPECT_EQ(edited[0], 'q') << "'" << edited << "'";
  EXPECT_EQ(edited.find("Nine Tiles"), std::string::npos);
  EXPECT_TRUE(RowBlank(bus, 12));
}

INSTANTIATE_TEST_SUITE_P(Models, SeRomBoot, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "128K" : "48K"; });

}  // namespace
}  // namespace kvl
