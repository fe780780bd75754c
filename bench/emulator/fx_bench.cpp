// Edge shader on a busy screen: every cell row has two colours and most
// differ from their neighbours, so nothing stops early.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/fx_render.h"
#include "emulator/korvel_emulator.h"

namespace {

struct TBusyScreen {
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(kvl::kCapturedScreenSize);
  std::vector<uint8_t> attrs = std::vector<uint8_t>(kvl::kCapturedScreenSize);
  std::vector<uint8_t> frame = std::vector<uint8_t>(kvl::kFxFrameSize);
  TBusyScreen() {
    uint32_t v = 2024;
    for (int i = 0; i < kvl::kCapturedScreenSize; ++i) {
      v = v * 1103515245u + 12345u;
      bitmap[i] = static_cast<uint8_t>(v >> 16);
      const uint32_t cell = static_cast<uint32_t>((i / 256) * 32 + (i % 32));
      const uint8_t a = static_cast<uint8_t>((cell * 2654435761u) >> 24);
      // Ink and paper always differ; a few cells flash.
      const uint8_t ink = a & 7;
      const uint8_t paper = static_cast<uint8_t>((ink + 1 + ((a >> 3) % 7)) & 7);
      attrs[i] = static_cast<uint8_t>(ink | (paper << 3) | (a & 0xC0));
    }
  }
};

void RenderStandard(benchmark::State& state, uint8_t shaderFlags, uint8_t transparency) {
  TBusyScreen s;
  kvl::TKvFxScreenInput in;
  in.Bitmap = s.bitmap.data();
  in.Attributes = s.attrs.data();
  in.ShaderFlags = shaderFlags;
  in.TransparencyByte = transparency;
  uint8_t flash = 0;
  for (auto _ : state) {
    kvl::RenderFxScreen(in, flash, s.frame.data());
    flash ^= 0x80;
    benchmark::DoNotOptimize(s.frame.data());
    benchmark::ClobberMemory();
  }
}

// Standard shader, mode Both, two transparent colours (clean-up pass runs).
void BM_RenderFxFrameStandard(benchmark::State& state) { RenderStandard(state, 0x82, 0x31); }
BENCHMARK(BM_RenderFxFrameStandard)->Unit(benchmark::kMicrosecond);

// Standard shader, mode Both, From back, no transparent colour.
void BM_RenderFxFrameStandardOpaque(benchmark::State& state) { RenderStandard(state, 0x86, 0x0F); }
BENCHMARK(BM_RenderFxFrameStandardOpaque)->Unit(benchmark::kMicrosecond);

void BM_RenderFxFrameLite(benchmark::State& state) { RenderStandard(state, 0x92, 0x31); }
BENCHMARK(BM_RenderFxFrameLite)->Unit(benchmark::kMicrosecond);

// The machine's entry point, as the display simulator calls it once per
// frame: Standard shader, mode Both, two transparent colours shown over a
// background.
void BM_MachineRenderFxFrame(benchmark::State& state) {
  kvl::TKorvelEmulator emu;
  TBusyScreen s;
  kvl::TKvMachineState& m = kvl::KvMachine();
  std::memcpy(m.Bus.CapturePixels, s.bitmap.data(), s.bitmap.size());
  std::memcpy(m.Bus.CaptureAttrs, s.attrs.data(), s.attrs.size());
  m.LiveBlock[kvl::settings_offset::kShaderFlags] = 0x82;
  m.FxTransparency = 0x31;
  bool flash = false;
  for (auto _ : state) {
    const uint8_t* frame = emu.RenderFxFrame(flash);
    flash = !flash;
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MachineRenderFxFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
