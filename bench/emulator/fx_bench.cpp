// Edge shader over two kinds of screen: a busy one (every cell row has two
// colours and most differ from their neighbours, so nothing stops early) and
// a typical game screen (large areas of one attribute, a score line of text,
// a few sprites and a coloured floor).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/fx_render.h"
#include "emulator/korvel_emulator.h"

namespace {

struct TScreen {
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(kvl::kCapturedScreenSize);
  std::vector<uint8_t> attrs = std::vector<uint8_t>(kvl::kCapturedScreenSize);
  std::vector<uint8_t> frame = std::vector<uint8_t>(kvl::kFxFrameSize);
};

TScreen BusyScreen() {
  TScreen s;
  uint32_t v = 2024;
  for (int i = 0; i < kvl::kCapturedScreenSize; ++i) {
    v = v * 1103515245u + 12345u;
    s.bitmap[i] = static_cast<uint8_t>(v >> 16);
    const uint32_t cell = static_cast<uint32_t>((i / 256) * 32 + (i % 32));
    const uint8_t a = static_cast<uint8_t>((cell * 2654435761u) >> 24);
    // Ink and paper always differ; a few cells flash.
    const uint8_t ink = a & 7;
    const uint8_t paper = static_cast<uint8_t>((ink + 1 + ((a >> 3) % 7)) & 7);
    s.attrs[i] = static_cast<uint8_t>(ink | (paper << 3) | (a & 0xC0));
  }
  return s;
}

TScreen GameScreen() {
  TScreen s;
  auto cell = [&](int column, int row, uint8_t attr, auto pattern) {
    for (int r = 0; r < 8; ++r) {
      const int i = (row * 8 + r) * 32 + column;
      s.bitmap[i] = pattern(r);
      s.attrs[i] = attr;
    }
  };
  // White on black everywhere.
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 32; ++col) cell(col, row, 0x07, [](int) { return uint8_t{0}; });
  // Score line: glyph-like patterns in bright yellow, blank top and bottom rows.
  uint32_t v = 7;
  for (int col = 1; col < 31; ++col) {
    if (col % 6 == 0) continue;
    v = v * 1103515245u + 12345u;
    const uint32_t g = v;
    cell(col, 0, 0x46, [g](int r) {
      return r == 0 || r == 7 ? uint8_t{0} : static_cast<uint8_t>(((g >> (r * 4)) & 0x7E));
    });
  }
  // A few sprites of other colours.
  const int sprites[][3] = {{4, 8, 0x45}, {12, 10, 0x02}, {20, 6, 0x43}, {26, 14, 0x44}};
  for (const auto& sp : sprites)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        cell(sp[0] + dx, sp[1] + dy, static_cast<uint8_t>(sp[2]),
             [dx, dy](int r) { return static_cast<uint8_t>((0x3C << (dx + dy)) >> (r & 1)); });
  // Brick floor: red on yellow.
  for (int row = 20; row < 24; ++row)
    for (int col = 0; col < 32; ++col)
      cell(col, row, 0x32, [](int r) { return static_cast<uint8_t>(r % 4 == 3 ? 0xFF : r < 4 ? 0x80 : 0x08); });
  return s;
}

void Render(benchmark::State& state, TScreen s, uint8_t shaderFlags, uint8_t transparency) {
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
void BM_RenderFxFrameStandard(benchmark::State& state) { Render(state, BusyScreen(), 0x82, 0x31); }
BENCHMARK(BM_RenderFxFrameStandard)->Unit(benchmark::kMicrosecond);

// Standard shader, mode Both, From back, no transparent colour.
void BM_RenderFxFrameStandardOpaque(benchmark::State& state) { Render(state, BusyScreen(), 0x86, 0x0F); }
BENCHMARK(BM_RenderFxFrameStandardOpaque)->Unit(benchmark::kMicrosecond);

void BM_RenderFxFrameLite(benchmark::State& state) { Render(state, BusyScreen(), 0x92, 0x31); }
BENCHMARK(BM_RenderFxFrameLite)->Unit(benchmark::kMicrosecond);

// The game screen with its black paper transparent.
void BM_RenderFxGameStandard(benchmark::State& state) { Render(state, GameScreen(), 0x82, 0x00); }
BENCHMARK(BM_RenderFxGameStandard)->Unit(benchmark::kMicrosecond);

void BM_RenderFxGameLite(benchmark::State& state) { Render(state, GameScreen(), 0x92, 0x00); }
BENCHMARK(BM_RenderFxGameLite)->Unit(benchmark::kMicrosecond);

// The machine's entry point, as the display simulator calls it once per
// frame: Standard shader, mode Both, two transparent colours shown over a
// background. The flash phase changes every frame, so every row is rendered.
void BM_MachineRenderFxFrame(benchmark::State& state) {
  kvl::TKorvelEmulator emu;
  TScreen s = BusyScreen();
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
