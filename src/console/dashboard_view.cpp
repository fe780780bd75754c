/*
 * Lays out, draws and hit-tests the scrolling tile grid. Drawing, hit tests and the insertion bar
 * take a place's position from PlaceOrigin, which includes scroll_, so what is seen and what is
 * hit move together. Wheel and edge input only change velocity_; StepScroll, called repeatedly,
 * turns that into movement of position_ and its rounded copy scroll_. Render creates the surface
 * on first use and then repaints it whole, from the header up to the dragged ghost. Index -1 means
 * no drag and no insertion point.
 */
#include "console/dashboard_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <chrono>

#include "console/console_art.h"
#include "console/console_fonts.h"

namespace kvl {

namespace {

constexpr int32_t kColumns = 3;
constexpr int32_t kImageLeft = 58, kImageTop = 28;
// These are offsets from a place's top-left corner, as are the image and hit values around them;
// tab, thumb and edge values are surface coordinates.
constexpr int32_t kCaptionLeft = 42, kCaptionTop = 250, kCaptionRight = 221, kCaptionBottom = 290;
constexpr int32_t kHitTop = 28, kHitBottom = 290;
constexpr int32_t kTabTop = 260;
constexpr int32_t kPrevTabX = 3, kNextTabX = 768;
constexpr int32_t kTabZoneTop = 242, kTabZoneBottom = 359;  // inclusive
constexpr int32_t kPrevZoneLeft = 3, kPrevZoneRight = 64, kNextZoneLeft = 734, kNextZoneRight = 795;
constexpr int32_t kThumbLeft = 788, kThumbRight = 793, kTrackTop = 38, kTrackLength = 556;
constexpr int32_t kMinThumb = 24;
// Speeds are in pixels per StepScroll call. One notch from rest starts at 7 and loses 5 % a step,
// so it coasts about 132 pixels in 56 steps before falling under the stop speed.
constexpr double kNotchSpeed = 7.0, kMaxSpeed = 26.0, kFriction = 0.95, kStopSpeed = 0.4;
// Each edge zone reaches 60 pixels into the tile area, from the header's lower edge at 32 and from
// the surface's end at 600.
constexpr int32_t kEdgeTop = 92, kEdgeBottom = 540;
constexpr uint32_t kEdgeIntervalMs = 220;
constexpr int32_t kGhostHalfWidth = 36, kGhostHalfHeight = 52;

const QColor kHeaderColour(22, 34, 41);
const QColor kPageColour(156, 156, 156);
const QColor kThumbColour(120, 120, 120);
const QColor kPlaceholderColour(18, 18, 22);
const QColor kNoImageColour(150, 150, 155);
const QColor kDarkenColour(10, 10, 12);
const QColor kFrameColour(235, 235, 235);
const QColor kCaptionColour(201, 201, 201);
const QColor kBarColour(120, 190, 255);

// For the painter's scaling: Qt wants the top byte of RGB32 pixels set.
QImage TitleImage(const std::vector<uint32_t>& pixels) {
  QImage img(kDashTileImageWidth, kDashTileImageHeight, QImage::Format_RGB32);
  for (int32_t y = 0; y < kDashTileImageHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    // There is no size check here: callers must pass a full 144 x 208 image, or this reads past
    // its end.
    const uint32_t* src = pixels.data() + static_cast<std::size_t>(y) * kDashTileImageWidth;
    for (int32_t x = 0; x < kDashTileImageWidth; ++x) row[x] = src[x] | 0xFF000000u;
  }
  return img;
}

// Copies a title image 1:1 with its top-left corner at (x, y), only the rows
// from clipTop down and the columns on the surface.
void CopyTitlePixels(uint32_t* px, const std::vector<uint32_t>& pixels, int32_t x, int32_t y, int32_t clipTop) {
  const int32_t left = std::max(x, 0), right = std::min(x + kDashTileImageWidth, kDashSurfaceWidth);
  const int32_t top = std::max(y, clipTop), bottom = std::min(y + kDashTileImageHeight, kDashSurfaceHeight);
  for (int32_t dy = top; dy < bottom; ++dy) {
    // Skips the source rows and columns that were clipped away: with y = -100 and clipTop = 32,
    // the first row copied is source row 132.
    const uint32_t* src = pixels.data() + static_cast<std::size_t>(dy - y) * kDashTileImageWidth + (left - x);
    std::copy(src, src + (right - left), px + static_cast<std::size_t>(dy) * kDashSurfaceWidth + left);
  }
}

void FillFrame(QPainter& p, const QRect& r, int thickness, const QColor& c) {
  p.fillRect(QRect(r.left(), r.top(), r.width(), thickness), c);
  // QRect's bottom() and right() name the last row and column inside the rectangle, hence the + 1
  // to keep the frame within it.
  p.fillRect(QRect(r.left(), r.bottom() - thickness + 1, r.width(), thickness), c);
  p.fillRect(QRect(r.left(), r.top(), thickness, r.height()), c);
  p.fillRect(QRect(r.right() - thickness + 1, r.top(), thickness, r.height()), c);
}

}  // namespace

int32_t DashContentHeight(int32_t tileCount, bool showFirstIcon) {
  // Adding 2 before the division rounds up to whole rows: 7 tiles and the icon give 10 / 3 = 3
  // rows, 900 pixels; no places at all give 0.
  return ((tileCount + (showFirstIcon ? 1 : 0) + 2) / kColumns) * kDashRowPitch;
}

int32_t DashLargestOffset(int32_t contentHeight) {
  return contentHeight > kDashVisibleHeight ? contentHeight - kDashVisibleHeight : 0;
}

TKvScrollThumb DashScrollThumb(int32_t contentHeight, int32_t scroll) {
  TKvScrollThumb t;
  if (contentHeight <= kDashVisibleHeight) return t;
  t.shown = true;
  // 315808 is 568 x 556, so the thumb takes the share of the track that the visible part takes of
  // the content: 526 for a height of 600. At 15000 the share would be 21, and the minimum of 24
  // applies.
  t.length = std::max<int32_t>(static_cast<int32_t>(315808u / static_cast<uint32_t>(contentHeight)), kMinThumb);
  // Multiplying first keeps the integer division exact enough. At the largest offset the thumb
  // ends at the track's end: for height 600 and scroll 32, top is 68 and 68 + 526 = 594. The early
  // return above keeps the divisor from being zero.
  t.top = kTrackTop + (kTrackLength - t.length) * scroll / (contentHeight - kDashVisibleHeight);
  return t;
}

std::vector<uint32_t> TitlePixelsFromRgb565(ByteView block) {
  std::vector<uint32_t> out;
  constexpr std::size_t kCount = static_cast<std::size_t>(kDashTileImageWidth) * kDashTileImageHeight;
  if (block.size() != kCount * 2) return out;
  out.resize(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const uint32_t v = GetU16LE(block.data() + 2 * i);
    const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    // Repeating the top bits makes full intensity reach 255: a 5-bit 31 becomes 248 | 7, where a
    // plain shift would stop at 248. Zero stays zero.
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    out[i] = (r << 16) | (g << 8) | b;
  }
  return out;
}

void TKvDashView::SetContent(const QString& name, bool showFirstIcon, const std::vector<TKvDashTile>& tiles,
                             int32_t page, int32_t pageCount) {
  name_ = name;
  showFirstIcon_ = showFirstIcon;
  tiles_ = tiles;
  page_ = page;
  pageCount_ = pageCount;
  // Both indices refer to the old tile list, so a drag does not survive new content.
  dragTile_ = insertIndex_ = -1;
  // The scroll offset is kept across a content change and only lowered when the new list is too
  // short for it.
  scroll_ = std::min(scroll_, LargestOffset());
}

int32_t TKvDashView::ContentHeight() const { return DashContentHeight(TileCount(), showFirstIcon_); }

void TKvDashView::SetScroll(int32_t offset) {
  scroll_ = offset < 0 ? 0 : std::min(offset, LargestOffset());
  // StepScroll derives scroll_ from position_, so both must be set together; otherwise the next
  // step would jump back. Clearing the velocity ends any coasting.
  position_ = scroll_;
  velocity_ = 0;
}

// Pushes add up, so quick notches scroll faster and an opposite one brakes. Four notches in a row
// would make 28 and are held at 26.
void TKvDashView::Impulse(double delta) { velocity_ = std::clamp(velocity_ + delta, -kMaxSpeed, kMaxSpeed); }

void TKvDashView::WheelScroll(int32_t notches) {
  if (ContentHeight() <= kDashVisibleHeight) return;
  Impulse(notches * kNotchSpeed);
}

void TKvDashView::EdgeScroll(int32_t y) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits of the clock, which wrap after about 49 days; the unsigned
  // subtraction in the other overload still gives the right interval across a wrap.
  EdgeScroll(y, static_cast<uint32_t>(ms.count()));
}

void TKvDashView::EdgeScroll(int32_t y, uint32_t nowMs) {
  if (ContentHeight() <= kDashVisibleHeight) return;
  const int direction = y < kEdgeTop ? -1 : y > kEdgeBottom ? 1 : 0;
  if (direction == 0) return;
  // A lastEdgeTick_ of 0 means no push has been given yet, so the first one is not held back.
  // Calls that give no push leave the tick alone, so frequent calls cannot put off the next push.
  if (lastEdgeTick_ != 0 && nowMs - lastEdgeTick_ < kEdgeIntervalMs) return;
  lastEdgeTick_ = nowMs;
  Impulse(direction * kNotchSpeed);
}

bool TKvDashView::StepScroll() {
  if (velocity_ == 0) return false;
  position_ += velocity_;
  // Friction comes after the move, so the first step travels the full speed. The cut-off below is
  // needed because multiplying by 0.95 would otherwise leave ever smaller movements running.
  velocity_ *= kFriction;
  if (velocity_ > -kStopSpeed && velocity_ < kStopSpeed) velocity_ = 0;
  if (position_ < 0) {
    position_ = 0;
    velocity_ = 0;
  }
  const int32_t largest = LargestOffset();
  if (position_ > largest) {
    position_ = largest;
    velocity_ = 0;
  }
  // Adding 0.5 and truncating rounds to nearest only for values from zero up, which the clamp
  // above ensures. The fraction stays in position_, so slow steps still add up to whole pixels.
  const auto s = static_cast<int32_t>(position_ + 0.5);
  if (s != scroll_) {
    scroll_ = s;
    return true;
  }
  // True here means the motion goes on although this step did not change the whole offset; a
  // caller that stopped on an unchanged offset would cut slow coasting short.
  return velocity_ != 0;
}

void TKvDashView::SetDragState(int32_t dragTile, int32_t insertIndex, int32_t cursorX, int32_t cursorY) {
  dragTile_ = dragTile;
  insertIndex_ = insertIndex;
  cursorX_ = cursorX;
  cursorY_ = cursorY;
}

void TKvDashView::ClearDragState() { dragTile_ = insertIndex_ = -1; }

int32_t TKvDashView::HitTest(int32_t x, int32_t y, int32_t& tile) const {
  tile = -1;
  if (x < 0 || x >= kDashSurfaceWidth || y < 0 || y >= kDashSurfaceHeight) return kDashHitNothing;
  // Tabs are tested before tiles because they are drawn over them. Where there is no neighbouring
  // page the zone is not taken, and the point can still hit the tile there.
  if (y >= kTabZoneTop && y <= kTabZoneBottom) {
    if (x >= kPrevZoneLeft && x <= kPrevZoneRight && page_ > 1) return kDashHitPrevTab;
    if (x >= kNextZoneLeft && x <= kNextZoneRight && page_ < pageCount_) return kDashHitNextTab;
  }
  // Tiles scrolled up under the header are hidden by it and must not be hit through it.
  if (y < kDashHeaderHeight) return kDashHitNothing;
  for (int32_t p = 0; p < PlaceCount(); ++p) {
    const QPoint o = PlaceOrigin(p);
    const int32_t x0 = o.x(), top = o.y();
    // The hit area spans the column's full width but only 262 of the 300 rows, so the strip
    // between two rows of tiles hits nothing.
    if (x < x0 || x >= x0 + kDashColumnPitch || y < top + kHitTop || y >= top + kHitBottom) continue;
    if (p == 0 && showFirstIcon_) return kDashHitFirstIcon;
    const int32_t index = p - (showFirstIcon_ ? 1 : 0);
    if (index >= TileCount()) return kDashHitNothing;
    tile = index;
    return kDashHitTile;
  }
  return kDashHitNothing;
}

QPoint TKvDashView::PlaceOrigin(int32_t place) const {
  // Place 4 at scroll 50 is column 1 of row 1: x = 265, y = 32 + 300 - 50 = 282. The result can be
  // negative for rows scrolled out.
  return {(place % kColumns) * kDashColumnPitch, kDashHeaderHeight + (place / kColumns) * kDashRowPitch - scroll_};
}

int32_t TKvDashView::InsertIndexAt(int32_t x, int32_t y) const {
  if (tiles_.empty()) return 0;
  const int32_t column = x < 0 ? 0 : x >= kDashSurfaceWidth ? kColumns - 1 : x / kDashColumnPitch;
  const int32_t row = (y + scroll_ - kDashHeaderHeight) / kDashRowPitch;
  const int32_t place = std::max(row * kColumns + column, 0);
  const int32_t index = place - (showFirstIcon_ ? 1 : 0);
  if (index < 0) return 0;
  if (index >= TileCount()) return TileCount();
  // Past the middle of the 265-pixel column the drop goes after the tile. With the icon shown, x =
  // 500 and y = 150 at scroll 0 give place 1, index 0; 500 > 265 + 132, so the result is 1.
  return x > column * kDashColumnPitch + 132 ? index + 1 : index;
}

const uint32_t* TKvDashView::Pixels() const {
  // The pointer leads into the surface itself, not to a copy, so the next Render changes the
  // pixels behind it.
  return surface_.isNull() ? nullptr : reinterpret_cast<const uint32_t*>(surface_.constBits());
}

void TKvDashView::CreateSurface() {
  surface_ = QImage(kDashSurfaceWidth, kDashSurfaceHeight, QImage::Format_RGB32);
  // On failure the surface stays null, so Render draws nothing and tries again on its next call.
  if (surface_.isNull()) return;
  surface_.fill(0);
  captionFont_ = ConsoleScreenFont(16, true);
  smallFont_ = ConsoleScreenFont(14, false);
  const auto load = [](TKvArtBitmap& art, TKvConsoleArt which) {
    const auto png = ConsoleArtPng(which);
    // The load result is not looked at here; the drawing code asks Empty() before it blends each
    // image.
    art.LoadPng(png.data(), png.size());
  };
  load(previousTab_, TKvConsoleArt::PreviousTab);
  load(nextTab_, TKvConsoleArt::NextTab);
  load(externalIcon_, TKvConsoleArt::ExternalStorage);
}

void TKvDashView::Render() {
  if (surface_.isNull()) CreateSurface();
  if (surface_.isNull()) return;
  // Art is blended straight into the pixel memory between the painter's
  // calls; the raster painter draws at once, so the order holds.
  auto* px = reinterpret_cast<uint32_t*>(surface_.bits());
  // The header goes first because it also clears the whole surface. The tabs follow the tiles to
  // lie on top of them, and the ghost comes last to cover everything.
  DrawHeader();
  DrawTiles(px);
  if (page_ >= 2 && !previousTab_.Empty())
    previousTab_.BlendAt(px, kDashSurfaceWidth, kDashSurfaceHeight, kPrevTabX, kTabTop);
  if (page_ < pageCount_ && !nextTab_.Empty())
    nextTab_.BlendAt(px, kDashSurfaceWidth, kDashSurfaceHeight, kNextTabX, kTabTop);
  DrawGhost();
}

void TKvDashView::DrawHeader() {
  QPainter p(&surface_);
  // Wipes the previous frame, including tiles that have since moved and the old ghost.
  p.fillRect(0, 0, kDashSurfaceWidth, kDashSurfaceHeight, Qt::black);
  p.fillRect(0, 0, kDashSurfaceWidth, kDashHeaderHeight, kHeaderColour);
  p.setFont(captionFont_);
  if (!name_.isEmpty()) {
    const QRect r(120, 0, 676 - 120, kDashHeaderHeight);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QFontMetrics(captionFont_).elidedText(name_, Qt::ElideRight, r.width()));
  }
  p.setPen(kPageColour);
  p.drawText(QRect(729, 5, 793 - 729, 28 - 5), Qt::AlignCenter | Qt::TextSingleLine,
             QString::number(page_) + QLatin1Char('/') + QString::number(pageCount_));
  const TKvScrollThumb thumb = DashScrollThumb(ContentHeight(), scroll_);
  if (thumb.shown) p.fillRect(QRect(kThumbLeft, thumb.top, kThumbRight - kThumbLeft, thumb.length), kThumbColour);
}

