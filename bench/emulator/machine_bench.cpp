// RunFrame speed, reported as emulated frames per second (real time is 50).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "emulator/korvel_emulator.h"

namespace {

using namespace kvl;

// Runs from contended RAM with its stack there too, and keeps the bus busy:
//   6000 di / ld sp,0x7f00
//   loop: ld hl,0x4000 / ld de,0x4800 / ld bc,0x0040 / ldir   screen to screen
//         ld hl,0x5800 / ld a,(hl) / inc a / ld (hl),a          attribute write
//         and 0x17 / out (0xfe),a                               border and speaker
//         ld bc,0xfffd / ld a,8 / out (c),a                     AY select
//         ld b,0xbf / ld a,(0x5800) / out (c),a                 AY data
//         ld bc,0x7ffe / in a,(c) / in a,(0xff)                 keyboard, floating bus
//         ld bc,0x7ffd / ld a,1 / out (c),a / ld a,(0xc000)     bank 1 (contended) paged
//         xor a / out (c),a / push hl / pop hl / jp loop
const uint8_t kBusyProgram[] = {
    0xf3, 0x31, 0x00, 0x7f, 0x21, 0x00, 0x40, 0x11, 0x00, 0x48, 0x01, 0x40, 0x00, 0xed, 0xb0, 0x21,
    0x00, 0x58, 0x7e, 0x3c, 0x77, 0xe6, 0x17, 0xd3, 0xfe, 0x01, 0xfd, 0xff, 0x3e, 0x08, 0xed, 0x79,
    0x06, 0xbf, 0x3a, 0x00, 0x58, 0xed, 0x79, 0x01, 0xfe, 0x7f, 0xed, 0x78, 0xdb, 0xff, 0x01, 0xfd,
    0x7f, 0x3e, 0x01, 0xed, 0x79, 0x3a, 0x00, 0xc0, 0xaf, 0xed, 0x79, 0xe5, 0xe1, 0xc3, 0x04, 0x60};

void RunFrames(benchmark::State& state, TKorvelEmulator& emu) {
  std::vector<int16_t> samples(4096);
  std::vector<uint16_t> words(2048);
  for (auto _ : state) {
    emu.RunFrame();
    emu.ReadAySamples(samples.data(), 4096);
    emu.ReadBeeperWords(words.data(), 2048);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BusyMachine(benchmark::State& state, int32_t model, uint8_t turbo) {
  TKorvelEmulator emu;
  emu.Reset(model);
  TKvMachineState& m = KvMachine();
  for (size_t i = 0; i < sizeof kBusyProgram; ++i) BusPoke(m.Bus, static_cast<uint16_t>(0x6000 + i), kBusyProgram[i]);
  m.Cpu.PC = 0x6000;
  m.LiveBlock[settings_offset::kTurboMode] = turbo;
  RunFrames(state, emu);
}

void BM_RunFrame128KBusy(benchmark::State& state) { BusyMachine(state, 1, 0); }
void BM_RunFrame48KBusy(benchmark::State& state) { BusyMachine(state, 0, 0); }
void BM_RunFrame128KBusyDoubleEmulation(benchmark::State& state) { BusyMachine(state, 1, 2); }

// The ROM waiting for a key: the everyday idle load.
void BM_RunFrame128KRomIdle(benchmark::State& state) {
  TKorvelEmulator emu;
  for (int i = 0; i < 100; ++i) emu.RunFrame();
  RunFrames(state, emu);
}

BENCHMARK(BM_RunFrame128KBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame48KBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KBusyDoubleEmulation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KRomIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
