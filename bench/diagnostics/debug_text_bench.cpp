// The debug panel's text is rebuilt after every frame-timer tick that ran
// frames, shown or not. Each iteration runs one machine frame (not timed) and
// then builds the panel text (timed), as the main window does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debug_text.h"
#include "emulator/korvel_emulator.h"

namespace {

using namespace kvl;

// Changes one bitmap byte and one attribute about every third frame, as a
// BASIC game does between its moves:
//   6000 di / ld hl,0x4000 / ld de,0x5800
//   loop: ld bc,8000 / wait: dec bc / ld a,b / or c / jr nz,wait
//         inc (hl) / inc hl / res 3,h           next byte of the top third
//         ld a,(de) / inc a / ld (de),a / inc e  next attribute of the top rows
//         jr loop
const uint8_t kScreenWriter[] = {0xf3, 0x21, 0x00, 0x40, 0x11, 0x00, 0x58, 0x01, 0x40, 0x1f, 0x0b,
                                 0x78, 0xb1, 0x20, 0xfb, 0x34, 0x23, 0xcb, 0x9c, 0x1a, 0x3c, 0x12,
                                 0x1c, 0x18, 0xee};

enum Scene { kStill = 0, kWriter = 1, kWriterFx = 2 };

// The machine of a scene, past its first frames.
void SetUpScene(TKorvelEmulator& emu, Scene scene) {
  emu.Reset(1);
  TKvMachineState& m = KvMachine();
  for (size_t i = 0; i < sizeof kScreenWriter; ++i) BusPoke(m.Bus, static_cast<uint16_t>(0x6000 + i), kScreenWriter[i]);
  // The still scene waits for ever: "jr nz,wait" becomes "jr wait".
  if (scene == kStill) BusPoke(m.Bus, 0x600D, 0x18);
  m.Cpu.PC = 0x6000;
  emu.SetFxOn(scene == kWriterFx);
  if (scene == kWriterFx) m.FxTransparency = 0x12;
  emu.NoRealGame = false;
  for (int i = 0; i < 10; ++i) emu.RunFrame();
}

// One frame, then the panel's text, timed alone, per iteration. Paced, as
// the running program does it: one frame and one text every 20 ms, the
// program idle in between, so the text starts with what the frame left in the
// caches. With `paint` set, the idle time also sweeps 4 MB the way the window's
// painting of a 1024x600 picture does, leaving little of the text's data cached.
void TimeTextsAfterFrames(benchmark::State& state, bool paced, bool paint) {
  TKorvelEmulator emu;
  SetUpScene(emu, static_cast<Scene>(state.range(0)));
  std::vector<uint32_t> picture(paint ? 1024 * 1024 : 0, 1);

  // The main window keeps one text buffer for good.
  std::string text;
  const std::string noMessage;
  uint32_t frame = 0;
  size_t bytes = 0;
  uint32_t painted = 0;
  auto tick = std::chrono::steady_clock::now();
  for (auto _ : state) {
    emu.RunFrame();
    const auto start = std::chrono::steady_clock::now();
    BuildDebugPanelText(text, emu, ++frame, false, noMessage);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text.data());
    bytes += text.size();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!paced) continue;
    for (uint32_t& p : picture) painted += p += frame;
    tick += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(tick);
  }
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(painted);
}

void BM_DebugPanelTextAfterFrame(benchmark::State& state) { TimeTextsAfterFrames(state, false, false); }
void BM_DebugPanelTextPaced(benchmark::State& state) { TimeTextsAfterFrames(state, true, state.range(1) != 0); }

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_DebugPanelTextAfterFrame)
    ->ArgName("scene")
    ->Arg(kStill)
    ->Arg(kWriter)
    ->Arg(kWriterFx)
    ->UseManualTime()
    // Each iteration also runs a frame (about 0.5 ms, not counted): a fixed count keeps a run short.
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

BENCHMARK(BM_DebugPanelTextPaced)
    ->ArgNames({"scene", "paint"})
    ->ArgsProduct({{kStill, kWriter, kWriterFx}, {0, 1}})
    ->UseManualTime()
    // 20 ms an iteration: five seconds a case.
    ->Iterations(250)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace
