#include "emulator/z80.h"

#include "emulator/z80_core.h"

namespace kvl {

namespace {

// The callbacks installed in the processor; a missing one is skipped. Each
// sees the processor as it stands, and what it changes there holds.
struct CallbackBus {
  struct Local {};
  static constexpr bool kWaitStates = true;
  static constexpr bool kIdleKeepsPins = false;
  static void Load(const TKvZ80&, Local&) {}
  static void Store(TKvZ80&, const Local&) {}

  template <class Run, class Fn, class... Args>
  static auto Call(TKvZ80& c, Run& k, Fn fn, Args... args) {
    k.Store(c);
    const auto result = fn(c.Context, args...);
    k.Load(c);
    return result;
  }
  template <class Run>
  static uint64_t Cycle(TKvZ80& c, Run& k, int n, uint64_t pins) {
    return c.Tick ? Call(c, k, c.Tick, n, pins) : pins;
  }
  template <class Run>
  static uint64_t Idle(TKvZ80& c, Run& k, int n, uint64_t pins) {
    if (c.InternalTick) return Call(c, k, c.InternalTick, n, pins);
    return Cycle(c, k, n, pins);
  }
  template <class Run>
  static int EndOfInstruction(TKvZ80& c, Run& k) {
    return c.EndOfInstruction ? Call(c, k, c.EndOfInstruction) : 0;
  }
  template <class Run>
  static void InterruptAcknowledged(TKvZ80& c, Run& k) {
    if (c.InterruptAcknowledged) {
      k.Store(c);
      c.InterruptAcknowledged(c.Context);
      k.Load(c);
    }
  }
  // Every fetch reaches the callbacks.
  template <class Run>
  static uint32_t HaltFetches(TKvZ80&, Run&, uint32_t) { return 0; }
  // Nor are delay loops taken at once.
  template <class Run>
  static uint32_t LoopRoom(const TKvZ80&, const Run&, uint16_t, int, bool, uint32_t&) { return 0; }
  template <class Run>
  static bool LoopMayRun(const Run&) { return false; }
  template <class Run>
  static void LoopAdvance(Run&, uint32_t, uint32_t) {}
  // A callback may raise INT or end the run at any cycle: every instruction
  // gets the full checks.
  template <class Run>
  static bool Quiet(const Run&) { return false; }
  template <class Run>
  static void Attention(Run&) {}
  template <class Run>
  static void Rearm(const TKvZ80&, Run&, uint32_t) {}
};

using Core = z80core::TKvZ80Core<CallbackBus>;

// Runs one part of an instruction on the processor's own state: the run is
// loaded from it and stored back, its T-states added to tstates.
template <class Part>
void OnCpu(TKvZ80& cpu, uint32_t& tstates, Part part) {
  Core::Run k = Core::Run::From(cpu, tstates);
  part(k);
  k.Store(cpu);
  tstates = k.t;
}

}  // namespace

void Z80InitFlagTable() {}
const uint8_t* Z80FlagTable() { return z80core::kTables.szp; }

void Z80Reset(TKvZ80& cpu) {
  cpu.StoppedAtTrap = 0;
  cpu.Pins = 0;
  cpu.SetAF(0xFFFF);
  cpu.SetBC(0xFFFF);
  cpu.SetDE(0xFFFF);
  cpu.SetHL(0xFFFF);
  cpu.SetAltAF(0xFFFF);
  cpu.SetAltBC(0xFFFF);
  cpu.SetAltDE(0xFFFF);
  cpu.SetAltHL(0xFFFF);
  cpu.IX = cpu.IY = cpu.SP = 0xFFFF;
  cpu.PC = cpu.WZ = 0;
  cpu.I = cpu.R = cpu.IM = cpu.IFF1 = cpu.IFF2 = cpu.EiPending = cpu.Halted = 0;
}

int Z80Execute(TKvZ80& c, int budget) { return Core::Execute(c, budget); }

void Z80DecodeExecute(TKvZ80& cpu, int indexMode, uint8_t opcode, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::Step(cpu, indexMode == 1 || indexMode == 2 ? indexMode : 0, opcode, k); });
}

void Z80Alu8(TKvZ80& cpu, int op, uint8_t value) { Core::Alu(cpu, op & 7, value); }

void Z80DecodePrefixed(TKvZ80& cpu, int indexMode, uint32_t& tstates) {
  if (indexMode == 1 || indexMode == 2)
    tstates += Core::ExecIndexedCb(cpu, indexMode);
  else
    tstates += Core::ExecCb(cpu);
}

void Z80AdcSbcHl(TKvZ80& cpu, uint16_t value, bool subtract, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::AdcSbcHl(cpu, value, subtract, k); });
}

void Z80BlockTransfer(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::BlockTransfer(cpu, step < 0 ? -1 : 1, repeat, k); });
}
void Z80BlockCompare(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::BlockCompare(cpu, step < 0 ? -1 : 1, repeat, k); });
}
void Z80BlockIn(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::BlockIn(cpu, step < 0 ? -1 : 1, repeat, k); });
}
void Z80BlockOut(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  OnCpu(cpu, tstates, [&](Core::Run& k) { Core::BlockOut(cpu, step < 0 ? -1 : 1, repeat, k); });
}

}  // namespace kvl
