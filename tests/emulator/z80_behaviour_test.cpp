// Processor behaviour beyond the cycle shapes: WZ, the particular flag rules,
// prefixes, interrupts and HALT, the budget and the tape-trap stop.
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

// A processor on a flat bus with code at 0x8000 and the registers every case starts
// from: HL 4000, DE 5000, BC 0102, IX 6000, IY 7000, SP C000, A 12, F 00, WZ ABCD.
struct Rig {
  // The processor keeps a raw pointer to this bus as its Context, so the bus has to stay alive as
  // long as cpu is stepped.
  std::unique_ptr<FlatBus> bus = std::make_unique<FlatBus>();
  TKvZ80 cpu;
  explicit Rig(std::initializer_list<uint8_t> code = {}) {
    // Reset has to come before the assignments below, because it sets the register pairs to FFFF
    // and clears PC, WZ, I, R and the interrupt state.
    Z80Reset(cpu);
    bus->Attach(cpu);
    cpu.SetHL(0x4000);
    cpu.SetDE(0x5000);
    cpu.SetBC(0x0102);
    cpu.IX = 0x6000;
    cpu.IY = 0x7000;
    cpu.SP = 0xC000;
    cpu.A = 0x12;
    cpu.F = 0;
    cpu.WZ = 0xABCD;
    cpu.PC = 0x8000;
    // The word on top of the stack is 1234, low byte first. Cases that pop or exchange it, such as
    // RET and EX (SP),HL, expect that number back.
    bus->mem[0xC000] = 0x34;
    bus->mem[0xC001] = 0x12;
    bus->mem[0x4000] = 0x40;
    bus->Load(0x8000, code);
  }
  // A budget of 0 still runs one whole instruction, prefixes included, and the result is its
  // T-states. If a request is standing and interrupts are on, its acceptance belongs to the same
  // step.
  int Step() { return Z80Execute(cpu, 0); }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
};

// One instruction and the WZ it must leave. The setup runs after the code is in memory and the Rig
// registers are set, so it can override them, for example the flags for a jump not taken or B for
// DJNZ.
struct RegCase {
  const char* name;
  std::vector<uint8_t> code;
  std::function<void(TKvZ80&)> setup;
  uint16_t expect;
};

