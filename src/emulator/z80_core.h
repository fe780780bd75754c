// The processor's instruction engine, written once over the way it reaches the
// bus. TKvZ80Core<Bus> takes these static hooks from Bus:
//   Cycle(cpu, run, T-states, pins) -> pins  a memory, I/O, fetch or acknowledge cycle
//   Idle(cpu, run, T-states, pins) -> pins   idle T-states with an address on the bus
//   EndOfInstruction(cpu, run) -> non-zero   an interrupt is requested
//   InterruptAcknowledged(cpu, run)          the bus withdraws its request latch
//   HaltFetches(cpu, run, most) -> count     takes up to most fetches of a HALT
//                                            at once (see SkipHaltFetches), or 0
//   LoopRoom(cpu, run, pc, bytes, irIdle, code) -> T-states
//                                            how far the clock may move on with
//                                            every instruction ending quietly, when
//                                            the `bytes` at pc (put in code, first
//                                            byte lowest) are plain memory and (with
//                                            irIdle) IR's address is uncontended; or 0
//   LoopMayRun(run) -> bool                  a quick test before LoopRoom
//   LoopAdvance(run, T-states, calls)        moves the clock over a loop taken at once
//   Quiet(run) -> bool                       nothing but the trap test is due
//                                            after this instruction
//   Attention(run)                           the next Quiet is false (HALT, EI)
//   Rearm(cpu, run, limit)                   after the full checks: Quiet may
//                                            hold again, up to the budget limit
//   Local, Load(cpu, local), Store(cpu, local)  what the bus keeps in the run
//   MemRead(cpu, run, T-states, kind, addr) -> byte  (optional) a fetch or
//                                            memory read cycle that sets the
//                                            run's pins itself, as Cycle would,
//                                            and leaves its T-states to the caller
//   kWaitStates                              whether Cycle may request wait states
//   kIdleKeepsPins                           whether Idle returns the pins it was given
//
// While instructions run, the pin word, PC, R and the bus's Local (its clock)
// live in the run (TKvZ80Core::Run), a local of Execute kept in registers;
// the TKvZ80 fields are current only at the edges of Execute. A hook that
// hands control to code reading them stores the run first (run.Store(cpu))
// and loads it back after (run.Load(cpu)).
// z80.cpp instantiates it over the callbacks of TKvZ80; a bus that knows its own
// callbacks can instantiate it over them directly, so they are compiled into
// each instruction instead of being called through pointers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "emulator/z80.h"

// Hot helpers are forced inline: the instruction switch is the whole cost of the
// processor besides the bus itself. Only an optimised build gains by it; an
// unoptimised one (the sanitizer build the tests run in) would spend minutes
// compiling the instruction functions it grows.
#if defined(__OPTIMIZE__)
#define KVL_Z80_FORCE_INLINE __attribute__((always_inline))
#else
#define KVL_Z80_FORCE_INLINE
#endif
#define KVL_Z80_INLINE static inline KVL_Z80_FORCE_INLINE

namespace kvl {

static_assert(std::endian::native == std::endian::little, "IXH/IXL access assumes a little-endian host");

namespace z80core {

// ---- Flag tables ----------------------------------------------------------
struct FlagTables {
  uint8_t szp[256];   // S, Z, 5, 3, P
  uint8_t sz53[256];  // S, Z, 5, 3
  constexpr FlagTables() : szp{}, sz53{} {
    for (int i = 0; i < 256; ++i) {
      int bits = 0;
      for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
      sz53[i] = static_cast<uint8_t>((i & 0xA8) | (i == 0 ? kZ80FlagZ : 0));
      szp[i] = static_cast<uint8_t>(sz53[i] | ((bits & 1) ? 0 : kZ80FlagPV));
    }
  }
};
inline constexpr FlagTables kTables;

inline constexpr uint8_t FC = kZ80FlagC, FN = kZ80FlagN, FPV = kZ80FlagPV, F3 = kZ80Flag3, FH = kZ80FlagH,
                  F5 = kZ80Flag5, FZ = kZ80FlagZ, FS = kZ80FlagS;
inline constexpr uint8_t F53 = F5 | F3;

inline KVL_Z80_FORCE_INLINE uint8_t SZP(unsigned v) { return kTables.szp[v & 0xFF]; }
inline KVL_Z80_FORCE_INLINE uint8_t SZ53(unsigned v) { return kTables.sz53[v & 0xFF]; }

// Before a bus cycle: control bits, address and wait count go; HALT, INT, NMI stay.
inline constexpr uint64_t kCycleClearRead = kZ80PinCtrlMask | kZ80PinAddrMask | kZ80PinWaitMask;
inline constexpr uint64_t kCycleClearWrite = kCycleClearRead | kZ80PinDataMask;

template <class Bus>
struct TKvZ80Core {
  // What changes on every cycle: the T-states counted since the run (or the
  // out-of-line part) began, the pin word, PC, R and the bus's own state.
  // Passed by reference only to inlined code and by value across calls, so
  // that it stays in registers.
  // A bus that never requests wait states gets none in the run's pins (Load
  // drops any left from another bus; the first cycle would), so its cycles
  // need not clear them: the masks then fit an instruction's immediate.
  static constexpr uint64_t kNoWaitBits = Bus::kWaitStates ? 0 : kZ80PinWaitMask;
  static constexpr uint64_t kClearRead = kCycleClearRead & ~kNoWaitBits;
  static constexpr uint64_t kClearWrite = kCycleClearWrite & ~kNoWaitBits;

  // The run keeps the pin word in three parts: the control and address
  // bits the last cycle put there (cycle), its data byte (data), and the rest
  // (pins: HALT, INT, NMI, the wait count), so that a cycle only sets its own
  // parts and those of a cycle the next one replaces cost nothing.
  static constexpr uint64_t kCycleBits = kZ80PinCtrlMask | kZ80PinAddrMask;
  struct Run {
    uint32_t t;
    uint64_t pins;
    uint32_t cycle;
    uint8_t data;
    uint16_t pc;
    // R is its bit 7 and a counter whose low 7 bits are the rest, so that a
    // fetch only adds one.
    uint8_t r7;
    uint8_t rCount;
    typename Bus::Local bus;

    KVL_Z80_FORCE_INLINE uint8_t R() const { return static_cast<uint8_t>(r7 | (rCount & 0x7F)); }
    KVL_Z80_FORCE_INLINE void SetR(uint8_t v) {
      r7 = v & 0x80;
      rCount = v;
    }
    KVL_Z80_FORCE_INLINE uint64_t Pins() const {
      return pins | cycle | static_cast<uint64_t>(data) << kZ80PinDataShift;
    }
    KVL_Z80_FORCE_INLINE void SetPins(uint64_t p) {
      pins = p & ~(kCycleBits | kZ80PinDataMask);
      cycle = static_cast<uint32_t>(p & kCycleBits);
      data = Z80PinData(p);
    }
    KVL_Z80_FORCE_INLINE void Load(const TKvZ80& c) {
      SetPins(c.Pins & ~kNoWaitBits);
      pc = c.PC;
      SetR(c.R);
      Bus::Load(c, bus);
    }
    KVL_Z80_FORCE_INLINE void Store(TKvZ80& c) const {
      c.Pins = Pins();
      c.PC = pc;
      c.R = R();
      Bus::Store(c, bus);
    }
    KVL_Z80_INLINE Run From(const TKvZ80& c, uint32_t t) {
      Run k;
      k.t = t;
      k.Load(c);
      return k;
    }
  };

  // A bus with MemRead does fetches and memory reads itself, returning the byte.
  static constexpr bool kMemReads = requires(TKvZ80& c, Run& k) { Bus::MemRead(c, k, 3, kZ80CycleMemRead, 0); };

  // ---- Machine cycles ---------------------------------------------------------
  KVL_Z80_INLINE void BusCycle(TKvZ80& c, Run& k, int n, uint64_t pins) {
    pins = Bus::Cycle(c, k, n, pins);
    k.t += static_cast<uint32_t>(n);
    if constexpr (Bus::kWaitStates) k.t += static_cast<uint32_t>((pins >> kZ80PinWaitShift) & 7);
    k.SetPins(pins);
  }

