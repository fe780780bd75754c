/*
 * Checks the report texts built from an emulator's state, largely by comparing them literally, so
 * a changed space or field name fails a test. The first tests call the small helpers directly with
 * edge values. The fixture tests then bring emu into a known state, by a reset, by running a short
 * Z80 program for a frame or by filling in probe fields, and format that state. Where a record
 * ends in a frame number or T-state that the test does not fix, just the text before it is
 * compared.
 */
#include "diagnostics/machine_texts.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

// The flag matters for kind 7, where any non-zero value, negative ones too, adds the star. Kinds
// outside 1 to 7 fall back to "none" instead of failing.
TEST(IoKindName, NamesEveryKindAndNoneForTheRest) {
  struct Case {
    int32_t kind, flag;
    const char* name;
  } cases[] = {{0, 0, "none"}, {1, 5, "joy"},  {2, 1, "fe"},      {3, 7, "ay"},   {4, 0, "ay-off"},
               {5, 1, "beta"}, {6, 0, "ula+"}, {7, 0, "float"},   {7, 1, "float*"}, {7, -3, "float*"},
               {8, 0, "none"}, {-1, 1, "none"}};
  for (const Case& c : cases) EXPECT_EQ(IoKindName(c.kind, c.flag), c.name) << c.kind << "/" << c.flag;
}

// Each window holds 16 values with both ends included, so each edge is tested together with its
// neighbour outside: $0C3A is still win1 and $0C3B is already the gap.
TEST(TimingVerdict, WindowEdges) {
  struct Case {
    uint16_t bc;
    const char* verdict;
  } cases[] = {{0x0000, "BAD low"},           {0x0C2A, "BAD low"},
               {0x0C2B, "OK win1 $0C2B-$0C3A"}, {0x0C3A, "OK win1 $0C2B-$0C3A"},
               {0x0C3B, "BAD gap win1-win2"}, {0x0C68, "BAD gap win1-win2"},
               {0x0C69, "OK win2 $0C69-$0C78"}, {0x0C78, "OK win2 $0C69-$0C78"},
               {0x0C79, "BAD gap win2-win3"}, {0x0E17, "BAD gap win2-win3"},
               {0x0E18, "OK win3 $0E18-$0E27"}, {0x0E27, "OK win3 $0E18-$0E27"},
               {0x0E28, "BAD high"},          {0xFFFF, "BAD high"}};
  for (const Case& c : cases) EXPECT_STREQ(TimingVerdict(c.bc), c.verdict) << c.bc;
}

// The arguments are model, start frame, start T-state, end frame and end T-state. The span is the
// frame difference times the frame length plus the T-state difference: one 48K frame from 100 to
// 50 gives 69888 - 50.
TEST(TimingSpan, FramesAndStampsIn32Bits) {
  EXPECT_EQ(TimingSpan(0, 10, 100, 11, 50), 69888 - 50);
  EXPECT_EQ(TimingSpan(1, 10, 100, 11, 50), 70908 - 50);
  EXPECT_EQ(TimingSpan(1, 20, 0, 10, 0), -709080);  // start mark after the end mark
  // Far apart the product leaves 32 bits: the report wraps it as the console does, without overflow.
  const int64_t exact = int64_t{70908} * 40000 + 5;
  // 70908 * 40000 + 5 is 2836320005, above the largest int32, so the expected value is that number
  // minus 2^32, which is -1458647291. The cast goes through uint32_t to take the low 32 bits.
  EXPECT_EQ(TimingSpan(1, 0, 0, 40000, 5), static_cast<int32_t>(static_cast<uint32_t>(exact)));
}

// The width is a minimum and never cuts digits: 0x123 at width 2 keeps all three. Digits beyond
// the width start at the highest non-zero one, so 0x0A0B0C0D at width 4 gives seven digits, not
// eight.
TEST(HexText, PadsAndGrows) {
  EXPECT_EQ(HexText(0, 2), "00");
  EXPECT_EQ(HexText(0x5, 4), "0005");
  EXPECT_EQ(HexText(0xABCDEF12u, 8), "ABCDEF12");
  EXPECT_EQ(HexText(0x123, 2), "123");
  EXPECT_EQ(HexText(0x10, 1), "10");
  EXPECT_EQ(HexText(0xFFFFFFFFu, 0), "FFFFFFFF");
  EXPECT_EQ(HexText(0x0A0B0C0Du, 4), "A0B0C0D");
  EXPECT_EQ(HexText(0x1F, 10), "000000001F");
  EXPECT_EQ(HexText(0xABCDEF12u, 11), "000ABCDEF12");
  EXPECT_EQ(HexText(0x9, 1500), std::string(1499, '0') + "9");  // past the sink's own buffer
}