TEST(Z80Wz, EachRuleOfTheLatch) {
  // For cases that need nothing beyond the Rig registers. An empty std::function would throw when
  // called, and the loop below calls setup without a check.
  auto none = [](TKvZ80&) {};
  const std::vector<RegCase> cases = {
      {"LD HL,nn", {0x21, 0x34, 0x12}, none, 0x1234},
      {"LD IY,nn", {0xFD, 0x21, 0x78, 0x56}, none, 0x5678},
      {"ADD HL,BC: HL before + 1", {0x09}, none, 0x4001},
      {"ADD IX,DE", {0xDD, 0x19}, none, 0x6001},
      {"ADC HL,DE", {0xED, 0x5A}, none, 0x4001},
      {"SBC HL,BC", {0xED, 0x42}, none, 0x4001},
      {"LD A,(BC)", {0x0A}, none, 0x0103},
      {"LD A,(DE)", {0x1A}, none, 0x5001},
      {"LD (BC),A", {0x02}, none, 0x1203},
      {"LD (BC),A: low byte wraps alone", {0x02}, [](TKvZ80& c) { c.SetBC(0x01FF); }, 0x1200},
      {"LD A,(nn)", {0x3A, 0xFF, 0x90}, none, 0x9100},
      {"LD HL,(nn)", {0x2A, 0x00, 0x90}, none, 0x9001},
      {"LD (nn),HL", {0x22, 0x00, 0x90}, none, 0x9001},
      {"LD BC,(nn)", {0xED, 0x4B, 0x00, 0x90}, none, 0x9001},
      {"LD (nn),SP", {0xED, 0x73, 0xFF, 0xFF}, none, 0x0000},
      {"LD (nn),A: A high, low byte of nn+1", {0x32, 0xFF, 0x90}, none, 0x1200},
      {"LD A,(IX-1)", {0xDD, 0x7E, 0xFF}, none, 0x5FFF},
      {"INC (IY+2)", {0xFD, 0x34, 0x02}, none, 0x7002},
      {"RES 0,(IX+3)", {0xDD, 0xCB, 0x03, 0x86}, none, 0x6003},
      {"JR taken", {0x18, 0x10}, none, 0x8012},
      {"JR NZ not taken", {0x20, 0x10}, [](TKvZ80& c) { c.F = kZ80FlagZ; }, 0xABCD},
      {"DJNZ taken", {0x10, 0xFE}, [](TKvZ80& c) { c.B = 2; }, 0x8000},
      {"DJNZ not taken", {0x10, 0xFE}, [](TKvZ80& c) { c.B = 1; }, 0xABCD},
      {"JP nn", {0xC3, 0x00, 0x90}, none, 0x9000},
      {"JP Z,nn not taken", {0xCA, 0x00, 0x90}, none, 0x9000},
      {"CALL NZ,nn not taken", {0xC4, 0x00, 0x90}, [](TKvZ80& c) { c.F = kZ80FlagZ; }, 0x9000},
      {"CALL nn", {0xCD, 0x00, 0x90}, none, 0x9000},
      {"JP (HL) leaves it", {0xE9}, none, 0xABCD},
      {"RET", {0xC9}, none, 0x1234},
      {"RET C not taken leaves it", {0xD8}, none, 0xABCD},
      {"RETI", {0xED, 0x4D}, none, 0x1234},
      {"RST 28", {0xEF}, none, 0x0028},
      {"EX (SP),HL", {0xE3}, none, 0x1234},
      {"EX (SP),IX", {0xDD, 0xE3}, none, 0x1234},
      {"IN A,(n)", {0xDB, 0xFE}, none, 0x12FF},
      {"IN A,(n): carries into the high byte", {0xDB, 0xFF}, none, 0x1300},
      {"OUT (n),A", {0xD3, 0xFF}, none, 0x1200},
      {"IN E,(C)", {0xED, 0x58}, none, 0x0103},
      {"OUT (C),A", {0xED, 0x79}, none, 0x0103},
      {"RLD", {0xED, 0x6F}, none, 0x4001},
      {"LDIR repeating: instruction address + 1", {0xED, 0xB0}, none, 0x8001},
      {"LDI leaves it", {0xED, 0xA0}, none, 0xABCD},
      {"CPI", {0xED, 0xA1}, [](TKvZ80& c) { c.SetBC(1); }, 0xABCE},
      {"CPD", {0xED, 0xA9}, [](TKvZ80& c) { c.SetBC(1); }, 0xABCC},
      {"CPIR repeating", {0xED, 0xB1}, none, 0x8001},
      {"INI: BC before + 1", {0xED, 0xA2}, none, 0x0103},
      {"IND: BC before - 1", {0xED, 0xAA}, none, 0x0101},
      {"OUTI: BC after + 1", {0xED, 0xA3}, none, 0x0003},
      {"OUTD: BC after - 1", {0xED, 0xAB}, none, 0x0001},
      {"INC HL leaves it", {0x23}, none, 0xABCD},
  };
  for (const RegCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig r;
    // The bytes are copied by hand because a vector does not convert to the initializer_list that
    // the Rig constructor takes.
    for (size_t i = 0; i < tc.code.size(); ++i) r.bus->mem[0x8000 + i] = tc.code[i];
    tc.setup(r.cpu);
    r.Step();
    // WZ starts at ABCD, so a case that expects ABCD proves the latch was left alone. LD A,(90FF)
    // gives 9100 because the carry reaches the high byte, while LD (90FF),A gives 1200: A supplies
    // the high byte and FF + 1 wraps to 00 in the low one. OUTI uses BC after B has dropped from
    // 01 to 00, so 0002 + 1 = 0003.
    EXPECT_EQ(r.cpu.WZ, tc.expect);
  }
}

// BIT n,(HL) shows WZ's high byte in bits 5 and 3, not HL's.
TEST(Z80Flags, BitOfMemoryTakesUndocumentedBitsFromWz) {
  // LD HL,2800 also leaves 2800 in WZ, so both registers have 28 as their high byte here, and 28
  // has bits 5 and 3 set.
  Rig a({0x21, 0x00, 0x28, 0xCB, 0x46});  // LD HL,2800; BIT 0,(HL)
  a.Steps(2);
  EXPECT_EQ(a.cpu.WZ, 0x2800);
  EXPECT_EQ(a.cpu.F & 0x28, 0x28);

  // HL is still 2800, but LD A,(1000) moves WZ to 1001. Its high byte 10 has bits 5 and 3 clear,
  // so a core that used H would fail here and pass the first case.
  Rig b({0x21, 0x00, 0x28, 0x3A, 0x00, 0x10, 0xCB, 0x46});  // ... LD A,(1000); BIT 0,(HL)
  b.Steps(3);
  EXPECT_EQ(b.cpu.WZ, 0x1001);
  EXPECT_EQ(b.cpu.F & 0x28, 0);

  Rig c({0xCB, 0x7F});  // BIT 7,A with A = 0xA8: bits 5 and 3 from A, S for bit 7
  c.cpu.A = 0xA8;
  // Carry goes in set and must come out set, since BIT leaves it alone while it raises H and
  // clears N.
  c.cpu.F = kZ80FlagC;
  c.Step();
  EXPECT_EQ(c.cpu.F, kZ80FlagS | kZ80Flag5 | kZ80Flag3 | kZ80FlagH | kZ80FlagC);

  Rig d({0xCB, 0x47});  // BIT 0,A clear: Z and P/V
  d.cpu.A = 0xFE;
  d.Step();
  EXPECT_EQ(d.cpu.F, kZ80FlagZ | kZ80FlagPV | kZ80FlagH | kZ80Flag5 | kZ80Flag3);
}

