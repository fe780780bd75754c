// BusExecute compiles the bus's routines into the processor; it must run every
// instruction exactly as Z80Execute does through the installed callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine_test_util.h"

namespace kvl::test {
namespace {

// Contended code, stack and IM 2 table; screen, attribute, paged-bank and
// shadow-screen writes; ULA, AY, paging, keyboard and floating-bus ports;
// CB on registers, on (HL) and indexed, index and block instructions; the
// timing-probe addresses; a HALT every fourth pass, in contended and in
// uncontended memory by turns; an interrupt handler that enables interrupts
// at once (the request must not be taken twice).
const char* const kProgram = R"(
        di
        ld sp,0x7e00
        ld hl,0x7b00
        ld (hl),0x7d
        ld de,0x7b01
        ld bc,256
        ldir
        ld a,0x7b
        ld i,a
        im 2
        ei
loop:   ld hl,0x4000
        ld de,0x4800
        ld bc,0x0040
        ldir
        ld hl,0x5800
        ld a,(hl)
        inc a
        ld (hl),a
        and 0x17
        out (0xfe),a
        ld bc,0xfffd
        ld a,8
        out (c),a
        ld b,0xbf
        ld a,(0x5800)
        out (c),a
        ld bc,0x7ffe
        in a,(c)
        in a,(0xff)
        ld ix,0x5900
        ld (ix+3),a
        inc (ix+3)
        set 3,(ix+5)
        ld iy,0x4100
        bit 7,(iy+1)
        rl (iy+2)
        ld hl,0x5a10
        rl c
        srl a
        bit 0,b
        res 3,a
        set 1,(hl)
        bit 2,(hl)
        rr (hl)
        ld hl,0x8100
        rlc (hl)
        bit 5,(hl)
        ld bc,0x7ffd
        ld a,1
        out (c),a
        ld a,(0xc000)
        inc a
        ld (0xc001),a
        ld a,0x0f
        out (c),a
        ld (0xc123),a
        xor a
        out (c),a
        call 0x7f00
        push hl
        pop hl
        ld hl,0x5800
        ld bc,0x03fe
        otir
        ld bc,0x03ff
        inir
        ld a,(passes)
        inc a
        ld (passes),a
        and 3
        jp nz,loop
        ld a,(passes)
        and 4
        jr z,here
        call 0x8300
        jp loop
here:   halt
        jp loop
passes: db 0

        org 0x7d7d
        ei
        nop
        push af
        ld a,(0x5a00)
        inc a
        ld (0x5a00),a
        pop af
        reti

        org 0x7f00
        jp 0x8244
        org 0x8244
        ret
        org 0x8300
        halt
        ret
)";

struct Step {
  int ran;
  uint8_t regs[20];
  uint16_t wide[5];
  uint64_t pins;
  int32_t frameT;
  uint32_t calls;
  int32_t captureIndex;
  int32_t borderLineNext;
  uint32_t stoppedAtTrap;
  uint8_t eiPending;
  bool frameReady;
  uint8_t intLatch;
  // What the bus's statistics and watches read of the processor mid-run.
  uint16_t attrWritePc;
  uint16_t ioReadPc;
  uint16_t pagingPc;
  uint16_t probeBc;
  uint8_t probeR;

