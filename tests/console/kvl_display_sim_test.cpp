#include "console/kvl_display_sim.h"

#include <gtest/gtest.h>

#include "support/game_band.h"
#include "support/offscreen_gui_app.h"
#include "support/temp_dir.h"
#include <lodepng.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "tools/screenshot_files.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

QGuiApplication& App() { return kvl::test::OffscreenGuiApp(); }

ByteBuffer FlatJpeg(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 95);
  return ByteBuffer(bytes.begin(), bytes.end());
}

// A machine with a known picture poked into the captured screen.
class DisplaySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    KvResetProcessStateForTests();
    sim = std::make_unique<TKvlDisplaySim>();
    auto& bus = KvMachine().Bus;
    std::memset(bus.CapturePixels, 0, sizeof bus.CapturePixels);
    // Cell (0,0): FLASH, BRIGHT, paper 5, ink 2; its top row is 11110000.
    for (int y = 0; y < 192; ++y) {
      for (int cx = 0; cx < 32; ++cx) bus.CaptureAttrs[y * 32 + cx] = 0x38;  // white paper, black ink
    }
    for (int y = 0; y < 8; ++y) bus.CaptureAttrs[y * 32] = 0x80 | 0x40 | (5 << 3) | 2;
    bus.CapturePixels[0] = 0xF0;
    std::memset(bus.BorderLines, 3, sizeof bus.BorderLines);  // magenta border
  }
  uint8_t Idx(int x, int y) const { return sim->IndexBuffer()[y * kScreenWidth + x]; }
  uint32_t Out(int x, int y) const { return sim->Output()[y * kScreenWidth + x]; }
  uint32_t Bg(int x, int y) const { return sim->Background()[y * kScreenWidth + x]; }
  // Spectrum pixel (x, y) in the index buffer: all nine screen pixels agree.
  uint8_t SpecIdx(int x, int y) const {
    const uint8_t v = Idx(128 + 3 * x, 12 + 3 * y);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Idx(128 + 3 * x + i, 12 + 3 * y + j), v);
    return v;
  }
  void ActivateBackground(QColor c) {
    sim->Machine.SetProjectBackgrounds({FlatJpeg(256, 192, c)});
    sim->Machine.SetBackgroundsEnabled(1);
    sim->Machine.SelectBackground(0);
    ASSERT_TRUE(sim->Machine.IsBackgroundActive());
  }
  // The simulator painted over a w x h view that was red before.
  QImage Painted(int w, int h) const {
    QImage view(w, h, QImage::Format_RGB32);
    view.fill(Qt::red);
    {
      QPainter p(&view);
      sim->Paint(p, view.rect());
    }
    return view;
  }
  std::unique_ptr<TKvlDisplaySim> sim;
};

TEST_F(DisplaySimTest, ComposesBorderPaperAndFlashPhase) {
  sim->Machine.FrameCount = 0;
  sim->FullRender();
  EXPECT_EQ(SpecIdx(0, 0), 0x18 + 2);  // bright ink
  EXPECT_EQ(SpecIdx(4, 0), 0x18 + 5);  // bright paper
  EXPECT_EQ(SpecIdx(0, 1), 0x18 + 5);
  EXPECT_EQ(SpecIdx(8, 0), 0x10 + 7);  // plain white paper
  EXPECT_EQ(Idx(116, 0), 0x13);        // border, never bright
  EXPECT_EQ(Idx(907, 599), 0x13);
  EXPECT_EQ(Idx(115, 300), 0);         // panels hold only the backdrop
  EXPECT_EQ(Idx(908, 300), 0);

  // Frames 16..31 are the inverted phase.
  for (uint32_t frame : {15u, 16u, 31u, 32u}) {
    SCOPED_TRACE(frame);
    sim->Machine.FrameCount = frame;
    sim->FullRender();
    const bool inverted = (frame / 16) & 1;
    EXPECT_EQ(SpecIdx(0, 0), inverted ? 0x18 + 5 : 0x18 + 2);
    EXPECT_EQ(SpecIdx(4, 0), inverted ? 0x18 + 2 : 0x18 + 5);
    EXPECT_EQ(SpecIdx(8, 0), 0x10 + 7);  // no FLASH: never inverted
  }

  // Paused: Render keeps the phase of the last frame.
  sim->Machine.FrameCount = 16;
  sim->FullRender();
  sim->Machine.FrameCount = 0;
  sim->Render();
  EXPECT_EQ(SpecIdx(0, 0), 0x18 + 5);
  EXPECT_EQ(sim->FrameCounter(), 16u);
}

