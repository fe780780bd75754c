// Contention of whole instructions and of timed loops on the machine: the
// frame clock after them must be what the documented contention gives when
// every memory cycle and every idle T-state is delayed by the address a real
// Z80 has on the bus at that moment, and every I/O cycle by the published
// pattern of its port.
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

// One memory cycle (its length), one idle T-state (length 1) at an address, or
// an I/O cycle at a port.
struct BusStep {
  uint16_t addr;
  int len;
  bool io = false;
  bool flipHigh = false;  // an I/O cycle taken with its high byte's contention the other way
};

std::vector<BusStep> Idle(uint16_t addr, int n) { return std::vector<BusStep>(static_cast<size_t>(n), {addr, 1}); }
BusStep Io(uint16_t port) { return {port, 4, true}; }

// The published I/O contention patterns, by whether the port's high byte is
// contended (as a memory address would be) and by its low bit: each phase is a
// check (C: the delay a memory cycle would get there; N: none) and the
// T-states that follow it.
struct IoPhase {
  bool check;
  int len;
};
const std::vector<IoPhase>& IoPattern(bool highContended, bool odd) {
  static const std::vector<IoPhase> kPatterns[2][2] = {
      {{{false, 1}, {true, 3}}, {{false, 4}}},                                  // N:1 C:3 ; N:4
      {{{true, 1}, {true, 3}}, {{true, 1}, {true, 1}, {true, 1}, {true, 1}}},  // C:1 C:3 ; C:1 C:1 C:1 C:1
  };
  return kPatterns[highContended][odd];
}