TEST(Z80Flags, SingleOperandRules) {
  // A and the whole F byte before and after one instruction. F is compared in full, so bits 5 and
  // 3 count as much as the documented flags.
  struct C {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, f;
    uint8_t wantA, wantF;
  };
  // Two rows traced: DAA on 9A after an addition adds 66, which makes 100, so A is 00 and F is 55
  // (Z, H, P/V and C). CP 28 with A = 30 has the result 08, which holds bit 3 alone; the expected
  // 3A has bits 5 and 3 both set because they come from the operand 28.
  const C cases[] = {
      // SCF / CCF: bits 5 and 3 from A alone, whatever F held.
      {"SCF with A=28, F clear", {0x37}, 0x28, 0x00, 0x28, 0x29},
      {"SCF with A=00, F full", {0x37}, 0x00, 0xFF, 0x00, 0xC5},
      {"CCF moves the carry into H", {0x3F}, 0x28, 0x01, 0x28, 0x38},
      {"CCF with A=00, F full", {0x3F}, 0x00, 0xFF, 0x00, 0xD4},
      // DAA after a subtraction follows the real chip: the low digit above 9 corrects.
      {"DAA 0A after a subtraction", {0x27}, 0x0A, 0x02, 0x04, 0x02},
      {"DAA 0F with H after a subtraction", {0x27}, 0x0F, 0x12, 0x09, 0x0E},
      {"DAA 9A after an addition", {0x27}, 0x9A, 0x00, 0x00, 0x55},
      {"DAA 15 with H after an addition", {0x27}, 0x15, 0x10, 0x1B, 0x0C},
      {"DAA A0 after a subtraction (high digit alone)", {0x27}, 0xA0, 0x02, 0x40, 0x03},
      {"NEG 01", {0xED, 0x44}, 0x01, 0x00, 0xFF, 0xBB},
      {"NEG 80 overflows", {0xED, 0x44}, 0x80, 0x00, 0x80, 0x87},
      {"undocumented NEG ED 7C", {0xED, 0x7C}, 0x01, 0x00, 0xFF, 0xBB},
      {"CP takes 5 and 3 from the operand", {0xFE, 0x28}, 0x30, 0x00, 0x30, 0x3A},
      {"CPL", {0x2F}, 0x0F, 0x00, 0xF0, 0x32},
  };
  for (const C& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig r;
    for (size_t i = 0; i < tc.code.size(); ++i) r.bus->mem[0x8000 + i] = tc.code[i];
    r.cpu.A = tc.a;
    r.cpu.F = tc.f;
    r.Step();
    EXPECT_EQ(r.cpu.A, tc.wantA);
    EXPECT_EQ(r.cpu.F, tc.wantF);
  }
}

TEST(Z80Flags, LdAIAndRShowIff2) {
  Rig r({0xED, 0x57, 0xED, 0x5F});  // LD A,I; LD A,R
  r.cpu.I = 0x80;
  r.cpu.IFF2 = 1;
  // N and H go in set to show that the load clears them, and C to show that it survives.
  r.cpu.F = kZ80FlagC | kZ80FlagN | kZ80FlagH;
  r.Step();
  EXPECT_EQ(r.cpu.A, 0x80);
  // The value 80 has a single set bit, so its parity is odd and would leave P/V clear. P/V set
  // here can come from IFF2 alone.
  EXPECT_EQ(r.cpu.F, kZ80FlagS | kZ80FlagPV | kZ80FlagC);
  r.cpu.IFF2 = 0;
  r.Step();
  // Each of the two instructions has two opcode fetches, and LD A,R reads R after its own have
  // been counted: 2 + 2 = 4.
  EXPECT_EQ(r.cpu.A, 0x04);  // R after four fetches
  EXPECT_EQ(r.cpu.F, kZ80FlagC);
}