  bool operator==(const Step&) const = default;
};

Step Take(const TKvZ80& c, const TKvSpectrumBus& b, int ran) {
  Step s{};
  s.ran = ran;
  const uint8_t r[20] = {c.A,    c.F,    c.B,    c.C,    c.D,    c.E,    c.H,         c.L,     c.AltA,  c.AltF,
                         c.AltB, c.AltC, c.AltD, c.AltE, c.AltH, c.AltL, c.I,         c.R,     c.IFF1,  c.Halted};
  std::memcpy(s.regs, r, sizeof r);
  const uint16_t w[5] = {c.IX, c.IY, c.SP, c.PC, c.WZ};
  std::memcpy(s.wide, w, sizeof w);
  s.pins = c.Pins;
  s.frameT = b.FrameT;
  s.calls = b.CallCount;
  s.captureIndex = b.CaptureIndex;
  s.borderLineNext = b.BorderLineNext;
  s.stoppedAtTrap = c.StoppedAtTrap;
  s.eiPending = c.EiPending;
  s.frameReady = b.FrameReady;
  s.intLatch = b.IntLatch;
  s.attrWritePc = b.ScreenWrites.lastAttrWritePc;
  s.ioReadPc = b.IoFrame.last.pc;
  s.pagingPc = b.PagingWatch.pc;
  s.probeBc = b.Probe.start.bc;
  s.probeR = b.Probe.start.r;
  return s;
}

std::string Describe(const Step& s) {
  std::ostringstream o;
  o << "ran " << s.ran << " PC " << s.wide[3] << " SP " << s.wide[2] << " A " << int(s.regs[0]) << " F "
    << int(s.regs[1]) << " R " << int(s.regs[17]) << " halted " << int(s.regs[19]) << " pins " << std::hex << s.pins
    << std::dec << " FrameT " << s.frameT << " calls " << s.calls << " capture " << s.captureIndex << " border "
    << s.borderLineNext << " attr write PC " << s.attrWritePc << " I/O read PC " << s.ioReadPc << " paging PC "
    << s.pagingPc << " probe BC " << s.probeBc << " probe R " << int(s.probeR);
  return o.str();
}

struct Trace {
  std::vector<Step> steps;
  std::vector<uint8_t> ram, capture, border;
  std::vector<int16_t> ay;
  std::vector<uint16_t> beeper;
};

class BusExecuteTest : public MachineTest {
 protected:
  // Runs the program for a few frames with the given executor, noting the
  // state after every call; budgets vary so that both single instructions and
  // longer runs are covered.
  Trace RunWith(int32_t model, int (*execute)(TKvZ80&, int), const char* program = kProgram,
                std::vector<int> budgets = {0, 0, 400, 3000}, uint64_t entryPins = 0, uint16_t origin = 0x6000) {
    Trace run;
    LoadProgram(model, origin, program);
    if (HasFatalFailure()) return run;
    Cpu().Pins |= entryPins;
    for (int frame = 0; frame < 6; ++frame) {
      Bus().FrameReady = false;
      for (size_t i = 0; !Bus().FrameReady && i < 200000; ++i) {
        const int ran = execute(Cpu(), budgets[i % budgets.size()]);
        run.steps.push_back(Take(Cpu(), Bus(), ran));
      }
      ++Bus().FrameNumber;
      int16_t samples[8192];
      uint16_t words[4096];
      const int32_t n = emu->ReadAySamples(samples, 8192);
      run.ay.insert(run.ay.end(), samples, samples + n);
      const int32_t m = emu->ReadBeeperWords(words, 4096);
      run.beeper.insert(run.beeper.end(), words, words + m);
    }
    const auto* ram = &Bus().Ram[0][0];
    run.ram.assign(ram, ram + sizeof Bus().Ram);
    run.capture.assign(Bus().CapturePixels, Bus().CapturePixels + sizeof Bus().CapturePixels);
    run.capture.insert(run.capture.end(), Bus().CaptureAttrs, Bus().CaptureAttrs + sizeof Bus().CaptureAttrs);
    run.border.assign(Bus().BorderLines, Bus().BorderLines + sizeof Bus().BorderLines);
    return run;
  }
};

void ExpectSameTrace(const Trace& inlined, const Trace& called) {
  ASSERT_EQ(inlined.steps.size(), called.steps.size());
  for (size_t i = 0; i < inlined.steps.size(); ++i) {
    ASSERT_EQ(inlined.steps[i], called.steps[i])
        << "after call " << i << "\n inlined: " << Describe(inlined.steps[i])
        << "\n called:  " << Describe(called.steps[i]);
  }
  EXPECT_EQ(inlined.ram, called.ram);
  EXPECT_EQ(inlined.capture, called.capture);
  EXPECT_EQ(inlined.border, called.border);
  EXPECT_EQ(inlined.ay, called.ay);
  EXPECT_EQ(inlined.beeper, called.beeper);
}

TEST_F(BusExecuteTest, RunsExactlyAsTheCallbacksDo) {
  for (const int32_t model : {0, 1}) {
    SCOPED_TRACE(model == 1 ? "128K" : "48K");
    const Trace inlined = RunWith(model, BusExecute);
    const Trace called = RunWith(model, Z80Execute);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(inlined.steps.size(), 300u);
    ExpectSameTrace(inlined, called);
    ASSERT_FALSE(HasFatalFailure());
    // The run did reach what it is meant to cover.
    EXPECT_GT(Bus().Probe.start.hits, 0u);
    EXPECT_GT(Peek(0x5A00), 0) << "no interrupt was taken";
    if (model == 1) {
      EXPECT_FALSE(inlined.ay.empty());
      EXPECT_GT(Bus().PagingWatch.writes, 0u);
    }
  }
}

// After a HALT behind an index prefix, a short stretch with interrupts
// disabled, then a long one that the frame's interrupt ends, enabled by a
// plain EI, then the same with an EI behind a prefix.
const char* const kPrefixedEiProgram = R"(
        di
        ld sp,0x7e00
        ld hl,0x7b00
        ld (hl),0x7d
        ld de,0x7b01
        ld bc,256
        ldir
        ld a,0x7b
        ld i,a
        im 2
        ei
loop:   db 0xfd
        halt
        di
        ld b,0
off:    djnz off
        ei
        call long
        di
        ld b,0
off2:   djnz off2
        db 0xdd
        ei
        call long
        jr loop
long:   ld c,25
outer:  ld b,0
inner:  djnz inner
        dec c
        jr nz,outer
        ret

