// Contention of whole instructions and of a timed loop on the machine: the
// frame clock after them must be what the documented contention gives when
// every memory cycle and every idle T-state is delayed by the address a real
// Z80 has on the bus at that moment.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

// The documented delay at T-state t: 6, 5, 4, 3, 2, 1, 0, 0 from B on the first
// 128 T-states of each of the 192 screen lines (B = 14335 on the 48K, 14361 on
// the 128K). Written out here so that the bus's own table is checked against it.
int DocumentedDelay(int32_t model, int32_t t) {
  const int32_t base = model == 1 ? 14361 : 14335;
  const int32_t line = model == 1 ? 228 : 224;
  if (t < base || t >= base + 192 * line) return 0;
  const int32_t c = (t - base) % line;
  static constexpr int kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  return c < 128 ? kPattern[c & 7] : 0;
}

// 0x4000-0x7FFF always; 0xC000-0xFFFF on the 128K while bank 1, 3, 5 or 7 is there.
bool IsContended(int32_t model, int page7ffd, uint16_t addr) {
  if ((addr & 0xC000) == 0x4000) return true;
  return model == 1 && addr >= 0xC000 && page7ffd >= 0 && (page7ffd & 1) != 0;
}

// One memory cycle (its length) or one idle T-state (length 1) at an address.
struct BusStep {
  uint16_t addr;
  int len;
};

std::vector<BusStep> Idle(uint16_t addr, int n) { return std::vector<BusStep>(static_cast<size_t>(n), {addr, 1}); }

std::vector<BusStep> Join(std::initializer_list<std::vector<BusStep>> parts) {
  std::vector<BusStep> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int32_t EndOf(int32_t model, int page7ffd, int32_t t, const std::vector<BusStep>& steps, bool contendIdle = true) {
  for (const BusStep& s : steps) {
    if (IsContended(model, page7ffd, s.addr) && (contendIdle || s.len > 1)) t += DocumentedDelay(model, t);
    t += s.len;
  }
  return t;
}

// ---------------------------------------------------------------------------
// Whole instructions. The steps are those of the instruction's Fuse vector (MC
// events); R is 0 before the instruction, so IR is I * 256 + the fetches made.

struct WholeCase {
  const char* name;
  int32_t model;
  int page7ffd;  // -1: leave the paging alone
  uint16_t origin;
  const char* code;
  uint8_t i;
  uint16_t sp, hl, de, bc;
  std::vector<BusStep> steps;
  bool idleDelayed;  // some start T-state shows a delay of an idle T-state
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<WholeCase>& WholeCases() {
  static const std::vector<WholeCase> cases = {
      // INC BC idles with IR on the bus: only the fetch is delayed unless I points
      // into contended memory.
      {"inc_bc_48k", 0, -1, 0x6000, "inc bc", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0x6000, 4}}, Idle(0x0001, 2)}), false},
      {"inc_bc_48k_ir_contended", 0, -1, 0x6000, "inc bc", 0x40, 0xFF00, 0, 0, 0,
       Join({{{0x6000, 4}}, Idle(0x4001, 2)}), true},
      // Uncontended code leaves the idle T-states to meet any phase of a group.
      {"inc_bc_48k_code_at_8000_ir_contended", 0, -1, 0x8000, "inc bc", 0x40, 0xFF00, 0, 0, 0,
       Join({{{0x8000, 4}}, Idle(0x4001, 2)}), true},
      {"jr_48k", 0, -1, 0x6000, "jr $+2", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0x6000, 4}, {0x6001, 3}}, Idle(0x6001, 5)}), true},
      {"push_bc_48k", 0, -1, 0x6000, "push bc", 0x00, 0x6100, 0, 0, 0x1234,
       Join({{{0x6000, 4}}, Idle(0x0001, 1), {{0x60FF, 3}, {0x60FE, 3}}}), false},
      {"ldir_one_step_48k", 0, -1, 0x6000, "ldir", 0x00, 0xFF00, 0x6200, 0x6300, 2,
       Join({{{0x6000, 4}, {0x6001, 4}, {0x6200, 3}, {0x6300, 3}}, Idle(0x6300, 2), Idle(0x6300, 5)}), true},
      // 128K: a contended bank at 0xC000 delays idle T-states as 0x4000 does.
      {"jr_128k_at_4000", 1, -1, 0x6000, "jr $+2", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0x6000, 4}, {0x6001, 3}}, Idle(0x6001, 5)}), true},
      {"jr_128k_bank_3_at_c000", 1, 3, 0xC000, "jr $+2", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}, {0xC001, 3}}, Idle(0xC001, 5)}), true},
      {"jr_128k_bank_0_at_c000", 1, 0, 0xC000, "jr $+2", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}, {0xC001, 3}}, Idle(0xC001, 5)}), false},
      {"jr_128k_bank_2_at_c000", 1, 2, 0xC000, "jr $+2", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}, {0xC001, 3}}, Idle(0xC001, 5)}), false},
      {"inc_bc_128k_bank_1_at_c000", 1, 1, 0xC000, "inc bc", 0x00, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}}, Idle(0x0001, 2)}), false},
      {"inc_bc_128k_bank_7_ir_at_c000", 1, 7, 0xC000, "inc bc", 0xC0, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}}, Idle(0xC001, 2)}), true},
      {"inc_bc_128k_bank_2_ir_at_c000", 1, 2, 0xC000, "inc bc", 0xC0, 0xFF00, 0, 0, 0,
       Join({{{0xC000, 4}}, Idle(0xC001, 2)}), false},
      {"ldir_one_step_128k_bank_5_at_c000", 1, 5, 0xC000, "ldir", 0x00, 0xFF00, 0xC200, 0xC300, 2,
       Join({{{0xC000, 4}, {0xC001, 4}, {0xC200, 3}, {0xC300, 3}}, Idle(0xC300, 2), Idle(0xC300, 5)}), true},
  };
  return cases;
}