TEST(Z80Flags, FlagTable) {
  // The pointer is taken before the init call and read after it, so the table has to stay at the
  // same address when it is filled.
  const uint8_t* t = Z80FlagTable();
  Z80InitFlagTable();
  EXPECT_EQ(t[0x00], kZ80FlagZ | kZ80FlagPV);
  EXPECT_EQ(t[0x01], 0);
  EXPECT_EQ(t[0x03], kZ80FlagPV);
  EXPECT_EQ(t[0x80], kZ80FlagS);
  // P/V in the table means even parity: 28 and 03 have two set bits and get it, 01 and 80 have one
  // and do not.
  EXPECT_EQ(t[0x28], kZ80Flag5 | kZ80Flag3 | kZ80FlagPV);
  EXPECT_EQ(t[0xFF], kZ80FlagS | kZ80Flag5 | kZ80Flag3 | kZ80FlagPV);
}

TEST(Z80Registers, RefreshCountsSevenBits) {
  Rig r({0x00, 0x00, 0xED, 0x4F, 0x00});  // NOP; NOP; LD R,A; NOP
  // The count wraps within the low seven bits and bit 7 stays as it was: 7F goes to 00 here, and
  // FF goes to 80 in the next step.
  r.cpu.R = 0x7F;
  r.Step();
  EXPECT_EQ(r.cpu.R, 0x00);
  r.cpu.R = 0xFF;
  r.Step();
  EXPECT_EQ(r.cpu.R, 0x80);
  r.cpu.A = 0xFF;
  r.Step();  // LD R,A sets all eight bits
  // The store comes after both fetches of ED 4F are counted, so R is exactly the FF from A. The
  // NOP that follows then wraps the low seven bits and keeps bit 7, giving 80.
  EXPECT_EQ(r.cpu.R, 0xFF);
  r.Step();
  EXPECT_EQ(r.cpu.R, 0x80);
}

TEST(Z80Registers, ResetValuesKeepCallbacks) {
  Rig r;
  // The state is made dirty first, because a field that already held its reset value would pass
  // even if Z80Reset did not touch it.
  r.cpu.StoppedAtTrap = 1;
  r.cpu.Pins = kZ80PinHalt;
  r.cpu.IM = 2;
  r.cpu.IFF1 = r.cpu.IFF2 = r.cpu.EiPending = r.cpu.Halted = 1;
  r.cpu.I = r.cpu.R = 9;
  Z80Reset(r.cpu);
  const TKvZ80& c = r.cpu;
  for (uint16_t v : {c.AF(), c.BC(), c.DE(), c.HL(), c.AltAF(), c.AltBC(), c.AltDE(), c.AltHL(), c.IX, c.IY, c.SP})
    EXPECT_EQ(v, 0xFFFF);
  // The OR is 0 only when each of these fields is 0, so one check covers them all; a failure does
  // not tell which one was left set.
  EXPECT_EQ(c.PC | c.WZ | c.I | c.R | c.IM | c.IFF1 | c.IFF2 | c.EiPending | c.Halted | c.StoppedAtTrap, 0);
  EXPECT_EQ(c.Pins, 0u);
  // Tick and Context must outlive a reset, so a machine can be reset without attaching its bus
  // again.
  EXPECT_NE(c.Tick, nullptr);
  EXPECT_EQ(c.Context, r.bus.get());
}

