// Z80Execute on a flat 64 KB bus over a mixed instruction loop; reports emulated
// T-states per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/z80.h"

namespace {

using namespace kvl;

uint64_t FlatTick(void* ctx, int, uint64_t pins) {
  auto* mem = static_cast<uint8_t*>(ctx);
  if (pins & kZ80PinMreq) {
    uint16_t a = Z80PinAddr(pins);
    if (pins & kZ80PinRd)
      pins = Z80PinSetData(pins, mem[a]);
    else
      mem[a] = Z80PinData(pins);
  } else if ((pins & (kZ80PinIorq | kZ80PinRd)) == (kZ80PinIorq | kZ80PinRd)) {
    pins = Z80PinSetData(pins, 0xFF);
  }
  return pins;
}

uint64_t IdleTick(void*, int, uint64_t pins) { return pins; }

int NoInterrupt(void*) { return 0; }

// A loop of everyday code: loads and stores, 8-bit ALU, 16-bit increments, stack,
// calls, CB and index forms, relative jumps, I/O and a short block copy.
std::vector<uint8_t> MixedProgram() {
  std::vector<uint8_t> p = {
      0x31, 0x00, 0xF0,        // 8000 LD SP,F000
      0x21, 0x00, 0x90,        // 8003 LD HL,9000
      0x11, 0x00, 0xA0,        // 8006 LD DE,A000
      0xDD, 0x21, 0x00, 0x91,  // 8009 LD IX,9100
      0x06, 0x20,              // 800D LD B,32
      // loop (800F)
      0x7E,                    // LD A,(HL)
      0x81,                    // ADD A,C
      0xEE, 0x55,              // XOR 55
      0x12,                    // LD (DE),A
      0x23,                    // INC HL
      0x13,                    // INC DE
      0xCB, 0x07,              // RLC A
      0xC5,                    // PUSH BC
      0xCD, 0x00, 0x81,        // CALL 8100
      0xC1,                    // POP BC
      0xDD, 0x7E, 0x05,        // LD A,(IX+5)
      0xDD, 0x86, 0x06,        // ADD A,(IX+6)
      0xDD, 0x77, 0x07,        // LD (IX+7),A
      0xCB, 0x5E,              // BIT 3,(HL)
      0x8D,                    // ADC A,L
      0xE6, 0x0F,              // AND 0F
      0xB0,                    // OR B
      0x4F,                    // LD C,A
      0x28, 0x01,              // JR Z,+1
      0x00,                    // NOP
      0xDB, 0xFE,              // IN A,(FE)
      0x10, 0x00,              // DJNZ loop (patched below)
      0x21, 0x00, 0x90,        // LD HL,9000
      0x11, 0x00, 0x98,        // LD DE,9800
      0x01, 0x10, 0x00,        // LD BC,16
      0xED, 0xB0,              // LDIR
      0xC3, 0x03, 0x80,        // JP 8003
  };
  // Patch the DJNZ displacement back to the loop start.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == 0x10 && p[i + 1] == 0x00 && p[i + 2] == 0x21) {
      p[i + 1] = static_cast<uint8_t>(0x0F - static_cast<int>(i + 2));
      break;
    }
  }
  return p;
}

void BM_Z80ExecuteMixed(benchmark::State& state) {
  static uint8_t mem[65536];
  std::memset(mem, 0, sizeof mem);
  std::vector<uint8_t> prog = MixedProgram();
  std::memcpy(mem + 0x8000, prog.data(), prog.size());
  const uint8_t sub[] = {0x0C, 0xEB, 0x08, 0xEB, 0x08, 0xC9};  // INC C; EX DE,HL; EX AF,AF'; EX DE,HL; EX AF,AF'; RET
  std::memcpy(mem + 0x8100, sub, sizeof sub);
  for (int i = 0; i < 0x1000; ++i) mem[0x9000 + i] = static_cast<uint8_t>(i * 7);

  TKvZ80 cpu;
  Z80Reset(cpu);
  cpu.Tick = &FlatTick;
  cpu.InternalTick = &IdleTick;
  cpu.EndOfInstruction = &NoInterrupt;
  cpu.Context = mem;
  cpu.PC = 0x8000;

  uint64_t total = 0;
  for (auto _ : state) {
    total += static_cast<uint64_t>(Z80Execute(cpu, 69888));
  }
  benchmark::DoNotOptimize(cpu.A);
  state.counters["Tstates/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["MHz"] =
      benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80ExecuteMixed);

}  // namespace