  KVL_Z80_INLINE void IncR(Run& k) { ++k.rCount; }

  KVL_Z80_INLINE uint8_t Fetch(TKvZ80& c, Run& k) {
    const uint8_t op = ReadCycle(c, k, 4, kZ80CycleFetch, k.pc);
    k.pc = static_cast<uint16_t>(k.pc + 1);
    IncR(k);
    return op;
  }

  // One read or write cycle of n T-states on the memory or I/O side.
  KVL_Z80_INLINE uint8_t ReadCycle(TKvZ80& c, Run& k, int n, uint64_t kind, uint16_t addr) {
    if constexpr (kMemReads) {
      if (kind & kZ80PinMreq) {
        const uint8_t v = Bus::MemRead(c, k, n, kind, addr);
        k.t += static_cast<uint32_t>(n);
        return v;
      }
    }
    BusCycle(c, k, n, (k.Pins() & ~kClearRead) | kind | addr);
    return k.data;
  }
  KVL_Z80_INLINE void WriteCycle(TKvZ80& c, Run& k, int n, uint64_t kind, uint16_t addr, uint8_t v) {
    BusCycle(c, k, n, (k.Pins() & ~kClearWrite) | kind | addr | (static_cast<uint64_t>(v) << kZ80PinDataShift));
  }

  KVL_Z80_INLINE uint8_t Read(TKvZ80& c, Run& k, uint16_t addr) {
    return ReadCycle(c, k, 3, kZ80CycleMemRead, addr);
  }
  KVL_Z80_INLINE void Write(TKvZ80& c, Run& k, uint16_t addr, uint8_t v) {
    WriteCycle(c, k, 3, kZ80CycleMemWrite, addr, v);
  }
  KVL_Z80_INLINE uint8_t In(TKvZ80& c, Run& k, uint16_t port) { return ReadCycle(c, k, 4, kZ80CycleIoRead, port); }
  KVL_Z80_INLINE void Out(TKvZ80& c, Run& k, uint16_t port, uint8_t v) {
    WriteCycle(c, k, 4, kZ80CycleIoWrite, port, v);
  }

  // Idle T-states with the address a real Z80 leaves on the bus meanwhile (IR, or
  // an operand address); a contended bus delays them by that address.
  KVL_Z80_INLINE void Idle(TKvZ80& c, Run& k, int n, uint16_t addr) {
    const uint64_t pins = k.pins | addr | static_cast<uint64_t>(k.data) << kZ80PinDataShift;
    if constexpr (Bus::kIdleKeepsPins) {
      Bus::Idle(c, k, n, pins);
      k.cycle = addr;
    } else {
      k.SetPins(Bus::Idle(c, k, n, pins));
    }
    k.t += static_cast<uint32_t>(n);
  }

  // I and R as the refresh half of every fetch puts them on the address bus.
  KVL_Z80_INLINE uint16_t IR(const TKvZ80& c, const Run& k) { return static_cast<uint16_t>(c.I << 8 | k.R()); }

  KVL_Z80_INLINE uint8_t ReadImm(TKvZ80& c, Run& k) {
    uint8_t v = Read(c, k, k.pc);
    k.pc = static_cast<uint16_t>(k.pc + 1);
    return v;
  }

  KVL_Z80_INLINE uint16_t ReadImm16(TKvZ80& c, Run& k) {
    uint8_t lo = ReadImm(c, k);
    uint8_t hi = ReadImm(c, k);
    return static_cast<uint16_t>(hi << 8 | lo);
  }

  KVL_Z80_INLINE void Push(TKvZ80& c, Run& k, uint16_t v) {
    c.SP = static_cast<uint16_t>(c.SP - 1);
    Write(c, k, c.SP, static_cast<uint8_t>(v >> 8));
    c.SP = static_cast<uint16_t>(c.SP - 1);
    Write(c, k, c.SP, static_cast<uint8_t>(v));
  }

  KVL_Z80_INLINE uint16_t Pop(TKvZ80& c, Run& k) {
    uint8_t lo = Read(c, k, c.SP);
    c.SP = static_cast<uint16_t>(c.SP + 1);
    uint8_t hi = Read(c, k, c.SP);
    c.SP = static_cast<uint16_t>(c.SP + 1);
    return static_cast<uint16_t>(hi << 8 | lo);
  }

  // ---- Register access by index mode (0 HL, 1 IX, 2 IY) -----------------------
  KVL_Z80_INLINE uint8_t& HiByte(uint16_t& w) { return reinterpret_cast<uint8_t*>(&w)[1]; }
  KVL_Z80_INLINE uint8_t& LoByte(uint16_t& w) { return reinterpret_cast<uint8_t*>(&w)[0]; }

  template <int M>
  KVL_Z80_INLINE uint8_t& RegH(TKvZ80& c) {
    if constexpr (M == 0) return c.H;
    else if constexpr (M == 1) return HiByte(c.IX);
    else return HiByte(c.IY);
  }
  template <int M>
  KVL_Z80_INLINE uint8_t& RegL(TKvZ80& c) {
    if constexpr (M == 0) return c.L;
    else if constexpr (M == 1) return LoByte(c.IX);
    else return LoByte(c.IY);
  }
  template <int M>
  KVL_Z80_INLINE uint16_t GetHLx(const TKvZ80& c) {
    if constexpr (M == 0) return c.HL();
    else if constexpr (M == 1) return c.IX;
    else return c.IY;
  }
  template <int M>
  KVL_Z80_INLINE void SetHLx(TKvZ80& c, uint16_t v) {
    if constexpr (M == 0) c.SetHL(v);
    else if constexpr (M == 1) c.IX = v;
    else c.IY = v;
  }

  // r: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A (6 is the memory operand, never passed).
  template <int M>
  KVL_Z80_INLINE uint8_t& Reg(TKvZ80& c, int r) {
    switch (r) {
      case 0: return c.B;
      case 1: return c.C;
      case 2: return c.D;
      case 3: return c.E;
      case 4: return RegH<M>(c);
      case 5: return RegL<M>(c);
      default: return c.A;
    }
  }

  // rp: 0 BC, 1 DE, 2 HL/IX/IY, 3 SP.
  template <int M>
  KVL_Z80_INLINE uint16_t GetRp(const TKvZ80& c, int p) {
    switch (p) {
      case 0: return c.BC();
      case 1: return c.DE();
      case 2: return GetHLx<M>(c);
      default: return c.SP;
    }
  }
  template <int M>
  KVL_Z80_INLINE void SetRp(TKvZ80& c, int p, uint16_t v) {
    switch (p) {
      case 0: c.SetBC(v); break;
      case 1: c.SetDE(v); break;
      case 2: SetHLx<M>(c, v); break;
      default: c.SP = v; break;
    }
  }
  // rp2: as rp with AF in place of SP.
  template <int M>
  KVL_Z80_INLINE uint16_t GetRp2(const TKvZ80& c, int p) {
    return p == 3 ? c.AF() : GetRp<M>(c, p);
  }
  template <int M>
  KVL_Z80_INLINE void SetRp2(TKvZ80& c, int p, uint16_t v) {
    if (p == 3) c.SetAF(v);
    else SetRp<M>(c, p, v);
  }

  KVL_Z80_INLINE bool Cond(const TKvZ80& c, int cc) {
    switch (cc) {
      case 0: return !(c.F & FZ);
      case 1: return (c.F & FZ) != 0;
      case 2: return !(c.F & FC);
      case 3: return (c.F & FC) != 0;
      case 4: return !(c.F & FPV);
      case 5: return (c.F & FPV) != 0;
      case 6: return !(c.F & FS);
      default: return (c.F & FS) != 0;
    }
  }

  // Address of the memory operand: (HL), or (IX+d)/(IY+d) with d read and the idle
  // T-states that follow it.
  template <int M>
  KVL_Z80_INLINE uint16_t MemAddr(TKvZ80& c, Run& k, int idle) {
    if constexpr (M == 0) {
      (void)k;
      (void)idle;
      return c.HL();
    } else {
      int8_t d = static_cast<int8_t>(ReadImm(c, k));
      uint16_t a = static_cast<uint16_t>(GetHLx<M>(c) + d);
      c.WZ = a;
      if (idle) Idle(c, k, idle, static_cast<uint16_t>(k.pc - 1));  // on d's address
      return a;
    }
  }