TEST(Z80Prefixes, RunsOfPrefixesAndWhatTheyReplace) {
  {
    Rig r({0xDD, 0xDD, 0x21, 0x34, 0x12});  // the last prefix decides
    // Each prefix costs a 4 T fetch and counts in R: 4 + 4 for the two DDs and 10 for LD nn make
    // 18 T, with R at 3.
    EXPECT_EQ(r.Step(), 18);
    EXPECT_EQ(r.cpu.IX, 0x1234);
    EXPECT_EQ(r.cpu.R, 3);
  }
  {
    Rig r({0xDD, 0xFD, 0x21, 0x34, 0x12});
    r.Step();
    EXPECT_EQ(r.cpu.IY, 0x1234);
    EXPECT_EQ(r.cpu.IX, 0x6000);
  }
  {
    Rig r({0xDD, 0xEB, 0xFD, 0xD9});  // EX DE,HL and EXX ignore the prefix
    r.Step();
    EXPECT_EQ(r.cpu.DE(), 0x4000);
    EXPECT_EQ(r.cpu.HL(), 0x5000);
    EXPECT_EQ(r.cpu.IX, 0x6000);
    // HL holds 5000 from the exchange before, so that is what EXX puts in the alternate set. The
    // FFFF that comes back is the reset value of the alternate HL.
    r.Step();
    EXPECT_EQ(r.cpu.AltHL(), 0x5000);
    EXPECT_EQ(r.cpu.HL(), 0xFFFF);
  }
  {
    Rig r({0xDD, 0xED, 0xB0});  // LDIR on HL, DE, BC
    r.cpu.SetBC(2);
    r.bus->mem[0x4001] = 0x41;
    // The first pass copies one byte, takes BC from 2 to 1 and moves PC back by two, to the ED at
    // 8001. The DD at 8000 is therefore not fetched again.
    r.Step();
    r.Step();  // the repeat fetches ED B0 without the prefix
    EXPECT_EQ(r.cpu.BC(), 0);
    EXPECT_EQ(r.bus->mem[0x5000], 0x40);
    EXPECT_EQ(r.bus->mem[0x5001], 0x41);
    EXPECT_EQ(r.cpu.HL(), 0x4002);
    EXPECT_EQ(r.cpu.IX, 0x6000);
    EXPECT_EQ(r.cpu.PC, 0x8003);
  }
  {
    Rig r({0xDD, 0xCB, 0x05, 0x00, 0xDD, 0xCB, 0x05, 0x41});  // RLC (IX+5)->B; BIT 0,(IX+5)
    r.bus->mem[0x6005] = 0x81;
    r.cpu.B = 0;
    EXPECT_EQ(r.Step(), 23);
    EXPECT_EQ(r.bus->mem[0x6005], 0x03);
    EXPECT_EQ(r.cpu.B, 0x03);
    // Only DD and CB count in R. The displacement and the op byte after it are plain reads.
    EXPECT_EQ(r.cpu.R, 2);
    r.cpu.C = 0x55;
    EXPECT_EQ(r.Step(), 20);
    EXPECT_EQ(r.cpu.B, 0x03);  // BIT writes nothing back
    EXPECT_EQ(r.cpu.F & (kZ80FlagZ | 0x28), 0x20);  // bits 5 and 3 from 0x60 (address high byte)
  }
  {
    // With (IX+d), H and L mean themselves; elsewhere they become IXH and IXL.
    Rig r({0xDD, 0x66, 0x01, 0xDD, 0x75, 0x02, 0xDD, 0x44, 0xDD, 0x2E, 0x99, 0xDD, 0x65});
    r.bus->mem[0x6001] = 0x77;
    r.Step();  // LD H,(IX+1)
    EXPECT_EQ(r.cpu.H, 0x77);
    EXPECT_EQ(r.cpu.IX, 0x6000);
    r.Step();  // LD (IX+2),L
    EXPECT_EQ(r.bus->mem[0x6002], 0x00);
    r.Step();  // LD B,IXH
    EXPECT_EQ(r.cpu.B, 0x60);
    r.Step();  // LD IXL,99
    EXPECT_EQ(r.cpu.IX, 0x6099);
    r.Step();  // LD IXH,IXL
    EXPECT_EQ(r.cpu.IX, 0x9999);
    // H is 77 from the first load and L is still 00, so the three IXH and IXL instructions did not
    // touch HL.
    EXPECT_EQ(r.cpu.HL(), 0x7700);
  }
}

// An opcode fetched by the caller: operands and prefixes still go through the bus.
TEST(Z80Prefixes, DecodeExecuteAfterAFetchedOpcode) {
  Rig r({0x34, 0x12, 0xCB, 0x05, 0x06});
  uint32_t t = 0;
  // PC points at the operand, since the caller has already taken DD 21. Only the two operand reads
  // are added to t, 3 T each, and the fetches of DD and 21 are not.
  Z80DecodeExecute(r.cpu, 1, 0x21, t);  // LD IX,1234 with DD 21 already taken
  EXPECT_EQ(r.cpu.IX, 0x1234);
  EXPECT_EQ(t, 6u);
  Z80DecodeExecute(r.cpu, 0, 0xFD, t);  // a prefix byte: the rest is fetched (FD CB 05 06)
  EXPECT_EQ(r.cpu.PC, 0x8005);
  // The count goes on from 6. FD itself is not charged, and the rest is 19 T: fetch of CB 4,
  // displacement 3, op byte 3, idle 2, read 3, idle 1, write 3.
  EXPECT_EQ(t, 6u + 4 + 3 + 4 + 1 + 1 + 3 + 3);
  EXPECT_EQ(r.cpu.WZ, 0x7005);
}

