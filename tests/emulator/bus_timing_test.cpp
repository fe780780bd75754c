// Contention, border and picture-capture timing of the Spectrum bus, seen
// through small Z80 programs run on the machine.
#include <gtest/gtest.h>

#include <cstring>

#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

// One instruction started at startT; FrameT after it. Programs at 0x8000 are
// uncontended, so only the cycle under test can be delayed.
struct InstructionTiming {
  const char* name;
  int32_t model;
  int page7ffd;  // -1: leave the paging alone
  uint16_t origin;
  const char* code;
  uint8_t a;
  int32_t startT;
  int32_t endT;
};

// 48K: B = 14335, line 224; 128K: B = 14361, line 228.
// LD A,(nn) reads nn at start + 10; OUT (n),A starts its I/O cycle at start + 7.
const InstructionTiming kTimings[] = {
    {"read_at_B_delays_6", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14325, 14325 + 13 + 6},
    {"read_at_B_plus_1_delays_5", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14326, 14326 + 13 + 5},
    {"read_at_B_plus_6_no_delay", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14331, 14331 + 13},
    {"read_before_B_no_delay", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14324, 14324 + 13},
    {"read_in_right_border_no_delay", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14325 + 128, 14325 + 128 + 13},
    {"read_after_192_lines_no_delay", 0, -1, 0x8000, "ld a,(0x4000)", 0, 14325 + 192 * 224,
     14325 + 192 * 224 + 13},
    {"read_of_uncontended_ram_no_delay", 0, -1, 0x8000, "ld a,(0x8000)", 0, 14325, 14325 + 13},
    {"read_128k_odd_bank_at_c000_delays", 1, 3, 0x8000, "ld a,(0xc000)", 0, 14351, 14351 + 13 + 6},
    {"read_128k_even_bank_at_c000_no_delay", 1, 2, 0x8000, "ld a,(0xc000)", 0, 14351, 14351 + 13},
    {"read_128k_bank_5_at_c000_delays", 1, 5, 0x8000, "ld a,(0xc000)", 0, 14351, 14351 + 13 + 6},
    {"read_128k_bank_6_at_c000_no_delay", 1, 6, 0x8000, "ld a,(0xc000)", 0, 14351, 14351 + 13},
    {"read_128k_at_4000_delays", 1, -1, 0x8000, "ld a,(0x4000)", 0, 14351, 14351 + 13 + 6},
    // I/O cycle at 14335: the published patterns.
    {"io_even_uncontended_high_N1_C3", 0, -1, 0x8000, "out (0xfe),a", 0x00, 14328, 14335 + 1 + 5 + 3},
    {"io_even_contended_high_C1_C3", 0, -1, 0x8000, "out (0xfe),a", 0x40, 14328, 14335 + 6 + 1 + 0 + 3},
    {"io_odd_contended_high_C1_C1_C1_C1", 0, -1, 0x8000, "out (0xff),a", 0x40, 14328,
     14335 + 6 + 1 + 0 + 1 + 6 + 1 + 0 + 1},
    {"io_odd_uncontended_high_N4", 0, -1, 0x8000, "out (0xff),a", 0x00, 14328, 14335 + 4},
};

class BusInstructionTiming : public MachineTest, public ::testing::WithParamInterface<InstructionTiming> {};