TEST_F(DisplaySimTest, OutputShowsColoursInTheBandAndPanelsOutside) {
  sim->Machine.SetForegroundByte(0);
  sim->FullRender();
  const auto& c = sim->Colours();
  EXPECT_EQ(c[0], 0u);
  EXPECT_EQ(Out(128, 12), c[0x1A]);
  EXPECT_EQ(Out(116, 0), c[0x13]);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {115, 599}, {908, 10}, {60, 80}, {1023, 599}})
    EXPECT_EQ(Out(x, y), Bg(x, y));
  for (uint32_t v : sim->Output()) ASSERT_EQ(v >> 24, 0u);
}

TEST_F(DisplaySimTest, TransparentColoursNeedFxOnAndAnActiveBackground) {
  struct Case {
    const char* name;
    bool fxOn, background;
    bool paperShowsBackground;
  } cases[] = {
      {"FX on over a background", true, true, true},
      {"FX off", false, true, false},
      {"no background", true, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    if (k.background) ActivateBackground(QColor(0, 0, 255));
    sim->Machine.SetTransparentColours(7, 0);  // white paper transparent
    sim->Machine.SetFxOn(k.fxOn);
    sim->Machine.SetForegroundByte(0);
    sim->FullRender();
    EXPECT_EQ(sim->BackgroundActive(), k.background);
    EXPECT_EQ(SpecIdx(8, 0) == 0, k.paperShowsBackground);
    EXPECT_EQ(SpecIdx(0, 0), 0x18 + 2);  // ink 2 stays
    if (k.paperShowsBackground) {
      const uint32_t o = Out(128 + 3 * 100, 12 + 3 * 100);
      EXPECT_EQ(o, Bg(128 + 300, 12 + 300));
      EXPECT_GT(o & 0xFF, 200u);  // the blue background
    } else if (!k.background) {
      EXPECT_EQ(Bg(300, 300), 0u);  // band black without a background
    }
  }
}

TEST_F(DisplaySimTest, OpacityBlendsThePictureOverTheBackground) {
  ActivateBackground(QColor(0, 0, 255));
  struct Case {
    uint8_t foreground;
    int alpha;
  } cases[] = {{0, 255}, {201, 0}, {101, 128}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.foreground));
    sim->Machine.SetForegroundByte(k.foreground);
    ASSERT_EQ(sim->Machine.GetForegroundAlpha(), k.alpha);
    sim->FullRender();
    const auto& col = sim->Colours();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{128, 12}, {116, 0}, {907, 599}, {500, 300}, {120, 5}}) {
      const uint32_t b = Bg(x, y), c = col[Idx(x, y)];
      uint32_t want;
      if (k.alpha == 255) want = c;
      else if (k.alpha == 0) want = b;  // the border too
      else {
        want = 0;
        for (int s = 0; s <= 16; s += 8)
          want |= ((((b >> s) & 0xFF) * (255 - k.alpha) + ((c >> s) & 0xFF) * k.alpha) / 255) << s;
      }
      EXPECT_EQ(Out(x, y), want) << x << "," << y;
    }
  }
}

TEST_F(DisplaySimTest, EdgeShaderFrameIsEnlargedThreeTimes) {
  TKvFxState st;
  sim->Machine.GetFxState(st);
  st.ShaderFlags = 0x80;
  sim->Machine.SetShaderTable(st);
  sim->Machine.SetFxOn(true);
  ASSERT_TRUE(sim->Machine.IsEdgeShaderOn());
  sim->FullRender();
  std::vector<uint8_t> frame(sim->Machine.RenderFxFrame(false), sim->Machine.RenderFxFrame(false) + 256 * 192);
  for (int y = 0; y < 192; y += 7)
    for (int x = 0; x < 256; x += 5) ASSERT_EQ(SpecIdx(x, y), frame[y * 256 + x]) << x << "," << y;
}

TEST_F(DisplaySimTest, PanelsRedrawWhenSideKeysOrFaceButtonsChange) {
  sim->FullRender();
  const uint32_t before = Bg(14 + 20, 400 + 20);  // slot 0's key
  sim->Machine.Settings.SideKeyboards = false;
  EXPECT_TRUE(sim->PanelsStale());
  sim->Render();
  EXPECT_FALSE(sim->PanelsStale());
  EXPECT_NE(Bg(14 + 20, 400 + 20), before);
  sim->Machine.Settings.SideKeyboards = true;
  sim->Render();
  EXPECT_EQ(Bg(14 + 20, 400 + 20), before);

  const uint32_t mute = Bg(28 + 8, 135 + 32);
  sim->SetFaceButtonLit(1, true);
  EXPECT_TRUE(sim->PanelsStale());
  sim->Render();
  EXPECT_NE(Bg(28 + 8, 135 + 32), mute);
  // The output outside the band follows the redrawn panels.
  EXPECT_EQ(Out(28 + 8, 135 + 32), Bg(28 + 8, 135 + 32));
  EXPECT_EQ(Out(14 + 20, 400 + 20), Bg(14 + 20, 400 + 20));
}