// The string is compared after the inner block has destroyed the sink, so the check does not
// depend on when the sink passes its buffered text on. INT64_MIN is included because its magnitude
// does not fit in an int64_t.
TEST(TextSink, DecimalsOfEveryLengthAndSign) {
  const int64_t values[] = {0, 7, 9, 10, 42, 99, 100, 999, 1000, 65535, 69888, 4294967295, -1, -9, -10, -99, -100,
                            INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t v : values) {
    std::string s;
    {
      TTextSink o(s);
      o << "[" << text_pieces::D(v) << "]";
    }
    EXPECT_EQ(s, "[" + std::to_string(v) + "]") << v;
  }
  for (uint64_t v : {uint64_t{0}, uint64_t{5}, uint64_t{99}, uint64_t{100}, uint64_t{41702480}, UINT64_MAX}) {
    std::string s;
    {
      TTextSink o(s);
      o << TUnsignedDecimal{v};
    }
    EXPECT_EQ(s, std::to_string(v)) << v;
  }
}

// Gives these tests their own suite name while they keep the emu, LoadProgram and Cpu of the base
// fixture.
class MachineTextsTest : public MachineTest {};

// Nothing has been recorded after a reset, which the texts show as frame, page and T-state -1. The
// literals therefore also fix the starting values of the watch and statistics records.
TEST_F(MachineTextsTest, ColdReset128KTexts) {
  emu->Reset(1);
  EXPECT_EQ(FormatMemoryMapText(*emu), "Map: slots ROM0,p5,p2,p0 | 7FFD $00 lock off rom 0 c000 p0 vid p5");
  EXPECT_EQ(FormatPort7FFDWatchText(*emu),
            "7FFD watch: writes 0 last f-1 pc $0000 $00->$00 c000 p-1 vid p-1 lock off@-1");
  EXPECT_EQ(FormatAttrWatchText(*emu),
            "attrEver z/n 0/0 last0 f-1 p-1 pc $0000 +$0000=$00@-1 lastN f-1 p-1 pc $0000 +$0000=$00@-1");
  EXPECT_EQ(FormatIoStatsText(*emu),
            "IO frame: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last none f-1 pc $0000 p $0000=$00@-1\r\n"
            "IO ever: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last nonFE none f-1 pc $0000 p $0000=$00@-1");
  EXPECT_EQ(FormatTimingProbeText(*emu), "Timing probe: waiting for PC $7F00/$8244\r\nTiming first: none");
}

// The 48K map reports the paging lock as on from the start. The program's write of $17 would
// select page 7 and ROM 1 on a 128K, but here the map stays at page 0 and ROM 0 and the write is
// not counted.
TEST_F(MachineTextsTest, The48KMapAndAWatchThatStaysEmpty) {
  LoadProgram(0, 0x8000, "ld bc,0x7ffd\n ld a,0x17\n out (c),a\n halt");
  emu->RunFrame();
  EXPECT_EQ(FormatMemoryMapText(*emu), "Map: slots ROM0,p5,p2,p0 | 7FFD $20 lock on rom 0 c000 p0 vid p5");
  EXPECT_EQ(FormatPort7FFDWatchText(*emu).substr(0, 21), "7FFD watch: writes 0 ");
}

// $1B selects page 3, the second screen and ROM 1. $23 keeps page 3, returns to screen page 5 and
// ROM 0, and sets the lock with bit 5, so the final $07 must leave everything as $23 put it.
TEST_F(MachineTextsTest, PagingWritesAndTheLockOn128K) {
  LoadProgram(1, 0x8000,
              "ld bc,0x7ffd\n ld a,0x1B\n out (c),a\n ld a,0x23\n out (c),a\n ld a,0x07\n out (c),a\n halt");
  emu->RunFrame();
  // The third write comes after the lock: neither counted nor applied.
  EXPECT_EQ(FormatMemoryMapText(*emu), "Map: slots ROM0,p5,p2,p3 | 7FFD $23 lock on rom 0 c000 p3 vid p5");
  const std::string w = FormatPort7FFDWatchText(*emu);
  EXPECT_EQ(w.substr(0, 27), "7FFD watch: writes 2 last f") << w;
  EXPECT_NE(w.find(" $1B->$23 c000 p3 vid p5 lock on@"), std::string::npos) << w;
}