std::vector<BusStep> Join(std::initializer_list<std::vector<BusStep>> parts) {
  std::vector<BusStep> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int32_t EndOf(int32_t model, int page7ffd, int32_t t, const std::vector<BusStep>& steps, bool contendIdle = true) {
  for (const BusStep& s : steps) {
    if (s.io) {
      for (const IoPhase& p : IoPattern(IsContended(model, page7ffd, s.addr) != s.flipHigh, (s.addr & 1) != 0)) {
        if (p.check) t += DocumentedDelay(model, t);
        t += p.len;
      }
      continue;
    }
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
  uint8_t a = 0;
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
      // I/O: the published pattern of each port, in contended and uncontended code.
      {"in_a_n_40ff_48k_contended_code", 0, -1, 0x6000, "in a,(0xff)", 0x00, 0xFF00, 0, 0, 0,
       {{0x6000, 4}, {0x6001, 3}, Io(0x40FF)}, false, 0x40},
      {"in_a_n_00fe_48k", 0, -1, 0x8000, "in a,(0xfe)", 0x00, 0xFF00, 0, 0, 0,
       {{0x8000, 4}, {0x8001, 3}, Io(0x00FE)}, false, 0x00},
      {"out_n_a_3ffe_48k_contended_code", 0, -1, 0x6000, "out (0xfe),a", 0x00, 0xFF00, 0, 0, 0,
       {{0x6000, 4}, {0x6001, 3}, Io(0x3FFE)}, false, 0x3F},
      {"out_n_a_7ffe_48k", 0, -1, 0x8000, "out (0xfe),a", 0x00, 0xFF00, 0, 0, 0,
       {{0x8000, 4}, {0x8001, 3}, Io(0x7FFE)}, false, 0x7F},
      {"in_r_c_7ffe_48k_contended_code", 0, -1, 0x6000, "in e,(c)", 0x00, 0xFF00, 0, 0, 0x7FFE,
       {{0x6000, 4}, {0x6001, 4}, Io(0x7FFE)}, false},
      {"in_r_c_7fff_48k", 0, -1, 0x8000, "in e,(c)", 0x00, 0xFF00, 0, 0, 0x7FFF,
       {{0x8000, 4}, {0x8001, 4}, Io(0x7FFF)}, false},
      {"out_c_r_80ff_48k_contended_code", 0, -1, 0x6000, "out (c),e", 0x00, 0xFF00, 0, 0, 0x80FF,
       {{0x6000, 4}, {0x6001, 4}, Io(0x80FF)}, false},
      {"out_c_r_40fe_48k", 0, -1, 0x8000, "out (c),e", 0x00, 0xFF00, 0, 0, 0x40FE,
       {{0x8000, 4}, {0x8001, 4}, Io(0x40FE)}, false},
      // Block forms: the idle T-state after the fetches has IR on the bus; INI
      // reads B:C, OUTD writes to B - 1; a repeat idles on the step's last address.
      {"ini_41fe_48k_contended_code", 0, -1, 0x6000, "ini", 0x00, 0xFF00, 0x6200, 0, 0x41FE,
       Join({{{0x6000, 4}, {0x6001, 4}}, Idle(0x0002, 1), {Io(0x41FE), {0x6200, 3}}}), false},
      {"outd_40ff_48k", 0, -1, 0x8000, "outd", 0x00, 0xFF00, 0x6200, 0, 0x41FF,
       Join({{{0x8000, 4}, {0x8001, 4}}, Idle(0x0002, 1), {{0x6200, 3}, Io(0x40FF)}}), false},
      {"inir_42ff_48k_contended_code", 0, -1, 0x6000, "inir", 0x00, 0xFF00, 0x6200, 0, 0x42FF,
       Join({{{0x6000, 4}, {0x6001, 4}}, Idle(0x0002, 1), {Io(0x42FF), {0x6200, 3}}, Idle(0x6200, 5)}), true},
      {"otir_41fe_48k", 0, -1, 0x8000, "otir", 0x00, 0xFF00, 0x9000, 0, 0x42FE,
       Join({{{0x8000, 4}, {0x8001, 4}}, Idle(0x0002, 1), {{0x9000, 3}, Io(0x41FE)}, Idle(0x41FE, 5)}), true},
      {"indr_7fff_48k_ir_contended", 0, -1, 0x8000, "indr", 0x40, 0xFF00, 0x9000, 0, 0x7FFF,
       Join({{{0x8000, 4}, {0x8001, 4}}, Idle(0x4002, 1), {Io(0x7FFF), {0x9000, 3}}, Idle(0x9000, 5)}), true},
      // 128K: a high byte from 0xC0 on is contended while an odd bank is paged at 0xC000.
      {"in_r_c_c0ff_128k_bank_3", 1, 3, 0x8000, "in e,(c)", 0x00, 0xFF00, 0, 0, 0xC0FF,
       {{0x8000, 4}, {0x8001, 4}, Io(0xC0FF)}, false},
      {"in_r_c_c0ff_128k_bank_4", 1, 4, 0x8000, "in e,(c)", 0x00, 0xFF00, 0, 0, 0xC0FF,
       {{0x8000, 4}, {0x8001, 4}, Io(0xC0FF)}, false},
      {"out_n_a_fffe_128k_bank_7_code_there", 1, 7, 0xC000, "out (0xfe),a", 0x00, 0xFF00, 0, 0, 0,
       {{0xC000, 4}, {0xC001, 3}, Io(0xFFFE)}, false, 0xFF},
      {"otdr_c0ff_128k_bank_1", 1, 1, 0x8000, "otdr", 0x00, 0xFF00, 0x9000, 0, 0xC1FF,
       Join({{{0x8000, 4}, {0x8001, 4}}, Idle(0x0002, 1), {{0x9000, 3}, Io(0xC0FF)}, Idle(0xC0FF, 5)}), true},
      {"in_a_n_7fff_128k_bank_0", 1, 0, 0x8000, "in a,(0xff)", 0x00, 0xFF00, 0, 0, 0,
       {{0x8000, 4}, {0x8001, 3}, Io(0x7FFF)}, false, 0x7F},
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
  // Through the installed callbacks and through the bus's own compiled-in run.
  for (const auto execute : {Z80Execute, BusExecute})
    for (const int32_t start : starts) {
      SCOPED_TRACE(execute == BusExecute ? "compiled-in run" : "callbacks");
      SCOPED_TRACE(start);
      Cpu().PC = c.origin;
      Cpu().A = c.a;
      Cpu().I = c.i;
      Cpu().R = 0;
      Cpu().SP = c.sp;
      Cpu().SetHL(c.hl);
      Cpu().SetDE(c.de);
      Cpu().SetBC(c.bc);
      Bus().FrameT = start;
      execute(Cpu(), 0);
      const int32_t want = EndOf(c.model, c.page7ffd, start, c.steps);
      EXPECT_EQ(Bus().FrameT, want);
      if (want != EndOf(c.model, c.page7ffd, start, c.steps, false)) sawIdleDelay = true;
    }
  EXPECT_EQ(sawIdleDelay, c.idleDelayed);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeInstructionContention, ::testing::ValuesIn(WholeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// I/O cycles worked out by hand for a known start: the T-state of each check
// of the port's pattern and the delay it gets (48K: 6 at 14335, the groups of
// 8 repeating to 14335 + 127 on each 224-T line; 128K: from 14361, 228-T lines).

struct IoCheck {
  int32_t t;
  int delay;
};

struct WorkedIo {
  const char* name;
  int32_t model;
  int page7ffd;
  uint16_t origin;
  const char* code;
  uint8_t a;
  uint16_t bc;
  int32_t start;
  std::vector<IoCheck> checks;  // the I/O cycle's C phases in order
  int32_t end;
};
void PrintTo(const WorkedIo& c, std::ostream* os) { *os << c.name; }

const std::vector<WorkedIo>& WorkedIoCases() {
  static const std::vector<WorkedIo> cases = {
      // Fetch 14328, n read 14332; I/O at 14335: N:1, C at 14336 waits 5, then 3.
      {"in_a_n_00fe_N1_C3", 0, -1, 0x8000, "in a,(0xfe)", 0x00, 0, 14328, {{14336, 5}}, 14344},
      // Fetch at 0x6000 waits 6 (14341-14345), n at 0x6001 waits 4 (14349-14352);
      // I/O at 14352: C waits 5, C at 14358 none, C at 14359 waits 6, C at 14366 none.
      {"in_a_n_40ff_C1_C1_C1_C1_contended_code", 0, -1, 0x6000, "in a,(0xff)", 0x40, 0, 14335,
       {{14352, 5}, {14358, 0}, {14359, 6}, {14366, 0}}, 14367},
      // I/O at 14337: C waits 4, C at 14342 none, then 3.
      {"out_n_a_7ffe_C1_C3", 0, -1, 0x8000, "out (0xfe),a", 0x7F, 0, 14330, {{14337, 4}, {14342, 0}}, 14345},
      // I/O at 14335 with no check at all.
      {"out_n_a_80ff_N4", 0, -1, 0x8000, "out (0xff),a", 0x80, 0, 14328, {}, 14339},
      // A line on: ED at 0x6000 waits 6 (14565-14569), its second byte waits 4
      // (14573-14577); I/O at 14577: N:1, C at 14578 waits 3, then 3.
      {"in_r_c_3ffe_N1_C3_contended_code", 0, -1, 0x6000, "in e,(c)", 0x00, 0x3FFE, 14559, {{14578, 3}}, 14584},
      // I/O at 14455, 8 T-states before the line's right border: C waits 6, the
      // last three checks fall at 14462 (phase 7) and in the border.
      {"out_c_r_7fff_into_the_border", 0, -1, 0x8000, "out (c),e", 0x00, 0x7FFF, 14447,
       {{14455, 6}, {14462, 0}, {14463, 0}, {14464, 0}}, 14465},
      // Fetches 14326-14334, idle on IR to 14335; I/O at 14335: C waits 6, C at
      // 14342 none, 3; the write to 0x9000 ends at 14348.
      {"ini_41fe_C1_C3", 0, -1, 0x8000, "ini", 0x00, 0x41FE, 14326, {{14335, 6}, {14342, 0}}, 14348},
      // Fetches, idle on IR, read of 0x9000 to 14338; I/O to 0x40FF (B already
      // down) at 14338: C waits 3, none at 14342, 6 at 14343, none at 14350; the
      // repeat's 5 idle T-states on 0x40FF wait 6, 0, 6, 0, 6 (14351-14374).
      {"otir_40ff_C1_C1_C1_C1", 0, -1, 0x8000, "otir", 0x00, 0x41FF, 14326,
       {{14338, 3}, {14342, 0}, {14343, 6}, {14350, 0}}, 14374},
      // 128K, bank 3 at 0xC000: I/O at 14361: C waits 6, none at 14368, 6 at 14369, none at 14376.
      {"in_r_c_c0ff_128k_bank_3", 1, 3, 0x8000, "in e,(c)", 0x00, 0xC0FF, 14353,
       {{14361, 6}, {14368, 0}, {14369, 6}, {14376, 0}}, 14377},
      // Bank 4 there: N:4.
      {"in_r_c_c0ff_128k_bank_4", 1, 4, 0x8000, "in e,(c)", 0x00, 0xC0FF, 14353, {}, 14365},
      // Code in bank 1 at 0xC000: fetch waits 6 (14367-14371), n waits 4
      // (14375-14378); I/O at 14378: C waits 5, C at 14384 none, then 3.
      {"out_n_a_c0fe_128k_bank_1_code_there", 1, 1, 0xC000, "out (0xfe),a", 0xC0, 0, 14361,
       {{14378, 5}, {14384, 0}}, 14387},
  };
  return cases;
}

class WorkedIoCycle : public MachineTest, public ::testing::WithParamInterface<WorkedIo> {};

TEST_P(WorkedIoCycle, DelaysAndEndAsWorkedOut) {
  const WorkedIo& c = GetParam();
  LoadProgram(c.model, c.origin, c.code, c.page7ffd);
  uint32_t ioDelay = 0, ioDelays = 0;
  for (const IoCheck& k : c.checks) {
    ioDelay += static_cast<uint32_t>(k.delay);
    ioDelays += k.delay ? 1 : 0;
    // The worked data against the documented delays.
    EXPECT_EQ(k.delay, DocumentedDelay(c.model, k.t)) << "check at " << k.t;
  }
  for (const auto execute : {Z80Execute, BusExecute}) {
    SCOPED_TRACE(execute == BusExecute ? "compiled-in run" : "callbacks");
    Cpu().PC = c.origin;
    Cpu().A = c.a;
    Cpu().SetBC(c.bc);
    Cpu().SetHL(0x9000);
    Cpu().I = 0;
    Bus().FrameT = c.start;
    Bus().Probe.armed = true;  // counts the delays by kind
    Bus().Probe.counters.fill(0);
    execute(Cpu(), 0);
    EXPECT_EQ(Bus().FrameT, c.end);
    EXPECT_EQ(Bus().Probe.counters[kProbeIoDelay], ioDelay);
    EXPECT_EQ(Bus().Probe.counters[kProbeIoCount], ioDelays);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkedIoCycle, ::testing::ValuesIn(WorkedIoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A loop counted between two interrupts. The first interrupt (IM 2, vector
// 0x9191) starts the count and jumps to the loop; the second one stops it.
// Everything but the loop runs from uncontended memory, and I = 0x90 keeps IR
// uncontended.

using LoopSteps = std::vector<std::vector<BusStep>>;  // one entry per instruction, the counting one first
constexpr uint16_t kLoopIr = 0x9000;                  // any IR with I = 0x90: never contended

// Loops started (the counting instruction executed) from T0 up to the
// instruction that crosses the frame end, after which the interrupt is taken.
int ExpectedCount(int32_t model, int page7ffd, const LoopSteps& loop, int32_t t0) {
  const int32_t frameLength = model == 1 ? 70908 : 69888;
  int32_t t = t0;
  int count = 0;
  for (;;) {
    for (size_t k = 0; k < loop.size(); ++k) {
      if (k == 0) ++count;
      t = EndOf(model, page7ffd, t, loop[k]);
      if (t >= frameLength) return count;
    }
  }
}

class InterruptToInterrupt : public MachineTest {
 protected:
  // Runs the loop at origin from one interrupt to the next, with BC, DE and IX
  // set first and HL cleared by the first interrupt's handler.
  void RunLoop(int32_t model, int page7ffd, uint16_t origin, const std::string& loop, uint16_t bc, uint16_t ix) {
    LoadProgram(model, 0x8000, "halt", page7ffd);
    PokeProgram(0x9191,
                "ld a,(0x9180)\n"   // 13
                "or a\n"            // 4
                "jr nz,second\n"    // 7, not taken the first time
                "inc a\n"           // 4
                "ld (0x9180),a\n"   // 13
                "ld hl,0\n"         // 10
                "ei\n"              // 4
                "jp " + std::to_string(origin) + "\n"  // 10
                "second:\n"
                "di\n"
                "halt");
    PokeProgram(origin, "loop: " + loop);
    for (int a = 0x9000; a <= 0x9100; ++a) BusPoke(Bus(), static_cast<uint16_t>(a), 0x91);
    BusPoke(Bus(), 0x9180, 0);
    Cpu().I = 0x90;
    Cpu().IM = 2;
    Cpu().IFF1 = Cpu().IFF2 = 1;
    Cpu().SetBC(bc);
    Cpu().SetDE(0);
    Cpu().IX = ix;
    // HALTs of 4 T end exactly at the frame end, so the first interrupt is taken
    // at T 0: acceptance 19 T and the handler's 65 T start the loop at kLoopStart.
    Bus().FrameT = (model == 1 ? 70908 : 69888) - 400;
    emu->RunFrame();  // up to the first interrupt
    emu->RunFrame();  // the counted frame
    emu->RunFrame();  // the second handler stops
    ASSERT_TRUE(Cpu().Halted);
    ASSERT_EQ(Peek(0x9180), 1);
  }
  static constexpr int32_t kLoopStart = 84;
};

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
LoopSteps LoopInstructions(uint16_t o) {
  return {
      Join({{{o, 4}}, Idle(kLoopIr, 2)}),
      {{static_cast<uint16_t>(o + 1), 4}, {static_cast<uint16_t>(o + 0x100), 3}},
      Join({{{static_cast<uint16_t>(o + 2), 4}, {static_cast<uint16_t>(o + 3), 4}, {static_cast<uint16_t>(o + 4), 3}},
            Idle(static_cast<uint16_t>(o + 4), 5), {{static_cast<uint16_t>(o + 0x200), 3}}}),
      Join({{{static_cast<uint16_t>(o + 5), 4}, {static_cast<uint16_t>(o + 6), 3}}, Idle(static_cast<uint16_t>(o + 6), 5)}),
  };
}

class LoopCount : public InterruptToInterrupt, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopCount, MatchesTheDocumentedContention) {
  const LoopCase& c = GetParam();
  RunLoop(c.model, c.page7ffd, c.origin, "inc hl\nld a,(bc)\ncp (ix+0)\njr loop",
          static_cast<uint16_t>(c.origin + 0x100), static_cast<uint16_t>(c.origin + 0x200));
  if (HasFatalFailure()) return;
  const int want = ExpectedCount(c.model, c.page7ffd, LoopInstructions(c.origin), kLoopStart);
  EXPECT_EQ(Cpu().HL(), want);
  // Check the expectation itself: contended placements lose loops to contention.
  const int uncontended = ExpectedCount(c.model, -1, LoopInstructions(0xA000), kLoopStart);
  if (IsContended(c.model, c.page7ffd, c.origin))
    EXPECT_LT(want, uncontended);
  else
    EXPECT_EQ(want, uncontended);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopCount, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// I/O loops: every IN and OUT form on a port of each published pattern, its
// count kept in DE. The block forms reload HL (their buffer, 0x200 beyond the
// loop) and B each time; C holds the port's low byte.

enum class IoForm { kInN, kOutN, kInC, kOutC, kIni, kInd, kOuti, kOutd, kInir, kIndr, kOtir, kOtdr };

struct IoLoopCase {
  std::string name;
  int32_t model;
  int page7ffd;
  uint16_t origin;
  IoForm form;
  uint16_t port;  // B:C as loaded; OUTI and the like put out B - 1
};
void PrintTo(const IoLoopCase& c, std::ostream* os) { *os << c.name; }

struct IoLoop {
  std::string source;
  LoopSteps steps;
};

IoLoop MakeIoLoop(IoForm form, uint16_t o, uint16_t port) {
  const auto at = [o](int offset) { return static_cast<uint16_t>(o + offset); };
  const std::string hi = std::to_string(port >> 8), lo = std::to_string(port & 0xFF);
  const std::vector<BusStep> count = Join({{{o, 4}}, Idle(kLoopIr, 2)});  // INC DE
  const auto jr = [&](int offset) {
    return Join({{{at(offset), 4}, {at(offset + 1), 3}}, Idle(at(offset + 1), 5)});
  };
  switch (form) {
    // LD H,0 makes the loop's length odd (43 and 37 T-states without delays),
    // so that its I/O cycles meet every phase of the delay pattern.
    case IoForm::kInN:
    case IoForm::kOutN: {
      const bool in = form == IoForm::kInN;
      return {"inc de\nld h,0\nld a," + hi + (in ? "\nin a,(" + lo + ")" : "\nout (" + lo + "),a") + "\njr loop",
              {count, {{at(1), 4}, {at(2), 3}}, {{at(3), 4}, {at(4), 3}}, {{at(5), 4}, {at(6), 3}, Io(port)}, jr(7)}};
    }
    case IoForm::kInC:
    case IoForm::kOutC:
      return {std::string("inc de\nld h,0\n") + (form == IoForm::kInC ? "in l,(c)" : "out (c),l") + "\njr loop",
              {count, {{at(1), 4}, {at(2), 3}}, {{at(3), 4}, {at(4), 4}, Io(port)}, jr(5)}};
    default:
      break;
  }
  static const char* const kBlockNames[] = {"ini", "ind", "outi", "outd", "inir", "indr", "otir", "otdr"};
  const int block = static_cast<int>(form) - static_cast<int>(IoForm::kIni);
  const bool in = (block & 2) == 0;
  const int step = (block & 1) ? -1 : 1;
  const bool repeat = block >= 4;
  const uint16_t buf = at(0x200);
  IoLoop l{"inc de\nld hl," + std::to_string(buf) + "\nld b," + hi + "\n" + kBlockNames[block] + "\njr loop",
           {count, {{at(1), 4}, {at(2), 3}, {at(3), 3}}, {{at(4), 4}, {at(5), 3}}}};
  // One step each with B counting down from the port's high byte; a repeating
  // form goes on until B is 0, with 5 idle T-states on the step's last address.
  for (int n = 0, b = port >> 8;; ++n, --b) {
    const uint16_t hl = static_cast<uint16_t>(buf + step * n);
    const uint16_t out = static_cast<uint16_t>(((b - 1) & 0xFF) << 8 | (port & 0xFF));
    std::vector<BusStep> s = Join({{{at(6), 4}, {at(7), 4}}, Idle(kLoopIr, 1)});
    if (in) {
      s.push_back(Io(static_cast<uint16_t>(b << 8 | (port & 0xFF))));
      s.push_back({hl, 3});
    } else {
      s.push_back({hl, 3});
      s.push_back(Io(out));
    }
    const bool again = repeat && b != 1;
    if (again) s = Join({s, Idle(in ? hl : out, 5)});
    l.steps.push_back(s);
    if (!again) break;
  }
  l.steps.push_back(jr(8));
  return l;
}

// Ports of the four patterns, with high bytes at both ends of 0x40-0x7F and
// just outside them.
const std::vector<IoLoopCase>& IoLoopCases() {
  static const std::vector<IoLoopCase> cases = [] {
    std::vector<IoLoopCase> out;
    struct Form {
      const char* name;
      IoForm form;
    };
    const Form single[] = {{"in_a_n", IoForm::kInN}, {"out_n_a", IoForm::kOutN}, {"in_r_c", IoForm::kInC},
                           {"out_c_r", IoForm::kOutC}};
    struct Port {
      const char* name;
      uint16_t port;
    };
    const Port ports[] = {{"N1_C3_3ffe", 0x3FFE}, {"C1_C3_40fe", 0x40FE}, {"N4_80ff", 0x80FF},
                          {"C1_C1_C1_C1_7fff", 0x7FFF}};
    // B:C as loaded: with 0x41FE INI reads 0x41FE and OUTI writes 0x40FE; with
    // 0x40FF they use 0x40FF and 0x3FFF.
    const Form block[] = {{"ini", IoForm::kIni},   {"ind", IoForm::kInd},   {"outi", IoForm::kOuti},
                          {"outd", IoForm::kOutd}};
    const Port blockPorts[] = {{"41fe", 0x41FE}, {"40ff", 0x40FF}};
    // Repeating: B runs from 0x42 or 0x81 down to 1, through both kinds of high byte.
    const Form repeating[] = {{"inir", IoForm::kInir}, {"indr", IoForm::kIndr}, {"otir", IoForm::kOtir},
                              {"otdr", IoForm::kOtdr}};
    const Port repeatPorts[] = {{"42ff", 0x42FF}, {"81fe", 0x81FE}};
    struct Place {
      const char* name;
      uint16_t origin;
    };
    const Place places[] = {{"contended_code", 0x6000}, {"uncontended_code", 0xA000}};
    const auto add = [&](const auto& forms, const auto& portList) {
      for (const Place& place : places)
        for (const Form& f : forms)
          for (const Port& p : portList) {
            out.push_back({std::string("48k_") + f.name + "_" + p.name + "_" + place.name, 0, -1, place.origin,
                           f.form, p.port});
          }
    };
    add(single, ports);
    add(block, blockPorts);
    add(repeating, repeatPorts);
    // 128K: a port whose high byte is at 0xC000-0xFFFF is contended while an
    // odd bank is paged there, as memory there is.
    out.push_back({"128k_in_r_c_c0ff_bank_3", 1, 3, 0xA000, IoForm::kInC, 0xC0FF});
    out.push_back({"128k_in_r_c_c0ff_bank_4", 1, 4, 0xA000, IoForm::kInC, 0xC0FF});
    out.push_back({"128k_in_r_c_c0fe_bank_3", 1, 3, 0xA000, IoForm::kInC, 0xC0FE});
    out.push_back({"128k_out_n_a_ffff_bank_7", 1, 7, 0xA000, IoForm::kOutN, 0xFFFF});
    out.push_back({"128k_out_n_a_ffff_bank_0", 1, 0, 0xA000, IoForm::kOutN, 0xFFFF});
    out.push_back({"128k_out_c_r_ffff_bank_1_code_there", 1, 1, 0xC000, IoForm::kOutC, 0xFFFF});
    out.push_back({"128k_in_a_n_7fff_bank_0", 1, 0, 0xA000, IoForm::kInN, 0x7FFF});
    out.push_back({"128k_outi_c1ff_bank_5", 1, 5, 0xA000, IoForm::kOuti, 0xC1FF});
    out.push_back({"128k_ini_c1ff_bank_6", 1, 6, 0xA000, IoForm::kIni, 0xC1FF});
    return out;
  }();
  return cases;
}

class IoLoopCount : public InterruptToInterrupt, public ::testing::WithParamInterface<IoLoopCase> {};

TEST_P(IoLoopCount, MatchesThePublishedPattern) {
  const IoLoopCase& c = GetParam();
  const IoLoop loop = MakeIoLoop(c.form, c.origin, c.port);
  RunLoop(c.model, c.page7ffd, c.origin, loop.source, c.port, 0);
  if (HasFatalFailure()) return;
  const int want = ExpectedCount(c.model, c.page7ffd, loop.steps, kLoopStart);
  EXPECT_EQ(Cpu().DE(), want);
  // The expectation tells the patterns apart where the code leaves the I/O
  // cycles free to meet every phase (in contended code each fetch waits for the
  // same phase, which hides much of a pattern): the count differs from what
  // plain 4-T cycles give where a port is delayed, and from what the high byte
  // taken the other way gives where a port is odd (for an even one the two
  // patterns differ by at most one T-state, which a loop soon locks out).
  if (IsContended(c.model, c.page7ffd, c.origin)) return;
  LoopSteps plain = loop.steps, flipped = loop.steps;
  bool delayedPort = false, oddPort = false;
  for (auto& instruction : plain)
    for (BusStep& s : instruction) {
      if (!s.io) continue;
      delayedPort = delayedPort || !(s.addr & 1) || IsContended(c.model, c.page7ffd, s.addr);
      oddPort = oddPort || (s.addr & 1);
      s = {kLoopIr, 4};
    }
  for (auto& instruction : flipped)
    for (BusStep& s : instruction) s.flipHigh = s.io;
  if (delayedPort) {
    EXPECT_NE(want, ExpectedCount(c.model, c.page7ffd, plain, kLoopStart)) << "plain cycles";
  }
  if (oddPort) {
    EXPECT_NE(want, ExpectedCount(c.model, c.page7ffd, flipped, kLoopStart)) << "high byte taken the other way";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IoLoopCount, ::testing::ValuesIn(IoLoopCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kvl