// The band shows the picture the machine holds at its index now, whatever
// changed under that index (another list handed over, an entry moved or
// removed, a picture prepared again, bytes that did not decode replaced by
// good ones); a frame that changes nothing decodes nothing, nor does one over
// bytes that did not decode before. The same holds for the frames the
// running machine makes as for those drawn while it stands.
TEST_F(DisplaySimTest, TheBandShowsThePictureTheMachineHoldsAtItsIndex) {
  const ByteBuffer red = FlatJpeg(256, 192, QColor(230, 20, 20)), green = FlatJpeg(256, 192, QColor(20, 230, 20)),
                   blue = FlatJpeg(256, 192, QColor(20, 20, 230)), magenta = FlatJpeg(256, 192, QColor(230, 20, 230));
  const ByteBuffer broken = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  using Step = std::function<void(TKorvelEmulator&)>;
  const Step brokenAtTheIndex = [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red, broken, blue}); };
  struct Case {
    const char* name;
    Step earlier;             // shown for a frame before the change, when given
    Step change;
    const ByteBuffer* shown;  // nullptr: no picture in the band
    int decodes;              // pictures decoded for the earlier step and the change
  };
  const Case cases[] = {
      {"another project's list", {}, [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({magenta, blue}); }, &blue, 1},
      {"the entry moved up", {}, [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({green, red, blue}); }, &red, 1},
      {"the entry removed: the index names the next", {},
       [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red, blue}); }, &blue, 1},
      {"the entry removed, the last", {}, [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red}); }, nullptr, 0},
      {"the picture prepared again", {}, [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red, magenta, blue}); },
       &magenta, 1},
      {"the same pictures handed over again", {},
       [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red, green, blue}); }, &green, 0},
      {"the same picture at another index", {},
       [&](TKorvelEmulator& m) {
         m.SetProjectBackgrounds({red, green, green});
         m.SelectBackground(2);
       },
       &green, 0},
      {"bytes that do not decode", {}, brokenAtTheIndex, nullptr, 1},
      {"bytes that do not decode handed over again", brokenAtTheIndex, brokenAtTheIndex, nullptr, 1},
      {"bytes that do not decode, then good ones at the same index", brokenAtTheIndex,
       [&](TKorvelEmulator& m) { m.SetProjectBackgrounds({red, magenta, blue}); }, &magenta, 2},
      {"bytes that do not decode, then the next picture", brokenAtTheIndex,
       [](TKorvelEmulator& m) { m.SelectBackground(2); }, &blue, 2},
      {"the project's list let go, the package has none", {},
       [](TKorvelEmulator& m) { m.ClearProjectBackgrounds(); }, nullptr, 0},
  };
  const struct {
    const char* name;
    void (TKvlDisplaySim::*frame)();
  } frames[] = {{"a frame drawn while the machine stands", &TKvlDisplaySim::Render},
                {"a running frame", &TKvlDisplaySim::RunFrameAndRender}};
  for (const auto& f : frames) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + k.name);
      SetUp();
      const auto frame = [&] { (sim.get()->*f.frame)(); };
      // The picture fully see-through: the band is the background itself.
      sim->Machine.SetFxOn(true);
      sim->Machine.SetForegroundByte(201);
      ASSERT_EQ(sim->Machine.GetForegroundAlpha(), 0);
      sim->Machine.SetProjectBackgrounds({red, green, blue});
      sim->Machine.SetBackgroundsEnabled(1);
      sim->Machine.SelectBackground(1);
      frame();
      ASSERT_TRUE(sim->BackgroundActive());
      ASSERT_TRUE(test::PaperIs(sim->Output(), green));
      const uint64_t before = sim->BackgroundDecodes();

      if (k.earlier) {
        k.earlier(sim->Machine);
        frame();
      }
      k.change(sim->Machine);
      frame();
      EXPECT_EQ(sim->BackgroundDecodes() - before, static_cast<uint64_t>(k.decodes));
      EXPECT_EQ(sim->BackgroundActive(), k.shown != nullptr);
      EXPECT_TRUE(test::PaperIs(sim->Output(), k.shown != nullptr ? *k.shown : ByteBuffer{}));

      // Frames that change nothing decode nothing.
      const uint64_t settled = sim->BackgroundDecodes();
      for (int i = 0; i < 3; ++i) frame();
      EXPECT_EQ(sim->BackgroundDecodes(), settled);
      EXPECT_FALSE(sim->PanelsStale());
      EXPECT_TRUE(test::PaperIs(sim->Output(), k.shown != nullptr ? *k.shown : ByteBuffer{}));
    }
  }
}

