#include "emulator/fx_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {
namespace {

uint8_t Attr(int ink, int paper, bool bright = false, bool flash = false) {
  return static_cast<uint8_t>(ink | (paper << 3) | (bright ? 0x40 : 0) | (flash ? 0x80 : 0));
}

// A captured screen built by hand, with its rendered frame.
struct TScreen {
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(kCapturedScreenSize, 0);
  std::vector<uint8_t> attrs = std::vector<uint8_t>(kCapturedScreenSize, 0);
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFxFrameSize, 0xEE);

  explicit TScreen(uint8_t attr) { attrs.assign(kCapturedScreenSize, attr); }
  // Character cell (column, row): eight pixel rows of one pattern and attribute.
  void Cell(int column, int row, uint8_t pattern, uint8_t attr) {
    for (int r = 0; r < 8; ++r) {
      bitmap[(row * 8 + r) * 32 + column] = pattern;
      attrs[(row * 8 + r) * 32 + column] = attr;
    }
  }
  uint8_t At(int x, int y) const { return frame[y * kFxFrameWidth + x]; }
  void Lite(const TKvEdgeShaderParams& p, uint8_t flash = 0) {
    RenderEdgeShaderLite(bitmap.data(), attrs.data(), frame.data(), flash, p);
  }
  void Standard(const TKvEdgeShaderParams& p, uint8_t flash = 0) {
    RenderEdgeShaderStandard(bitmap.data(), attrs.data(), frame.data(), flash, p);
  }
};

TKvEdgeShaderParams Params(uint8_t mode, uint8_t a = kFxNoColour, uint8_t b = kFxNoColour,
                           bool fromBack = false) {
  TKvEdgeShaderParams p;
  p.A = a;
  p.B = b;
  p.Mode = mode;
  if (fromBack) {
    p.C = a;
    p.D = b;
  }
  return p;
}

// Deterministic busy screen: varied patterns and attributes, some flashing.
TScreen BusyScreen() {
  TScreen s(0);
  uint32_t v = 12345;
  for (int i = 0; i < kCapturedScreenSize; ++i) {
    v = v * 1103515245u + 12345u;
    s.bitmap[i] = static_cast<uint8_t>(v >> 16);
    // Attributes change per cell, not per pixel row, as games draw them.
    const int cell = (i / 256) * 32 + (i % 32);
    uint32_t w = static_cast<uint32_t>(cell) * 2654435761u;
    s.attrs[i] = static_cast<uint8_t>(w >> 24);
  }
  return s;
}

constexpr uint8_t kInk = 1, kBoth = 2, kPaper = 0;

// A black 8x8 block at cell (10, 10) on blue paper; blue is transparent.
TScreen BlockOnTransparentPaper() {
  TScreen s(Attr(0, 1));
  s.Cell(10, 10, 0xFF, Attr(0, 1));
  return s;
}

TEST(FxRender, StandardKeepsARimAroundOpaqueShapesAndClearsTheInside) {
  TScreen s = BlockOnTransparentPaper();
  s.Standard(Params(kInk, 1));
  EXPECT_EQ(s.At(79, 84), 0x11);  // rim left of the block, in its own colour
  EXPECT_EQ(s.At(88, 84), 0x11);  // rim right
  EXPECT_EQ(s.At(84, 79), 0x11);  // rim above
  EXPECT_EQ(s.At(84, 88), 0x11);  // rim below
  EXPECT_EQ(s.At(79, 79), 0);     // diagonal neighbour has only transparent neighbours
  EXPECT_EQ(s.At(78, 84), 0);
  EXPECT_EQ(s.At(0, 0), 0);
  EXPECT_EQ(s.At(255, 191), 0);
  EXPECT_EQ(s.At(84, 84), 0x10);  // block inside
  EXPECT_EQ(s.At(80, 84), 0x20);  // block side: one differing neighbour
  EXPECT_EQ(s.At(80, 80), 0x30);  // block corner: two
  EXPECT_EQ(s.At(87, 87), 0x30);
}

