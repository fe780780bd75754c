#include "emulator/z80.h"

namespace kvl {

namespace {
struct FlagTable {
  uint8_t v[256];
  constexpr FlagTable() : v{} {
    for (int i = 0; i < 256; ++i) {
      int bits = 0;
      for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
      v[i] = static_cast<uint8_t>((i & 0xA8) | (i == 0 ? 0x40 : 0) | ((bits & 1) ? 0 : 0x04));
    }
  }
};
constexpr FlagTable kFlags;
}  // namespace

void Z80InitFlagTable() {}
const uint8_t* Z80FlagTable() { return kFlags.v; }

void Z80Reset(TKvZ80& cpu) {
  cpu.StoppedAtTrap = 0;
  cpu.Pins = 0;
  cpu.SetAF(0xFFFF); cpu.SetBC(0xFFFF); cpu.SetDE(0xFFFF); cpu.SetHL(0xFFFF);
  cpu.SetAltAF(0xFFFF); cpu.SetAltBC(0xFFFF); cpu.SetAltDE(0xFFFF); cpu.SetAltHL(0xFFFF);
  cpu.IX = cpu.IY = cpu.SP = 0xFFFF;
  cpu.PC = cpu.WZ = 0;
  cpu.I = cpu.R = cpu.IM = cpu.IFF1 = cpu.IFF2 = cpu.EiPending = cpu.Halted = 0;
}

int Z80Execute(TKvZ80&, int) { return 0; }
void Z80DecodeExecute(TKvZ80&, int, uint8_t, uint32_t&) {}
void Z80Alu8(TKvZ80&, int, uint8_t) {}
void Z80DecodePrefixed(TKvZ80&, int, uint32_t&) {}
void Z80AdcSbcHl(TKvZ80&, uint16_t, bool, uint32_t&) {}
void Z80BlockTransfer(TKvZ80&, int, bool, uint32_t&) {}
void Z80BlockCompare(TKvZ80&, int, bool, uint32_t&) {}
void Z80BlockIn(TKvZ80&, int, bool, uint32_t&) {}
void Z80BlockOut(TKvZ80&, int, bool, uint32_t&) {}

}  // namespace kvl