        org 0x7d7d
        push af
        ld a,(0x5a00)
        inc a
        ld (0x5a00),a
        pop af
        ei
        reti
)";

// The checks between instructions that the bus's own run skips while nothing
// is due, against the callbacks that check after every instruction: an EI or
// HALT run out of line behind a prefix, whole-frame budgets as the frame loop
// gives, and wait-state bits another bus left in the pins.
TEST_F(BusExecuteTest, SkippedChecksMatchTheCallbacks) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<int> budgets;
    uint64_t entryPins;
  };
  const Case cases[] = {
      {"prefixed EI and HALT, frame budgets", kPrefixedEiProgram, {100000}, 0},
      {"prefixed EI and HALT, mixed budgets", kPrefixedEiProgram, {0, 5000, 100000}, 0},
      {"the busy program, frame budgets", kProgram, {100000}, 0},
      {"wait states left in the pins", kProgram, {400}, kZ80PinWaitMask},
  };
  for (const Case& c : cases) {
    for (const int32_t model : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (model == 1 ? ", 128K" : ", 48K"));
      const Trace inlined = RunWith(model, BusExecute, c.program, c.budgets, c.entryPins);
      const Trace called = RunWith(model, Z80Execute, c.program, c.budgets, c.entryPins);
      ASSERT_FALSE(HasFatalFailure());
      ExpectSameTrace(inlined, called);
      ASSERT_FALSE(HasFatalFailure());
      if (c.program == kPrefixedEiProgram) {
        EXPECT_GT(Peek(0x5A00), 0) << "no interrupt was taken";
      }
    }
  }
}

// Delay loops (DJNZ $ and DEC r / JR NZ,-3 for each register) of `count`,
// with I at `i` (the IM 2 table there), interrupts on or off; the carry is set
// before one loop and clear before another, since DEC keeps it.
std::string DelayLoopProgram(int count, int i, bool interrupts) {
  const std::string n = std::to_string(count), table = std::to_string(i * 256);
  std::string loops;
  for (const char* r : {"c", "d", "e", "h", "l", "a"}) {
    const std::string label = std::string("wait_") + r;
    loops += std::string(r[0] == 'd' ? "        scf\n" : r[0] == 'h' ? "        and a\n" : "") + "        ld " + r + "," + n +
             "\n" + label + ":   dec " + r + "\n        jr nz," + label + "\n";
  }
  return "        di\n        ld hl," + table + "\n        ld (hl),0x92\n        ld de," + table +
         "+1\n        ld bc,256\n        ldir\n        ld a," + std::to_string(i) +
         "\n        ld i,a\n        im 2\n" + (interrupts ? "        ei\n" : "") + "loop:   ld b," + n +
         "\nwait_b: djnz wait_b\n" + loops + "        ld hl,(0x9402)\n        inc hl\n        ld (0x9402),hl\n        jr loop\n" +
         "        org 0x9292\n        push af\n        ld a,(0x9400)\n        inc a\n        ld (0x9400),a\n"
         "        pop af\n        ei\n        reti\n";
}

