// Composing the 1024x600 index frame and blending it over the background,
// once per displayed frame: the budget is 1 ms.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <vector>

#include "console/kvl_display_sim.h"
#include "support/offscreen_gui_app.h"

namespace {

using namespace kvl;

QGuiApplication& App() { return kvl::test::OffscreenGuiApp(); }

ByteBuffer BackgroundJpeg() {
  QImage img(768, 576, QImage::Format_RGB32);
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 768; ++x) img.setPixel(x, y, qRgb(x / 3, y / 3, (x + y) / 6));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 90);
  return ByteBuffer(bytes.begin(), bytes.end());
}

// FX on, an in-game background active, white paper transparent; foreground
// byte chooses the opacity (0: opaque, 101: half).
void SetUpMachine(TKvlDisplaySim& sim, uint8_t foreground, bool shader) {
  sim.Machine.SetProjectBackgrounds({BackgroundJpeg()});
  sim.Machine.SetBackgroundsEnabled(1);
  sim.Machine.SelectBackground(0);
  sim.Machine.SetTransparentColours(7, 0);
  sim.Machine.SetFxOn(true);
  sim.Machine.SetForegroundByte(foreground);
  if (shader) {
    TKvFxState st;
    sim.Machine.GetFxState(st);
    st.ShaderFlags = 0x80;
    sim.Machine.SetShaderTable(st);
  }
  auto& bus = KvMachine().Bus;
  for (int i = 0; i < 6144; ++i) {
    bus.CapturePixels[i] = static_cast<uint8_t>(i * 37);
    bus.CaptureAttrs[i] = static_cast<uint8_t>((i / 32 % 8) << 3 | (i % 7));
  }
  sim.FullRender();
}

void ComposeAndBlend(benchmark::State& state) {
  App();
  TKvlDisplaySim sim;
  SetUpMachine(sim, static_cast<uint8_t>(state.range(0)), state.range(1) != 0);
  if (state.range(3) != 0) sim.SetBlendThreads(static_cast<int>(state.range(3)));
  if (!sim.BackgroundActive()) state.SkipWithError("background not active");
  // threads: sharing the shader and blend (0: as many as the machine gives).
  // changed 1: every picture row differs from the last frame's (the worst
  // case); 0: a still picture, as in most frames of most games.
  const bool changed = state.range(2) != 0;
  auto& bus = KvMachine().Bus;
  for (auto _ : state) {
    if (changed)
      for (auto& b : bus.CapturePixels) b = static_cast<uint8_t>(~b);
    sim.ComposeIndexFrame();
    sim.BlendOutput();
    benchmark::DoNotOptimize(sim.Output().data());
  }
}
// The fastest of the repetitions: on a shared machine the others mostly
// measure the neighbours.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(ComposeAndBlend)
    ->ComputeStatistics("min", Fastest)
    ->ArgNames({"foreground", "shader", "changed", "threads"})
    ->ArgsProduct({{0, 101}, {0, 1}, {1, 0}, {0}})
    ->Args({101, 1, 1, 1})
    ->Unit(benchmark::kMicrosecond);

void RunFrameAndRender(benchmark::State& state) {
  App();
  TKvlDisplaySim sim;
  SetUpMachine(sim, 0, false);
  for (auto _ : state) sim.RunFrameAndRender();
}
BENCHMARK(RunFrameAndRender)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMicrosecond);

}  // namespace