// Only rows that changed since the last frame are blended again, and the
// result is the same as a full render of the same picture.
TEST_F(DisplaySimTest, OnlyChangedRowsAreBlendedAgain) {
  for (bool shader : {false, true}) {
    SCOPED_TRACE(shader ? "edge shader" : "classic");
    SetUp();
    ActivateBackground(QColor(0, 0, 255));
    sim->Machine.SetFxOn(true);
    sim->Machine.SetTransparentColours(7, 0);
    sim->Machine.SetForegroundByte(101);  // half opacity: every row really blends
    if (shader) {
      TKvFxState st;
      sim->Machine.GetFxState(st);
      st.ShaderFlags = 0x80;
      sim->Machine.SetShaderTable(st);
      ASSERT_TRUE(sim->Machine.IsEdgeShaderOn());
    }
    sim->Machine.FrameCount = 0;
    sim->FullRender();
    const auto fullRender = [&] {
      const std::vector<uint32_t> partial = sim->Output();
      sim->FullRender();
      EXPECT_EQ(partial, sim->Output());
    };

    uint64_t n = sim->BlendedRowCount();
    const std::vector<uint32_t> still = sim->Output();
    sim->Render();
    EXPECT_EQ(sim->BlendedRowCount(), n) << "nothing changed";
    EXPECT_EQ(sim->Output(), still);

    // One pixel of picture row 50 (screen rows 162..164); the edge shader may
    // also touch the rows next to it.
    n = sim->BlendedRowCount();
    KvMachine().Bus.CapturePixels[50 * 32 + 3] ^= 0x10;
    sim->Render();
    const uint64_t rows = sim->BlendedRowCount() - n;
    if (shader) {
      EXPECT_GE(rows, 3u);
      EXPECT_LE(rows, 9u);
    } else {
      EXPECT_EQ(rows, 3u);
    }
    fullRender();

    // One border line: its three screen rows.
    n = sim->BlendedRowCount();
    KvMachine().Bus.BorderLines[sim->Machine.GetFirstPaperLine() - 4 + 1] = 2;
    sim->Render();
    EXPECT_EQ(sim->BlendedRowCount() - n, 3u);
    fullRender();

    // New opacity reaches every row.
    n = sim->BlendedRowCount();
    sim->Machine.SetForegroundByte(50);
    sim->Render();
    EXPECT_EQ(sim->BlendedRowCount() - n, 600u);
    fullRender();

    // Through the plain picture and back: the rows the shader kept meanwhile
    // must be composed again.
    if (shader) {
      sim->Machine.SetFxOn(false);
      sim->Render();
      sim->Machine.SetFxOn(true);
      sim->Render();
      const uint8_t* frame = sim->Machine.RenderFxFrame(false);
      for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) ASSERT_EQ(SpecIdx(x, y), frame[y * 256 + x]) << x << "," << y;
    }
  }
}

// A change anywhere along a picture row is seen by the next render, at the
// row's first, middle and last cells, in the bitmap and in the attributes.
TEST_F(DisplaySimTest, ChangeAnywhereInARowIsComposed) {
  sim->FullRender();
  auto& bus = KvMachine().Bus;
  for (int cx : {0, 13, 31}) {
    SCOPED_TRACE(cx);
    const int y = 77;
    bus.CapturePixels[y * 32 + cx] = 0x80;  // the cell's first pixel set: black ink
    sim->Render();
    EXPECT_EQ(SpecIdx(cx * 8, y), 0x10);
    EXPECT_EQ(SpecIdx(cx * 8 + 1, y), 0x17);
    bus.CaptureAttrs[y * 32 + cx] = (6 << 3) | 1;  // yellow paper, blue ink
    sim->Render();
    EXPECT_EQ(SpecIdx(cx * 8, y), 0x11);
    EXPECT_EQ(SpecIdx(cx * 8 + 1, y), 0x16);
  }
}

ByteBuffer GradientJpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 95);
  return ByteBuffer(bytes.begin(), bytes.end());
}

