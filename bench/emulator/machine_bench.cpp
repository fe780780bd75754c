// RunFrame speed, reported as emulated frames per second (real time is 50).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// A BASIC game as users run it: PRINT AT and BEEP in a loop, so most frames
// go to the ROM's interpreter, its calculator and the beeper routine.
constexpr const char* kBasicGame =
    "10 BORDER 1: PAPER 0: INK 6: CLS\n"
    "20 FOR i=0 TO 31: PRINT AT 10,i;\"*\": BEEP .01,i: PRINT AT 10,i;\" \": NEXT i\n"
    "30 GO TO 20\n";

// Arg 1: one frame every 20 ms, as the program runs them, timing only the
// frames; between frames the caches and predictors go cold, so this is what
// a frame costs inside the running program.
void BM_RunFrame128KBasicBeep(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvl_machine_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path bas = dir / "game.bas";
  const std::filesystem::path tap = dir / "game.tap";
  std::ofstream(bas) << kBasicGame;
  const std::string command = "zmakebas -a 10 -n GAME -o '" + tap.string() + "' '" + bas.string() + "' >/dev/null";
  const bool made = std::system(command.c_str()) == 0;
  TKorvelEmulator emu;
  std::string message;
  const bool opened = made && emu.OpenMediaFile(tap, message, 1);
  std::filesystem::remove_all(dir);
  if (!opened) {
    state.SkipWithError(made ? message.c_str() : "zmakebas failed");
    return;
  }
  // The tape loads, and the program is well into its loop, within these frames.
  for (int i = 0; i < 1000; ++i) emu.RunFrame();
  if (state.range(0) == 0) {
    RunFrames(state, emu);
    return;
  }
  std::vector<int16_t> samples(4096);
  std::vector<uint16_t> words(2048);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    emu.RunFrame();
    emu.ReadAySamples(samples.data(), 4096);
    emu.ReadBeeperWords(words.data(), 2048);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20));
  }
}

BENCHMARK(BM_RunFrame128KBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame48KBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KBusyDoubleEmulation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KRomIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KBasicBeep)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrame128KBasicBeep)->Arg(1)->UseManualTime()->Iterations(250)->Unit(benchmark::kMicrosecond);

}  // namespace
