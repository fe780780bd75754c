// The cycle contract: for each instruction class, the callbacks (kind, address,
// length) in order and the T-state total; plus wait states and absent callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/z80.h"
#include "z80_test_bus.h"

namespace kvl {
namespace {

using test::FlatBus;

// One instruction with the bus activity it must cause. Each trace entry is a kind, a hexadecimal
// address and a length in T-states: F is an opcode fetch, Rd and Wr are memory, In and Out are
// ports, and i is an internal cycle.
struct CycleCase {
  const char* name;
  std::vector<uint8_t> code;  // placed at 0x8000
  const char* trace;
  // This is checked against the return value of Z80Execute, apart from the trace, so a cycle that
  // is reported but not counted, or the reverse, shows up.
  int total;
  // Left empty when the base registers will do; the loop tests it before the call.
  std::function<void(TKvZ80&)> setup = nullptr;
};

// Registers every case starts from: HL 4000, DE 5000, BC 0102, IX 6000, IY 7000,
// SP C000, A 12, F 00.
void BaseRegs(TKvZ80& c) {
  Z80Reset(c);
  c.SetHL(0x4000);
  c.SetDE(0x5000);
  c.SetBC(0x0102);
  c.IX = 0x6000;
  c.IY = 0x7000;
  c.SP = 0xC000;
  c.A = 0x12;
  c.F = 0;
  c.PC = 0x8000;
}

auto SetF(uint8_t f) {
  // The value is captured by copy, since the returned function is kept in the static table long
  // after this call has ended.
  return [f](TKvZ80& c) { c.F = f; };
}
auto SetB(uint8_t b) {
  // Only B changes, so BC becomes 0202 with SetB(2), and that is the port address INIR shows.
  return [b](TKvZ80& c) { c.B = b; };
}

const std::vector<CycleCase>& Cases() {
  // The table is built on the first call and lives to the end of the program, so the reference
  // stays valid. Two rows show the order inside the block instructions: INIR with B = 2 reads port
  // 0202 before B drops, while OTDR writes to 0102 after it has dropped. A repeat adds an idle run
  // of 5 T to the 16 of a single pass, which makes 21.
  static const std::vector<CycleCase> cases = {
      {"NOP", {0x00}, "F 8000 4", 4},
      {"LD B,C", {0x41}, "F 8000 4", 4},
      {"LD B,n", {0x06, 0x55}, "F 8000 4, Rd 8001 3", 7},
      {"ADD A,n", {0xC6, 0x55}, "F 8000 4, Rd 8001 3", 7},
      {"LD A,(HL)", {0x7E}, "F 8000 4, Rd 4000 3", 7},
      {"LD (HL),B", {0x70}, "F 8000 4, Wr 4000 3", 7},
      {"LD (HL),n", {0x36, 0xAA}, "F 8000 4, Rd 8001 3, Wr 4000 3", 10},
      {"LD A,(IX+5)", {0xDD, 0x7E, 0x05}, "F 8000 4, F 8001 4, Rd 8002 3, i 8002 5, Rd 6005 3", 19},
      {"CP (IY-1)", {0xFD, 0xBE, 0xFF}, "F 8000 4, F 8001 4, Rd 8002 3, i 8002 5, Rd 6FFF 3", 19},
      {"LD (IX+1),H", {0xDD, 0x74, 0x01}, "F 8000 4, F 8001 4, Rd 8002 3, i 8002 5, Wr 6001 3", 19},
      {"LD (IX-2),n", {0xDD, 0x36, 0xFE, 0x77},
       "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, i 8003 2, Wr 5FFE 3", 19},
      {"INC (HL)", {0x34}, "F 8000 4, Rd 4000 3, i 4000 1, Wr 4000 3", 11},
      {"DEC (IY+1)", {0xFD, 0x35, 0x01},
       "F 8000 4, F 8001 4, Rd 8002 3, i 8002 5, Rd 7001 3, i 7001 1, Wr 7001 3", 23},
      {"LD BC,nn", {0x01, 0x34, 0x12}, "F 8000 4, Rd 8001 3, Rd 8002 3", 10},
      {"LD A,(BC)", {0x0A}, "F 8000 4, Rd 0102 3", 7},
      {"LD (DE),A", {0x12}, "F 8000 4, Wr 5000 3", 7},
      {"LD A,(nn)", {0x3A, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3, Rd 9000 3", 13},
      {"LD (nn),A", {0x32, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3, Wr 9000 3", 13},
      {"LD HL,(nn)", {0x2A, 0xFF, 0xFF}, "F 8000 4, Rd 8001 3, Rd 8002 3, Rd FFFF 3, Rd 0000 3", 16},
      {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x90},
       "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, Wr 9000 3, Wr 9001 3", 20},
      // Idle T-states with IR on the bus (I = 00, R counted by the fetches).
      {"INC BC", {0x03}, "F 8000 4, i 0001 2", 6},
      {"LD SP,HL", {0xF9}, "F 8000 4, i 0001 2", 6},
      {"ADD HL,BC", {0x09}, "F 8000 4, i 0001 7", 11},
      {"ADD IX,IX", {0xDD, 0x29}, "F 8000 4, F 8001 4, i 0002 7", 15},
      {"JR e", {0x18, 0x10}, "F 8000 4, Rd 8001 3, i 8001 5", 12},
      {"JR NZ taken", {0x20, 0x10}, "F 8000 4, Rd 8001 3, i 8001 5", 12},
      {"JR Z not taken", {0x28, 0x10}, "F 8000 4, Rd 8001 3", 7},
      {"DJNZ taken", {0x10, 0x10}, "F 8000 4, i 0001 1, Rd 8001 3, i 8001 5", 13, SetB(2)},
      {"DJNZ not taken", {0x10, 0x10}, "F 8000 4, i 0001 1, Rd 8001 3", 8, SetB(1)},
      {"JP nn", {0xC3, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3", 10},
      {"JP Z not taken", {0xCA, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3", 10},
      {"JP (HL)", {0xE9}, "F 8000 4", 4},
      {"CALL nn", {0xCD, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3, i 8002 1, Wr BFFF 3, Wr BFFE 3", 17},
      {"CALL NZ not taken", {0xC4, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3", 10, SetF(kZ80FlagZ)},
      {"CALL C taken", {0xDC, 0x00, 0x90}, "F 8000 4, Rd 8001 3, Rd 8002 3, i 8002 1, Wr BFFF 3, Wr BFFE 3", 17,
       SetF(kZ80FlagC)},
      {"RET", {0xC9}, "F 8000 4, Rd C000 3, Rd C001 3", 10},
      {"RET Z not taken", {0xC8}, "F 8000 4, i 0001 1", 5},
      {"RET NZ taken", {0xC0}, "F 8000 4, i 0001 1, Rd C000 3, Rd C001 3", 11},
      {"PUSH BC", {0xC5}, "F 8000 4, i 0001 1, Wr BFFF 3, Wr BFFE 3", 11},
      {"RST 38", {0xFF}, "F 8000 4, i 0001 1, Wr BFFF 3, Wr BFFE 3", 11},
      {"POP AF", {0xF1}, "F 8000 4, Rd C000 3, Rd C001 3", 10},
      {"EX (SP),HL", {0xE3}, "F 8000 4, Rd C000 3, Rd C001 3, i C001 1, Wr C001 3, Wr C000 3, i C000 2", 19},
      {"EX (SP),IY", {0xFD, 0xE3},
       "F 8000 4, F 8001 4, Rd C000 3, Rd C001 3, i C001 1, Wr C001 3, Wr C000 3, i C000 2", 23},
      {"OUT (n),A", {0xD3, 0xFE}, "F 8000 4, Rd 8001 3, Out 12FE 4", 11},
      {"IN A,(n)", {0xDB, 0xFE}, "F 8000 4, Rd 8001 3, In 12FE 4", 11},
      {"RLC B", {0xCB, 0x00}, "F 8000 4, F 8001 4", 8},
      {"RLC (HL)", {0xCB, 0x06}, "F 8000 4, F 8001 4, Rd 4000 3, i 4000 1, Wr 4000 3", 15},
      {"BIT 0,(HL)", {0xCB, 0x46}, "F 8000 4, F 8001 4, Rd 4000 3, i 4000 1", 12},
      // The op byte of DD CB d op is a plain read, not an M1 fetch.
      {"RLC (IX+5)", {0xDD, 0xCB, 0x05, 0x06},
       "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, i 8003 2, Rd 6005 3, i 6005 1, Wr 6005 3", 23},
      {"BIT 1,(IY-3)", {0xFD, 0xCB, 0xFD, 0x4E},
       "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, i 8003 2, Rd 6FFD 3, i 6FFD 1", 20},
      {"IN B,(C)", {0xED, 0x40}, "F 8000 4, F 8001 4, In 0102 4", 12},
      {"OUT (C),0", {0xED, 0x71}, "F 8000 4, F 8001 4, Out 0102 4", 12},
      {"SBC HL,BC", {0xED, 0x42}, "F 8000 4, F 8001 4, i 0002 7", 15},
      {"LD (nn),BC", {0xED, 0x43, 0x00, 0x90}, "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, Wr 9000 3, Wr 9001 3",
       20},
      {"LD SP,(nn)", {0xED, 0x7B, 0x00, 0x90}, "F 8000 4, F 8001 4, Rd 8002 3, Rd 8003 3, Rd 9000 3, Rd 9001 3",
       20},
      {"NEG", {0xED, 0x44}, "F 8000 4, F 8001 4", 8},
      {"IM 2", {0xED, 0x5E}, "F 8000 4, F 8001 4", 8},
      {"undefined ED 00", {0xED, 0x00}, "F 8000 4, F 8001 4", 8},
      {"undefined ED FF", {0xED, 0xFF}, "F 8000 4, F 8001 4", 8},
      {"LD A,I", {0xED, 0x57}, "F 8000 4, F 8001 4, i 0002 1", 9},
      {"LD R,A", {0xED, 0x4F}, "F 8000 4, F 8001 4, i 0002 1", 9},
      {"RETN", {0xED, 0x45}, "F 8000 4, F 8001 4, Rd C000 3, Rd C001 3", 14},
      {"RETI", {0xED, 0x4D}, "F 8000 4, F 8001 4, Rd C000 3, Rd C001 3", 14},
      {"RRD", {0xED, 0x67}, "F 8000 4, F 8001 4, Rd 4000 3, i 4000 4, Wr 4000 3", 18},
      {"LDI", {0xED, 0xA0}, "F 8000 4, F 8001 4, Rd 4000 3, Wr 5000 3, i 5000 2", 16},
      {"LDIR repeating", {0xED, 0xB0}, "F 8000 4, F 8001 4, Rd 4000 3, Wr 5000 3, i 5000 2, i 5000 5", 21},
      {"LDDR last step", {0xED, 0xB8}, "F 8000 4, F 8001 4, Rd 4000 3, Wr 5000 3, i 5000 2", 16,
       [](TKvZ80& c) { c.SetBC(1); }},
      {"CPI", {0xED, 0xA1}, "F 8000 4, F 8001 4, Rd 4000 3, i 4000 5", 16},
      {"CPIR repeating", {0xED, 0xB1}, "F 8000 4, F 8001 4, Rd 4000 3, i 4000 5, i 4000 5", 21},
      {"INI", {0xED, 0xA2}, "F 8000 4, F 8001 4, i 0002 1, In 0102 4, Wr 4000 3", 16},
      {"INIR repeating", {0xED, 0xB2}, "F 8000 4, F 8001 4, i 0002 1, In 0202 4, Wr 4000 3, i 4000 5", 21, SetB(2)},
      {"OUTI (port after B is decremented)", {0xED, 0xA3}, "F 8000 4, F 8001 4, i 0002 1, Rd 4000 3, Out 0002 4",
       16},
      {"OTDR repeating", {0xED, 0xBB}, "F 8000 4, F 8001 4, i 0002 1, Rd 4000 3, Out 0102 4, i 0102 5", 21,
       SetB(2)},
      {"DD DD LD IX,nn", {0xDD, 0xDD, 0x21, 0x34, 0x12}, "F 8000 4, F 8001 4, F 8002 4, Rd 8003 3, Rd 8004 3", 18},
      {"DD ED LDI (prefix dropped)", {0xDD, 0xED, 0xA0},
       "F 8000 4, F 8001 4, F 8002 4, Rd 4000 3, Wr 5000 3, i 5000 2", 20},
      {"DD NOP", {0xDD, 0x00}, "F 8000 4, F 8001 4", 8},
  };
  return cases;
}

TEST(Z80Cycles, EachInstructionClassMakesItsCallbacksInOrder) {
  for (const CycleCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    // A new bus for each case gives it an empty log and memory without the previous case's writes.
    auto bus = std::make_unique<FlatBus>();
    TKvZ80 cpu;
    BaseRegs(cpu);
    // The setup has to follow BaseRegs, which would overwrite the B, BC or F it sets.
    if (tc.setup) tc.setup(cpu);
    bus->Attach(cpu);
    for (size_t i = 0; i < tc.code.size(); ++i) bus->mem[0x8000 + i] = tc.code[i];
    int t = Z80Execute(cpu, 0);
    // The whole log is compared as one string, so an extra, missing or reordered callback fails
    // the case even when the T-states add up.
    EXPECT_EQ(test::Z80Trace(bus->log), tc.trace);
    EXPECT_EQ(t, tc.total);
  }
}

// Interrupt acceptance: acknowledge at PC, idle 2 on PC + 1 on IR, push, and the IM 2 vector.
TEST(Z80Cycles, InterruptAcceptance) {
  struct Mode {
    uint8_t im;
    const char* trace;
    int total;
    uint16_t target;
  };
  // Mode 0 behaves like mode 1 here, and both cost 4 + 2 + 1 + 3 + 3 = 13 T. Mode 2 adds two
  // vector reads of 3 T for 19. The idle address 3B02 is I = 3B with R at 2, since the NOP's fetch
  // and the acknowledge have both been counted.
  const Mode modes[] = {
      {0, "Ack 8001 4, i 8001 2, i 3B02 1, Wr BFFF 3, Wr BFFE 3", 13, 0x0038},
      {1, "Ack 8001 4, i 8001 2, i 3B02 1, Wr BFFF 3, Wr BFFE 3", 13, 0x0038},
      {2, "Ack 8001 4, i 8001 2, i 3B02 1, Wr BFFF 3, Wr BFFE 3, Rd 3BFF 3, Rd 3C00 3", 19, 0x1234},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.im);
    auto bus = std::make_unique<FlatBus>();
    TKvZ80 cpu;
    BaseRegs(cpu);
    bus->Attach(cpu);
    cpu.IFF1 = cpu.IFF2 = 1;
    cpu.IM = m.im;
    cpu.I = 0x3B;
    // The vector word lies across a page boundary, at 3BFF and 3C00, so an address calculation
    // that increments the low byte alone would read 3B00 instead.
    bus->mem[0x3BFF] = 0x34;
    bus->mem[0x3C00] = 0x12;
    bus->intStanding = true;
    int t = Z80Execute(cpu, 100000);  // NOP, then the interrupt ends the call
    // The first entry is the fetch of the NOP that runs before the acceptance. It is dropped from
    // the trace, but its 4 T are still part of t, hence the 4 added to the total below.
    bus->log.erase(bus->log.begin());
    EXPECT_EQ(test::Z80Trace(bus->log), m.trace);
    EXPECT_EQ(t, 4 + m.total);
    EXPECT_EQ(cpu.PC, m.target);
    EXPECT_EQ(cpu.WZ, m.target);
    EXPECT_EQ(cpu.SP, 0xBFFE);
    // The return address is 8001, the instruction after the NOP, with its high byte at BFFF and
    // its low byte at BFFE.
    EXPECT_EQ(bus->mem[0xBFFE], 0x01);
    EXPECT_EQ(bus->mem[0xBFFF], 0x80);
    EXPECT_EQ(cpu.IFF1 | cpu.IFF2, 0);
    EXPECT_EQ(bus->acks, 1);
    EXPECT_EQ(cpu.R, 2);  // fetch + acknowledge
    EXPECT_EQ(cpu.Pins & kZ80PinInt, 0u);
  }
}

// Wait states the bus returns on a cycle count; internal cycles count nominally.
TEST(Z80Cycles, WaitStatesAddToMachineCyclesOnly) {
  auto bus = std::make_unique<FlatBus>();
  TKvZ80 cpu;
  BaseRegs(cpu);
  bus->Attach(cpu);
  bus->waitStates = 2;
  bus->Load(0x8000, {0x03, 0x7E});  // INC BC (F + i2), LD A,(HL) (F + Rd)
  // The fetch is the one machine cycle of INC BC, so 2 wait states are added and the 2 idle
  // T-states stay as they are. LD A,(HL) has a fetch and a read, which makes 2 + 2 = 4 more.
  EXPECT_EQ(Z80Execute(cpu, 0), 6 + 2);
  EXPECT_EQ(Z80Execute(cpu, 0), 7 + 4);
}

// Pin word seen by the bus: control bits per cycle kind, HALT kept, the operand's
// address and no control bits during internal cycles, data bits of a write.
TEST(Z80Cycles, PinWordPerCycleKind) {
  struct Seen {
    uint64_t pins;
    int n;
  };
  // The callbacks are lambdas without captures, as a plain function pointer requires, so what they
  // record has to be static. It is cleared because it would otherwise keep entries when the test
  // runs again in the same process.
  static std::vector<Seen> seen;
  seen.clear();
  auto bus = std::make_unique<FlatBus>();
  TKvZ80 cpu;
  BaseRegs(cpu);
  bus->Attach(cpu);
  cpu.Tick = [](void* ctx, int n, uint64_t pins) {
    seen.push_back({pins, n});
    // The call is passed on to the flat bus, which supplies the opcode and the operand. Without it
    // the processor would not see the INC (HL) at 8000.
    return FlatBus::Tick(ctx, n, pins);
  };
  cpu.InternalTick = [](void*, int n, uint64_t pins) {
    // Bit 63 marks the internal cycle in the record alone. The pins go back to the processor
    // unchanged, so the mark cannot leak into later cycles.
    seen.push_back({pins | (1ull << 63), n});
    return pins;
  };
  bus->Load(0x8000, {0x34});  // INC (HL): F, Rd, i1, Wr
  bus->mem[0x4000] = 0x7F;
  // NMI is put up before the run as a bit that no cycle here drives. The loop at the end checks
  // that each pin word still carries it.
  cpu.Pins = kZ80PinNmi;
  Z80Execute(cpu, 0);
  ASSERT_EQ(seen.size(), 4u);
  constexpr uint64_t ctrl = kZ80PinCtrlMask | kZ80PinAddrMask;
  EXPECT_EQ(seen[0].pins & ctrl, kZ80CycleFetch | 0x8000);
  EXPECT_EQ(seen[1].pins & ctrl, kZ80CycleMemRead | 0x4000);
  // No control bit may be set while the processor is idle, yet the address of the operand stays on
  // the bus. The mask includes bit 63, so the check also proves that this call came through
  // InternalTick.
  EXPECT_EQ(seen[2].pins & (ctrl | (1ull << 63)), (1ull << 63) | 0x4000);  // internal: operand address
  EXPECT_EQ(seen[2].pins & kZ80PinDataMask, uint64_t{0x7F} << 16);           // data left
  EXPECT_EQ(seen[3].pins & ctrl, kZ80CycleMemWrite | 0x4000);
  // The write carries the new value: 7F + 1 = 80.
  EXPECT_EQ(Z80PinData(seen[3].pins), 0x80);
  for (const Seen& s : seen) EXPECT_TRUE(s.pins & kZ80PinNmi);
}

// No callbacks at all: cycles are counted, the data bits keep their value.
TEST(Z80Cycles, AbsentCallbacksAreCounted) {
  TKvZ80 cpu;
  Z80Reset(cpu);
  // With nothing to drive the data bits each fetch reads 00, a NOP. Two of them make 8 T, which is
  // below 10, so a third runs and the count ends at 12.
  EXPECT_EQ(Z80Execute(cpu, 10), 12);  // three NOPs (data bits stay 0)
  EXPECT_EQ(cpu.PC, 3);
  EXPECT_EQ(cpu.R, 3);

  // Only Tick installed: internal cycles go to it.
  auto bus = std::make_unique<FlatBus>();
  // The reset takes PC and R back to 0 after the three NOPs, so the idle address in the trace
  // below is 0001 again.
  Z80Reset(cpu);
  // InternalTick stays unset, so the 2 idle T-states of INC BC arrive at Tick, where the bus logs
  // them as an i entry.
  cpu.Tick = &FlatBus::Tick;
  cpu.Context = bus.get();
  cpu.PC = 0x8000;
  bus->Load(0x8000, {0x03});
  EXPECT_EQ(Z80Execute(cpu, 0), 6);
  EXPECT_EQ(test::Z80Trace(bus->log), "F 8000 4, i 0001 2");
  // BC is FFFF after the reset, so the increment wraps to 0000.
  EXPECT_EQ(cpu.BC(), 0x0000);
}

}  // namespace
}  // namespace kvl
