// Paging, keyboard, floating bus, TR-DOS, FX, ULA+, AY and Beta port routing
// of the Spectrum bus, through small Z80 programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "data/builtin_data.h"
#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

// ---------------------------------------------------------------------------
// Paging port 0x7FFD

TEST_F(MachineTest, PagingLockHoldsUntilReset) {
  LoadProgram(1, 0x8000, R"(
    ld bc,0x7ffd
    ld a,0x21          ; bank 1 and the lock
    out (c),a
    ld a,(0xc000)
    ld (0x9000),a
    ld a,0x04          ; bank 4, lock bit clear: must be refused
    out (c),a
    ld a,(0xc000)
    ld (0x9001),a
    halt)");
  Bus().Ram[1][0] = 0x11;
  Bus().Ram[4][0] = 0x44;
  RunToHalt();
  EXPECT_EQ(Peek(0x9000), 0x11);
  EXPECT_EQ(Peek(0x9001), 0x11);
  EXPECT_EQ(Bus().Last7FFD, 0x21);
  EXPECT_EQ(Bus().PagingWatch.writes, 1u);

  emu->Reset(1);
  EXPECT_EQ(Bus().Last7FFD, 0);
  EXPECT_TRUE(BusWrite7FFD(Bus(), 0x04));
  EXPECT_EQ(BusBankAtC000(Bus()), 4);
}

TEST_F(MachineTest, PagingSelectsBankScreenAndRom) {
  LoadProgram(1, 0x8000, "ld bc,0x7ffd\nld a,0x1f\nout (c),a\nhalt");
  RunToHalt();
  EXPECT_EQ(BusBankAtC000(Bus()), 7);
  EXPECT_EQ(emu->GetScreenBank(), 7);
  EXPECT_EQ(Bus().MemorySlots[0], Bus().RomPage1);
  EXPECT_EQ(Bus().PagingWatch.oldValue, 0);
  EXPECT_EQ(Bus().PagingWatch.newValue, 0x1f);
  // A mirror of the port (bits 15 and 1 clear) pages too.
  LoadProgram(1, 0x8000, "ld bc,0x1ffd\nld a,0x03\nout (c),a\nhalt");
  RunToHalt();
  EXPECT_EQ(BusBankAtC000(Bus()), 3);
  EXPECT_TRUE(Bus().SlotContended[3]);
}

TEST_F(MachineTest, The48KHasNoPagingPort) {
  LoadProgram(0, 0x8000, "ld bc,0x7ffd\nld a,0x07\nout (c),a\nhalt");
  RunToHalt();
  EXPECT_EQ(Bus().Last7FFD, 0x20);
  EXPECT_EQ(BusBankAtC000(Bus()), 0);
  EXPECT_FALSE(BusWrite7FFD(Bus(), 0x07));
}

// ---------------------------------------------------------------------------
// Keyboard half-rows

struct KeyCase {
  const char* name;
  std::vector<std::pair<uint8_t, uint8_t>> keys;  // (half-row, bit) pressed
  uint16_t port;
  uint8_t expected;
};

const KeyCase kKeyCases[] = {
    {"nothing_pressed", {}, 0xFEFE, 0xBF},
    {"nothing_pressed_all_rows", {}, 0x00FE, 0xBF},
    {"enter_on_its_row", {{6, 0}}, 0xBFFE, 0xBE},
    {"enter_not_on_other_rows", {{6, 0}}, 0x7FFE, 0xBF},
    {"caps_shift_row_0", {{0, 0}}, 0xFEFE, 0xBE},
    {"two_rows_selected_together", {{6, 0}, {7, 1}}, 0x3FFE, 0xBC},
    {"all_rows_selected", {{1, 4}, {3, 2}}, 0x00FE, 0xAB},
    {"space_row_7", {{7, 0}}, 0x7FFE, 0xBE},
};

