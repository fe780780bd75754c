/*
 * Fits the 1024 x 600 console screen into a view of another size and maps points and cells between
 * the two. FitScreen gives the centred rectangle, and the mapping tests use the same view sizes to
 * check that points on the bars are refused and that offsets and scale agree with it.
 */
#include "console/console_geometry.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(FitScreen, LetterboxesWideAndTallViews) {
  // The smaller scale wins and the rest is split evenly: 1024 x 610 leaves 10 rows, so y is 5. At
  // 100 x 1 the width is 1 and x is (100 - 1) / 2 = 49. Views without a positive size give an
  // all-zero fit.
  struct Case {
    int w, h;
    TKvFit want;
  } cases[] = {
      {1024, 600, {0, 0, 1024, 600}},
      {2048, 600, {512, 0, 1024, 600}},   // wide: bars left and right
      {1024, 1200, {0, 300, 1024, 600}},  // tall: bars above and below
      {1024, 610, {0, 5, 1024, 600}},
      {512, 400, {0, 50, 512, 300}},
      {100, 1, {49, 0, 1, 1}},            // 1 x 1024 / 600 truncates to 1
      {1, 100, {0, 50, 1, 0}},            // fitted height truncates to 0
      {0, 600, {0, 0, 0, 0}},
      {1024, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const TKvFit f = FitScreen(c.w, c.h);
    EXPECT_EQ(f.x, c.want.x);
    EXPECT_EQ(f.y, c.want.y);
    EXPECT_EQ(f.w, c.want.w);
    EXPECT_EQ(f.h, c.want.h);
  }
}

TEST(ViewMapping, ViewToScreenAndCellAgreeOnBarsAndEdges) {
  // Cells are 24 pixels square and start at (128, 12), so the paper ends before x 896 and y 588.
  // In the half size view, 447 and 293 become 894 and 586; (894 - 128) / 24 gives column 31 and
  // (586 - 12) / 24 gives row 23. A point can be on the screen and still in no cell.
  struct Case {
    const char* name;
    int x, y, w, h;
    bool screenOk;
    int sx, sy;
    bool cellOk;
    int col, row;
  } cases[] = {
      {"1:1 origin", 0, 0, 1024, 600, true, 0, 0, false, 0, 0},
      {"1:1 last pixel", 1023, 599, 1024, 600, true, 1023, 599, false, 0, 0},
      {"paper corner", 128, 12, 1024, 600, true, 128, 12, true, 0, 0},
      {"two pixels left of paper count as column 0", 126, 10, 1024, 600, true, 126, 10, true, 0, 0},
      {"three pixels left is no cell", 125, 12, 1024, 600, true, 125, 12, false, 0, 0},
      {"x 127 is column 0", 127, 100, 1024, 600, true, 127, 100, true, 0, 3},
      {"x 895 is column 31", 895, 587, 1024, 600, true, 895, 587, true, 31, 23},
      {"x 896 is no cell", 896, 300, 1024, 600, true, 896, 300, false, 0, 0},
      {"y 588 is no cell", 300, 588, 1024, 600, true, 300, 588, false, 0, 0},
      {"left bar of a wide view", 511, 300, 2048, 600, false, 0, 0, false, 0, 0},
      {"first column after the bar", 512, 300, 2048, 600, true, 0, 300, false, 0, 0},
      {"right bar of a wide view", 1536, 300, 2048, 600, false, 0, 0, false, 0, 0},
      {"top bar of a tall view", 500, 299, 1024, 1200, false, 0, 0, false, 0, 0},
      {"bottom bar of a tall view", 500, 900, 1024, 1200, false, 0, 0, false, 0, 0},
      {"half size view", 64, 6, 512, 300, true, 128, 12, true, 0, 0},
      {"half size last cell", 447, 293, 512, 300, true, 894, 586, true, 31, 23},
      {"double size view", 2 * 128 + 1, 2 * 12 + 1, 2048, 1200, true, 128, 12, true, 0, 0},
      {"empty view", 10, 10, 0, 0, false, 0, 0, false, 0, 0},
      {"view too small to fit", 0, 0, 1, 100, false, 0, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Values that no mapping yields, so that a refused call which writes its outputs is noticed.
    int sx = -7, sy = -7;
    EXPECT_EQ(MapViewToScreen(c.x, c.y, c.w, c.h, sx, sy), c.screenOk);
    if (c.screenOk) {
      EXPECT_EQ(sx, c.sx);
      EXPECT_EQ(sy, c.sy);
    } else {
      EXPECT_EQ(sx, -7);  // outputs untouched
    }
    int col = -1, row = -1;
    EXPECT_EQ(MapViewToCell(c.x, c.y, c.w, c.h, col, row), c.cellOk);
    if (c.cellOk) {
      EXPECT_EQ(col, c.col);
      EXPECT_EQ(row, c.row);
    }
  }
}

TEST(ViewMapping, CellToViewRectFollowsShapeAndScale) {
  // Shape 0 is one cell, 1 is two cells wide and 2 is two cells tall. The rectangle is left, top,
  // right, bottom, with the last two just past the area. Column 31 with shape 1 runs from 872 to
  // 920, beyond the paper's edge at 896, so the result is not clipped. In the wide view the bar of
  // 512 is added: 128 + 512 = 640.
  struct Case {
    const char* name;
    int col, row, shape, w, h;
    TKvRect want;
  } cases[] = {
      {"one cell at 1:1", 0, 0, 0, 1024, 600, {128, 12, 152, 36}},
      {"two wide", 31, 23, 1, 1024, 600, {872, 564, 920, 588}},
      {"two tall", 5, 2, 2, 1024, 600, {248, 60, 272, 108}},
      {"wide view offsets", 0, 0, 0, 2048, 600, {640, 12, 664, 36}},
      {"half size truncates", 1, 1, 0, 512, 300, {76, 18, 88, 30}},
      {"empty view", 1, 1, 0, 0, 300, {0, 0, 0, 0}},
      {"fit of size 0", 1, 1, 0, 1, 100, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapCellToView(c.col, c.row, c.shape, c.w, c.h), c.want);
  }
}

}  // namespace
}  // namespace kvl