TEST_P(BusInstructionTiming, EndsAtTheExpectedFrameT) {
  const InstructionTiming& c = GetParam();
  LoadProgram(c.model, c.origin, c.code, c.page7ffd);
  Cpu().A = c.a;
  Bus().FrameT = c.startT;
  Z80Execute(Cpu(), 0);
  EXPECT_EQ(Bus().FrameT, c.endT);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusInstructionTiming, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Border: OUT (0xFE) changes the border from the next scan line on.

struct BorderCase {
  const char* name;
  int32_t model;
  int32_t writeT;    // T-state of the port write (one T into the I/O cycle)
  int32_t lastOldLine;
};

// Line 100 starts at 22400 (48K) and 22800 (128K).
const BorderCase kBorderCases[] = {
    {"write_at_start_of_line_100_48k", 0, 22400, 100},
    {"write_at_end_of_line_99_48k", 0, 22399, 99},
    {"write_at_start_of_line_100_128k", 1, 22800, 100},
    {"write_at_end_of_line_99_128k", 1, 22799, 99},
};

class BorderTiming : public MachineTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderTiming, NewColourStartsOnTheNextLine) {
  const BorderCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "out (0xfe),a\nhalt");
  Cpu().A = 2;
  Bus().FrameT = c.writeT - 8;  // fetch 4, operand 3, then one T of the I/O cycle
  emu->RunFrame();
  const int lastLine = c.model == 1 ? 70908 / 228 : 69888 / 224;
  for (int line = 0; line <= lastLine; ++line) {
    EXPECT_EQ(Bus().BorderLines[line], line <= c.lastOldLine ? 0 : 2) << "line " << line;
  }
  // The next frame is the new colour throughout.
  emu->RunFrame();
  for (int line = 0; line <= lastLine; ++line) ASSERT_EQ(Bus().BorderLines[line] & 7, 2) << "line " << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, BorderTiming, ::testing::ValuesIn(kBorderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Capture: a screen write before the beam reaches the byte shows this frame,
// one after it only in the next.

struct CaptureCase {
  const char* name;
  int32_t model;
  int32_t writeCycleT;  // start of the write cycle of LD (HL),A
  bool newValueThisFrame;
  uint16_t column = 0;  // byte of the top pixel row written
};

// Capture base 14333 (48K) / 14359 (128K); the 128K captures the byte under
// the beam before a write, the 48K only those before it.
const CaptureCase kCaptureCases[] = {
    {"48k_write_as_beam_reaches_byte", 0, 14333, true},
    {"48k_write_within_first_byte", 0, 14334, true},
    {"48k_write_after_beam_passed", 0, 14335, false},
    {"128k_write_before_beam", 1, 14358, true},
    {"128k_write_as_beam_reaches_byte", 1, 14359, false},
    // The last byte of a row is passed once the beam leaves it for the border.
    {"48k_write_before_beam_reaches_last_byte", 0, 14333 + 120, true, 31},
    {"48k_write_to_last_byte_in_right_border", 0, 14333 + 130, false, 31},
    {"128k_write_to_last_byte_in_right_border", 1, 14359 + 130, false, 31},
    // Below the picture the beam has passed every byte.
    {"48k_write_below_the_picture", 0, 14333 + 192 * 224 + 100, false},
    {"128k_write_below_the_picture", 1, 14359 + 192 * 228 + 100, false},
};

class CaptureTiming : public MachineTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTiming, WriteShowsInTheRightFrame) {
  const CaptureCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "ld (hl),a\nhalt");
  Cpu().SetHL(static_cast<uint16_t>(0x4000 + c.column));
  Cpu().A = 0xA5;
  Bus().FrameT = c.writeCycleT - 4;
  emu->RunFrame();
  EXPECT_EQ(Bus().CapturePixels[c.column], c.newValueThisFrame ? 0xA5 : 0x00);
  EXPECT_EQ(Bus().CapturePixels[c.column ^ 1], 0x00);
  emu->RunFrame();
  EXPECT_EQ(Bus().CapturePixels[c.column], 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureTiming, ::testing::ValuesIn(kCaptureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, CaptureFollowsBitmapRowOrderAndAttributes) {
  LoadProgram(0, 0x8000, "halt");
  // Pixel row y of the display lives at ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2).
  uint8_t* screen = Bus().Ram[5];
  screen[0x0100] = 0x11;         // row 1, column 0
  screen[0x0020 + 3] = 0x22;     // row 8, column 3
  screen[0x0800 + 31] = 0x33;    // row 64, column 31
  screen[0x1800 + 1 * 32 + 3] = 0x47;  // attribute of character row 1, column 3
  emu->RunFrame();
  EXPECT_EQ(Bus().CapturePixels[1 * 32], 0x11);
  EXPECT_EQ(Bus().CapturePixels[8 * 32 + 3], 0x22);
  EXPECT_EQ(Bus().CapturePixels[64 * 32 + 31], 0x33);
  for (int row = 8; row < 16; ++row) EXPECT_EQ(Bus().CaptureAttrs[row * 32 + 3], 0x47) << row;
  EXPECT_EQ(Bus().CaptureAttrs[7 * 32 + 3], 0x00);
  EXPECT_EQ(Bus().CaptureAttrs[16 * 32 + 3], 0x00);
}

// The beam's place in the picture for both models, at single and doubled
// frame length: a byte into a row, and a row's end in the border.
TEST_F(MachineTest, CaptureToBeamFindsRowAndColumn) {
  struct Case {
    int32_t model;
    uint8_t doubled;
    int32_t row;
    int32_t tInRow;  // T-states into the row at single length
    int32_t captured;
  };
  const Case cases[] = {
      {0, 0, 101, 4, 101 * 32 + 1},   {0, 1, 101, 4, 101 * 32 + 1},  {1, 0, 101, 4, 101 * 32 + 1},
      {1, 1, 101, 4, 101 * 32 + 1},   {0, 0, 7, 223, 8 * 32},        {0, 1, 7, 223, 8 * 32},
      {1, 0, 190, 227, 191 * 32},     {1, 1, 190, 227, 191 * 32},    {1, 1, 0, 125, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " doubled " << int(c.doubled) << " row " << c.row);
    LoadProgram(c.model, 0x8000, "halt");
    const TKvBusTimings& tm = BusTimingsForModel(c.model);
    Bus().CpuTurboActive = c.doubled;
    Bus().CaptureIndex = 0;
    BusCaptureToBeam(Bus(), (tm.captureBase + c.row * tm.lineLength + c.tInRow) << c.doubled, false);
    EXPECT_EQ(Bus().CaptureIndex, c.captured);
  }
}

TEST_F(MachineTest, ScreenSwitchMidFrameSplitsThePicture) {
  LoadProgram(1, 0x8000, "ld bc,0x7ffd\nld a,0x08\nout (c),a\nhalt");
  std::memset(Bus().Ram[5], 0xAA, kScreenBitmapBytes);
  std::memset(Bus().Ram[7], 0x55, kScreenBitmapBytes);
  Bus().FrameT = 14359 + 96 * 228 - 20;  // the OUT lands around pixel row 96
  emu->RunFrame();
  int firstNew = -1;
  for (int i = 0; i < kScreenBitmapBytes; ++i) {
    const uint8_t v = Bus().CapturePixels[i];
    if (firstNew < 0 && v == 0x55) firstNew = i;
    ASSERT_EQ(v, firstNew < 0 ? 0xAA : 0x55) << "byte " << i;
  }
  EXPECT_GE(firstNew, 95 * 32);
  EXPECT_LE(firstNew, 97 * 32);
  EXPECT_EQ(emu->GetScreenBank(), 7);
}

TEST_F(MachineTest, ScreenSwitchBelowThePictureShowsNextFrame) {
  LoadProgram(1, 0x8000, "ld bc,0x7ffd\nld a,0x08\nout (c),a\nhalt");
  std::memset(Bus().Ram[5], 0xAA, kScreenBitmapBytes);
  std::memset(Bus().Ram[7], 0x55, kScreenBitmapBytes);
  Bus().FrameT = 14359 + 192 * 228 + 100;
  emu->RunFrame();
  EXPECT_EQ(Bus().CapturePixels[0], 0xAA);
  EXPECT_EQ(Bus().CapturePixels[kScreenBitmapBytes - 1], 0xAA);
  emu->RunFrame();
  EXPECT_EQ(Bus().CapturePixels[0], 0x55);
  EXPECT_EQ(Bus().CapturePixels[kScreenBitmapBytes - 1], 0x55);
}

}  // namespace
}  // namespace kvl