  // ---- ALU --------------------------------------------------------------------
  KVL_Z80_INLINE void Add8(TKvZ80& c, unsigned v, unsigned carry) {
    unsigned a = c.A;
    unsigned r = a + v + carry;
    c.F = static_cast<uint8_t>(SZ53(r) | ((r >> 8) & FC) | ((a ^ v ^ r) & FH) | ((((a ^ ~v) & (a ^ r)) >> 5) & FPV));
    c.A = static_cast<uint8_t>(r);
  }

  KVL_Z80_INLINE uint8_t SubFlags(unsigned a, unsigned v, unsigned r) {
    return static_cast<uint8_t>(FN | ((r >> 8) & FC) | ((a ^ v ^ r) & FH) | ((((a ^ v) & (a ^ r)) >> 5) & FPV));
  }

  KVL_Z80_INLINE void Sub8(TKvZ80& c, unsigned v, unsigned carry) {
    unsigned a = c.A;
    unsigned r = a - v - carry;
    c.F = static_cast<uint8_t>(SZ53(r) | SubFlags(a, v, r));
    c.A = static_cast<uint8_t>(r);
  }

  KVL_Z80_INLINE void Cp8(TKvZ80& c, unsigned v) {
    unsigned a = c.A;
    unsigned r = a - v;
    c.F = static_cast<uint8_t>((SZ53(r) & ~F53) | (v & F53) | SubFlags(a, v, r));
  }

  KVL_Z80_INLINE void Alu(TKvZ80& c, int op, uint8_t v) {
    switch (op) {
      case 0: Add8(c, v, 0); break;
      case 1: Add8(c, v, c.F & FC); break;
      case 2: Sub8(c, v, 0); break;
      case 3: Sub8(c, v, c.F & FC); break;
      case 4: c.A &= v; c.F = static_cast<uint8_t>(SZP(c.A) | FH); break;
      case 5: c.A ^= v; c.F = SZP(c.A); break;
      case 6: c.A |= v; c.F = SZP(c.A); break;
      default: Cp8(c, v); break;
    }
  }

  KVL_Z80_INLINE uint8_t Inc8(TKvZ80& c, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v + 1);
    c.F = static_cast<uint8_t>((c.F & FC) | SZ53(r) | ((v ^ r) & FH) | (r == 0x80 ? FPV : 0));
    return r;
  }

  KVL_Z80_INLINE uint8_t Dec8(TKvZ80& c, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v - 1);
    c.F = static_cast<uint8_t>((c.F & FC) | FN | SZ53(r) | ((v ^ r) & FH) | (v == 0x80 ? FPV : 0));
    return r;
  }

  // CB rotates and shifts (op 0..7: RLC RRC RL RR SLA SRA SLL SRL).
  KVL_Z80_INLINE uint8_t Rot(TKvZ80& c, int op, uint8_t v) {
    unsigned r, carry;
    switch (op) {
      case 0: carry = v >> 7; r = (v << 1) | carry; break;
      case 1: carry = v & 1; r = (v >> 1) | (carry << 7); break;
      case 2: carry = v >> 7; r = (v << 1) | (c.F & FC); break;
      case 3: carry = v & 1; r = (v >> 1) | ((c.F & FC) << 7); break;
      case 4: carry = v >> 7; r = v << 1; break;
      case 5: carry = v & 1; r = (v >> 1) | (v & 0x80); break;
      case 6: carry = v >> 7; r = (v << 1) | 1; break;
      default: carry = v & 1; r = v >> 1; break;
    }
    r &= 0xFF;
    c.F = static_cast<uint8_t>(SZP(r) | carry);
    return static_cast<uint8_t>(r);
  }

  // BIT n: bits 5 and 3 come from `undoc` (the register, or WZ's high byte for memory).
  KVL_Z80_INLINE void Bit(TKvZ80& c, int n, uint8_t v, uint8_t undoc) {
    uint8_t b = v & (1u << n);
    c.F = static_cast<uint8_t>((c.F & FC) | FH | (undoc & F53) | (b ? (b & FS) : (FZ | FPV)));
  }

  KVL_Z80_INLINE void Daa(TKvZ80& c) {
    unsigned a = c.A;
    unsigned corr = 0;
    unsigned carry = c.F & FC;
    if ((c.F & FH) || (a & 0x0F) > 9) corr |= 0x06;
    if (carry || a > 0x99) {
      corr |= 0x60;
      carry = FC;
    }
    unsigned r = (c.F & FN) ? a - corr : a + corr;
    c.F = static_cast<uint8_t>(SZP(r) | (c.F & FN) | ((a ^ r) & FH) | carry);
    c.A = static_cast<uint8_t>(r);
  }

