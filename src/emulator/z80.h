// The machine's Z80 processor: cycle-grouped emulation that talks to the rest of
// the machine only through a 64-bit pin word and a few callbacks.
//
// Each machine cycle is one call of Tick with its full length in T-states; a run of
// idle T-states of an instruction is one call of InternalTick, with the address a
// real Z80 has on the bus during them (IR, or the address of an operand) and no
// control bits. The exact order, length and address of these calls is part of the
// contract, because the bus derives contention, screen capture timing and sound
// sampling from them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>

namespace kvl {

// ---- Pin word ----------------------------------------------------------------
// bits 0-15 address, 16-23 data, 24 M1, 25 MREQ, 26 IORQ, 27 RD, 28 WR, 29 HALT,
// 30 INT, 31 NMI, 34-36 wait states requested by the bus for the current cycle.
inline constexpr uint64_t kZ80PinAddrMask = 0xFFFFull;
inline constexpr int kZ80PinDataShift = 16;
inline constexpr uint64_t kZ80PinDataMask = 0xFFull << 16;
inline constexpr uint64_t kZ80PinM1 = 1ull << 24;
inline constexpr uint64_t kZ80PinMreq = 1ull << 25;
inline constexpr uint64_t kZ80PinIorq = 1ull << 26;
inline constexpr uint64_t kZ80PinRd = 1ull << 27;
inline constexpr uint64_t kZ80PinWr = 1ull << 28;
inline constexpr uint64_t kZ80PinHalt = 1ull << 29;
inline constexpr uint64_t kZ80PinInt = 1ull << 30;
inline constexpr uint64_t kZ80PinNmi = 1ull << 31;
inline constexpr int kZ80PinWaitShift = 34;
inline constexpr uint64_t kZ80PinWaitMask = 7ull << 34;
// M1 to WR: cleared before every cycle.
inline constexpr uint64_t kZ80PinCtrlMask = kZ80PinM1 | kZ80PinMreq | kZ80PinIorq | kZ80PinRd | kZ80PinWr;

inline constexpr uint16_t Z80PinAddr(uint64_t pins) { return static_cast<uint16_t>(pins & kZ80PinAddrMask); }
inline constexpr uint8_t Z80PinData(uint64_t pins) { return static_cast<uint8_t>(pins >> kZ80PinDataShift); }
inline constexpr uint64_t Z80PinSetData(uint64_t pins, uint8_t v) {
  return (pins & ~kZ80PinDataMask) | (static_cast<uint64_t>(v) << kZ80PinDataShift);
}
inline constexpr int Z80PinWait(uint64_t pins) { return static_cast<int>((pins >> kZ80PinWaitShift) & 7); }

// Cycle kinds as the bus sees them (control bits only).
inline constexpr uint64_t kZ80CycleFetch = kZ80PinM1 | kZ80PinMreq | kZ80PinRd;
inline constexpr uint64_t kZ80CycleMemRead = kZ80PinMreq | kZ80PinRd;
inline constexpr uint64_t kZ80CycleMemWrite = kZ80PinMreq | kZ80PinWr;
inline constexpr uint64_t kZ80CycleIoRead = kZ80PinIorq | kZ80PinRd;
inline constexpr uint64_t kZ80CycleIoWrite = kZ80PinIorq | kZ80PinWr;
inline constexpr uint64_t kZ80CycleIntAck = kZ80PinM1 | kZ80PinIorq;

// ---- Flags -------------------------------------------------------------------
inline constexpr uint8_t kZ80FlagC = 0x01;
inline constexpr uint8_t kZ80FlagN = 0x02;
inline constexpr uint8_t kZ80FlagPV = 0x04;
inline constexpr uint8_t kZ80Flag3 = 0x08;
inline constexpr uint8_t kZ80FlagH = 0x10;
inline constexpr uint8_t kZ80Flag5 = 0x20;
inline constexpr uint8_t kZ80FlagZ = 0x40;
inline constexpr uint8_t kZ80FlagS = 0x80;

// Tape fast-load trap addresses: Z80Execute stops before running these.
inline constexpr uint16_t kZ80TrapLdBytes = 0x056C;
inline constexpr uint16_t kZ80TrapSaveLoad = 0x0112;

// ---- Callbacks ---------------------------------------------------------------
// Plain function pointers; each gets TKvZ80::Context first.
// Bus / internal cycle: (context, T-states of the cycle, pin word) -> pin word after it.
// A bus cycle may request wait states in bits 34-36 of the result; they are counted.
using TKvZ80TickFn = uint64_t (*)(void* context, int tstates, uint64_t pins);
// After every instruction; non-zero is an interrupt request.
using TKvZ80EndOfInstructionFn = int (*)(void* context);
// Interrupt accepted: the bus withdraws its request latch.
using TKvZ80IntAckFn = void (*)(void* context);

// The processor. Field order is fixed (register file high byte first per pair).
struct TKvZ80 {
  TKvZ80TickFn Tick = nullptr;          // memory, I/O, fetch, acknowledge; absent: counted, nothing read
  TKvZ80TickFn InternalTick = nullptr;  // idle T-states; absent: they go to Tick
  uint32_t StoppedAtTrap = 0;           // 1 when the last Z80Execute ended on a trap address
  TKvZ80EndOfInstructionFn EndOfInstruction = nullptr;
  uint64_t Pins = 0;

  uint8_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  uint8_t AltA = 0, AltF = 0, AltB = 0, AltC = 0, AltD = 0, AltE = 0, AltH = 0, AltL = 0;
  uint16_t IX = 0, IY = 0, SP = 0, PC = 0, WZ = 0;
  uint8_t I = 0, R = 0, IM = 0, IFF1 = 0, IFF2 = 0;
  uint8_t EiPending = 0;  // an EI waits to take effect
  uint8_t Halted = 0;     // a HALT is executing