// The bus's run takes whole iterations of such loops at once where the code
// lies in plain uncontended memory; they must end exactly as the callbacks
// leave them: in counts that end at once, wrap (0 is 256) or cross the sign
// bit, across the frame's end and the interrupt window, with budgets that end
// inside a loop, and (taken one by one) in contended memory or with IR's
// address contended under DJNZ.
TEST_F(BusExecuteTest, DelayLoopsMatchTheCallbacks) {
  struct Case {
    const char* name;
    uint16_t origin;
    int i;
    bool interrupts;
    std::vector<int> budgets;
  };
  const Case cases[] = {
      {"uncontended, interrupts, frame budgets", 0x8000, 0x90, true, {100000}},
      {"uncontended, interrupts off, frame budgets", 0x8000, 0x90, false, {100000}},
      {"uncontended, budgets ending inside loops", 0x8000, 0x90, true, {37, 1000, 3, 0, 5000}},
      {"uncontended, IR contended", 0x8000, 0x7b, true, {100000}},
      {"contended, interrupts, frame budgets", 0x6000, 0x90, true, {100000}},
  };
  for (const Case& c : cases) {
    for (const int count : {1, 2, 0x81, 255, 0}) {
      for (const int32_t model : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", count " + std::to_string(count) + (model == 1 ? ", 128K" : ", 48K"));
        const std::string program = DelayLoopProgram(count, c.i, c.interrupts);
        const Trace inlined = RunWith(model, BusExecute, program.c_str(), c.budgets, 0, c.origin);
        const Trace called = RunWith(model, Z80Execute, program.c_str(), c.budgets, 0, c.origin);
        ASSERT_FALSE(HasFatalFailure());
        ExpectSameTrace(inlined, called);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(Peek(0x9402) | Peek(0x9403), 0) << "no pass of the loops ended";
        if (c.interrupts) {
          EXPECT_GT(Peek(0x9400), 0) << "no interrupt was taken";
        }
      }
    }
  }
}

// A delay loop whose exit runs into the tape trap (in a custom ROM): the run
// stops there with the pins of the JR's offset read, whether the loop was
// taken at once or one by one.
TEST_F(BusExecuteTest, DelayLoopEndingOnTheTrapMatchesTheCallbacks) {
  TempFolder dir;
  ByteBuffer rom0(16384, 0);
  // 0x0569: dec c / jr nz,0x0569; 0x056C (the trap): jp 0x8000.
  const uint8_t code[] = {0x0D, 0x20, 0xFD, 0xC3, 0x00, 0x80};
  std::copy(std::begin(code), std::end(code), rom0.begin() + (kZ80TrapLdBytes - 3));
  WriteBytes(dir.path() / "ROMS" / "128-0.rom", rom0);
  WriteBytes(dir.path() / "ROMS" / "128-1.rom", ByteBuffer(16384, 0));
  M().RomPlaces = {dir.path(), dir.path()};
  TKvSettings s = emu->Settings;
  s.CustomRoms = true;
  emu->ApplySettings(s);
  ASSERT_TRUE(emu->CustomRomActive);
  for (const int count : {1, 2, 200, 0}) {
    SCOPED_TRACE("count " + std::to_string(count));
    const std::string program = "        di\n        ld c," + std::to_string(count) + "\n        jp " +
                                std::to_string(kZ80TrapLdBytes - 3) + "\n";
    const Trace inlined = RunWith(1, BusExecute, program.c_str(), {100000}, 0, 0x8000);
    const Trace called = RunWith(1, Z80Execute, program.c_str(), {100000}, 0, 0x8000);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSameTrace(inlined, called);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(std::any_of(inlined.steps.begin(), inlined.steps.end(), [](const Step& t) { return t.stoppedAtTrap; }))
        << "the run never stopped at the trap";
  }
}

// A processor with other callbacks than the bus's keeps them.
TEST_F(BusExecuteTest, OtherCallbacksAreCalled) {
  emu->Reset(1);
  static int calls;
  calls = 0;
  Cpu().Tick = [](void*, int, uint64_t pins) {
    ++calls;
    return Z80PinSetData(pins, 0x00);  // NOP everywhere
  };
  const int ran = BusExecute(Cpu(), 0);
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Bus().CallCount, 0u);
}

}  // namespace
}  // namespace kvl::test