TEST(FxRender, LiteClearsTransparentColoursOutrightUnlessAnEdgeLandsThere) {
  TScreen s = BlockOnTransparentPaper();
  s.Lite(Params(kInk, 1));
  EXPECT_EQ(s.At(79, 84), 0);
  EXPECT_EQ(s.At(84, 84), 0x10);
  EXPECT_EQ(s.At(80, 84), 0x20);
  s.Lite(Params(kPaper, 1));
  EXPECT_EQ(s.At(79, 84), 0x21);  // ground edge overwrites transparency
  EXPECT_EQ(s.At(79, 80), 0x21);
  EXPECT_EQ(s.At(78, 84), 0);
  EXPECT_EQ(s.At(80, 84), 0x10);  // Paper mode leaves the shape alone
}

TEST(FxRender, ScreenOfOneTransparentColourBecomesEmpty) {
  for (int mode = 0; mode < 4; ++mode) {
    for (bool lite : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (lite ? " lite" : " standard"));
      TScreen s = BusyScreen();
      s.attrs.assign(kCapturedScreenSize, Attr(2, 2, true));
      s.attrs[100] = Attr(2, 2, false, true);  // flash and brightness change nothing
      const TKvEdgeShaderParams p = Params(static_cast<uint8_t>(mode), kFxNoColour, 2);
      lite ? s.Lite(p, 0x80) : s.Standard(p, 0x80);
      for (int i = 0; i < kFxFrameSize; ++i) ASSERT_EQ(s.frame[i], 0) << i;
    }
  }
}

TEST(FxRender, UniformCellsGetEdgesOnlyFromStandardAndOnlyAgainstOtherColours) {
  TScreen s(Attr(7, 7));
  s.bitmap.assign(kCapturedScreenSize, 0x5A);  // pixels do not matter in uniform cells
  s.Cell(5, 5, 0x3C, Attr(2, 2, true));
  s.Standard(Params(kPaper));
  EXPECT_EQ(s.At(40, 40), 0x3A);  // bright red corner
  EXPECT_EQ(s.At(40, 43), 0x2A);  // left side
  EXPECT_EQ(s.At(43, 40), 0x2A);  // top
  EXPECT_EQ(s.At(43, 43), 0x1A);  // inside
  EXPECT_EQ(s.At(39, 43), 0x27);  // white neighbour's rightmost pixel
  EXPECT_EQ(s.At(43, 39), 0x27);  // white neighbour above
  EXPECT_EQ(s.At(39, 39), 0x17);  // diagonal: no edge
  EXPECT_EQ(s.At(0, 0), 0x17);    // the outside never differs for a uniform cell
  EXPECT_EQ(s.At(255, 191), 0x17);

  s.Lite(Params(kBoth));
  EXPECT_EQ(s.At(40, 40), 0x1A);
  EXPECT_EQ(s.At(39, 43), 0x17);

  // A uniform cell of a transparent colour gets no edges and its inside clears.
  s.Standard(Params(kPaper, 2));
  EXPECT_EQ(s.At(40, 43), 0x1A);  // rim
  EXPECT_EQ(s.At(43, 43), 0);
  EXPECT_EQ(s.At(39, 43), 0x27);  // the white side still sees the red cell
}

TEST(FxRender, EdgesAcrossAttributesOnlyInStandardAndOnlyWithoutTransparency) {
  // Two cells, all paper: white (ink 1) beside yellow (ink 2).
  TScreen s(Attr(1, 7));
  s.Cell(4, 3, 0x00, Attr(2, 6));
  s.Standard(Params(kPaper));
  EXPECT_EQ(s.At(31, 28), 0x27);  // white side of the boundary
  EXPECT_EQ(s.At(32, 28), 0x26);  // yellow side
  EXPECT_EQ(s.At(30, 28), 0x17);
  EXPECT_EQ(s.At(33, 28), 0x16);
  EXPECT_EQ(s.At(32, 24), 0x36);  // corner: left and above

  s.Lite(Params(kPaper));
  EXPECT_EQ(s.At(31, 28), 0x17);
  EXPECT_EQ(s.At(32, 28), 0x16);

  // Yellow transparent: the yellow cell takes no colour edges; it keeps a rim.
  s.Standard(Params(kPaper, 6));
  EXPECT_EQ(s.At(31, 28), 0x27);
  EXPECT_EQ(s.At(32, 28), 0x16);
  EXPECT_EQ(s.At(35, 28), 0);
}