TEST(Z80EdGroup, UndocumentedCodes) {
  struct Im {
    uint8_t op, mode;
  };
  for (Im m : {Im{0x46, 0}, Im{0x4E, 0}, Im{0x66, 0}, Im{0x6E, 0}, Im{0x56, 1}, Im{0x76, 1}, Im{0x5E, 2},
               Im{0x7E, 2}}) {
    Rig r({0xED, m.op});
    // Mode 3 is not a result any of these codes can give, so a code that leaves IM alone is
    // caught, even where mode 0 is expected.
    r.cpu.IM = 3;
    r.Step();
    EXPECT_EQ(r.cpu.IM, m.mode) << std::hex << int(m.op);
  }
  for (uint8_t op : {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D}) {
    Rig r({0xED, op});
    // IFF1 is still 0 from the reset, so reading 1 afterwards shows that each of the eight return
    // codes copies IFF2 into IFF1, RETI at 4D included.
    r.cpu.IFF2 = 1;
    r.Step();
    EXPECT_EQ(r.cpu.IFF1, 1) << std::hex << int(op);
    EXPECT_EQ(r.cpu.PC, 0x1234);
  }
  {
    Rig r({0xED, 0x63, 0x00, 0x90, 0xED, 0x6B, 0x00, 0x90});  // LD (nn),HL; LD HL,(nn)
    r.Step();
    EXPECT_EQ(r.bus->mem[0x9000], 0x00);
    EXPECT_EQ(r.bus->mem[0x9001], 0x40);
    // HL is cleared between the store and the load, otherwise 4000 could simply be the old value.
    r.cpu.SetHL(0);
    r.Step();
    EXPECT_EQ(r.cpu.HL(), 0x4000);
  }
  {
    Rig r({0xED, 0x70, 0xED, 0x71});  // IN F,(C): flags only; OUT (C),0
    r.bus->ioHighByte = false;
    r.bus->ioValue = 0x00;
    r.cpu.F = kZ80FlagC | kZ80FlagN | kZ80FlagH;
    r.Step();
    EXPECT_EQ(r.cpu.F, kZ80FlagZ | kZ80FlagPV | kZ80FlagC);
    // The byte read affects the flags alone: A keeps 12, while F gets Z and even parity from 00,
    // loses N and H and keeps C.
    EXPECT_EQ(r.cpu.AF() & 0xFF00, 0x1200);
    r.Step();
    EXPECT_EQ(r.bus->log.back().kind, test::Z80Ev::Out);
    EXPECT_EQ(r.bus->log.back().data, 0);
  }
  {
    Rig r({0xED, 0x77, 0xED, 0xF5});  // undefined: no-ops of 8 T
    uint16_t af = r.cpu.AF();
    EXPECT_EQ(r.Step(), 8);
    EXPECT_EQ(r.Step(), 8);
    EXPECT_EQ(r.cpu.AF(), af);
    EXPECT_EQ(r.cpu.PC, 0x8004);
  }
}

// ---- Interrupts and HALT ---------------------------------------------------------

uint16_t PushedReturn(const Rig& r) { return static_cast<uint16_t>(r.bus->mem[0xBFFF] << 8 | r.bus->mem[0xBFFE]); }

TEST(Z80Interrupts, EiLetsOneMoreInstructionRunFirst) {
  struct C {
    const char* name;
    uint8_t iff;
    std::vector<uint8_t> code;
    uint16_t pushed;
  };
  // The pushed address tells how far the code got. With EI at 8000 and NOP at 8001 it is 8002. In
  // the run of three EIs each one renews the delay, so the request waits for the NOP at 8003 and
  // 8004 is pushed.
  const C cases[] = {
      {"EI with interrupts off", 0, {0xFB, 0x00, 0x00}, 0x8002},
      {"EI with interrupts already on", 1, {0xFB, 0x00, 0x00}, 0x8002},
      {"a run of EIs", 1, {0xFB, 0xFB, 0xFB, 0x00, 0x00}, 0x8004},
      {"EI then a prefixed instruction", 0, {0xFB, 0xDD, 0x21, 0x00, 0x00, 0x00}, 0x8005},
  };
  for (const C& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig r;
    for (size_t i = 0; i < tc.code.size(); ++i) r.bus->mem[0x8000 + i] = tc.code[i];
    r.cpu.IFF1 = r.cpu.IFF2 = tc.iff;
    r.cpu.IM = 1;
    r.bus->intStanding = true;
    // A standing request ends a call even when it cannot be accepted yet, so it takes several
    // calls to get past the EIs. The limit of 10 keeps the loop finite if no acknowledge comes.
    for (int i = 0; i < 10 && r.bus->acks == 0; ++i) Z80Execute(r.cpu, 100000);
    ASSERT_EQ(r.bus->acks, 1);
    EXPECT_EQ(PushedReturn(r), tc.pushed);
    EXPECT_EQ(r.cpu.PC, 0x0038);
    EXPECT_EQ(r.cpu.IFF1 | r.cpu.IFF2 | r.cpu.EiPending, 0);
  }
}

