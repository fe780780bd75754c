// The fast edge-shader renderers against the plain cell-by-cell reference
// copy (fx_render_reference.cpp), byte for byte, over screens chosen to meet
// every rule: attribute boundaries, one-colour cells, transparent and back
// colours, flash, the screen sides, and partial row ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "emulator/fx_render.h"
#include "fx_render_reference.h"

namespace kvl {
namespace {

struct TCapture {
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(kCapturedScreenSize, 0);
  std::vector<uint8_t> attrs = std::vector<uint8_t>(kCapturedScreenSize, 0);
};

uint8_t Attr(int ink, int paper, bool bright = false, bool flash = false) {
  return static_cast<uint8_t>(ink | (paper << 3) | (bright ? 0x40 : 0) | (flash ? 0x80 : 0));
}

// Attribute of the character cell (column, row) for every pixel row in it.
void FillCell(TCapture& s, int column, int row, uint8_t attr) {
  for (int r = 0; r < 8; ++r) s.attrs[(row * 8 + r) * 32 + column] = attr;
}

void RandomBitmap(TCapture& s, std::mt19937& rng) {
  for (uint8_t& b : s.bitmap) b = static_cast<uint8_t>(rng());
}

// Random attribute whose ink and paper come from a few colours, so that equal
// colours, flash-only differences and transparent or back colours meet often.
uint8_t FewColourAttr(std::mt19937& rng) {
  static constexpr int kColours[] = {0, 1, 2, 3, 7};
  return Attr(kColours[rng() % 5], kColours[rng() % 5], rng() % 2, rng() % 3 == 0);
}

struct TScreenCase {
  std::string name;
  std::function<TCapture()> make;
};

// Test names show the screen's name rather than its bytes.
void PrintTo(const TScreenCase& c, std::ostream* os) { *os << c.name; }

std::vector<TScreenCase> ScreenCases() {
  std::vector<TScreenCase> cases;
  for (uint32_t seed : {1u, 77u, 4242u}) {
    // Any byte anywhere: attributes change from one pixel row to the next.
    cases.push_back({"RandomBytes" + std::to_string(seed), [seed] {
                       TCapture s;
                       std::mt19937 rng(seed);
                       RandomBitmap(s, rng);
                       for (uint8_t& a : s.attrs) a = static_cast<uint8_t>(rng());
                       return s;
                     }});
    // Attributes per character cell from a few colours; sparse pixels.
    cases.push_back({"FewColourCells" + std::to_string(seed), [seed] {
                       TCapture s;
                       std::mt19937 rng(seed);
                       for (uint8_t& b : s.bitmap) b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
                       for (int row = 0; row < 24; ++row)
                         for (int col = 0; col < 32; ++col) FillCell(s, col, row, FewColourAttr(rng));
                       return s;
                     }});
  }
  cases.push_back({"FewColourRows", [] {
                     TCapture s;
                     std::mt19937 rng(9);
                     RandomBitmap(s, rng);
                     for (uint8_t& a : s.attrs) a = FewColourAttr(rng);
                     return s;
                   }});
  cases.push_back({"OneAttribute", [] {
                     TCapture s;
                     std::mt19937 rng(5);
                     RandomBitmap(s, rng);
                     s.attrs.assign(kCapturedScreenSize, Attr(1, 3, true));
                     return s;
                   }});
  cases.push_back({"OneColourEverywhere", [] {
                     TCapture s;
                     std::mt19937 rng(6);
                     RandomBitmap(s, rng);
                     s.attrs.assign(kCapturedScreenSize, Attr(2, 2, false, true));
                     return s;
                   }});
  // Boundaries between two attributes, one a transparent pair in some params.
  cases.push_back({"VerticalBoundary", [] {
                     TCapture s;
                     std::mt19937 rng(7);
                     RandomBitmap(s, rng);
                     for (int i = 0; i < kCapturedScreenSize; ++i)
                       s.attrs[i] = i % 32 < 13 ? Attr(1, 3) : Attr(6, 0, true);
                     return s;
                   }});
  cases.push_back({"HorizontalBoundary", [] {
                     TCapture s;
                     std::mt19937 rng(8);
                     RandomBitmap(s, rng);
                     for (int i = 0; i < kCapturedScreenSize; ++i)
                       s.attrs[i] = i / 32 < 99 ? Attr(7, 1, false, true) : Attr(2, 7);
                     return s;
                   }});
  // Blue paper (transparent in most params) with a few solid and patterned
  // shapes, one-colour cells and cells of other attributes.
  cases.push_back({"LargeTransparentArea", [] {
                     TCapture s;
                     s.attrs.assign(kCapturedScreenSize, Attr(0, 1));
                     for (int row = 4; row < 8; ++row)
                       for (int col = 3; col < 9; ++col)
                         for (int r = 0; r < 8; ++r) s.bitmap[(row * 8 + r) * 32 + col] = 0xFF;
                     for (int r = 0; r < 8; ++r) s.bitmap[(100 + r) * 32 + 20] = static_cast<uint8_t>(0x81 << (r % 2));
                     FillCell(s, 0, 0, Attr(1, 1));
                     FillCell(s, 31, 23, Attr(3, 1));
                     FillCell(s, 15, 12, Attr(2, 2));
                     FillCell(s, 16, 12, Attr(3, 7, true));
                     return s;
                   }});
  // Opaque screen with single transparent cells, in the middle and at the sides.
  cases.push_back({"OneTransparentCell", [] {
                     TCapture s;
                     std::mt19937 rng(11);
                     RandomBitmap(s, rng);
                     s.attrs.assign(kCapturedScreenSize, Attr(0, 7));
                     FillCell(s, 10, 10, Attr(1, 1));
                     FillCell(s, 20, 5, Attr(3, 1));
                     FillCell(s, 0, 12, Attr(1, 1, true));
                     FillCell(s, 31, 0, Attr(3, 3));
                     FillCell(s, 31, 23, Attr(1, 3, false, true));
                     return s;
                   }});
  return cases;
}

TKvEdgeShaderParams Params(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t mode) {
  return TKvEdgeShaderParams{a, b, c, d, mode};
}

// Transparent colours A, B and back colours C, D: none, some, the same ones
// (From back), back colours alone, and 8..15 that match no colour.
const TKvEdgeShaderParams kColourSets[] = {
    Params(0xFF, 0xFF, 0xFF, 0xFF, 0), Params(1, 3, 0xFF, 0xFF, 0), Params(1, 3, 1, 3, 0),
    Params(2, 0xFF, 2, 0xFF, 0),       Params(0xFF, 0xFF, 1, 2, 0), Params(8, 15, 9, 12, 0),
    Params(0, 7, 0xFF, 7, 0),          Params(0xFF, 1, 3, 0xFF, 0),
};

using TRenderer = void (*)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t, const TKvEdgeShaderParams&, int, int);

struct TRendererPair {
  const char* name;
  TRenderer fast;
  TRenderer reference;
};
const TRendererPair kRenderers[] = {
    {"standard", &RenderEdgeShaderStandard, &reference::ReferenceStandard},
    {"lite", &RenderEdgeShaderLite, &reference::ReferenceLite},
};

std::string Describe(const TKvEdgeShaderParams& p, uint8_t flash) {
  return "A " + std::to_string(p.A) + " B " + std::to_string(p.B) + " C " + std::to_string(p.C) + " D " +
         std::to_string(p.D) + " mode " + std::to_string(p.Mode) + " flash " + std::to_string(flash);
}

// Rows firstRow..endRow-1 of two frames agree; reports the first pixel that does not.
testing::AssertionResult SameRows(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int firstRow,
                                  int endRow) {
  for (int i = firstRow * kFxFrameWidth; i < endRow * kFxFrameWidth; ++i)
    if (got[i] != want[i])
      return testing::AssertionFailure() << "pixel (" << i % kFxFrameWidth << ", " << i / kFxFrameWidth << ") is 0x"
                                         << std::hex << int(got[i]) << ", want 0x" << int(want[i]);
  return testing::AssertionSuccess();
}

std::vector<uint8_t> Render(TRenderer r, const TCapture& s, uint8_t flash, const TKvEdgeShaderParams& p,
                            int firstRow = 0, int endRow = kFxFrameHeight) {
  std::vector<uint8_t> frame(kFxFrameSize, 0xEE);
  r(s.bitmap.data(), s.attrs.data(), frame.data(), flash, p, firstRow, endRow);
  return frame;
}

class FxRenderEquivalence : public testing::TestWithParam<TScreenCase> {};

TEST_P(FxRenderEquivalence, WholeFrameMatchesTheReferenceForEveryModeColourSetAndFlashPhase) {
  const TCapture s = GetParam().make();
  for (const TRendererPair& r : kRenderers) {
    for (TKvEdgeShaderParams p : kColourSets) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        for (uint8_t flash : {uint8_t{0}, uint8_t{0x80}}) {
          p.Mode = mode;
          SCOPED_TRACE(std::string(r.name) + " " + Describe(p, flash));
          ASSERT_TRUE(SameRows(Render(r.fast, s, flash, p), Render(r.reference, s, flash, p), 0, kFxFrameHeight));
        }
      }
    }
  }
}