TEST(FxRender, ScreenSidesCountAsClearTopAndBottomNeverDiffer) {
  TScreen s(Attr(0, 7));
  s.Cell(0, 5, 0x80, Attr(0, 7));   // set pixel at the left screen edge
  s.Cell(31, 5, 0x01, Attr(0, 7));  // and at the right
  for (int x = 0; x < 64; ++x) s.bitmap[x] = 0xFF;  // top two pixel rows all set
  s.Lite(Params(kInk));
  EXPECT_EQ(s.At(0, 43), 0x30);    // differs from the outside and from its right
  EXPECT_EQ(s.At(255, 43), 0x30);
  EXPECT_EQ(s.At(100, 0), 0x10);  // top row: the outside never differs
  EXPECT_EQ(s.At(100, 1), 0x20);
  EXPECT_EQ(s.At(100, 2), 0x17);
  s.Lite(Params(kPaper));
  EXPECT_EQ(s.At(0, 43), 0x10);
  EXPECT_EQ(s.At(1, 43), 0x27);
  EXPECT_EQ(s.At(100, 2), 0x27);  // ground below the set rows
}

TEST(FxRender, ModesMarkGroundShapeOrBoth) {
  // Two set pixels in the middle of a cell, away from its edges.
  TScreen s(Attr(2, 7));
  s.Cell(10, 10, 0x18, Attr(2, 7));
  struct Case {
    uint8_t mode;
    uint8_t ground, shape;
  } cases[] = {{0, 0x27, 0x12}, {1, 0x17, 0x22}, {2, 0x27, 0x22}, {3, 0x27, 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    s.Lite(Params(c.mode));
    EXPECT_EQ(s.At(82, 84), c.ground);
    EXPECT_EQ(s.At(83, 84), c.shape);
    EXPECT_EQ(s.At(81, 84), 0x17);
  }
}

TEST(FxRender, FromBackSwapsShapeAndGround) {
  TScreen s(Attr(2, 7));
  s.Cell(10, 10, 0x18, Attr(2, 7));
  s.Lite(Params(kPaper, 2));  // red transparent
  EXPECT_EQ(s.At(82, 84), 0x27);
  EXPECT_EQ(s.At(83, 84), 0);
  s.Lite(Params(kPaper, 2, kFxNoColour, true));  // red is also the back colour
  EXPECT_EQ(s.At(82, 84), 0x17);
  EXPECT_EQ(s.At(83, 84), 0x22);  // the red pixels are now the ground
}

TEST(FxRender, FlashSwapsInkAndPaperOnlyInTheFlashPhase) {
  TScreen s(Attr(2, 5, false, true));
  s.Cell(3, 3, 0xF0, Attr(2, 5, true, true));
  for (bool lite : {false, true}) {
    lite ? s.Lite(Params(kPaper)) : s.Standard(Params(kPaper));
    EXPECT_EQ(s.At(100, 100), 0x15);
    EXPECT_EQ(s.At(24, 26), 0x1A);
    EXPECT_EQ(s.At(28, 26), 0x2D);  // bright paper ground next to the shape
    lite ? s.Lite(Params(kPaper), 0x80) : s.Standard(Params(kPaper), 0x80);
    EXPECT_EQ(s.At(100, 100), 0x12);
    EXPECT_EQ(s.At(24, 26), 0x1D);
    EXPECT_EQ(s.At(28, 26), 0x2A);
  }
}

TEST(FxRender, DominantPaperColour) {
  TScreen s(Attr(1, 3));
  EXPECT_EQ(DominantPaperColour(s.bitmap.data(), s.attrs.data(), 0), 3);
  // All set pixels count for the ink.
  s.bitmap.assign(kCapturedScreenSize, 0xFF);
  EXPECT_EQ(DominantPaperColour(s.bitmap.data(), s.attrs.data(), 0), 1);
  // Mixed cell rows do not count; nothing counted gives 0.
  s.bitmap.assign(kCapturedScreenSize, 0x0F);
  EXPECT_EQ(DominantPaperColour(s.bitmap.data(), s.attrs.data(), 0), 0);
  // A tie goes to the lower colour; flash inverts.
  s.bitmap.assign(kCapturedScreenSize, 0);
  for (int i = 0; i < kCapturedScreenSize; ++i) s.attrs[i] = i < 3072 ? Attr(2, 6) : Attr(6, 5, false, true);
  EXPECT_EQ(DominantPaperColour(s.bitmap.data(), s.attrs.data(), 0), 5);
  EXPECT_EQ(DominantPaperColour(s.bitmap.data(), s.attrs.data(), 0x80), 6);
}

std::vector<uint8_t> RenderVia(const TScreen& s, uint8_t shaderFlags, uint8_t turbo) {
  std::vector<uint8_t> frame(kFxFrameSize, 0xEE);
  TKvFxScreenInput in;
  in.Bitmap = s.bitmap.data();
  in.Attributes = s.attrs.data();
  in.ShaderFlags = shaderFlags;
  in.TurboMode = turbo;
  in.TransparencyByte = 0x31;  // colours 1 and 3
  RenderFxScreen(in, 0, frame.data());
  return frame;
}

TEST(FxRender, TypeModeAndTurboFallbacks) {
  TScreen s = BusyScreen();
  auto direct = [&](bool lite, uint8_t mode) {
    TScreen c = s;
    lite ? c.Lite(Params(mode, 1, 3)) : c.Standard(Params(mode, 1, 3));
    return c.frame;
  };
  const auto standardBoth = direct(false, 2);
  const auto liteBoth = direct(true, 2);
  ASSERT_NE(standardBoth, liteBoth);  // the busy screen tells the renderers apart
  ASSERT_NE(direct(false, 0), standardBoth);

  struct Case {
    const char* name;
    uint8_t flags, turbo;
    bool lite;
  } cases[] = {
      {"standard", 0x82, 0, false},     {"lite", 0x92, 0, true},
      {"type 2", 0xA2, 0, false},       {"type 7", 0xF2, 0, false},
      {"mode 3 as both", 0x83, 0, false}, {"cpu turbo forces lite", 0x82, 1, true},
      {"double emulation forces lite", 0xA3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderVia(s, c.flags, c.turbo), c.lite ? liteBoth : standardBoth);
  }
}

TEST(FxRender, TransparentAndBackColoursChosenPerFrame) {
  TScreen s(Attr(1, 3));
  std::vector<uint8_t> frame(kFxFrameSize);
  TKvFxScreenInput in;
  in.Bitmap = s.bitmap.data();
  in.Attributes = s.attrs.data();
  struct Case {
    const char* name;
    uint8_t flags;
    bool managerOn;
    uint8_t transparency;
    uint8_t a, b, c, d, mode;
  } cases[] = {
      {"from the transparency byte", 0x81, false, 0x52, 2, 5, 0xFF, 0xFF, 1},
      {"no colour B", 0x80, false, 0x04, 4, 0xFF, 0xFF, 0xFF, 0},
      {"no colour at all", 0x80, false, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF, 0},
      {"from back", 0x86, false, 0x52, 2, 5, 2, 5, 2},
      {"auto background", 0x88, false, 0x52, 3, 0xFF, 0xFF, 0xFF, 0},
      {"auto background and from back", 0x8C, false, 0x52, 3, 0xFF, 3, 0xFF, 0},
      {"auto ignored with the FX manager", 0x88, true, 0x52, 2, 5, 0xFF, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.ShaderFlags = c.flags;
    in.FxManagerOn = c.managerOn;
    in.TransparencyByte = c.transparency;
    const TKvEdgeShaderParams p = RenderFxScreen(in, 0, frame.data());
    EXPECT_EQ(p.A, c.a);
    EXPECT_EQ(p.B, c.b);
    EXPECT_EQ(p.C, c.c);
    EXPECT_EQ(p.D, c.d);
    EXPECT_EQ(p.Mode, c.mode);
  }
  // Auto background makes the dominant paper transparent.
  in.ShaderFlags = 0x88;
  in.FxManagerOn = false;
  RenderFxScreen(in, 0, frame.data());
  EXPECT_EQ(frame[1000], 0);
}

}  // namespace
}  // namespace kvl
