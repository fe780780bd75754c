#pragma once
// Geometry of the simulated 1024x600 console screen and of its letterboxed
// fit into a view of any size.
#include <cstdint>

namespace kvl {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 600;
inline constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
inline constexpr int kBandLeft = 116;    // emulated band: border and paper
inline constexpr int kBandRight = 907;   // inclusive
inline constexpr int kPaperLeft = 128;
inline constexpr int kPaperTop = 12;
inline constexpr int kCellSize = 24;
inline constexpr int kOverlayLeft = 115;
inline constexpr int kOverlayWidth = 796;
inline constexpr int kOverlayHeight = 600;
inline constexpr uint32_t kLetterboxColour = 0x0C0C0C;

// The picture's place inside a view of w x h: the largest 1024:600 rectangle,
// centred (integer divisions truncating).
struct TKvFit {
  int x = 0, y = 0, w = 0, h = 0;
  bool Valid() const { return w > 0 && h > 0; }
};
TKvFit FitScreen(int viewWidth, int viewHeight);

// View point to screen point without range checks; false when the view or
// the fitted size is empty.
bool MapViewToScreenUnchecked(int x, int y, int viewWidth, int viewHeight, int& sx, int& sy);
// As above, false also outside 0..1023 x 0..599 (a letterbox bar).
bool MapViewToScreen(int x, int y, int viewWidth, int viewHeight, int& sx, int& sy);
// The character cell under a view point; the two pixels left of and above
// the paper still count as column and row 0.
bool MapViewToCell(int x, int y, int viewWidth, int viewHeight, int& column, int& row);

struct TKvRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TKvRect&) const = default;
};
// View rectangle of a cell (shape 0 one cell, 1 two wide, 2 two tall).
TKvRect MapCellToView(int column, int row, int shape, int viewWidth, int viewHeight);

}  // namespace kvl
