// One 128K frame of sound with all three AY channels, noise and envelope
// running and a busy beeper (a level change every 200 T-states), drained as
// the frame loop does. Reports frames per second of sound work alone.
// The AY-only cases run the chip's 4431 ticks of a 128K frame: silent (all
// volumes 0, as in a game that only uses the beeper), a busy chip (tone,
// noise and envelope), and a frame cut by register writes into short runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "emulator/ay_chip.h"

namespace {

void Write(kvl::TKvSoundStreams& s, uint8_t reg, uint8_t value, int32_t t) {
  s.AyPortSelect(reg);
  s.AyPortWrite(t, 0, value);
}

void BM_SoundFrame128(benchmark::State& state) {
  kvl::TKvSoundStreams s;
  s.PowerOn();
  s.SetModel(1);
  s.SetWeights({1.0f, 1.0f, 1.0f, 0.5f});
  const uint8_t setup[][2] = {{0, 200}, {2, 33}, {4, 7}, {5, 1}, {6, 9}, {7, 0x30},
                              {8, 15},  {9, 12}, {10, 0x10}, {11, 60}, {13, 14}};
  for (const auto& r : setup) Write(s, r[0], r[1], 0);
  std::array<int16_t, 4096> ay{};
  std::array<uint16_t, 2048> beeper{};
  for (auto _ : state) {
    bool level = false;
    for (int32_t t = 200; t < 70908; t += 200) {
      s.BeeperCatchUp(t, 0, level);
      level = !level;
    }
    Write(s, 8, 14, 35000);
    s.EndFrame(70908, 0, level);
    benchmark::DoNotOptimize(s.ReadAySamples(ay.data(), 4096));
    benchmark::DoNotOptimize(s.ReadBeeperWords(beeper.data(), 2048));
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundFrame128);

using Program = std::vector<std::array<uint8_t, 2>>;

// Runs whole 128K frames of the AY alone (no beeper) after the register program, with
// `writes` volume writes spread over each frame.
void RunAyFrames(benchmark::State& state, const Program& setup, int writes) {
  kvl::TKvSoundStreams s;
  s.PowerOn();
  s.SetModel(1);
  s.SetWeights({1.0f, 1.0f, 1.0f, 0.5f});
  s.AyReset();
  for (const auto& r : setup) Write(s, r[0], r[1], 0);
  const uint8_t volume = s.chip.regs[8];
  std::array<int16_t, 4096> ay{};
  for (auto _ : state) {
    for (int i = 1; i <= writes; ++i) Write(s, 8, volume, 70908 * i / (writes + 1));
    s.AyCatchUp(70908, 0);
    s.ClearFrameCounts();
    benchmark::DoNotOptimize(s.ReadAySamples(ay.data(), 4096));
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_AySilentFrame128(benchmark::State& state) {
  // After the AY reset: every volume 0, tone and noise periods 1.
  RunAyFrames(state, {}, 0);
}
BENCHMARK(BM_AySilentFrame128);

const Program kBusy = {{0, 200}, {2, 33}, {4, 7}, {5, 1}, {6, 9}, {7, 0x30},
                       {8, 15},  {9, 12}, {10, 0x10}, {11, 60}, {13, 14}};

void BM_AyBusyFrame128(benchmark::State& state) { RunAyFrames(state, kBusy, 0); }
BENCHMARK(BM_AyBusyFrame128);

void BM_AyBusyFrame128Writes(benchmark::State& state) { RunAyFrames(state, kBusy, 64); }
BENCHMARK(BM_AyBusyFrame128Writes);

void BM_AySilentFrame128Writes(benchmark::State& state) { RunAyFrames(state, {{8, 0}}, 64); }
BENCHMARK(BM_AySilentFrame128Writes);

}  // namespace