// Every FX case against the definition: in the band the picture's colour
// blended over the background at the foreground opacity (the background
// itself where the backdrop shows it), the panels outside; after a full
// render and after a partial one.
TEST_F(DisplaySimTest, OutputIsTheBlendOfPictureAndBackgroundInEveryFxCase) {
  struct Case {
    const char* name;
    bool background, fxOn, shader;
    uint8_t foreground;
  } cases[] = {
      {"plain", false, false, false, 0},
      {"FX off over a background", true, false, false, 0},
      {"transparent colours, opaque", true, true, false, 0},
      {"transparent colours, half", true, true, false, 101},
      {"transparent colours, faint", true, true, false, 170},
      {"picture hidden", true, true, false, 201},
      {"shader, opaque", true, true, true, 0},
      {"shader, half", true, true, true, 101},
      {"shader, half, no background", false, true, true, 101},
  };
  // One thread, and four sharing the blend of a whole frame (a partial
  // render stays on one); every case comes out the same.
  for (const int threads : {1, 4}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      SCOPED_TRACE(threads);
      std::mt19937 rng(7);
      SetUp();
      sim->SetBlendThreads(threads);
      auto& bus = KvMachine().Bus;
      for (int i = 0; i < 6144; ++i) {
        bus.CapturePixels[i] = static_cast<uint8_t>(rng());
        bus.CaptureAttrs[i] = static_cast<uint8_t>(rng());
      }
      for (auto& b : bus.BorderLines) b = static_cast<uint8_t>(rng() & 7);
      if (k.background) {
        sim->Machine.SetProjectBackgrounds({GradientJpeg(256, 192)});
        sim->Machine.SetBackgroundsEnabled(1);
        sim->Machine.SelectBackground(0);
      }
      sim->Machine.SetTransparentColours(7, 2);
      sim->Machine.SetFxOn(k.fxOn);
      sim->Machine.SetForegroundByte(k.foreground);
      if (k.shader) {
        TKvFxState st;
        sim->Machine.GetFxState(st);
        st.ShaderFlags = 0x80;
        sim->Machine.SetShaderTable(st);
        ASSERT_TRUE(sim->Machine.IsEdgeShaderOn());
      }
      const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const uint32_t a = sim->Machine.GetForegroundAlpha();
        const bool bgShows = sim->BackgroundActive();
        // Plain pointers: this runs over every pixel of 36 frames.
        const uint8_t* idx = sim->IndexBuffer().data();
        const uint32_t* col = sim->Colours().data();
        const uint32_t* bgs = sim->Background().data();
        const uint32_t* outs = sim->Output().data();
        int wrong = 0;
        for (int y = 0; y < 600 && wrong < 5; ++y)
          for (int x = 0; x < 1024 && wrong < 5; ++x) {
            const uint32_t b = bgs[y * kScreenWidth + x];
            uint32_t want = b;
            if (x >= kBandLeft && x <= kBandRight) {
              const uint8_t i = idx[y * kScreenWidth + x];
              if (!(i == 0 && bgShows)) {
                const uint32_t c = col[i];
                want = 0;
                for (int s = 0; s <= 24; s += 8)
                  want |= ((((b >> s) & 0xFF) * (255 - a) + ((c >> s) & 0xFF) * a) / 255) << s;
              }
            }
            if (outs[y * kScreenWidth + x] != want) {
              ++wrong;
              ADD_FAILURE() << x << "," << y << ": " << std::hex << outs[y * kScreenWidth + x] << " instead of "
                            << want;
            }
          }
      };
      sim->Machine.FrameCount = 0;
      sim->FullRender();
      EXPECT_EQ(sim->BackgroundActive(), k.background);
      check("full render");
      // A few picture rows, a border line and the flash phase change.
      for (int i = 0; i < 40; ++i) bus.CapturePixels[rng() % 6144] ^= static_cast<uint8_t>(rng());
      bus.BorderLines[sim->Machine.GetFirstPaperLine() + 10] ^= 5;
      sim->Machine.FrameCount = 16;
      sim->FullRender();
      bus.CaptureAttrs[32 * 100 + 7] ^= 0x3F;
      sim->Render();
      check("partial render");
    }
  }
}