TEST_P(FxRenderEquivalence, RowRangesMatchTheSameRowsOfTheWholeFrameAndTouchNothingElse) {
  const TCapture s = GetParam().make();
  // Ranges reaching past the screen render the rows on it; empty ones
  // render nothing and read nothing.
  const struct {
    int first, end;
    int renderedFirst, renderedEnd;
  } ranges[] = {{0, 1, 0, 1},       {191, 192, 191, 192}, {0, 5, 0, 5},   {187, 192, 187, 192},
                {50, 97, 50, 97},   {100, 101, 100, 101}, {1, 4, 1, 4}, {-4, 2, 0, 2},  {189, 250, 189, 192},
                {192, 192, 0, 0},   {30, 30, 0, 0},       {12, 5, 0, 0}};
  for (const TRendererPair& r : kRenderers) {
    for (const TKvEdgeShaderParams& p : {Params(1, 3, 0xFF, 0xFF, 2), Params(2, 0xFF, 2, 0xFF, 0)}) {
      const std::vector<uint8_t> whole = Render(r.reference, s, 0x80, p);
      for (const auto& range : ranges) {
        SCOPED_TRACE(std::string(r.name) + " " + Describe(p, 0x80) + " rows " + std::to_string(range.first) + ".." +
                     std::to_string(range.end - 1));
        const std::vector<uint8_t> part = Render(r.fast, s, 0x80, p, range.first, range.end);
        EXPECT_TRUE(SameRows(part, whole, range.renderedFirst, range.renderedEnd));
        const std::vector<uint8_t> untouched(kFxFrameSize, 0xEE);
        EXPECT_TRUE(SameRows(part, untouched, 0, range.renderedFirst));
        EXPECT_TRUE(SameRows(part, untouched, range.renderedEnd, kFxFrameHeight));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, FxRenderEquivalence, testing::ValuesIn(ScreenCases()),
                         [](const testing::TestParamInfo<TScreenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kvl
