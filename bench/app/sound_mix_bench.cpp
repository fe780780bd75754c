// One machine frame through the sound output: feed (AY samples and beeper
// words at the 128K machine's rates), mix and pump to a device that keeps up.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "app/wave_sound_output.h"

namespace {

class KeepingUpDevice final : public kvl::TWaveDevice {
 public:
  bool Open() override { return true; }
  void Close() override {}
  bool Write(const int16_t*, int) override { return true; }
  uint32_t QueuedBytes() override { return 0; }
  void Reset() override {}
};

// period: beeper square wave in cells (0: random words, as noisy effects
// give; -1: a silent beeper, the usual case; 1000: about a BEEP at 440 Hz).
// ay: 0 random AY samples, 1 a silent AY (every sample the same, as a 48K
// game or a 128K BASIC game without PLAY gives).
void BM_SoundFrame(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  const bool ayConstant = state.range(1) != 0;
  kvl::TWaveSoundOutput out(std::make_unique<KeepingUpDevice>());
  out.Open();
  out.PcmRate = 110793.75;
  out.BitRate = 886350.0;
  std::mt19937 rng(3);
  std::vector<int16_t> ay(2216);
  for (auto& v : ay) v = ayConstant ? int16_t{-1200} : static_cast<int16_t>(static_cast<int>(rng() % 6001) - 3000);
  std::vector<uint16_t> words(1108);
  uint64_t cell = 0;
  for (auto& w : words) {
    if (period == 0) {
      w = static_cast<uint16_t>(rng());
      continue;
    }
    w = 0;
    if (period < 0) continue;
    for (int b = 15; b >= 0; --b, ++cell)
      if ((cell / static_cast<uint64_t>(period)) % 2) w = static_cast<uint16_t>(w | (1u << b));
  }
  for (auto _ : state) {
    out.FeedFrame(ay.data(), static_cast<int>(ay.size()), words.data(), static_cast<int>(words.size()));
    out.Pump();
  }
}
BENCHMARK(BM_SoundFrame)
    ->ArgNames({"period", "ayConst"})
    ->Args({-1, 0})
    ->Args({0, 0})
    ->Args({37, 0})
    ->Args({1000, 0})
    ->Args({-1, 1})
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