class WholeInstructionContention : public MachineTest, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeInstructionContention, EveryStartPhaseEndsWhereTheBusStepsSay) {
  const WholeCase& c = GetParam();
  LoadProgram(c.model, c.origin, c.code, c.page7ffd);
  const int32_t base = c.model == 1 ? 14361 : 14335;
  const int32_t windowEnd = base + 192 * (c.model == 1 ? 228 : 224);
  const int32_t lastGroup = windowEnd - (c.model == 1 ? 228 : 224) + 120;
  // Every phase of the 8-T pattern, from before the first delay to past a whole
  // group; then across the last contended group and up to the window's end.
  std::vector<int32_t> starts;
  for (int32_t start = base - 12; start <= base + 12; ++start) starts.push_back(start);
  for (int32_t start = lastGroup - 12; start <= lastGroup + 12; ++start) starts.push_back(start);
  for (int32_t start = windowEnd - 40; start <= windowEnd + 4; ++start) starts.push_back(start);
  bool sawIdleDelay = false;
  for (const int32_t start : starts) {
    SCOPED_TRACE(start);
    Cpu().PC = c.origin;
    Cpu().I = c.i;
    Cpu().R = 0;
    Cpu().SP = c.sp;
    Cpu().SetHL(c.hl);
    Cpu().SetDE(c.de);
    Cpu().SetBC(c.bc);
    Bus().FrameT = start;
    Z80Execute(Cpu(), 0);
    const int32_t want = EndOf(c.model, c.page7ffd, start, c.steps);
    EXPECT_EQ(Bus().FrameT, want);
    if (want != EndOf(c.model, c.page7ffd, start, c.steps, false)) sawIdleDelay = true;
  }
  EXPECT_EQ(sawIdleDelay, c.idleDelayed);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeInstructionContention, ::testing::ValuesIn(WholeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A loop counted between two interrupts. The first interrupt (IM 2, vector
// 0x9191) starts the count and jumps to the loop; the second one stops it, with
// the count left in HL. Everything but the loop runs from uncontended memory, and
// I = 0x90 keeps IR uncontended.

struct LoopCase {
  const char* name;
  int32_t model;
  int page7ffd;
  uint16_t origin;  // the loop; BC and IX point 0x100 and 0x200 beyond it
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

const LoopCase kLoopCases[] = {
    {"48k_contended_0x6000", 0, -1, 0x6000},
    {"48k_uncontended_0xa000", 0, -1, 0xA000},
    {"128k_contended_0x6000", 1, -1, 0x6000},
    {"128k_contended_bank_3_at_c000", 1, 3, 0xC000},
    {"128k_uncontended_bank_4_at_c000", 1, 4, 0xC000},
    {"128k_uncontended_0xa000", 1, -1, 0xA000},
};

// INC HL; LD A,(BC); CP (IX+0); JR loop, as the bus sees them.
std::vector<std::vector<BusStep>> LoopInstructions(uint16_t o) {
  const uint16_t ir = 0x9000;  // any IR with I = 0x90: never contended
  return {
      Join({{{o, 4}}, Idle(ir, 2)}),
      {{static_cast<uint16_t>(o + 1), 4}, {static_cast<uint16_t>(o + 0x100), 3}},
      Join({{{static_cast<uint16_t>(o + 2), 4}, {static_cast<uint16_t>(o + 3), 4}, {static_cast<uint16_t>(o + 4), 3}},
            Idle(static_cast<uint16_t>(o + 4), 5), {{static_cast<uint16_t>(o + 0x200), 3}}}),
      Join({{{static_cast<uint16_t>(o + 5), 4}, {static_cast<uint16_t>(o + 6), 3}}, Idle(static_cast<uint16_t>(o + 6), 5)}),
  };
}

// Loops started (INC HL executed) from T0 up to the instruction that crosses the
// frame end, after which the interrupt is taken.
int ExpectedCount(const LoopCase& c, int32_t t0, int32_t frameLength) {
  const auto loop = LoopInstructions(c.origin);
  int32_t t = t0;
  int count = 0;
  for (;;) {
    for (size_t k = 0; k < loop.size(); ++k) {
      if (k == 0) ++count;
      t = EndOf(c.model, c.page7ffd, t, loop[k]);
      if (t >= frameLength) return count;
    }
  }
}

class LoopCount : public MachineTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopCount, MatchesTheDocumentedContention) {
  const LoopCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "halt", c.page7ffd);
  PokeProgram(0x9191,
              "ld a,(0x9180)\n"   // 13
              "or a\n"            // 4
              "jr nz,second\n"    // 7, not taken the first time
              "inc a\n"           // 4
              "ld (0x9180),a\n"   // 13
              "ld hl,0\n"         // 10
              "ei\n"              // 4
              "jp " + std::to_string(c.origin) + "\n"  // 10
              "second:\n"
              "di\n"
              "halt");
  PokeProgram(c.origin, "loop: inc hl\nld a,(bc)\ncp (ix+0)\njr loop");
  for (int a = 0x9000; a <= 0x9100; ++a) BusPoke(Bus(), static_cast<uint16_t>(a), 0x91);
  BusPoke(Bus(), 0x9180, 0);
  Cpu().I = 0x90;
  Cpu().IM = 2;
  Cpu().IFF1 = Cpu().IFF2 = 1;
  Cpu().SetBC(static_cast<uint16_t>(c.origin + 0x100));
  Cpu().IX = static_cast<uint16_t>(c.origin + 0x200);
  const int32_t frameLength = c.model == 1 ? 70908 : 69888;
  // HALTs of 4 T end exactly at the frame end, so the first interrupt is taken
  // at T 0: acceptance 19 T and the handler's 65 T start the loop at T 84.
  Bus().FrameT = frameLength - 400;
  emu->RunFrame();  // up to the first interrupt
  emu->RunFrame();  // the counted frame
  emu->RunFrame();  // the second handler stops
  ASSERT_TRUE(Cpu().Halted);
  ASSERT_EQ(Peek(0x9180), 1);
  const int want = ExpectedCount(c, 84, frameLength);
  EXPECT_EQ(Cpu().HL(), want);
  // Check the expectation itself: contended placements lose loops to contention.
  const int uncontended = ExpectedCount({c.name, c.model, -1, 0xA000}, 84, frameLength);
  if (IsContended(c.model, c.page7ffd, c.origin))
    EXPECT_LT(want, uncontended);
  else
    EXPECT_EQ(want, uncontended);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopCount, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvl
