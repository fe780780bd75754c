#pragma once
// The simulated console's dashboard screen: the games of one dashboard as
// tiles (a 144x208 title image with a caption) in three columns that scroll
// under a header bar, tabs to the neighbouring dashboards and, when the
// dashboard asks for it, the external-storage icon in the first place.
// Renders into its own 796x600 surface that the display simulator shows over
// the picture; also answers hit tests, drop positions and keeps the kinetic
// scroll that the wheel and the drag edge zones push.
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "console/art_bitmap.h"

namespace kvl {

struct TKvDashTile {
  QString caption;                   // package title, or "<file name>\n(missing)"
  QString path;                      // package file
  std::vector<uint32_t> titlePixels; // 144 x 208, 0x00RRGGBB; empty: no usable title image
  bool hasInfoImage = false;
  bool hasStory = false;
};

inline constexpr int32_t kDashSurfaceWidth = 796;
inline constexpr int32_t kDashSurfaceHeight = 600;
inline constexpr int32_t kDashHeaderHeight = 32;
inline constexpr int32_t kDashColumnPitch = 265;
inline constexpr int32_t kDashRowPitch = 300;
inline constexpr int32_t kDashVisibleHeight = 568;  // below the header
inline constexpr int32_t kDashTileImageWidth = 144;
inline constexpr int32_t kDashTileImageHeight = 208;

// What a point of the dashboard screen hits.
enum TKvDashHit : int32_t { kDashHitNothing = 0, kDashHitTile = 1, kDashHitFirstIcon = 2, kDashHitPrevTab = 3, kDashHitNextTab = 4 };

// ((tiles + firstIcon + 2) div 3) x 300.
int32_t DashContentHeight(int32_t tileCount, bool showFirstIcon);
// Content height - 568 when the content is taller than the visible part, else 0.
int32_t DashLargestOffset(int32_t contentHeight);

// The scroll thumb: shown only when the content is taller than 568.
struct TKvScrollThumb {
  bool shown = false;
  int32_t top = 0;
  int32_t length = 0;
};
TKvScrollThumb DashScrollThumb(int32_t contentHeight, int32_t scroll);

// A title image block (144 x 208 RGB565, low byte first) as surface pixels,
// each field widened by repeating its top bits; empty unless exactly 59904 bytes.
std::vector<uint32_t> TitlePixelsFromRgb565(ByteView block);

class TKvDashView {
 public:
  TKvDashView() = default;
  TKvDashView(const TKvDashView&) = delete;
  TKvDashView& operator=(const TKvDashView&) = delete;

  void SetContent(const QString& name, bool showFirstIcon, const std::vector<TKvDashTile>& tiles, int32_t page,
                  int32_t pageCount);
  void SetScroll(int32_t offset);
  void WheelScroll(int32_t notches);
  bool StepScroll();
  // The drag edge zones; at most one impulse per 220 ms of nowMs.
  void EdgeScroll(int32_t y);
  void EdgeScroll(int32_t y, uint32_t nowMs);
  void SetDragState(int32_t dragTile, int32_t insertIndex, int32_t cursorX, int32_t cursorY);
  void ClearDragState();

  void Render();
  // 796 x 600 pixels, or nullptr before the first render.
  const uint32_t* Pixels() const;

  int32_t HitTest(int32_t x, int32_t y, int32_t& tile) const;
  int32_t InsertIndexAt(int32_t x, int32_t y) const;

  int32_t Scroll() const { return scroll_; }
  double Position() const { return position_; }
  double Velocity() const { return velocity_; }
  int32_t ContentHeight() const;
  int32_t LargestOffset() const { return DashLargestOffset(ContentHeight()); }
  int32_t TileCount() const { return static_cast<int32_t>(tiles_.size()); }
  const QString& Name() const { return name_; }
  bool ShowFirstIcon() const { return showFirstIcon_; }
  int32_t Page() const { return page_; }
  int32_t PageCount() const { return pageCount_; }
  int32_t DragTile() const { return dragTile_; }
  int32_t InsertIndex() const { return insertIndex_; }

 private:
  void CreateSurface();
  void DrawHeader();
  void DrawTiles(uint32_t* px);
  void DrawGhost();
  void Impulse(double delta);
  int32_t PlaceCount() const { return TileCount() + (showFirstIcon_ ? 1 : 0); }
  // Top-left corner of a place (the first icon, then the tiles, three to a
  // row) on the surface at the current scroll.
  QPoint PlaceOrigin(int32_t place) const;

  QImage surface_;
  QFont captionFont_;
  QFont smallFont_;
  TKvArtBitmap previousTab_, nextTab_, externalIcon_;

  QString name_;
  bool showFirstIcon_ = true;
  std::vector<TKvDashTile> tiles_;
  int32_t page_ = 1;
  int32_t pageCount_ = 1;
  int32_t scroll_ = 0;
  double position_ = 0;
  double velocity_ = 0;
  uint32_t lastEdgeTick_ = 0;
  int32_t dragTile_ = -1;
  int32_t insertIndex_ = -1;
  int32_t cursorX_ = 0, cursorY_ = 0;
};

}  // namespace kvl