void TKvDashView::DrawTiles(uint32_t* px) {
  QPainter p(&surface_);
  const QRect area(0, kDashHeaderHeight, kDashSurfaceWidth, kDashSurfaceHeight - kDashHeaderHeight);
  p.setClipRect(area);
  // Pixels written directly to memory do not obey the painter's clip, so the header's edge has to
  // be given to the art and title copies separately.
  const TKvClipRect artClip{0, kDashHeaderHeight, kDashSurfaceWidth, kDashSurfaceHeight};
  for (int32_t place = 0; place < PlaceCount(); ++place) {
    const QPoint o = PlaceOrigin(place);
    const int32_t x0 = o.x(), y = o.y();
    // Skips places wholly out of sight: at y = -269 the 300-row place ends at 31, still behind the
    // header.
    if (y < -268 || y > kDashSurfaceHeight) continue;
    const QRect image(x0 + kImageLeft, y + kImageTop, kDashTileImageWidth, kDashTileImageHeight);
    QString caption;
    if (place == 0 && showFirstIcon_) {
      caption = QStringLiteral("External storage\n( SD card, FTP )");
      if (!externalIcon_.Empty())
        externalIcon_.BlendClipped(px, kDashSurfaceWidth, kDashSurfaceHeight, image.left(), image.top(), artClip);
      else
        p.fillRect(image, kPlaceholderColour);
    } else {
      const int32_t index = place - (showFirstIcon_ ? 1 : 0);
      const TKvDashTile& tile = tiles_[static_cast<std::size_t>(index)];
      caption = tile.caption;
      // The copy trusts the pixel count, so anything but a full image must take the placeholder
      // branch.
      if (tile.titlePixels.size() == static_cast<std::size_t>(kDashTileImageWidth) * kDashTileImageHeight) {
        CopyTitlePixels(px, tile.titlePixels, image.left(), image.top(), kDashHeaderHeight);
      } else {
        p.fillRect(image, kPlaceholderColour);
        p.setFont(smallFont_);
        p.setPen(kNoImageColour);
        p.drawText(QRect(image.left(), image.top() + 94, image.width(), image.height() - 94),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("no image"));
      }
      // Darkening every second row dims the dragged tile in its old place while the ghost follows
      // the cursor.
      if (index == dragTile_)
        for (int32_t row = image.top(); row <= image.bottom(); row += 2)
          p.fillRect(QRect(image.left(), row, image.width(), 1), kDarkenColour);
    }
    FillFrame(p, image, 2, kFrameColour);
    const QRect captionRect(x0 + kCaptionLeft, y + kCaptionTop, kCaptionRight - kCaptionLeft,
                            kCaptionBottom - kCaptionTop);
    p.save();
    // Intersecting keeps the header clip in force while long captions are cut to their box;
    // restore then widens the clip again for the next place.
    p.setClipRect(captionRect, Qt::IntersectClip);
    p.setFont(captionFont_);
    p.setPen(kCaptionColour);
    p.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    p.restore();
  }
  if (dragTile_ >= 0 && insertIndex_ >= 0 && !tiles_.empty()) {
    const bool atEnd = insertIndex_ >= TileCount();
    const int32_t index = atEnd ? TileCount() - 1 : insertIndex_;
    const QPoint o = PlaceOrigin(index + (showFirstIcon_ ? 1 : 0));
    // The bar stands left of the tile at insertIndex_, its 6 columns from 49 ending before the
    // image at 58. For a drop at the end it stands right of the last tile, at 205, past the
    // image's end at 202.
    p.fillRect(QRect(o.x() + (atEnd ? 205 : 49), o.y() + 22, 6, 220), kBarColour);
  }
}

void TKvDashView::DrawGhost() {
  if (dragTile_ < 0 || dragTile_ >= TileCount()) return;
  const TKvDashTile& tile = tiles_[static_cast<std::size_t>(dragTile_)];
  // 72 x 104, half the title image's size each way, centred on the cursor. No clip is set, so the
  // ghost can also pass over the header.
  const QRect r(cursorX_ - kGhostHalfWidth, cursorY_ - kGhostHalfHeight, 2 * kGhostHalfWidth, 2 * kGhostHalfHeight);
  QPainter p(&surface_);
  if (tile.titlePixels.size() == static_cast<std::size_t>(kDashTileImageWidth) * kDashTileImageHeight) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(r, TitleImage(tile.titlePixels));
  } else {
    p.fillRect(r, kPlaceholderColour);
  }
  FillFrame(p, r, 3, kBarColour);
}

}  // namespace kvl