  KVL_Z80_INLINE void AddHl16(TKvZ80& c, Run& k, uint16_t& dst, uint16_t v) {
    unsigned a = dst;
    unsigned r = a + v;
    c.WZ = static_cast<uint16_t>(a + 1);
    Idle(c, k, 7, IR(c, k));
    c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | ((r >> 8) & F53) | (((a ^ v ^ r) >> 8) & FH) | ((r >> 16) & FC));
    dst = static_cast<uint16_t>(r);
  }

  KVL_Z80_INLINE void AdcSbcHl(TKvZ80& c, uint16_t v, bool subtract, Run& k) {
    unsigned a = c.HL();
    unsigned carry = c.F & FC;
    c.WZ = static_cast<uint16_t>(a + 1);
    Idle(c, k, 7, IR(c, k));
    unsigned r;
    uint8_t f;
    if (subtract) {
      r = a - v - carry;
      f = static_cast<uint8_t>(FN | ((((a ^ v) & (a ^ r)) >> 13) & FPV));
    } else {
      r = a + v + carry;
      f = static_cast<uint8_t>((((~(a ^ v)) & (a ^ r)) >> 13) & FPV);
    }
    f |= static_cast<uint8_t>(((r >> 8) & (FS | F53)) | ((r & 0xFFFF) == 0 ? FZ : 0) | (((a ^ v ^ r) >> 8) & FH) |
                              ((r >> 16) & FC));
    c.F = f;
    c.SetHL(static_cast<uint16_t>(r));
  }

  // ---- Block instructions -------------------------------------------------------
  // The repeat's idle T-states keep the address of the step's last access.
  KVL_Z80_INLINE void BlockRepeat(TKvZ80& c, Run& k, uint16_t addr) {
    Idle(c, k, 5, addr);
    k.pc = static_cast<uint16_t>(k.pc - 2);
  }

  KVL_Z80_INLINE void BlockTransfer(TKvZ80& c, int step, bool repeat, Run& k) {
    uint8_t v = Read(c, k, c.HL());
    const uint16_t de = c.DE();
    Write(c, k, de, v);
    Idle(c, k, 2, de);
    c.SetHL(static_cast<uint16_t>(c.HL() + step));
    c.SetDE(static_cast<uint16_t>(c.DE() + step));
    uint16_t bc = static_cast<uint16_t>(c.BC() - 1);
    c.SetBC(bc);
    unsigned n = v + c.A;
    c.F = static_cast<uint8_t>((c.F & (FS | FZ | FC)) | (n & F3) | ((n & 2) << 4) | (bc ? FPV : 0));
    if (repeat && bc) {
      BlockRepeat(c, k, de);
      c.WZ = static_cast<uint16_t>(k.pc + 1);
    }
  }

  KVL_Z80_INLINE void BlockCompare(TKvZ80& c, int step, bool repeat, Run& k) {
    const uint16_t hl = c.HL();
    uint8_t v = Read(c, k, hl);
    Idle(c, k, 5, hl);
    c.SetHL(static_cast<uint16_t>(c.HL() + step));
    c.WZ = static_cast<uint16_t>(c.WZ + step);
    uint16_t bc = static_cast<uint16_t>(c.BC() - 1);
    c.SetBC(bc);
    unsigned a = c.A;
    unsigned r = (a - v) & 0xFF;
    unsigned h = (a ^ v ^ r) & FH;
    unsigned n = r - (h >> 4);
    c.F = static_cast<uint8_t>((c.F & FC) | FN | (SZ53(r) & (FS | FZ)) | h | (n & F3) | ((n & 2) << 4) |
                               (bc ? FPV : 0));
    if (repeat && bc && r) {
      BlockRepeat(c, k, hl);
      c.WZ = static_cast<uint16_t>(k.pc + 1);
    }
  }

  KVL_Z80_INLINE void BlockIoFlags(TKvZ80& c, uint8_t v, unsigned k) {
    c.F = static_cast<uint8_t>(SZ53(c.B) | ((v & 0x80) ? FN : 0) | (k > 255 ? (FH | FC) : 0) |
                               (SZP((k & 7) ^ c.B) & FPV));
  }

  KVL_Z80_INLINE void BlockIn(TKvZ80& c, int step, bool repeat, Run& k) {
    Idle(c, k, 1, IR(c, k));
    uint16_t bc = c.BC();
    uint8_t v = In(c, k, bc);
    const uint16_t hl = c.HL();
    Write(c, k, hl, v);
    c.WZ = static_cast<uint16_t>(bc + step);
    c.B = static_cast<uint8_t>(c.B - 1);
    c.SetHL(static_cast<uint16_t>(c.HL() + step));
    BlockIoFlags(c, v, v + ((c.C + step) & 0xFF));
    if (repeat && c.B) BlockRepeat(c, k, hl);
  }

  KVL_Z80_INLINE void BlockOut(TKvZ80& c, int step, bool repeat, Run& k) {
    Idle(c, k, 1, IR(c, k));
    uint8_t v = Read(c, k, c.HL());
    c.B = static_cast<uint8_t>(c.B - 1);
    uint16_t bc = c.BC();
    Out(c, k, bc, v);
    c.WZ = static_cast<uint16_t>(bc + step);
    c.SetHL(static_cast<uint16_t>(c.HL() + step));
    BlockIoFlags(c, v, v + c.L);
    if (repeat && c.B) BlockRepeat(c, k, bc);
  }

  // z: 0 transfer, 1 compare, 2 in, 3 out.
  KVL_Z80_INLINE void Block(TKvZ80& c, int z, int step, bool repeat, Run& k) {
    switch (z) {
      case 0: BlockTransfer(c, step, repeat, k); break;
      case 1: BlockCompare(c, step, repeat, k); break;
      case 2: BlockIn(c, step, repeat, k); break;
      default: BlockOut(c, step, repeat, k); break;
    }
  }

  // ---- CB prefix --------------------------------------------------------------
  KVL_Z80_INLINE uint8_t CbApply(TKvZ80& c, uint8_t op, uint8_t v) {
    int y = (op >> 3) & 7;
    switch (op >> 6) {
      case 0: return Rot(c, y, v);
      case 2: return static_cast<uint8_t>(v & ~(1u << y));
      default: return static_cast<uint8_t>(v | (1u << y));
    }
  }

  KVL_Z80_INLINE void CbOnRegister(TKvZ80& c, uint8_t op) {
    uint8_t& reg = Reg<0>(c, op & 7);
    if ((op >> 6) == 1)
      Bit(c, (op >> 3) & 7, reg, reg);
    else
      reg = CbApply(c, op, reg);
  }
  KVL_Z80_INLINE void ExecCbBody(TKvZ80& c, Run& k) { ExecCbOp(c, Fetch(c, k), k); }
  KVL_Z80_INLINE void ExecCbOp(TKvZ80& c, uint8_t op, Run& k) {
    if ((op & 7) != 6) {
      CbOnRegister(c, op);
      return;
    }
    uint16_t a = c.HL();
    uint8_t v = Read(c, k, a);
    Idle(c, k, 1, a);
    if ((op >> 6) == 1) {
      Bit(c, (op >> 3) & 7, v, static_cast<uint8_t>(c.WZ >> 8));
      return;
    }
    Write(c, k, a, CbApply(c, op, v));
  }

  // DD CB d op / FD CB d op (the CB byte already fetched).
  KVL_Z80_INLINE void ExecIndexedCbBody(TKvZ80& c, int mode, Run& k) {
    int8_t d = static_cast<int8_t>(ReadImm(c, k));
    // The op byte is an ordinary read (no M1, R not counting), then two idle
    // T-states on its address.
    const uint16_t opAddr = k.pc;
    uint8_t op = ReadImm(c, k);
    Idle(c, k, 2, opAddr);
    uint16_t a = static_cast<uint16_t>((mode == 1 ? c.IX : c.IY) + d);
    c.WZ = a;
    uint8_t v = Read(c, k, a);
    Idle(c, k, 1, a);
    if ((op >> 6) == 1) {
      Bit(c, (op >> 3) & 7, v, static_cast<uint8_t>(a >> 8));
      return;
    }
    uint8_t r = CbApply(c, op, v);
    Write(c, k, a, r);
    if ((op & 7) != 6) Reg<0>(c, op & 7) = r;
  }

  // ---- ED prefix --------------------------------------------------------------
  // An ED instruction after its opcode byte was fetched.
  KVL_Z80_INLINE void ExecEdBody(TKvZ80& c, uint8_t op, Run& k) {
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
      switch (z) {
        case 0: {  // IN r,(C)
          uint16_t bc = c.BC();
          uint8_t v = In(c, k, bc);
          c.WZ = static_cast<uint16_t>(bc + 1);
          c.F = static_cast<uint8_t>((c.F & FC) | SZP(v));
          if (y != 6) Reg<0>(c, y) = v;
          return;
        }
        case 1: {  // OUT (C),r
          uint16_t bc = c.BC();
          Out(c, k, bc, y == 6 ? 0 : Reg<0>(c, y));
          c.WZ = static_cast<uint16_t>(bc + 1);
          return;
        }
        case 2: AdcSbcHl(c, GetRp<0>(c, p), q == 0, k); return;
        case 3: {
          uint16_t nn = ReadImm16(c, k);
          if (q == 0) {
            uint16_t v = GetRp<0>(c, p);
            Write(c, k, nn, static_cast<uint8_t>(v));
            Write(c, k, static_cast<uint16_t>(nn + 1), static_cast<uint8_t>(v >> 8));
          } else {
            uint8_t lo = Read(c, k, nn);
            uint8_t hi = Read(c, k, static_cast<uint16_t>(nn + 1));
            SetRp<0>(c, p, static_cast<uint16_t>(hi << 8 | lo));
          }
          c.WZ = static_cast<uint16_t>(nn + 1);
          return;
        }
        case 4: {  // NEG
          uint8_t v = c.A;
          c.A = 0;
          Sub8(c, v, 0);
          return;
        }
        case 5:  // RETN / RETI
          c.IFF1 = c.IFF2;
          k.pc = Pop(c, k);
          c.WZ = k.pc;
          return;
        case 6: c.IM = (y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0; return;
        default:
          switch (y) {
            case 0: Idle(c, k, 1, IR(c, k)); c.I = c.A; return;
            case 1: Idle(c, k, 1, IR(c, k)); k.SetR(c.A); return;
            case 2:
            case 3: {
              Idle(c, k, 1, IR(c, k));
              uint8_t v = y == 2 ? c.I : k.R();
              c.A = v;
              c.F = static_cast<uint8_t>((c.F & FC) | SZ53(v) | (c.IFF2 ? FPV : 0));
              return;
            }
            case 4:
            case 5: {  // RRD / RLD
              uint16_t hl = c.HL();
              uint8_t v = Read(c, k, hl);
              uint8_t a = c.A;
              uint8_t m;
              if (y == 4) {
                m = static_cast<uint8_t>((a << 4) | (v >> 4));
                c.A = static_cast<uint8_t>((a & 0xF0) | (v & 0x0F));
              } else {
                m = static_cast<uint8_t>((v << 4) | (a & 0x0F));
                c.A = static_cast<uint8_t>((a & 0xF0) | (v >> 4));
              }
              Idle(c, k, 4, hl);
              Write(c, k, hl, m);
              c.F = static_cast<uint8_t>((c.F & FC) | SZP(c.A));
              c.WZ = static_cast<uint16_t>(hl + 1);
              return;
            }
            default: return;  // undefined: 8 T no-op
          }
      }
    }
    // One case per direction and repeat so that they fold away.
    switch (op) {
      case 0xA0: case 0xA1: case 0xA2: case 0xA3: Block(c, op & 3, 1, false, k); break;
      case 0xA8: case 0xA9: case 0xAA: case 0xAB: Block(c, op & 3, -1, false, k); break;
      case 0xB0: case 0xB1: case 0xB2: case 0xB3: Block(c, op & 3, 1, true, k); break;
      case 0xB8: case 0xB9: case 0xBA: case 0xBB: Block(c, op & 3, -1, true, k); break;
      default: break;  // every other ED code is an 8 T no-op
    }
  }

  // The less common groups live out of line, on the processor as stored (a
  // run in registers is never handed over whole: that would keep it in
  // memory); each returns the T-states it took.
  template <class Body>
  KVL_Z80_INLINE uint32_t OnStoredRun(TKvZ80& c, Body body) {
    Run k = Run::From(c, 0);
    body(k);
    k.Store(c);
    return k.t;
  }
  static __attribute__((noinline)) uint32_t ExecCb(TKvZ80& c) {
    return OnStoredRun(c, [&](Run& k) KVL_Z80_FORCE_INLINE { ExecCbBody(c, k); });
  }
  static __attribute__((noinline)) uint32_t ExecCbFetched(TKvZ80& c, uint8_t op) {
    return OnStoredRun(c, [&](Run& k) KVL_Z80_FORCE_INLINE { ExecCbOp(c, op, k); });
  }
  // A CB on a register touches neither the bus nor the run.
  static __attribute__((noinline)) void ExecCbOnRegister(TKvZ80& c, uint8_t op) { CbOnRegister(c, op); }
  static __attribute__((noinline)) uint32_t ExecIndexedCb(TKvZ80& c, int mode) {
    return OnStoredRun(c, [&](Run& k) KVL_Z80_FORCE_INLINE { ExecIndexedCbBody(c, mode, k); });
  }
  static __attribute__((noinline)) uint32_t ExecEd(TKvZ80& c) {
    return OnStoredRun(c, [&](Run& k) KVL_Z80_FORCE_INLINE { ExecEdBody(c, Fetch(c, k), k); });
  }
  static __attribute__((noinline)) uint32_t ExecEdFetched(TKvZ80& c, uint8_t op) {
    return OnStoredRun(c, [&](Run& k) KVL_Z80_FORCE_INLINE { ExecEdBody(c, op, k); });
  }

  // Stores the run, calls part (one of the above), loads the run back.
  template <class Part>
  KVL_Z80_INLINE void OutOfLine(TKvZ80& c, Run& k, Part part) {
    k.Store(c);
    k.t += part();
    k.Load(c);
  }

  // An unprefixed ED: LDIR and LDDR run here with the run in registers (they
  // repeat once per byte), the rest out of line. Only these two: more code
  // here costs the main loop its registers.
  KVL_Z80_INLINE void StepEd(TKvZ80& c, Run& k) {
    const uint8_t op = Fetch(c, k);
    if (op == 0xB0) BlockTransfer(c, 1, true, k);
    else if (op == 0xB8) BlockTransfer(c, -1, true, k);
    else OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecEdFetched(c, op); });
  }

  // An unprefixed CB: fetched here; the register forms (the ROM's calculator
  // shifts and rotates registers a lot) need no run handed over.
  KVL_Z80_INLINE void StepCb(TKvZ80& c, Run& k) {
    const uint8_t op = Fetch(c, k);
    if ((op & 7) != 6) ExecCbOnRegister(c, op);
    else OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecCbFetched(c, op); });
  }

  // ---- Main opcode table --------------------------------------------------------
  template <int M>
  static __attribute__((noinline)) uint32_t ExecMainIndexed(TKvZ80& c, uint8_t op) {
    Run k = Run::From(c, 0);
    ExecMain<M>(c, op, k);
    k.Store(c);
    return k.t;
  }

  // An instruction after its index prefix (mode 1 IX, 2 IY), the opcode fetched.
  KVL_Z80_INLINE void ExecIndexed(TKvZ80& c, int mode, uint8_t op, Run& k) {
    if (op == 0xED) {
      OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecEd(c); });  // the index prefix is dropped
    } else if (op == 0xCB) {
      ExecIndexedCbBody(c, mode, k);
    } else {
      if (mode == 1) OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecMainIndexed<1>(c, op); });
      else OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecMainIndexed<2>(c, op); });
      // A HALT or EI behind the prefix asked the run out of line for the full checks.
      if (c.Halted | c.EiPending) Bus::Attention(k);
    }
  }

  // After a DD or FD: resolve the run of prefixes, then run the instruction.
  KVL_Z80_INLINE void StepIndexed(TKvZ80& c, uint8_t op, Run& k) {
    int mode;
    do {
      mode = op == 0xDD ? 1 : 2;
      op = Fetch(c, k);
    } while (op == 0xDD || op == 0xFD);
    ExecIndexed(c, mode, op, k);
  }

  // After the opcode byte was fetched: resolve DD/FD runs, then run the instruction.
  KVL_Z80_INLINE void Step(TKvZ80& c, int mode, uint8_t op, Run& k) {
    if (op == 0xDD || op == 0xFD) {
      StepIndexed(c, op, k);
    } else if (mode == 0) {
      ExecMain<0>(c, op, k);
    } else {
      ExecIndexed(c, mode, op, k);
    }
  }

  #define KVL_Z80_LD_RR(o) \
    case o:                \
      Reg<M>(c, ((o) >> 3) & 7) = Reg<M>(c, (o) & 7); \
      break;
  #define KVL_Z80_ALU_R(o) \
    case o:                \
      Alu(c, ((o) >> 3) & 7, Reg<M>(c, (o) & 7)); \
      break;

  template <int M>
  KVL_Z80_INLINE void ExecMain(TKvZ80& c, uint8_t op, Run& k) {
    switch (op) {
      case 0x00: break;  // NOP
      case 0x08: {       // EX AF,AF'
        uint8_t a = c.A, f = c.F;
        c.A = c.AltA; c.F = c.AltF;
        c.AltA = a; c.AltF = f;
        break;
      }
      case 0x10: {  // DJNZ
        Idle(c, k, 1, IR(c, k));
        int8_t e = static_cast<int8_t>(ReadImm(c, k));
        c.B = static_cast<uint8_t>(c.B - 1);
        if (c.B) {
          Idle(c, k, 5, static_cast<uint16_t>(k.pc - 1));
          k.pc = static_cast<uint16_t>(k.pc + e);
          c.WZ = k.pc;
          if constexpr (M == 0) {
            if (e == -2 && Bus::LoopMayRun(k)) [[unlikely]] k = DjnzSelfLoop(c, k);
          }
        }
        break;
      }
      case 0x18: {  // JR e
        int8_t e = static_cast<int8_t>(ReadImm(c, k));
        Idle(c, k, 5, static_cast<uint16_t>(k.pc - 1));
        k.pc = static_cast<uint16_t>(k.pc + e);
        c.WZ = k.pc;
        break;
      }
      case 0x20: case 0x28: case 0x30: case 0x38: {  // JR cc,e
        int8_t e = static_cast<int8_t>(ReadImm(c, k));
        if (Cond(c, (op >> 3) & 3)) {
          Idle(c, k, 5, static_cast<uint16_t>(k.pc - 1));
          k.pc = static_cast<uint16_t>(k.pc + e);
          c.WZ = k.pc;
          if constexpr (M == 0) {
            if (op == 0x20 && e == -3 && Bus::LoopMayRun(k)) [[unlikely]] k = DecJrLoop(c, k);
          }
        }
        break;
      }
      case 0x01: case 0x11: case 0x21: case 0x31: {  // LD rp,nn
        uint16_t nn = ReadImm16(c, k);
        SetRp<M>(c, op >> 4, nn);
        c.WZ = nn;
        break;
      }
      case 0x09: case 0x19: case 0x29: case 0x39: {  // ADD HL,rp
        uint16_t v = GetRp<M>(c, op >> 4);
        uint16_t hl = GetHLx<M>(c);
        AddHl16(c, k, hl, v);
        SetHLx<M>(c, hl);
        break;
      }
      case 0x02: case 0x12: {  // LD (BC),A / LD (DE),A
        uint16_t a = op == 0x02 ? c.BC() : c.DE();
        Write(c, k, a, c.A);
        c.WZ = static_cast<uint16_t>(c.A << 8 | ((a + 1) & 0xFF));
        break;
      }
      case 0x0A: case 0x1A: {  // LD A,(BC) / LD A,(DE)
        uint16_t a = op == 0x0A ? c.BC() : c.DE();
        c.A = Read(c, k, a);
        c.WZ = static_cast<uint16_t>(a + 1);
        break;
      }
      case 0x22: {  // LD (nn),HL
        uint16_t nn = ReadImm16(c, k);
        uint16_t v = GetHLx<M>(c);
        Write(c, k, nn, static_cast<uint8_t>(v));
        Write(c, k, static_cast<uint16_t>(nn + 1), static_cast<uint8_t>(v >> 8));
        c.WZ = static_cast<uint16_t>(nn + 1);
        break;
      }
      case 0x2A: {  // LD HL,(nn)
        uint16_t nn = ReadImm16(c, k);
        uint8_t lo = Read(c, k, nn);
        uint8_t hi = Read(c, k, static_cast<uint16_t>(nn + 1));
        SetHLx<M>(c, static_cast<uint16_t>(hi << 8 | lo));
        c.WZ = static_cast<uint16_t>(nn + 1);
        break;
      }
      case 0x32: {  // LD (nn),A
        uint16_t nn = ReadImm16(c, k);
        Write(c, k, nn, c.A);
        c.WZ = static_cast<uint16_t>(c.A << 8 | ((nn + 1) & 0xFF));
        break;
      }
      case 0x3A: {  // LD A,(nn)
        uint16_t nn = ReadImm16(c, k);
        c.A = Read(c, k, nn);
        c.WZ = static_cast<uint16_t>(nn + 1);
        break;
      }
      case 0x03: case 0x13: case 0x23: case 0x33:  // INC rp
        Idle(c, k, 2, IR(c, k));
        SetRp<M>(c, op >> 4, static_cast<uint16_t>(GetRp<M>(c, op >> 4) + 1));
        break;
      case 0x0B: case 0x1B: case 0x2B: case 0x3B:  // DEC rp
        Idle(c, k, 2, IR(c, k));
        SetRp<M>(c, op >> 4, static_cast<uint16_t>(GetRp<M>(c, op >> 4) - 1));
        break;
      case 0x34: case 0x35: {  // INC/DEC (HL)
        uint16_t a = MemAddr<M>(c, k, 5);
        uint8_t v = Read(c, k, a);
        Idle(c, k, 1, a);
        Write(c, k, a, op == 0x34 ? Inc8(c, v) : Dec8(c, v));
        break;
      }
      case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {  // INC r
        uint8_t& r = Reg<M>(c, op >> 3);
        r = Inc8(c, r);
        break;
      }
      case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {  // DEC r
        uint8_t& r = Reg<M>(c, op >> 3);
        r = Dec8(c, r);
        break;
      }
      case 0x36: {  // LD (HL),n
        uint16_t a = MemAddr<M>(c, k, 0);
        uint8_t n = ReadImm(c, k);
        if constexpr (M != 0) Idle(c, k, 2, static_cast<uint16_t>(k.pc - 1));  // on n's address
        Write(c, k, a, n);
        break;
      }
      case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:  // LD r,n
        Reg<M>(c, op >> 3) = ReadImm(c, k);
        break;
      case 0x07: {  // RLCA
        uint8_t a = c.A;
        c.A = static_cast<uint8_t>((a << 1) | (a >> 7));
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | (a >> 7));
        break;
      }
      case 0x0F: {  // RRCA
        uint8_t a = c.A;
        c.A = static_cast<uint8_t>((a >> 1) | (a << 7));
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | (a & 1));
        break;
      }
      case 0x17: {  // RLA
        uint8_t a = c.A;
        c.A = static_cast<uint8_t>((a << 1) | (c.F & FC));
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | (a >> 7));
        break;
      }
      case 0x1F: {  // RRA
        uint8_t a = c.A;
        c.A = static_cast<uint8_t>((a >> 1) | ((c.F & FC) << 7));
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | (a & 1));
        break;
      }
      case 0x27: Daa(c); break;
      case 0x2F:  // CPL
        c.A = static_cast<uint8_t>(~c.A);
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV | FC)) | FH | FN | (c.A & F53));
        break;
      case 0x37:  // SCF
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | FC);
        break;
      case 0x3F:  // CCF
        c.F = static_cast<uint8_t>((c.F & (FS | FZ | FPV)) | (c.A & F53) | ((c.F & FC) << 4) | ((c.F & FC) ^ FC));
        break;

      case 0x76:  // HALT: stays on its own opcode until an interrupt
        c.Halted = 1;
        Bus::Attention(k);
        k.pins |= kZ80PinHalt;
        k.pc = static_cast<uint16_t>(k.pc - 1);
        break;
      case 0x46: case 0x4E: case 0x56: case 0x5E: case 0x66: case 0x6E: case 0x7E: {  // LD r,(HL)
        uint16_t a = MemAddr<M>(c, k, 5);
        Reg<0>(c, (op >> 3) & 7) = Read(c, k, a);
        break;
      }
      case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x77: {  // LD (HL),r
        uint16_t a = MemAddr<M>(c, k, 5);
        Write(c, k, a, Reg<0>(c, op & 7));
        break;
      }
      // LD r,r' and ALU r: one case per opcode so that the register picks fold away.
      KVL_Z80_LD_RR(0x40) KVL_Z80_LD_RR(0x41) KVL_Z80_LD_RR(0x42) KVL_Z80_LD_RR(0x43)
      KVL_Z80_LD_RR(0x44) KVL_Z80_LD_RR(0x45) KVL_Z80_LD_RR(0x47) KVL_Z80_LD_RR(0x48)
      KVL_Z80_LD_RR(0x49) KVL_Z80_LD_RR(0x4A) KVL_Z80_LD_RR(0x4B) KVL_Z80_LD_RR(0x4C)
      KVL_Z80_LD_RR(0x4D) KVL_Z80_LD_RR(0x4F) KVL_Z80_LD_RR(0x50) KVL_Z80_LD_RR(0x51)
      KVL_Z80_LD_RR(0x52) KVL_Z80_LD_RR(0x53) KVL_Z80_LD_RR(0x54) KVL_Z80_LD_RR(0x55)
      KVL_Z80_LD_RR(0x57) KVL_Z80_LD_RR(0x58) KVL_Z80_LD_RR(0x59) KVL_Z80_LD_RR(0x5A)
      KVL_Z80_LD_RR(0x5B) KVL_Z80_LD_RR(0x5C) KVL_Z80_LD_RR(0x5D) KVL_Z80_LD_RR(0x5F)
      KVL_Z80_LD_RR(0x60) KVL_Z80_LD_RR(0x61) KVL_Z80_LD_RR(0x62) KVL_Z80_LD_RR(0x63)
      KVL_Z80_LD_RR(0x64) KVL_Z80_LD_RR(0x65) KVL_Z80_LD_RR(0x67) KVL_Z80_LD_RR(0x68)
      KVL_Z80_LD_RR(0x69) KVL_Z80_LD_RR(0x6A) KVL_Z80_LD_RR(0x6B) KVL_Z80_LD_RR(0x6C)
      KVL_Z80_LD_RR(0x6D) KVL_Z80_LD_RR(0x6F) KVL_Z80_LD_RR(0x78) KVL_Z80_LD_RR(0x79)
      KVL_Z80_LD_RR(0x7A) KVL_Z80_LD_RR(0x7B) KVL_Z80_LD_RR(0x7C) KVL_Z80_LD_RR(0x7D)
      KVL_Z80_LD_RR(0x7F)
      case 0x86: case 0x8E: case 0x96: case 0x9E: case 0xA6: case 0xAE: case 0xB6: case 0xBE: {  // ALU (HL)
        uint16_t a = MemAddr<M>(c, k, 5);
        Alu(c, (op >> 3) & 7, Read(c, k, a));
        break;
      }
      KVL_Z80_ALU_R(0x80) KVL_Z80_ALU_R(0x81) KVL_Z80_ALU_R(0x82) KVL_Z80_ALU_R(0x83)
      KVL_Z80_ALU_R(0x84) KVL_Z80_ALU_R(0x85) KVL_Z80_ALU_R(0x87) KVL_Z80_ALU_R(0x88)
      KVL_Z80_ALU_R(0x89) KVL_Z80_ALU_R(0x8A) KVL_Z80_ALU_R(0x8B) KVL_Z80_ALU_R(0x8C)
      KVL_Z80_ALU_R(0x8D) KVL_Z80_ALU_R(0x8F) KVL_Z80_ALU_R(0x90) KVL_Z80_ALU_R(0x91)
      KVL_Z80_ALU_R(0x92) KVL_Z80_ALU_R(0x93) KVL_Z80_ALU_R(0x94) KVL_Z80_ALU_R(0x95)
      KVL_Z80_ALU_R(0x97) KVL_Z80_ALU_R(0x98) KVL_Z80_ALU_R(0x99) KVL_Z80_ALU_R(0x9A)
      KVL_Z80_ALU_R(0x9B) KVL_Z80_ALU_R(0x9C) KVL_Z80_ALU_R(0x9D) KVL_Z80_ALU_R(0x9F)
      KVL_Z80_ALU_R(0xA0) KVL_Z80_ALU_R(0xA1) KVL_Z80_ALU_R(0xA2) KVL_Z80_ALU_R(0xA3)
      KVL_Z80_ALU_R(0xA4) KVL_Z80_ALU_R(0xA5) KVL_Z80_ALU_R(0xA7) KVL_Z80_ALU_R(0xA8)
      KVL_Z80_ALU_R(0xA9) KVL_Z80_ALU_R(0xAA) KVL_Z80_ALU_R(0xAB) KVL_Z80_ALU_R(0xAC)
      KVL_Z80_ALU_R(0xAD) KVL_Z80_ALU_R(0xAF) KVL_Z80_ALU_R(0xB0) KVL_Z80_ALU_R(0xB1)
      KVL_Z80_ALU_R(0xB2) KVL_Z80_ALU_R(0xB3) KVL_Z80_ALU_R(0xB4) KVL_Z80_ALU_R(0xB5)
      KVL_Z80_ALU_R(0xB7) KVL_Z80_ALU_R(0xB8) KVL_Z80_ALU_R(0xB9) KVL_Z80_ALU_R(0xBA)
      KVL_Z80_ALU_R(0xBB) KVL_Z80_ALU_R(0xBC) KVL_Z80_ALU_R(0xBD) KVL_Z80_ALU_R(0xBF)
      case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:  // RET cc
        Idle(c, k, 1, IR(c, k));
        if (Cond(c, (op >> 3) & 7)) {
          k.pc = Pop(c, k);
          c.WZ = k.pc;
        }
        break;
      case 0xC1: case 0xD1: case 0xE1: case 0xF1:  // POP rp
        SetRp2<M>(c, (op >> 4) & 3, Pop(c, k));
        break;
      case 0xC9:  // RET
        k.pc = Pop(c, k);
        c.WZ = k.pc;
        break;
      case 0xD9: {  // EXX
        uint8_t tmp;
        tmp = c.B; c.B = c.AltB; c.AltB = tmp;
        tmp = c.C; c.C = c.AltC; c.AltC = tmp;
        tmp = c.D; c.D = c.AltD; c.AltD = tmp;
        tmp = c.E; c.E = c.AltE; c.AltE = tmp;
        tmp = c.H; c.H = c.AltH; c.AltH = tmp;
        tmp = c.L; c.L = c.AltL; c.AltL = tmp;
        break;
      }
      case 0xE9: k.pc = GetHLx<M>(c); break;  // JP (HL)
      case 0xF9:                               // LD SP,HL
        Idle(c, k, 2, IR(c, k));
        c.SP = GetHLx<M>(c);
        break;
      case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA: {  // JP cc,nn
        uint16_t nn = ReadImm16(c, k);
        c.WZ = nn;
        if (Cond(c, (op >> 3) & 7)) k.pc = nn;
        break;
      }
      case 0xC3: {  // JP nn
        uint16_t nn = ReadImm16(c, k);
        c.WZ = nn;
        k.pc = nn;
        break;
      }
      case 0xCB:
        if constexpr (M == 0) StepCb(c, k);
        else OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecCb(c); });  // not reached: see ExecIndexed
        break;
      case 0xD3: {  // OUT (n),A
        uint8_t n = ReadImm(c, k);
        Out(c, k, static_cast<uint16_t>(c.A << 8 | n), c.A);
        c.WZ = static_cast<uint16_t>(c.A << 8 | ((n + 1) & 0xFF));
        break;
      }
      case 0xDB: {  // IN A,(n)
        uint8_t n = ReadImm(c, k);
        uint16_t port = static_cast<uint16_t>(c.A << 8 | n);
        c.A = In(c, k, port);
        c.WZ = static_cast<uint16_t>(port + 1);
        break;
      }
      case 0xE3: {  // EX (SP),HL
        const uint16_t sp1 = static_cast<uint16_t>(c.SP + 1);
        uint8_t lo = Read(c, k, c.SP);
        uint8_t hi = Read(c, k, sp1);
        Idle(c, k, 1, sp1);
        uint16_t old = GetHLx<M>(c);
        Write(c, k, sp1, static_cast<uint8_t>(old >> 8));
        Write(c, k, c.SP, static_cast<uint8_t>(old));
        Idle(c, k, 2, c.SP);
        uint16_t v = static_cast<uint16_t>(hi << 8 | lo);
        SetHLx<M>(c, v);
        c.WZ = v;
        break;
      }
      case 0xEB: {  // EX DE,HL (never IX/IY)
        uint8_t d = c.D, e = c.E;
        c.D = c.H; c.E = c.L;
        c.H = d; c.L = e;
        break;
      }
      case 0xF3:  // DI
        c.IFF1 = c.IFF2 = 0;
        c.EiPending = 0;
        break;
      case 0xFB:  // EI: takes effect after this instruction
        c.EiPending = 1;
        Bus::Attention(k);
        break;
      case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC: {  // CALL cc,nn
        uint16_t nn = ReadImm16(c, k);
        c.WZ = nn;
        if (Cond(c, (op >> 3) & 7)) {
          Idle(c, k, 1, static_cast<uint16_t>(k.pc - 1));  // on nn's high byte
          Push(c, k, k.pc);
          k.pc = nn;
        }
        break;
      }
      case 0xCD: {  // CALL nn
        uint16_t nn = ReadImm16(c, k);
        c.WZ = nn;
        Idle(c, k, 1, static_cast<uint16_t>(k.pc - 1));
        Push(c, k, k.pc);
        k.pc = nn;
        break;
      }
      case 0xC5: case 0xD5: case 0xE5: case 0xF5:  // PUSH rp
        Idle(c, k, 1, IR(c, k));
        Push(c, k, GetRp2<M>(c, (op >> 4) & 3));
        break;
      case 0xED:
        if constexpr (M == 0) StepEd(c, k);
        else OutOfLine(c, k, [&]() KVL_Z80_FORCE_INLINE { return ExecEd(c); });  // not reached: see ExecIndexed
        break;
      case 0xDD: case 0xFD:  // never reached with an index mode: the run is resolved first
        StepIndexed(c, op, k);
        break;
      case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:  // ALU n
        Alu(c, (op >> 3) & 7, ReadImm(c, k));
        break;
      // Every opcode has its label, so the dispatch needs no range check.
      case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF: {  // RST p
        Idle(c, k, 1, IR(c, k));
        Push(c, k, k.pc);
        k.pc = op & 0x38;
        c.WZ = k.pc;
        break;
      }
    }
  }

  // Interrupt acceptance (IM 0 and IM 1 to 0x0038, IM 2 through the vector table).
  KVL_Z80_INLINE void AcceptInterrupt(TKvZ80& c, Run& k) {
    c.IFF1 = c.IFF2 = 0;
    if (c.Halted) {
      c.Halted = 0;
      k.pins &= ~kZ80PinHalt;
      k.pc = static_cast<uint16_t>(k.pc + 1);
    }
    BusCycle(c, k, 4, (k.Pins() & ~kCycleClearRead) | kZ80CycleIntAck | k.pc);
    IncR(k);
    // The acknowledge's two automatic wait states keep PC on the bus; the extra
    // T-state before the push has IR there, as in PUSH.
    Idle(c, k, 2, k.pc);
    Bus::InterruptAcknowledged(c, k);
    Idle(c, k, 1, IR(c, k));
    Push(c, k, k.pc);
    if (Z80ModeTakesVector(c.IM)) {
      uint16_t v = static_cast<uint16_t>(c.I << 8 | 0xFF);
      uint8_t lo = Read(c, k, v);
      uint8_t hi = Read(c, k, static_cast<uint16_t>(v + 1));
      k.pc = static_cast<uint16_t>(hi << 8 | lo);
    } else {
      k.pc = 0x0038;
    }
    c.WZ = k.pc;
  }

  // A halted processor fetches its HALT again every 4 T-states. A bus that can
  // take a run of them at once (Bus::HaltFetches, 0 when it cannot) saves the
  // loop; the run stops short of the budget, and the bus ends it before
  // anything but its clock and call count would change.
  KVL_Z80_INLINE void SkipHaltFetches(TKvZ80& c, Run& k, uint32_t limit) {
    if (k.t >= limit || limit - k.t <= 4) return;
    const uint32_t n = Bus::HaltFetches(c, k, (limit - 1 - k.t) / 4);
    if (!n) return;
    k.t += 4 * n;
    k.rCount = static_cast<uint8_t>(k.rCount + n);
    k.pins = (k.pins | kZ80PinHalt) & ~(kZ80PinInt | kZ80PinWaitMask);
    k.cycle = static_cast<uint32_t>(kZ80CycleFetch | k.pc);
    k.data = 0x76;
  }

  // Delay loops: DEC r / JR NZ,-3 and DJNZ $, just jumped back to their start
  // at pc. Whole taken iterations that fit where every instruction would end
  // quietly (not on a trap either) are taken at once; the last ones and the
  // exit run as usual. In plain memory each is a fixed 16 (DEC/JR) or 13 (DJNZ)
  // T-states of 4 bus calls, and leaves the pins as the last one did (the JR's
  // or DJNZ's idle cycle on its offset), so only the register, F, WZ, R and the
  // clock move.
  // Out of line, so that the instruction loop keeps its registers.
  static __attribute__((noinline)) Run DecJrLoop(TKvZ80& c, Run k) {
    uint32_t code;
    const uint32_t room = Bus::LoopRoom(c, k, k.pc, 3, false, code);
    if (room < 16 || (code >> 8) != 0xFD20 || AtTrap(k.pc) || AtTrap(static_cast<uint16_t>(k.pc + 1))) return k;
    const uint8_t dec = static_cast<uint8_t>(code);
    if ((dec & 0xC7) != 0x05 || dec == 0x35) return k;
    uint8_t& r = Reg<0>(c, dec >> 3);
    // From r, r - 1 iterations jump back (r == 0 counts 256).
    const uint32_t taken = static_cast<uint8_t>(r - 1);
    const uint32_t n = std::min<uint32_t>(taken, room / 16);
    // When they all fit, the exit too: the DEC to zero and the JR's 7 T-states
    // of fetch and offset read, which leave that read's pins.
    const bool exit = n == taken && 16 * n + 11 <= room;
    if (!n && !exit) return k;
    r = Dec8(c, static_cast<uint8_t>(r - n - exit + 1));
    k.rCount = static_cast<uint8_t>(k.rCount + 2 * (n + exit));
    const uint32_t tstates = 16 * n + (exit ? 11 : 0);
    k.t += tstates;
    Bus::LoopAdvance(k, tstates, 4 * n + (exit ? 3 : 0));
    if (exit) {
      const uint16_t offsetAddr = static_cast<uint16_t>(k.pc + 2);
      k.cycle = static_cast<uint32_t>(kZ80CycleMemRead | offsetAddr);
      k.data = 0xFD;
      k.pc = static_cast<uint16_t>(k.pc + 3);
    }
    return k;
  }
  static __attribute__((noinline)) Run DjnzSelfLoop(TKvZ80& c, Run k) {
    uint32_t code;
    const uint32_t room = Bus::LoopRoom(c, k, k.pc, 2, true, code);
    if (room < 13 || code != 0xFE10 || AtTrap(k.pc)) return k;
    const uint32_t n = std::min<uint32_t>(c.B - 1u, room / 13);
    if (!n) return k;
    c.B = static_cast<uint8_t>(c.B - n);
    k.rCount = static_cast<uint8_t>(k.rCount + n);
    k.t += 13 * n;
    Bus::LoopAdvance(k, 13 * n, 4 * n);
    return k;
  }

  // What follows an instruction when the bus requested an interrupt, the INT pin
  // is up or an EI waits, on the processor as stored. Returns the T-states it
  // took and whether the run ends here.
  struct EventsResult {
    uint32_t t;
    bool last;
  };
  static __attribute__((noinline)) EventsResult AfterInstructionEvents(TKvZ80& c, int request) {
    Run k = Run::From(c, 0);
    bool last = false;
    if (request) {
      k.pins |= kZ80PinInt;
      last = true;
    }
    // An EI just executed keeps the interrupt out until one more instruction has run.
    if ((k.pins & kZ80PinInt) && c.IFF1 && !c.EiPending) {
      AcceptInterrupt(c, k);
      last = true;
    }
    if (c.EiPending) {
      c.EiPending = 0;
      c.IFF1 = c.IFF2 = 1;
    }
    k.pins &= ~kZ80PinInt;
    k.Store(c);
    return {k.t, last};
  }

  // The checks between instructions. Most instructions end with nothing to do
  // but the trap test: the bus's Quiet(run) says so in one compare (no frame
  // end, interrupt window or budget end reached, no HALT, EI or INT pending)
  // until Rearm sets it again after the full checks.
  static int Execute(TKvZ80& c, int budget) {
    Run k = Run::From(c, 0);
    const uint32_t limit = static_cast<uint32_t>(budget);
    c.StoppedAtTrap = 0;
    if (c.Halted) [[unlikely]] SkipHaltFetches(c, k, limit);
    // The next opcode is fetched at the end of the loop, where the run's
    // registers stay where the instructions left them.
    uint8_t op = Fetch(c, k);
    for (;;) {
      // DD and FD leave the unprefixed switch for Step's prefix handling.
      ExecMain<0>(c, op, k);
      if (!Bus::Quiet(k)) [[unlikely]] {
        // Without a request, a raised INT pin or a waiting EI there is nothing to do
        // between instructions but the trap and budget checks.
        const int request = Bus::EndOfInstruction(c, k);
        bool last = false;
        if (request || (k.pins & kZ80PinInt) || c.EiPending) [[unlikely]] {
          k.Store(c);
          const EventsResult r = AfterInstructionEvents(c, request);
          k.Load(c);
          k.t += r.t;
          last = r.last;
        }
        if (AtTrap(k.pc)) break;
        if (last || k.t >= limit) {
          k.Store(c);
          return static_cast<int>(k.t);
        }
        if (c.Halted) [[unlikely]] SkipHaltFetches(c, k, limit);
        Bus::Rearm(c, k, limit);
      } else if (AtTrap(k.pc)) [[unlikely]] {
        break;
      }
      op = Fetch(c, k);
    }
    c.StoppedAtTrap = 1;
    k.Store(c);
    return static_cast<int>(k.t);
  }

  // The tape traps: the run stops before the instruction there.
  KVL_Z80_INLINE bool AtTrap(uint16_t pc) {
    static_assert(kZ80TrapSaveLoad < kZ80TrapLdBytes);
    return pc <= kZ80TrapLdBytes && (pc == kZ80TrapLdBytes || pc == kZ80TrapSaveLoad);
  }
};

}  // namespace z80core
}  // namespace kvl

#undef KVL_Z80_INLINE