class KeyboardRead : public MachineTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardRead, HalfRowsAndEarBit) {
  const KeyCase& c = GetParam();
  LoadProgram(0, 0x8000, "in a,(c)\nld (0x9000),a\nhalt");
  for (auto [row, bit] : c.keys) emu->SetKey(row, bit, true);
  Cpu().SetBC(c.port);
  RunToHalt();
  EXPECT_EQ(Peek(0x9000), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardRead, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Floating bus: IN A,(0xFF) decodes its read 10 T-states after the
// instruction starts (fetch, operand, 3 T of the I/O cycle).

struct FloatingCase {
  const char* name;
  int32_t model;
  int32_t t;         // FrameT of the decode minus the floating-bus base
  int attrIndex;     // attribute expected, -1 for 0xFF
};

const FloatingCase kFloatingCases[] = {
    {"t0_attr_column_0", 0, 0, 0},
    {"t1_attr_column_0", 0, 1, 0},
    {"t2_attr_column_1", 0, 2, 1},
    {"t3_attr_column_1", 0, 3, 1},
    {"t4_idle", 0, 4, -1},
    {"t7_idle", 0, 7, -1},
    {"t8_attr_column_2", 0, 8, 2},
    {"t122_attr_column_31", 0, 122, 31},
    {"t128_right_border", 0, 128, -1},
    {"before_window", 0, -1, -1},
    {"second_character_row", 0, 8 * 224, 32},
    {"last_line_of_window", 0, 191 * 224, 23 * 32},
    {"after_window", 0, 192 * 224, -1},
    {"128k_t0", 1, 0, 0},
    {"128k_t2", 1, 2, 1},
    {"128k_second_character_row", 1, 8 * 228 + 9, 34},
};

class FloatingBusRead : public MachineTest, public ::testing::WithParamInterface<FloatingCase> {};

TEST_P(FloatingBusRead, ShowsAttributesOrIdleBus) {
  const FloatingCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "in a,(0xff)\nld (0x9000),a\nhalt");
  for (int i = 0; i < kScreenAttrBytes; ++i) Bus().Ram[5][0x1800 + i] = static_cast<uint8_t>(i % 254 + 1);
  Cpu().A = 0;
  const int32_t base = c.model == 1 ? 14364 : 14338;  // floating-bus base B + 3
  Bus().FrameT = base + c.t - 10;
  Z80Execute(Cpu(), 0);
  const uint8_t expected = c.attrIndex < 0 ? 0xFF : static_cast<uint8_t>(c.attrIndex % 254 + 1);
  EXPECT_EQ(Cpu().A, expected);
  EXPECT_EQ(Bus().IoFrame.byKind[kIoFloating], 1u);
  EXPECT_EQ(Bus().ScreenWrites.floatingReads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatingBusRead, ::testing::ValuesIn(kFloatingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// TR-DOS paging

TEST_F(MachineTest, TrDosPagesInOnFetchAt3D00AndOutAbove4000) {
  LoadProgram(0, 0x8000, "jp 0x3d00");
  PokeProgram(0x8010, "ld (0x9000),a\nhalt");
  // TR-DOS ROM: LD A,0x5A ; JP 0x8010
  auto& trdos = M().Roms.trdos;
  trdos[0x3D00] = 0x3E;
  trdos[0x3D01] = 0x5A;
  trdos[0x3D02] = 0xC3;
  trdos[0x3D03] = 0x10;
  trdos[0x3D04] = 0x80;
  ASSERT_NE(Peek(0x3D00), 0x3E) << "the built-in ROM must differ at 0x3D00 for this test";
  Z80Execute(Cpu(), 0);  // JP: data reads of 0x8001.. do not page
  EXPECT_FALSE(Bus().TrDosPaged);
  Z80Execute(Cpu(), 0);  // LD A,n fetched from the TR-DOS ROM
  EXPECT_TRUE(Bus().TrDosPaged);
  EXPECT_EQ(Cpu().A, 0x5A);
  Z80Execute(Cpu(), 0);  // JP 0x8010, still in TR-DOS
  EXPECT_TRUE(Bus().TrDosPaged);
  Z80Execute(Cpu(), 0);  // first fetch above 0x4000 returns to the ROM
  EXPECT_FALSE(Bus().TrDosPaged);
  EXPECT_EQ(Peek(0x9000), 0x5A);
}

TEST_F(MachineTest, DataReadAt3D00DoesNotPageTrDos) {
  LoadProgram(0, 0x8000, "ld a,(0x3d00)\nhalt");
  M().Roms.trdos[0x3D00] = 0x99;
  Z80Execute(Cpu(), 0);
  EXPECT_FALSE(Bus().TrDosPaged);
  EXPECT_EQ(Cpu().A, kvl::data::BuiltinRom()[0x3D00]);
}

// The Beta disk's ports while TR-DOS is paged, through a stand-in interface.
struct FakeBeta {
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  int reads = 0;
  static uint8_t Read(void* ctx, uint8_t) {
    ++static_cast<FakeBeta*>(ctx)->reads;
    return 0xB5;
  }
  static void Write(void* ctx, uint8_t port, uint8_t value) {
    static_cast<FakeBeta*>(ctx)->writes.emplace_back(port, value);
  }
};

TEST_F(MachineTest, Port1FGoesToBetaDiskWhileTrDosIsPaged) {
  LoadProgram(1, 0x8000, "jp 0x3d00");
  PokeProgram(0x8010, "in a,(0x1f)\nld (0x9001),a\nhalt");
  // In TR-DOS: IN A,(0x1F) ; LD (0x9000),A ; LD BC,0x001F ; LD A,3 ; OUT (C),A ; JP 0x8010
  const ByteBuffer trdosCode = test::Assemble(
      "org 0x3d00\nin a,(0x1f)\nld (0x9000),a\nld bc,0x001f\nld a,3\nout (c),a\njp 0x8010");
  ASSERT_FALSE(trdosCode.empty());
  std::copy(trdosCode.begin(), trdosCode.end(), M().Roms.trdos.begin() + 0x3D00);
  FakeBeta beta;
  Bus().BetaPortRead = FakeBeta::Read;
  Bus().BetaPortWrite = FakeBeta::Write;
  Bus().BetaContext = &beta;
  emu->SetKempston(0x11);
  RunToHalt();
  EXPECT_EQ(Peek(0x9000), 0xB5);  // Beta, not the Kempston byte
  EXPECT_EQ(Peek(0x9001), 0x11);  // Kempston once TR-DOS is out
  EXPECT_EQ(beta.reads, 1);
  ASSERT_EQ(beta.writes.size(), 1u);
  EXPECT_EQ(beta.writes[0], std::make_pair(uint8_t{0x1F}, uint8_t{3}));
  EXPECT_EQ(Bus().FxBackgroundRequest, 3);  // the FX port sees the write as well
}

// ---------------------------------------------------------------------------
// FX port 0x001F

struct FxPortCase {
  const char* name;
  int32_t model;
  uint8_t value;
  uint8_t colourRequest;
  int16_t backgroundRequest;
};

const FxPortCase kFxPortCases[] = {
    {"48k_first_pair", 0, 200, 0x00, -1},
    {"48k_last_decoded_pair", 0, 207, 0x07, -1},
    {"48k_208_is_a_background", 0, 208, 0xFF, 208},
    {"128k_pair_10", 1, 210, 0x13, -1},
    {"128k_last_pair", 1, 235, 0x70, -1},
    {"128k_236_is_a_background", 1, 236, 0xFF, 236},
    {"background_3", 1, 3, 0xFF, 3},
    {"fx_slot_105", 0, 105, 0xFF, 105},
    {"no_background", 1, 255, 0xFF, 255},
};

class FxPortWrite : public MachineTest, public ::testing::WithParamInterface<FxPortCase> {};

TEST_P(FxPortWrite, PostsRequests) {
  const FxPortCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "ld bc,0x001f\nout (c),a\nhalt");
  Cpu().A = c.value;
  RunToHalt();
  EXPECT_EQ(Bus().FxColourRequest, c.colourRequest);
  EXPECT_EQ(Bus().FxBackgroundRequest, c.backgroundRequest);
}

INSTANTIATE_TEST_SUITE_P(Cases, FxPortWrite, ::testing::ValuesIn(kFxPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, FxPortNeedsExactAddress) {
  LoadProgram(1, 0x8000, "ld bc,0x011f\nld a,5\nout (c),a\nhalt");
  RunToHalt();
  EXPECT_EQ(Bus().FxBackgroundRequest, -1);
  EXPECT_EQ(Bus().FxColourRequest, 0xFF);
}

// ---------------------------------------------------------------------------
// ULA+ and AY ports

TEST_F(MachineTest, UlaPlusPortsStorePaletteAndReadSetting) {
  TKvSettings s = emu->Settings;
  s.UlaPlus = true;
  emu->ApplySettings(s);
  LoadProgram(0, 0x8000, R"(
    ld bc,0xbf3b
    ld a,5
    out (c),a
    ld b,0xff
    ld a,0x99
    out (c),a
    ld b,0xbf
    ld a,64           ; no such register: the next data write is dropped
    out (c),a
    ld b,0xff
    ld a,0x77
    out (c),a
    in a,(c)
    ld (0x9000),a
    halt)");
  RunToHalt();
  EXPECT_EQ(Bus().UlaPlusPalette[5], 0x99);
  for (int i = 0; i < 64; ++i) EXPECT_NE(Bus().UlaPlusPalette[i], 0x77) << i;
  EXPECT_EQ(Peek(0x9000), 1);
  EXPECT_EQ(Bus().IoFrame.byKind[kIoUlaPlus], 1u);

  // The palette outlives a new machine object, not a fresh process.
  TKorvelEmulator again;
  EXPECT_EQ(Bus().UlaPlusPalette[5], 0x99);
  KvResetProcessStateForTests();
  EXPECT_EQ(Bus().UlaPlusPalette[5], 0);
}

TEST_F(MachineTest, AyPortsReachTheChipOnlyOn128K) {
  const char* program = R"(
    ld bc,0xfffd
    ld a,8
    out (c),a
    ld b,0xbf
    ld a,0x0c
    out (c),a
    ld b,0xff
    in a,(c)
    ld (0x9000),a
    halt)";
  LoadProgram(1, 0x8000, program);
  RunToHalt();
  EXPECT_EQ(M().Sound.chip.regs[8], 0x0c);
  EXPECT_EQ(Peek(0x9000), 0x0c);
  EXPECT_EQ(Bus().IoFrame.byKind[kIoAyRegister], 1u);

  LoadProgram(0, 0x8000, program);
  RunToHalt();
  EXPECT_EQ(M().Sound.chip.regs[8], 0);
  EXPECT_EQ(Peek(0x9000), 0xFF);  // floating bus outside the screen
}

TEST_F(MachineTest, AyReadOfNoRegisterKeepsThePreviousBusByte) {
  LoadProgram(1, 0x8000, R"(
    ld bc,0xfffd
    ld a,16
    out (c),a         ; selects nothing
    in a,(c)          ; ED 78: the fetch of 0x78 was the last byte on the bus
    ld (0x9000),a
    halt)");
  RunToHalt();
  EXPECT_EQ(Peek(0x9000), 0x78);
  EXPECT_EQ(Bus().IoFrame.last.value, 0x78);
  EXPECT_EQ(Bus().IoFrame.last.extra, 16);
}

// ---------------------------------------------------------------------------
// Statistics and the probe watch

TEST_F(MachineTest, ScreenWriteAndPortStatisticsPerFrame) {
  LoadProgram(1, 0x8000, R"(
    ld a,0x47
    ld (0x5800),a     ; displayed attribute write
    ld a,0
    ld (0xd800),a     ; attribute of bank 7 through slot 3, not displayed
    ld bc,0x7ffe
    in a,(c)
    in a,(0xff)
    halt)");
  ASSERT_TRUE(BusWrite7FFD(Bus(), 7));
  emu->RunFrame();
  const TKvScreenWriteStats& s = Bus().LastScreenWrites;
  EXPECT_EQ(s.writes, 2u);
  EXPECT_EQ(s.attrWrites, 2u);
  EXPECT_EQ(s.attrZeroWrites, 1u);
  EXPECT_EQ(s.displayedWrites, 1u);
  EXPECT_EQ(s.displayedAttrNonZeroWrites, 1u);
  EXPECT_EQ(s.lastDisplayedAttrWriteValue, 0x47);
  EXPECT_EQ(s.lastAttrWriteBank, 7);
  EXPECT_EQ(s.lastAttrWriteOffset, 0x1800);
  EXPECT_EQ(Bus().IoLastFrame.reads, 2u);
  EXPECT_EQ(Bus().IoLastFrame.byKind[kIoUla], 1u);
  EXPECT_EQ(Bus().IoLastFrame.lastNotUla.kind, kIoFloating);
  EXPECT_EQ(Bus().AttrWatch.attrWrites, 2u);
  EXPECT_EQ(Bus().AttrWatch.lastNonZero.value, 0x47);

  // The per-frame copies start again; the since-reset counts go on.
  emu->RunFrame();
  EXPECT_EQ(Bus().LastScreenWrites.writes, 0u);
  EXPECT_EQ(Bus().LastScreenWrites.firstDisplayedWriteT, -1);
  EXPECT_EQ(Bus().IoLastFrame.reads, 0u);
  EXPECT_EQ(Bus().IoSinceReset.reads, 2u);
}

// Which writes count as screen writes, at the edges of the screen area and
// through each slot that can hold a screen bank.
TEST_F(MachineTest, ScreenWritesAreTheFirst6912BytesOfBanks5And7) {
  struct Case {
    uint8_t port7ffd;
    uint16_t address;
    uint32_t writes;
    uint32_t attrWrites;
  };
  const Case cases[] = {
      {0, 0x4000, 1, 0},  // first bitmap byte
      {0, 0x57FF, 1, 0},  // last bitmap byte
      {0, 0x5800, 1, 1},  // first attribute
      {0, 0x5AFF, 1, 1},  // last attribute
      {0, 0x5B00, 0, 0},  // the printer buffer after it
      {7, 0xDAFF, 1, 1},  // bank 7 at 0xC000
      {7, 0xDB00, 0, 0},
      {5, 0xDA00, 1, 1},  // bank 5 at 0xC000 too
      {1, 0xDAFF, 0, 0},  // another bank
      {0, 0xDAFF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "7FFD " << int(c.port7ffd) << " address " << std::hex << c.address);
    char program[64];
    std::snprintf(program, sizeof program, "  ld a,0x47\n  ld (0x%04x),a\n  halt", c.address);
    LoadProgram(1, 0x8000, program);
    ASSERT_TRUE(BusWrite7FFD(Bus(), c.port7ffd));
    emu->RunFrame();
    EXPECT_EQ(Bus().LastScreenWrites.writes, c.writes);
    EXPECT_EQ(Bus().LastScreenWrites.attrWrites, c.attrWrites);
    EXPECT_EQ(BusPeek(Bus(), c.address), 0x47);
  }
}

TEST_F(MachineTest, TimingProbeSeesStartAndEndMarks) {
  LoadProgram(0, 0x7F00, "ld a,(0x4000)\nld bc,0x1234\njp 0x8244");
  PokeProgram(0x8244, "halt");
  Bus().FrameT = 20000;
  emu->RunFrame();
  const TKvTimingProbe& p = emu->TimingProbe;
  EXPECT_TRUE(p.StartSeen);
  EXPECT_TRUE(p.EndSeen);
  EXPECT_EQ(p.StartPc, 0x7F00);
  EXPECT_EQ(p.EndPc, 0x8244);
  EXPECT_EQ(p.EndBc, 0x1234);
  EXPECT_EQ(p.StartFrameT, 20000 + 5);  // after the fetch's own contention (T - B = 5665: 65 into the line)
  EXPECT_GT(p.EndFrameT, p.StartFrameT);
  EXPECT_EQ(p.Counters[kProbeDelayCount],
            p.Counters[kProbeMemCount] + p.Counters[kProbeInternalCount] + p.Counters[kProbeIoCount]);
  EXPECT_GT(p.Counters[kProbeMemCount], 0u);  // fetches from 0x7Fxx and the read of 0x4000
}

}  // namespace
}  // namespace kvl