TEST(Z80Interrupts, RequestWithInterruptsOffEndsTheCallOnly) {
  Rig r({0x00, 0x00, 0x00});
  r.bus->intStanding = true;
  EXPECT_EQ(Z80Execute(r.cpu, 100000), 4);  // the request makes the pass the last
  EXPECT_EQ(r.cpu.PC, 0x8001);
  EXPECT_EQ(r.cpu.Pins & kZ80PinInt, 0u);  // a request lasts one pass
  EXPECT_EQ(r.bus->acks, 0);
  r.bus->intStanding = false;
  // With the request gone the budget counts again: 4 T is below 6, so a second NOP runs and the
  // total is 8.
  EXPECT_EQ(Z80Execute(r.cpu, 6), 8);
}

// An INT pin already up when the call starts counts as a request after the
// first instruction, and is dropped then whether it is taken or not.
TEST(Z80Interrupts, IntPinUpBeforeTheCall) {
  struct C {
    const char* name;
    uint8_t iff;
    int ran;
    uint16_t pc;
    int acks;
  };
  // The budget is 6. When the interrupt is taken, the NOP and the acceptance make 17 T and use it
  // up. When it is dropped, the run goes on to a second NOP, unlike a request raised by the bus
  // during the call, which ends it after one.
  const C cases[] = {
      {"interrupts on: taken after the first instruction", 1, 4 + 13, 0x0038, 1},
      {"interrupts off: dropped, the run goes on", 0, 8, 0x8002, 0},
  };
  for (const C& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig r({0x00, 0x00, 0x00});
    r.cpu.IFF1 = r.cpu.IFF2 = tc.iff;
    r.cpu.IM = 1;
    r.cpu.Pins |= kZ80PinInt;
    EXPECT_EQ(Z80Execute(r.cpu, 6), tc.ran);
    EXPECT_EQ(r.cpu.PC, tc.pc);
    EXPECT_EQ(r.cpu.Pins & kZ80PinInt, 0u);
    EXPECT_EQ(r.bus->acks, tc.acks);
  }
}

TEST(Z80Interrupts, DiCancelsAPendingEi) {
  Rig r({0xFB, 0xF3, 0x00});
  r.Step();
  // EI sets IFF1 at once. What it delays is the acceptance, through EiPending, so DI has to clear
  // that flag along with both flip-flops.
  EXPECT_EQ(r.cpu.IFF1, 1);
  r.Step();
  EXPECT_EQ(r.cpu.IFF1 | r.cpu.IFF2 | r.cpu.EiPending, 0);
}

TEST(Z80Interrupts, HaltRepeatsUntilAnInterrupt) {
  Rig r({0x76, 0x3C});  // HALT; INC A
  r.cpu.IFF1 = r.cpu.IFF2 = 1;
  r.cpu.IM = 1;
  // A halted processor goes on spending 4 T per pass and counting R: 40 T are ten passes, so R is
  // 10, while PC stays on the HALT.
  EXPECT_EQ(Z80Execute(r.cpu, 40), 40);
  EXPECT_EQ(r.cpu.PC, 0x8000);
  EXPECT_EQ(r.cpu.Halted, 1);
  EXPECT_TRUE(r.cpu.Pins & kZ80PinHalt);
  EXPECT_EQ(r.cpu.R, 10);
  EXPECT_EQ(r.cpu.A, 0x12);
  r.bus->intStanding = true;
  EXPECT_EQ(Z80Execute(r.cpu, 100000), 4 + 13);
  EXPECT_EQ(PushedReturn(r), 0x8001);  // the address after HALT
  EXPECT_EQ(r.cpu.Halted, 0);
  EXPECT_FALSE(r.cpu.Pins & kZ80PinHalt);
  EXPECT_EQ(r.cpu.PC, 0x0038);
  // Acceptance in mode 1 makes five callbacks: the acknowledge, two idle runs and two stack
  // writes. The fifth entry from the end is therefore the acknowledge.
  EXPECT_EQ(r.bus->log[r.bus->log.size() - 5].kind, test::Z80Ev::IntAck);
  EXPECT_EQ(r.bus->log[r.bus->log.size() - 5].addr, 0x8001);
}

