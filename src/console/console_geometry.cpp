/*
 * Converts between view pixels, the fixed console screen and its character cells. FitScreen
 * computes the centred picture rectangle and the mapping functions build on it, so they agree on
 * where the letterbox bars lie.
 */
#include "console/console_geometry.h"

namespace kvl {

TKvFit FitScreen(int w, int h) {
  TKvFit f;
  if (w <= 0 || h <= 0) return f;
  int dw = w;
  int dh = static_cast<int>(static_cast<int64_t>(w) * kScreenHeight / kScreenWidth);
  // A 1920 x 1080 view first gives dh = 1125, which is too tall, so the height is fixed at 1080
  // and dw becomes 1843, with x = 38 and y = 0.
  if (dh > h) {
    dw = static_cast<int>(static_cast<int64_t>(h) * kScreenWidth / kScreenHeight);
    dh = h;
  }
  f.w = dw;
  f.h = dh;
  f.x = (w - dw) / 2;
  f.y = (h - dh) / 2;
  return f;
}

bool MapViewToScreenUnchecked(int x, int y, int w, int h, int& sx, int& sy) {
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) return false;
  sx = static_cast<int>(static_cast<int64_t>(x - f.x) * kScreenWidth / f.w);
  sy = static_cast<int>(static_cast<int64_t>(y - f.y) * kScreenHeight / f.h);
  return true;
}

bool MapViewToScreen(int x, int y, int w, int h, int& sx, int& sy) {
  int ax = 0, ay = 0;
  if (!MapViewToScreenUnchecked(x, y, w, h, ax, ay)) return false;
  if (ax < 0 || ay < 0 || ax > kScreenWidth - 1 || ay > kScreenHeight - 1) return false;
  sx = ax;
  sy = ay;
  return true;
}

bool MapViewToCell(int x, int y, int w, int h, int& column, int& row) {
  int sx = 0, sy = 0;
  if (!MapViewToScreen(x, y, w, h, sx, sy)) return false;
  // An sx of 126 gives -2 / 24, which truncates to column 0; 895 gives column 31 and 587 gives row
  // 23.
  if (sx < 126 || sx > 895 || sy < 10 || sy > 587) return false;
  column = (sx - kPaperLeft) / kCellSize;
  row = (sy - kPaperTop) / kCellSize;
  return true;
}

TKvRect MapCellToView(int column, int row, int shape, int w, int h) {
  TKvRect r;
  if (w < 1 || h < 1) return r;
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) return r;
  const int sx = kPaperLeft + kCellSize * column;
  const int sy = kPaperTop + kCellSize * row;
  const int cw = shape == 1 ? 2 * kCellSize : kCellSize;
  const int ch = shape == 2 ? 2 * kCellSize : kCellSize;
  auto mx = [&](int v) { return f.x + static_cast<int>(static_cast<int64_t>(v) * f.w / kScreenWidth); };
  auto my = [&](int v) { return f.y + static_cast<int>(static_cast<int64_t>(v) * f.h / kScreenHeight); };
  // Both edges go through the same mapping, so neighbouring cells meet without a gap.
  r.left = mx(sx);
  r.top = my(sy);
  r.right = mx(sx + cw);
  r.bottom = my(sy + ch);
  return r;
}

}  // namespace kvl