  // Handed to every callback unchanged.
  void* Context = nullptr;
  // Optional: called during interrupt acceptance, after the first internal cycle,
  // so that the bus drops its request latch and the interrupt is not taken twice.
  TKvZ80IntAckFn InterruptAcknowledged = nullptr;

  uint16_t AF() const { return PairAt(offsetof(TKvZ80, A)); }
  uint16_t BC() const { return PairAt(offsetof(TKvZ80, B)); }
  uint16_t DE() const { return PairAt(offsetof(TKvZ80, D)); }
  uint16_t HL() const { return PairAt(offsetof(TKvZ80, H)); }
  uint16_t AltAF() const { return PairAt(offsetof(TKvZ80, AltA)); }
  uint16_t AltBC() const { return PairAt(offsetof(TKvZ80, AltB)); }
  uint16_t AltDE() const { return PairAt(offsetof(TKvZ80, AltD)); }
  uint16_t AltHL() const { return PairAt(offsetof(TKvZ80, AltH)); }
  void SetAF(uint16_t v) { SetPairAt(offsetof(TKvZ80, A), v); }
  void SetBC(uint16_t v) { SetPairAt(offsetof(TKvZ80, B), v); }
  void SetDE(uint16_t v) { SetPairAt(offsetof(TKvZ80, D), v); }
  void SetHL(uint16_t v) { SetPairAt(offsetof(TKvZ80, H), v); }
  void SetAltAF(uint16_t v) { SetPairAt(offsetof(TKvZ80, AltA), v); }
  void SetAltBC(uint16_t v) { SetPairAt(offsetof(TKvZ80, AltB), v); }
  void SetAltDE(uint16_t v) { SetPairAt(offsetof(TKvZ80, AltD), v); }
  void SetAltHL(uint16_t v) { SetPairAt(offsetof(TKvZ80, AltH), v); }

 private:
  // A pair is stored high byte first: one 16-bit access, byte-swapped on a
  // little-endian host, instead of two byte accesses.
  static uint16_t HostOrder(uint16_t v) {
    return std::endian::native == std::endian::little ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
  }
  uint16_t PairAt(size_t offset) const {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offset, 2);
    return HostOrder(v);
  }
  void SetPairAt(size_t offset, uint16_t v) {
    v = HostOrder(v);
    std::memcpy(reinterpret_cast<unsigned char*>(this) + offset, &v, 2);
  }
};

// Only IM 2 takes a vector when an interrupt is accepted; IM 0, IM 1 and any
// other value enter at 0x0038.
inline constexpr bool Z80ModeTakesVector(uint8_t mode) { return mode == 2; }

// Each register pair is its high byte directly followed by its low byte.
static_assert(offsetof(TKvZ80, F) == offsetof(TKvZ80, A) + 1 && offsetof(TKvZ80, C) == offsetof(TKvZ80, B) + 1 &&
              offsetof(TKvZ80, E) == offsetof(TKvZ80, D) + 1 && offsetof(TKvZ80, L) == offsetof(TKvZ80, H) + 1 &&
              offsetof(TKvZ80, AltF) == offsetof(TKvZ80, AltA) + 1 && offsetof(TKvZ80, AltC) == offsetof(TKvZ80, AltB) + 1 &&
              offsetof(TKvZ80, AltE) == offsetof(TKvZ80, AltD) + 1 && offsetof(TKvZ80, AltL) == offsetof(TKvZ80, AltH) + 1);

// ---- Flag table --------------------------------------------------------------
// Per byte value: S, Z, bits 5 and 3 copied, P set for even parity.
// The table is built at compile time; Z80InitFlagTable is kept for the model set-up
// and does nothing harmful when called again.
void Z80InitFlagTable();
const uint8_t* Z80FlagTable();  // 256 entries

// ---- Operations --------------------------------------------------------------
// CPU reset: StoppedAtTrap, pins, registers cleared; AF..HL', IX, IY, SP = 0xFFFF.
// Callbacks, Context and InterruptAcknowledged are kept.
void Z80Reset(TKvZ80& cpu);

// Runs whole instructions until the budget (T-states, unsigned compare after each
// instruction) is reached, an interrupt was requested or accepted, or PC reaches a
// trap address. A budget of 0 still runs one instruction. Returns T-states counted.
int Z80Execute(TKvZ80& cpu, int budget);

// Executes one instruction whose opcode byte has already been fetched (prefixes and
// operands included). indexMode: 0 = HL, 1 = IX, 2 = IY. T-states go to tstates.
void Z80DecodeExecute(TKvZ80& cpu, int indexMode, uint8_t opcode, uint32_t& tstates);

// ADD ADC SUB SBC AND XOR OR CP (op 0..7) on A.
void Z80Alu8(TKvZ80& cpu, int op, uint8_t value);
// CB-prefixed instructions (CB already fetched); with an index mode the DD CB / FD CB form.
void Z80DecodePrefixed(TKvZ80& cpu, int indexMode, uint32_t& tstates);
// ADC HL,rp / SBC HL,rp (after the ED and opcode fetches).
void Z80AdcSbcHl(TKvZ80& cpu, uint16_t value, bool subtract, uint32_t& tstates);
// Block instructions (after the ED and opcode fetches); step +1 or -1.
void Z80BlockTransfer(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates);
void Z80BlockCompare(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates);
void Z80BlockIn(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates);
void Z80BlockOut(TKvZ80& cpu, int step, bool repeat, uint32_t& tstates);

}  // namespace kvl