TEST(Z80Interrupts, HaltWithInterruptsOffNeverLeaves) {
  Rig r({0x76});
  r.bus->intStanding = true;
  // The request ends each call after a single 4 T pass, but with interrupts off it does not
  // release the HALT. Fifty calls therefore add 50 to R.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Z80Execute(r.cpu, 100000), 4);
  EXPECT_EQ(r.cpu.PC, 0x8000);
  EXPECT_EQ(r.cpu.R, 50);
  EXPECT_EQ(r.bus->acks, 0);
}

TEST(Z80Interrupts, Im2VectorWrapsAtTheTopOfMemory) {
  Rig r({0x00});
  r.cpu.IFF1 = 1;
  r.cpu.IM = 2;
  r.cpu.I = 0xFF;
  r.bus->mem[0xFFFF] = 0xCD;
  r.bus->mem[0x0000] = 0xAB;
  r.bus->intStanding = true;
  EXPECT_EQ(Z80Execute(r.cpu, 0), 4 + 19);
  EXPECT_EQ(r.cpu.PC, 0xABCD);
  EXPECT_EQ(r.cpu.WZ, 0xABCD);
}

TEST(Z80Interrupts, AcceptedRequestIsWithdrawnOnce) {
  Rig r({0x00, 0x00, 0x00, 0x00});
  // The handler turns interrupts on again. A request still up after RETI would be accepted a
  // second time, so acks stays at 1 only if the acknowledge withdrew it.
  r.bus->Load(0x0038, {0xFB, 0xED, 0x4D});  // EI; RETI
  r.cpu.IFF1 = r.cpu.IFF2 = 1;
  r.cpu.IM = 1;
  r.bus->intStanding = true;
  for (int i = 0; i < 6; ++i) Z80Execute(r.cpu, 100000);
  EXPECT_EQ(r.bus->acks, 1);
  EXPECT_EQ(r.cpu.IFF1, 1);
}

// ---- Budget and trap stop --------------------------------------------------------

TEST(Z80Execute, BudgetEndsAfterTheCrossingInstruction) {
  Rig r({0x00, 0x21, 0x00, 0x00, 0x00, 0x00});  // NOP; LD HL,0; NOP; NOP
  // The NOP brings the count to 4, still below 5, so the 10 T load runs in full and the call
  // returns 14. The caller has to allow for such an overshoot.
  EXPECT_EQ(Z80Execute(r.cpu, 5), 14);
  EXPECT_EQ(r.cpu.PC, 0x8004);
  EXPECT_EQ(Z80Execute(r.cpu, 0), 4);  // a budget of 0 still runs one
}

TEST(Z80Execute, StopsAtTheTrapAddressesWhateverTheRoute) {
  // A way to reach a trap address: where the code starts, its bytes, and the address where the run
  // must stop.
  struct C {
    const char* name;
    uint16_t start;
    std::vector<uint8_t> code;
    uint16_t trap;
  };
  const C cases[] = {
      {"JP", 0x8000, {0xC3, 0x6C, 0x05}, 0x056C},
      {"CALL", 0x8000, {0xCD, 0x12, 0x01}, 0x0112},
      {"RET", 0x8000, {0xC9}, 0x056C},
      {"falling through", 0x0110, {0x00, 0x00}, 0x0112},
  };
  for (const C& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig r;
    // The stack word is replaced by 056C so that the RET case lands on a trap address.
    r.bus->mem[0xC000] = 0x6C;
    r.bus->mem[0xC001] = 0x05;
    for (size_t i = 0; i < tc.code.size(); ++i) r.bus->mem[tc.start + i] = tc.code[i];
    r.bus->mem[0x056C] = 0x3C;  // INC A
    r.bus->mem[0x0112] = 0x3C;
    r.bus->mem[0x056D] = r.bus->mem[0x0113] = 0x76;  // HALT
    r.cpu.PC = tc.start;
    Z80Execute(r.cpu, 100000);
    EXPECT_EQ(r.cpu.StoppedAtTrap, 1u);
    EXPECT_EQ(r.cpu.PC, tc.trap);
    EXPECT_EQ(r.cpu.A, 0x12);  // the trapped instruction has not run
    // The second call starts on the trap address and must get past it: INC A runs, the HALT behind
    // it uses up the rest of the budget, and StoppedAtTrap is cleared.
    Z80Execute(r.cpu, 100);
    EXPECT_EQ(r.cpu.StoppedAtTrap, 0u);
    EXPECT_EQ(r.cpu.A, 0x13);
    EXPECT_EQ(r.cpu.Halted, 1);
  }
}

}  // namespace
}  // namespace kvl
