#include "emulator/z80.h"

#include "emulator/z80_core.h"

namespace kvl {

namespace {

// The callbacks installed in the processor; a missing one is skipped.
struct CallbackBus {
  static uint64_t Cycle(TKvZ80& c, int n, uint64_t pins) { return c.Tick ? c.Tick(c.Context, n, pins) : pins; }
  static uint64_t Idle(TKvZ80& c, int n, uint64_t pins) {
    if (c.InternalTick) return c.InternalTick(c.Context, n, pins);
    return c.Tick ? c.Tick(c.Context, n, pins) : pins;
  }
  static int EndOfInstruction(TKvZ80& c) { return c.EndOfInstruction ? c.EndOfInstruction(c.Context) : 0; }
  static void InterruptAcknowledged(TKvZ80& c) {
    if (c.InterruptAcknowledged) c.InterruptAcknowledged(c.Context);
  }
};

using Core = z80core::TKvZ80Core<CallbackBus>;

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
  Core::Step(cpu, indexMode == 1 || indexMode == 2 ? indexMode : 0, opcode, tstates);
}

void Z80Alu8(TKvZ80& cpu, int op, uint8_t value) { Core::Alu(cpu, op & 7, value); }

void Z80DecodePrefixed(TKvZ80& cpu, int indexMode, uint32_t& tstates) {
  if (indexMode == 1 || indexMode == 2)
    tstates += Core::ExecIndexedCb(cpu, indexMode);
  else
    tstates += Core::ExecCb(cpu);
}

void Z80AdcSbcHl(TKvZ80& cpu, uint16_t value, bool subtract, uint32_t& tstates) {
  Core::AdcSbcHl(cpu, value, subtract, tstates);
}

void Z80BlockTransfer(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  Core::BlockTransfer(cpu, step < 0 ? -1 : 1, repeat, tstates);
}
void Z80BlockCompare(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  Core::BlockCompare(cpu, step < 0 ? -1 : 1, repeat, tstates);
}
void Z80BlockIn(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  Core::BlockIn(cpu, step < 0 ? -1 : 1, repeat, tstates);
}
void Z80BlockOut(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates) {
  Core::BlockOut(cpu, step < 0 ? -1 : 1, repeat, tstates);
}

}  // namespace kvl