// The painter learns which screen rows changed since it last asked.
TEST_F(DisplaySimTest, ChangedAreaIsReportedOnceAndCoversOnlyWhatChanged) {
  sim->FullRender();
  TKvRect area;
  ASSERT_TRUE(sim->TakeChangedArea(area));
  EXPECT_EQ(area, (TKvRect{0, 0, 1024, 600}));
  EXPECT_FALSE(sim->TakeChangedArea(area)) << "reported once";
  sim->Render();
  EXPECT_FALSE(sim->TakeChangedArea(area)) << "nothing changed";

  // Pixel 27 of picture row 50 and pixel 79 of row 60: screen rows 162..164
  // and 192..194, columns 128 + 3 * 27 = 209 to 128 + 3 * 79 + 2 = 367, and
  // what lies between.
  KvMachine().Bus.CapturePixels[50 * 32 + 3] ^= 0x10;
  KvMachine().Bus.CapturePixels[60 * 32 + 9] ^= 0x01;
  sim->Render();
  ASSERT_TRUE(sim->TakeChangedArea(area));
  EXPECT_EQ(area, (TKvRect{209, 162, 368, 195}));

  // A border line reaches across the whole band, borders included.
  KvMachine().Bus.BorderLines[sim->Machine.GetFirstPaperLine() + 100] ^= 1;
  sim->Render();
  ASSERT_TRUE(sim->TakeChangedArea(area));
  EXPECT_EQ(area.left, kBandLeft);
  EXPECT_EQ(area.right, kBandRight + 1);
  EXPECT_EQ(area.bottom - area.top, 3);

  std::vector<uint32_t> overlay(kOverlayWidth * kOverlayHeight, 0x123456);
  sim->SetOverlay(overlay.data());
  ASSERT_TRUE(sim->TakeChangedArea(area));
  EXPECT_EQ(area, (TKvRect{0, 0, 1024, 600}));
}

TEST_F(DisplaySimTest, LetterboxedPaintFillsBarsAndScalesNearest) {
  sim->FullRender();
  struct Case {
    int w, h;
    QRect picture;
  } cases[] = {{2048, 600, QRect(512, 0, 1024, 600)}, {1024, 1200, QRect(0, 300, 1024, 600)},
               {2048, 1200, QRect(0, 0, 2048, 1200)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const QImage view = Painted(c.w, c.h);
    // Each bar, at the view's edge and right against the picture.
    if (c.picture.left() > 0) {
      for (int x : {0, c.picture.left() - 1, c.picture.right() + 1, c.w - 1})
        for (int y : {0, c.h / 2, c.h - 1}) EXPECT_EQ(view.pixel(x, y) & 0xFFFFFF, 0x0C0C0Cu) << x << "," << y;
    }
    if (c.picture.top() > 0) {
      for (int y : {0, c.picture.top() - 1, c.picture.bottom() + 1, c.h - 1})
        for (int x : {0, c.w / 2, c.w - 1}) EXPECT_EQ(view.pixel(x, y) & 0xFFFFFF, 0x0C0C0Cu) << x << "," << y;
    }
    const int scale = c.picture.width() / 1024;
    for (auto [sx, sy] : std::vector<std::pair<int, int>>{{0, 0}, {128, 12}, {131, 12}, {1023, 599}, {40, 60}}) {
      for (int d = 0; d < scale; ++d)
        EXPECT_EQ(view.pixel(c.picture.left() + sx * scale + d, c.picture.top() + sy * scale + d) & 0xFFFFFF, Out(sx, sy))
            << sx << "," << sy;
    }
  }
}

// The window's direct output copies the picture where Paint would draw it
// unscaled; the bytes must be the painter's, bars included.
TEST_F(DisplaySimTest, UnscaledCopyIsWhatPaintDraws) {
  sim->FullRender();
  struct Case {
    int w, h;
    QRect area;
  } cases[] = {{1024, 600, QRect(100, 200, 40, 30)},   {1024, 640, QRect(10, 0, 64, 40)},
               {1024, 640, QRect(0, 590, 1024, 50)}, {1100, 600, QRect(0, 10, 60, 8)},
               {1100, 600, QRect(1050, 0, 50, 600)}, {1100, 600, QRect(30, 100, 1040, 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const QImage view = Painted(c.w, c.h);
    std::vector<uint32_t> rows(static_cast<size_t>(c.area.width() * c.area.height()), 0x12345678);
    ASSERT_TRUE(sim->CopyUnscaled(c.area, c.w, c.h, rows.data()));
    int differing = 0;
    for (int y = 0; y < c.area.height(); ++y)
      differing += std::memcmp(rows.data() + y * c.area.width(),
                               view.constScanLine(c.area.top() + y) + 4 * c.area.left(), 4 * c.area.width()) != 0;
    EXPECT_EQ(differing, 0);
  }
  std::vector<uint32_t> rows(64 * 64);
  EXPECT_FALSE(sim->CopyUnscaled(QRect(0, 0, 8, 8), 2048, 1200, rows.data())) << "scaled";
  EXPECT_FALSE(sim->CopyUnscaled(QRect(1020, 0, 8, 8), 1024, 600, rows.data())) << "outside the view";
  std::vector<uint32_t> over(796 * 600, 0x00112233);
  sim->SetOverlay(over.data());
  EXPECT_FALSE(sim->CopyUnscaled(QRect(0, 0, 8, 8), 1024, 600, rows.data())) << "overlay";
}

TEST_F(DisplaySimTest, OverlayCoversTheConsoleScreenArea) {
  sim->FullRender();
  std::vector<uint32_t> over(796 * 600, 0x00112233);
  sim->SetOverlay(over.data());
  const QImage view = Painted(1024, 600);
  EXPECT_EQ(view.pixel(114, 300) & 0xFFFFFF, Out(114, 300));
  EXPECT_EQ(view.pixel(115, 300) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(view.pixel(910, 300) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(view.pixel(911, 300) & 0xFFFFFF, Out(911, 300));
  sim->SetOverlay(nullptr);
  EXPECT_FALSE(sim->HasOverlay());
}

TEST_F(DisplaySimTest, CapturesReadBack) {
  sim->Machine.SetForegroundByte(0);
  sim->FullRender();
  test::TempDir tmp;
  const fs::path& dir = tmp.path();
  std::string msg;
  ASSERT_TRUE(SaveForegroundPng(dir / "fg.png", sim->SpectrumPicture(), sim->Colours().data(), msg)) << msg;
  EXPECT_EQ(msg, "Screenshot saved: " + (dir / "fg.png").string());
  ByteBuffer png;
  std::string err;
  ASSERT_EQ(ReadWholeFile(dir / "fg.png", 1 << 24, png, err), ReadStatus::Ok);
  LodePNGState st;
  lodepng_state_init(&st);
  st.decoder.color_convert = 0;
  unsigned char* px = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng_decode(&px, &w, &h, &st, png.data(), png.size()), 0u);
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(h, 384u);
  EXPECT_EQ(st.info_png.color.colortype, LCT_PALETTE);
  // The Spectrum picture at twice its size: cell (0,0)'s first ink pixels.
  EXPECT_EQ(px[0], 0x18 + 2);
  EXPECT_EQ(px[512 + 1], 0x18 + 2);
  EXPECT_EQ(px[8], 0x18 + 5);
  const uint32_t c = sim->Colours()[0x1A];
  EXPECT_EQ(st.info_png.color.palette[4 * 0x1A], (c >> 16) & 0xFF);
  EXPECT_EQ(st.info_png.color.palette[3], 0);  // index 0 transparent
  std::free(px);
  lodepng_state_cleanup(&st);

  ASSERT_TRUE(SaveWholeScreenJpeg(dir / "screen.jpg", sim->Output(), msg)) << msg;
  QImage back(QString::fromStdString((dir / "screen.jpg").string()));
  EXPECT_EQ(back.size(), QSize(1024, 600));
}

TEST_F(DisplaySimTest, ResetRendersTheRomPicture) {
  sim->ResetMachine(0);
  EXPECT_EQ(sim->Machine.Model, 0);
  for (int i = 0; i < 100; ++i) sim->RunFrameAndRender();
  EXPECT_EQ(sim->FrameCounter(), 100u);
  // The ROM has drawn something: the paper is not all one index.
  std::set<uint8_t> seen;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) seen.insert(Idx(128 + 3 * x, 12 + 3 * y));
  EXPECT_GE(seen.size(), 2u);
}

}  // namespace
}  // namespace kvl