TEST_F(MachineTextsTest, IoLinesCountKindsAndKeepTheLastNonFeRead) {
  // Kempston, then the keyboard: the since-reset line keeps the joystick read.
  LoadProgram(1, 0x8000, "in a,(0x1f)\n in a,(0xfe)\n halt");
  emu->RunFrame();
  const std::string io = FormatIoStatsText(*emu);
  const size_t split = io.find("\r\n");
  ASSERT_NE(split, std::string::npos);
  const std::string frame = io.substr(0, split), ever = io.substr(split + 2);
  EXPECT_EQ(frame.substr(0, 32), "IO frame: rd 2 fe 1 joy 1 ay 0/0");
  EXPECT_NE(frame.find(" last fe f"), std::string::npos) << frame;
  EXPECT_NE(ever.find(" last nonFE joy f"), std::string::npos) << ever;
  // A frame without port reads: zero counts and no record, totals kept.
  Cpu().PC = 0x8006;  // the HALT
  emu->RunFrame();
  const std::string io2 = FormatIoStatsText(*emu);
  EXPECT_EQ(io2.substr(0, io2.find("\r\n")),
            "IO frame: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last none f-1 pc $0000 p $0000=$00@-1");
  EXPECT_NE(io2.find("IO ever: rd 2 "), std::string::npos);
}

// Screen attributes start at $5800, which is offset $1800 in page 5. The zero write ends at $8000
// + 1 + 3 = $8004 and the non-zero one at $8004 + 2 + 3 = $8009, and each goes to its own record.
TEST_F(MachineTextsTest, AttrWatchSeparatesZeroAndNonZeroWrites) {
  // pc is the CPU's program counter at the write, past the instruction's operand.
  LoadProgram(1, 0x8000, "xor a\n ld (0x5800),a\n ld a,0x47\n ld (0x5801),a\n halt");
  emu->RunFrame();
  const std::string t = FormatAttrWatchText(*emu);
  EXPECT_EQ(t.substr(0, 19), "attrEver z/n 1/1 la") << t;
  EXPECT_NE(t.find(" last0 f0 p5 pc $8004 +$1800=$00@"), std::string::npos) << t;
  EXPECT_NE(t.find(" lastN f0 p5 pc $8009 +$1801=$47@"), std::string::npos) << t;
}

TEST_F(MachineTextsTest, TimingProbeLines) {
  // A reference, so the fields set below land in emu itself. No program runs here, so the
  // formatter sees just these values.
  TKvTimingProbe& p = emu->TimingProbe;
  p = TKvTimingProbe{};
  p.StartSeen = true;
  p.StartHits = 1;
  p.StartFrame = 7;
  p.StartFrameT = 1000;
  p.StartPrevFrameEndT = 70910;
  p.StartPc = 0x7F00;
  p.StartBc = 0x0010;
  p.StartWord8182 = 0xABCD;
  p.StartI = 0x3F;
  p.StartR = 0x05;
  p.Start7FFD = 0x10;
  p.StartScreenBank = 5;
  EXPECT_EQ(FormatTimingProbeText(*emu),
            "Timing probe: waiting for PC $8244\r\n"
            "Timing first: $7F00 hits 1 f7 cyc 1000 if 70910 bc $0010 vec $ABCD I $3F R $05 7FFD $10 vid 5");
  // With both marks present the second line also gets a span and a BC difference: 70908 + 900 -
  // 1000 = 70808 T-states, and $0005 - $0010 wraps in 16 bits to $FFF5.
  p.EndSeen = true;
  p.EndHits = 2;
  p.EndFrame = 8;
  p.EndFrameT = 900;
  p.EndTotalTStates = 1234567;
  p.EndPrevFrameEndT = 70908;
  p.EndBc = 0x0005;
  p.EndWord8182 = 0x0102;
  p.EndI = 0x3F;
  p.EndR = 0x7A;
  p.End7FFD = 0x10;
  p.EndScreenBank = 5;
  p.Counters = {10, 2, 6, 1, 4, 1, 0, 0};
  // The model picks the frame length used for the span, so it has to be set before formatting:
  // 70908 here.
  emu->Model = 1;
  EXPECT_EQ(FormatTimingProbeText(*emu),
            "Timing probe: detBC $0005 BAD low hits 2 f8 T 1234567 cyc 900 if 70908 vec $0102 I $3F R $7A 7FFD $10 "
            "vid 5 cont 10/2 bus 6/1 plain 4/1 io 0/0\r\n"
            "Timing first: $7F00 hits 1 f7 cyc 1000 if 70910 bc $0010 vec $ABCD I $3F R $05 7FFD $10 vid 5 span "
            "70808 dBC $FFF5");
  // Without a start mark the second line falls back to "none", even though the end mark's fields
  // are still filled in.
  p.StartSeen = false;
  const std::string onlyEnd = FormatTimingProbeText(*emu);
  EXPECT_EQ(onlyEnd.substr(onlyEnd.find("\r\n") + 2), "Timing first: none");
}

}  // namespace
}  // namespace kvl
