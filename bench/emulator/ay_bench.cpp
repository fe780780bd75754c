// One 128K frame of sound with all three AY channels, noise and envelope
// running and a busy beeper (a level change every 200 T-states), drained as
// the frame loop does. Reports frames per second of sound work alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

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

}  // namespace
