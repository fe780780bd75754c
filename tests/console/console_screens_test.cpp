// The console's own screens without a window: art, dashboard and info views
// and the view's decisions. Text is never compared pixel by pixel (fonts
// differ between machines); only where it stands and its colour.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "console/art_bitmap.h"
#include "console/console_art.h"
#include "console/console_view_logic.h"
#include "console/dashboard_view.h"
#include "console/info_view.h"
#include "package/jpeg_codec.h"
#include "package/kpk_writer.h"
#include "support/offscreen_gui_app.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Packs a colour as 0x00RRGGBB. The top byte is zero, so a value read from a surface has to lose
// its own top byte before the two can be compared.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
// Surfaces keep Qt's top byte where the painter drew; only colour counts.
constexpr uint32_t Masked(uint32_t p) { return p & 0x00FFFFFFu; }

// Encodes into memory through a QBuffer. The check is EXPECT rather than ASSERT because gtest's
// fatal checks can stand only in functions that return void; a failed save therefore goes on and
// returns whatever bytes there are.
std::vector<uint8_t> PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The picture takes the round trip through PNG instead of having its pixels set directly, so each
// test built on it covers the decoder as well as the blending.
TKvArtBitmap ArtOf(const QImage& image) {
  const auto png = PngOf(image);
  TKvArtBitmap art;
  EXPECT_TRUE(art.LoadPng(png.data(), png.size()));
  return art;
}

class ScreensTest : public ::testing::Test {
 protected:
  // Qt needs a GUI application object before it can lay out and draw text, so this runs ahead of
  // each test's body.
  void SetUp() override { test::OffscreenGuiApp(); }
};

// ---- art bitmaps ----

TEST_F(ScreensTest, ArtThatIsNotAPngStaysEmptyAndBlendsNothing) {
  // Three ways to fail: no data although a size is given, data with size zero, and bytes that do
  // not begin with the PNG signature.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const uint8_t* data;
    std::size_t size;
  };
  for (const Case& c : {Case{nullptr, 10}, Case{junk, 0}, Case{junk, sizeof junk}}) {
    TKvArtBitmap art;
    art.width = 3;  // whatever was there goes
    EXPECT_FALSE(art.LoadPng(c.data, c.size));
    EXPECT_EQ(art.width, 0);
    EXPECT_EQ(art.height, 0);
    // The odd top byte 0xAB is there so that a blend which only cleared or rewrote that byte would
    // show up as well.
    std::vector<uint32_t> surface(16, 0xAB123456u);
    art.BlendAt(surface.data(), 4, 4, 0, 0);
    EXPECT_EQ(surface, std::vector<uint32_t>(16, 0xAB123456u));
  }
}

TEST_F(ScreensTest, ArtPlacedPartlyOutsideWritesOnlyItsOverlap) {
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(qRgba(255, 255, 255, 255));
  const TKvArtBitmap art = ArtOf(img);
  // An 8x8 surface inside a larger buffer: the guard rows and columns must stay.
  constexpr int kGuard = 8, kPitch = 8;
  // The 4x4 picture overlaps the surface in its top left 2x2 pixels, in its bottom right 2x2, not
  // at all, and in two pixels of row 0. As the pitch equals the width, a write past column 7 would
  // land at the start of the next row, where the loop below looks too.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-2, -2}, {6, 6}, {-10, 0}, {6, -3}}) {
    std::vector<uint32_t> buffer(kPitch * (8 + 2 * kGuard), 0x11111111u);
    // The surface starts eight rows into the buffer, so row indexes from -8 to 15 stay inside the
    // allocation and the loop may read above and below the surface.
    uint32_t* surface = buffer.data() + kPitch * kGuard;
    art.BlendAt(surface, 8, 8, x, y);
    for (int row = -kGuard; row < 8 + kGuard; ++row)
      for (int col = 0; col < 8; ++col) {
        const bool inside = row >= 0 && row < 8 && col >= x && col < x + 4 && row >= y && row < y + 4;
        // An opaque pixel is written with top byte 0 while an untouched one keeps 0x11, so the
        // whole word is compared without masking.
        EXPECT_EQ(surface[row * kPitch + col], inside ? 0x00FFFFFFu : 0x11111111u)
            << "at " << col << "," << row << " placed " << x << "," << y;
      }
  }
}

TEST_F(ScreensTest, ArtBlendsWithTheRoundedFormulaAndKeepsTopBytesAsTheRuleSays) {
  QImage img(3, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(255, 255, 255, 128));
  img.setPixel(1, 0, qRgba(10, 20, 30, 0));
  img.setPixel(2, 0, qRgba(10, 20, 30, 255));
  const TKvArtBitmap art = ArtOf(img);
  // The starting top bytes are not zero, which tells a pixel that was written (top byte cleared)
  // from one that was skipped (top byte kept).
  uint32_t surface[3] = {0xFF000000u, 0x7F445566u, 0xFF998877u};
  art.BlendAt(surface, 3, 1, 0, 0);
  EXPECT_EQ(surface[0], Rgb(128, 128, 128));  // (255 x 128 + 127) / 255, top byte 0
  EXPECT_EQ(surface[1], 0x7F445566u);         // transparent: untouched, top byte too
  EXPECT_EQ(surface[2], Rgb(10, 20, 30));     // opaque: copied, top byte 0
}

TEST_F(ScreensTest, ArtWithoutARealAlphaChannelIsOpaque) {
  QImage rgb(2, 2, QImage::Format_RGB888);
  rgb.fill(QColor(1, 2, 3));
  QImage palette(2, 2, QImage::Format_Indexed8);
  // Palette entry 0 has alpha 0 and fills all but one pixel. The loaded art must still be opaque:
  // transparency that belongs to a palette entry does not count as an alpha channel.
  palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(40, 50, 60)});
  palette.fill(0);
  palette.setPixel(1, 1, 1);
  for (const QImage& img : {rgb, palette}) {
    const TKvArtBitmap art = ArtOf(img);
    ASSERT_EQ(art.width, 2);
    for (uint32_t p : art.pixels) EXPECT_EQ(p >> 24, 255u);
  }
}

TEST_F(ScreensTest, ClippedBlendNeverWritesAboveTheClip) {
  QImage img(20, 50, QImage::Format_ARGB32);
  img.fill(qRgba(200, 100, 50, 255));
  const TKvArtBitmap art = ArtOf(img);
  std::vector<uint32_t> surface(796 * 600, 0x01020304u);
  // The art would cover rows 0 to 49, but the clip begins at row 32. Column 15 of the surface is
  // column 5 of the art, so the checks below find rows 0..31 untouched, 32 and 49 drawn, and 50
  // untouched as the first row past the art.
  art.BlendClipped(surface.data(), 796, 600, 10, 0, {0, 32, 796, 600});
  for (int y = 0; y < 32; ++y) EXPECT_EQ(surface[y * 796 + 15], 0x01020304u) << y;
  EXPECT_EQ(surface[32 * 796 + 15], Rgb(200, 100, 50));
  EXPECT_EQ(surface[49 * 796 + 15], Rgb(200, 100, 50));
  EXPECT_EQ(surface[50 * 796 + 15], 0x01020304u);
}

TEST_F(ScreensTest, ConsoleArtHasItsSizesAndAlphaShapes) {
  auto load = [](TKvConsoleArt which) {
    const auto png = ConsoleArtPng(which);
    TKvArtBitmap art;
    EXPECT_TRUE(art.LoadPng(png.data(), png.size()));
    return art;
  };
  // Pixels lie row by row without padding, so the index is y * width + x, and alpha is the top
  // byte.
  auto alpha = [](const TKvArtBitmap& a, int x, int y) { return a.pixels[y * a.width + x] >> 24; };
  // True when some pixel is neither fully transparent nor fully opaque, which is what smoothed
  // edges leave behind.
  auto hasPartial = [](const TKvArtBitmap& a) {
    for (uint32_t p : a.pixels)
      if ((p >> 24) > 0 && (p >> 24) < 255) return true;
    return false;
  };
  const TKvArtBitmap prev = load(TKvConsoleArt::PreviousTab), next = load(TKvConsoleArt::NextTab);
  const TKvArtBitmap icon = load(TKvConsoleArt::ExternalStorage), frame = load(TKvConsoleArt::ButtonFrame);
  EXPECT_EQ(std::make_pair(prev.width, prev.height), std::make_pair(25, 88));
  EXPECT_EQ(std::make_pair(next.width, next.height), std::make_pair(25, 88));
  EXPECT_EQ(std::make_pair(icon.width, icon.height), std::make_pair(144, 208));
  EXPECT_EQ(std::make_pair(frame.width, frame.height), std::make_pair(110, 50));
  // Tabs: opaque dark body, rounded on the screen side, transparent corners.
  EXPECT_EQ(prev.pixels[20 * 25 + 3], 0xFF000000u | Rgb(35, 35, 35));
  EXPECT_EQ(alpha(prev, 24, 0), 0u);
  EXPECT_EQ(alpha(prev, 24, 87), 0u);
  EXPECT_EQ(alpha(next, 0, 0), 0u);
  EXPECT_GT(alpha(prev, 0, 0), 0u);
  EXPECT_LT(alpha(prev, 0, 0), 255u);  // the first row is partly transparent
  EXPECT_TRUE(hasPartial(prev));
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 25; ++x) EXPECT_EQ(prev.pixels[y * 25 + x], next.pixels[y * 25 + 24 - x]);
  // The icon is opaque everywhere.
  for (uint32_t p : icon.pixels) ASSERT_EQ(p >> 24, 255u);
  // The frame: a ring, transparent in the middle and at the corners.
  EXPECT_EQ(alpha(frame, 55, 25), 0u);
  EXPECT_EQ(alpha(frame, 0, 0), 0u);
  EXPECT_EQ(alpha(frame, 109, 49), 0u);
  EXPECT_TRUE(hasPartial(frame));
  // Only the colour is compared here, as the ring's alpha need not be full; the next check asks
  // just that something is visible at that point.
  EXPECT_EQ(frame.pixels[2 * 110 + 55] & 0x00FFFFFFu, Rgb(80, 119, 140));
  EXPECT_GT(alpha(frame, 55, 2), 0u);
}

// ---- dashboard view: numbers ----

std::vector<TKvDashTile> Tiles(int n) {
  // The tiles carry captions "Game 0", "Game 1" and so on but no title pixels, so a view draws the
  // placeholder for each until a test fills in pixels.
  std::vector<TKvDashTile> tiles(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) tiles[static_cast<std::size_t>(i)].caption = QStringLiteral("Game %1").arg(i);
  return tiles;
}

TEST_F(ScreensTest, ContentHeightAndLargestOffset) {
  struct Case {
    int tiles;
    bool icon;
    int height, largest;
  };
  // The icon takes a place like a tile, three places make a row and a row is 300 high. The largest
  // offset is the height less the 568 rows below the 32-row header, and not below 0. Six tiles and
  // the icon are 7 places, so 3 rows, 900 high, and 900 - 568 = 332.
  for (const Case& c : {Case{0, false, 0, 0}, Case{0, true, 300, 0}, Case{2, true, 300, 0}, Case{3, true, 600, 32},
                        Case{5, true, 600, 32}, Case{6, true, 900, 332}, Case{6, false, 600, 32},
                        Case{50, true, 5100, 4532}}) {
    EXPECT_EQ(DashContentHeight(c.tiles, c.icon), c.height) << c.tiles << " " << c.icon;
    EXPECT_EQ(DashLargestOffset(c.height), c.largest) << c.tiles;
    // The view has to reach the same limit from its own content as the free functions do from
    // plain numbers.
    TKvDashView v;
    v.SetContent({}, c.icon, Tiles(c.tiles), 1, 1);
    EXPECT_EQ(v.LargestOffset(), c.largest);
  }
}

TEST_F(ScreensTest, ScrollThumb) {
  // No thumb while the content fits: a height of 568 is exactly the visible area and still counts
  // as fitting.
  EXPECT_FALSE(DashScrollThumb(300, 0).shown);
  EXPECT_FALSE(DashScrollThumb(568, 0).shown);
  const TKvScrollThumb top = DashScrollThumb(600, 0), bottom = DashScrollThumb(600, 32);
  EXPECT_TRUE(top.shown);
  // The track is 556 long and starts at 38. The length is 556 x 568 / 600 = 526.3, cut to 526; at
  // the largest offset the thumb ends with the track, so its top is 38 + 556 - 526 = 68.
  EXPECT_EQ(top.length, 526);
  EXPECT_EQ(top.top, 38);
  EXPECT_EQ(bottom.top, 68);
  EXPECT_EQ(DashScrollThumb(900, 332).top, 38 + (556 - 350));
  // The proportion alone would give 556 x 568 / 20000, about 15, so the lower limit of 24 takes
  // over.
  EXPECT_EQ(DashScrollThumb(20000, 0).length, 24);  // never shorter
}

TEST_F(ScreensTest, WheelNotchDecaysToAStopAtTheFiftySixthStep) {
  TKvDashView v;
  // Forty tiles and the icon make 14 rows, so the largest offset is 3632. One notch travels about
  // 132 pixels in all, so the end of the content does not cut the run short.
  v.SetContent({}, true, Tiles(40), 1, 1);
  v.WheelScroll(1);
  EXPECT_DOUBLE_EQ(v.Velocity(), 7.0);
  std::vector<double> moves;
  double before = v.Position();
  int steps = 0;
  // The bound of 1000 steps ends the loop if the velocity never reaches zero, so a broken decay
  // fails the count below instead of hanging the test.
  while (v.Velocity() != 0 && steps < 1000) {
    const bool changed = v.StepScroll();
    // StepScroll returns true while movement goes on or when the whole-pixel offset has just
    // changed. The last step may leave velocity 0 and still shift the offset by one, and a caller
    // has to learn of that too.
    EXPECT_EQ(changed, v.Velocity() != 0 || v.Scroll() != static_cast<int>(before + 0.5)) << steps;
    moves.push_back(v.Position() - before);
    before = v.Position();
    ++steps;
  }
  // Each step moves by the velocity and then multiplies it by 0.95. After 55 steps 7 x 0.95^55 is
  // about 0.417, after 56 about 0.396, so the cut-off that sets it to zero lies between the two.
  EXPECT_EQ(steps, 56);
  ASSERT_GE(moves.size(), 3u);
  EXPECT_DOUBLE_EQ(moves[0], 7.0);
  EXPECT_DOUBLE_EQ(moves[1], 6.65);
  EXPECT_NEAR(moves[2], 6.3175, 1e-12);
  EXPECT_EQ(v.Scroll(), static_cast<int>(v.Position() + 0.5));
  EXPECT_FALSE(v.StepScroll());

  // Four notches would give 28, but the speed is held to 26 in either direction. Ten notches back
  // from there would give 26 - 70 = -44, held to -26.
  v.WheelScroll(4);
  EXPECT_DOUBLE_EQ(v.Velocity(), 26.0);
  v.WheelScroll(-10);
  EXPECT_DOUBLE_EQ(v.Velocity(), -26.0);
}

TEST_F(ScreensTest, ScrollingUpFromTheTopStopsAtOnce) {
  TKvDashView v;
  v.SetContent({}, true, Tiles(10), 1, 1);
  v.WheelScroll(-1);
  EXPECT_FALSE(v.StepScroll());  // position went negative: stopped, scroll unchanged
  EXPECT_EQ(v.Scroll(), 0);
  // The position must return to exactly 0. A leftover -7 would swallow the next notch downwards.
  EXPECT_EQ(v.Position(), 0.0);
  EXPECT_EQ(v.Velocity(), 0.0);
  EXPECT_FALSE(v.StepScroll());
}

TEST_F(ScreensTest, ShortContentTakesNoImpulse) {
  // Heights 0 and 300 both fit on the screen, so the largest offset is 0 and neither the wheel nor
  // an edge may set a velocity.
  for (const auto& [tiles, icon] : std::vector<std::pair<int, bool>>{{0, false}, {2, true}}) {
    TKvDashView v;
    v.SetContent({}, icon, Tiles(tiles), 1, 1);
    v.WheelScroll(3);
    v.EdgeScroll(10, 5000);
    EXPECT_EQ(v.Velocity(), 0.0);
    EXPECT_FALSE(v.StepScroll());
  }
  // Even without a single place to measure against, a drop gets a valid answer: index 0.
  TKvDashView empty;
  empty.SetContent({}, false, {}, 1, 1);
  EXPECT_EQ(empty.InsertIndexAt(400, 300), 0);
}

TEST_F(ScreensTest, EdgeZonesGiveAtMostOneImpulsePer220Ms) {
  TKvDashView v;
  v.SetContent({}, true, Tiles(20), 1, 1);
  // This call gives no impulse and does not start the waiting time either, since the next one at
  // the same moment is accepted.
  v.EdgeScroll(300, 1000);  // the middle: nothing
  EXPECT_EQ(v.Velocity(), 0.0);
  v.EdgeScroll(91, 1000);
  // The upper zone is y below 92 and the lower one y above 540. Each impulse is worth one wheel
  // notch and adds to the velocity, so the later one from the lower zone brings -7 back to 0.
  EXPECT_DOUBLE_EQ(v.Velocity(), -7.0);
  v.EdgeScroll(541, 1219);  // too soon
  EXPECT_DOUBLE_EQ(v.Velocity(), -7.0);
  v.EdgeScroll(541, 1220);
  EXPECT_DOUBLE_EQ(v.Velocity(), 0.0);
  // By now 780 ms have passed since the last impulse, so it is the position and not the time that
  // keeps this call quiet.
  v.EdgeScroll(540, 2000);  // 540 itself is not in the zone
  v.EdgeScroll(92, 3000);
  EXPECT_DOUBLE_EQ(v.Velocity(), 0.0);
}

TEST_F(ScreensTest, SetScrollAndSetContentKeepTheOffsetInRange) {
  TKvDashView v;
  v.SetContent({}, true, Tiles(6), 1, 1);  // largest 332
  v.SetScroll(-5);
  EXPECT_EQ(v.Scroll(), 0);
  v.SetScroll(1000);
  EXPECT_EQ(v.Scroll(), 332);
  EXPECT_EQ(v.Position(), 332.0);
  // Shrinking the content limits the whole-pixel offset at once but leaves the exact position
  // alone, so the two may disagree (32 against 332) right after a change of content.
  v.SetContent({}, true, Tiles(3), 1, 1);  // largest 32
  EXPECT_EQ(v.Scroll(), 32);
  EXPECT_EQ(v.Position(), 332.0);  // kept until the next SetScroll
}

TEST_F(ScreensTest, HitTest) {
  TKvDashView v;
  // Page 2 of 3 leaves a page on both sides, so both tabs are there to be hit.
  v.SetContent({}, true, Tiles(4), 2, 3);  // places: icon, 0, 1 / 2, 3
  struct Case {
    int x, y, code, tile;
  };
  // The code is 0 for nothing, 1 for a tile, 2 for the external-storage icon, 3 and 4 for the
  // tabs. Places are 265 wide and 300 high from y = 32, and rows 28 to 289 of a place react over
  // its full width. The tabs are asked first: (10, 300) would otherwise hit the icon's place,
  // while (10, 370) lies below the tab and reaches tile 2.
  for (const Case& c : {
           Case{-1, 100, 0, -1}, Case{796, 100, 0, -1}, Case{100, 600, 0, -1}, Case{100, 10, 0, -1},
           Case{10, 300, 3, -1},      // previous tab (page 2 of 3)
           Case{760, 300, 4, -1},     // next tab
           Case{100, 32 + 28, 2, -1},  // the external-storage icon's top row
           Case{100, 32 + 18, 0, -1},  // ten pixels above the image
           Case{300, 32 + 289, 1, 0},  // the caption's last row
           Case{300, 32 + 290, 0, -1},
           Case{560, 100, 1, 1}, Case{10, 370, 1, 2}, Case{265 + 10, 370, 1, 3},
           Case{530 + 10, 370, 0, -1},  // a place with no tile
       }) {
    // The 77 shows that the tile is written on a miss too; a value left over from before must not
    // pass for a hit.
    int tile = 77;
    EXPECT_EQ(v.HitTest(c.x, c.y, tile), c.code) << c.x << "," << c.y;
    EXPECT_EQ(tile, c.tile) << c.x << "," << c.y;
  }
  // One page: a click in the tab zone goes to the tiles.
  TKvDashView single;
  single.SetContent({}, false, Tiles(1), 1, 1);
  int tile = -1;
  EXPECT_EQ(single.HitTest(10, 300, tile), 1);
  EXPECT_EQ(tile, 0);
  // Scrolled: the second row moves up.
  v.SetScroll(32);
  // Screen row 328 plus the offset of 32 is 360, which is row 28 of the second row of places: the
  // first row that reacts.
  EXPECT_EQ(v.HitTest(100, 332 - 32 + 28, tile), 1);
  EXPECT_EQ(tile, 2);
}

TEST_F(ScreensTest, InsertIndexAt) {
  TKvDashView v;
  v.SetContent({}, true, Tiles(4), 1, 1);  // places: icon, 0, 1 / 2, 3
  struct Case {
    int x, y, index;
  };
  // The result is a gap between tiles, 0 to 4, not a tile. Points outside are pulled to the
  // nearest row and column, the right half of a place counts as the gap after it, and the number
  // is then kept in range. (900, 400) falls in place 5, behind the last tile, so it gives 4.
  for (const Case& c : {Case{100, 100, 0},   // over the icon
                        Case{300, 100, 0},   // left half of tile 0
                        Case{398, 100, 1},   // right half (x > 265 + 132)
                        Case{397, 100, 0}, Case{-50, 400, 2}, Case{900, 400, 4}, Case{700, 100, 2},
                        Case{100, 800, 4},   // below the last row
                        Case{100, -400, 0}}) {
    EXPECT_EQ(v.InsertIndexAt(c.x, c.y), c.index) << c.x << "," << c.y;
  }
}

// ---- dashboard view: pixels ----

uint32_t At(const uint32_t* px, int x, int y) { return Masked(px[y * 796 + x]); }

// No pixel of the rectangle is lighter than the colour in any channel, and
// some are the colour itself: text of that colour stands there, over a
// darker ground, and nothing brighter does.
void ExpectTextIn(const uint32_t* px, QRect r, uint32_t colour) {
  // Smoothed glyph edges are mixtures of the text colour and the ground, so only the inside of the
  // strokes has the exact colour. That holds for any font, which is why the check needs no pixel
  // positions.
  int found = 0, brighter = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const uint32_t p = At(px, x, y);
      found += p == colour;
      // Blue, green and red are compared one by one, because comparing the whole words would let
      // red decide for the other two.
      for (int shift : {0, 8, 16}) {
        if (((p >> shift) & 0xFF) > ((colour >> shift) & 0xFF)) {
          ADD_FAILURE() << "brighter than the text at " << x << "," << y << ": " << std::hex << p;
          if (++brighter == 3) return;  // a few tell enough
          break;
        }
      }
    }
  }
  // At least four exact pixels are asked for, so that a stray match or two does not pass as text.
  EXPECT_GT(found, 3) << "no text of the colour in " << r.x() << "," << r.y();
}

TEST_F(ScreensTest, DashboardHeaderFramesPlaceholderAndTitleColours) {
  std::vector<TKvDashTile> tiles = Tiles(2);
  // 144 x 208 pixels of two bytes each make 59904.
  ByteBuffer block(59904);
  // Rows of pure red, green, blue and one mid value, RGB565 low byte first.
  const uint16_t values[4] = {0xF800, 0x07E0, 0x001F, static_cast<uint16_t>((16 << 11) | (33 << 5) | 5)};
  // The row number modulo 4 picks the colour, so image row 4 is red, 5 green, 6 blue and 7 the
  // mixed value. The checks below start at row 4 to stay clear of the frame.
  for (int i = 0; i < 144 * 208; ++i) PutU16LE(block.data() + 2 * i, values[(i / 144) % 4]);
  tiles[0].titlePixels = TitlePixelsFromRgb565(block);
  ASSERT_EQ(tiles[0].titlePixels.size(), 144u * 208u);
  TKvDashView v;
  v.SetContent(QStringLiteral("My games"), true, tiles, 1, 1);
  // There is no surface until the first Render, so a caller has to expect null before it.
  EXPECT_EQ(v.Pixels(), nullptr);
  v.Render();
  const uint32_t* px = v.Pixels();
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(At(px, 5, 5), Rgb(22, 34, 41));
  EXPECT_EQ(At(px, 5, 31), Rgb(22, 34, 41));
  EXPECT_EQ(At(px, 5, 40), 0u);
  ExpectTextIn(px, QRect(120, 0, 556, 32), Rgb(255, 255, 255));
  ExpectTextIn(px, QRect(729, 5, 64, 23), Rgb(156, 156, 156));
  // Tile 0 stands in place 1: image at (265 + 58, 32 + 28).
  const int ix = 265 + 58, iy = 60;
  // The frame is drawn over the image's own outer pixels, two thick on the top and left as checked
  // here; (143, 207) is the last pixel of the 144 x 208 area.
  EXPECT_EQ(At(px, ix, iy), Rgb(235, 235, 235));
  EXPECT_EQ(At(px, ix + 1, iy + 1), Rgb(235, 235, 235));
  EXPECT_EQ(At(px, ix + 143, iy + 207), Rgb(235, 235, 235));
  EXPECT_EQ(At(px, ix + 10, iy + 4), Rgb(255, 0, 0));
  EXPECT_EQ(At(px, ix + 10, iy + 5), Rgb(0, 255, 0));
  EXPECT_EQ(At(px, ix + 10, iy + 6), Rgb(0, 0, 255));
  // Each channel is widened by repeating its high bits: 16 gives 128 + 4 = 132, 33 gives 132 + 2 =
  // 134, and 5 gives 40 + 1 = 41.
  EXPECT_EQ(At(px, ix + 10, iy + 7), Rgb(132, 134, 41));  // 16, 33, 5 widened
  // Tile 1 has no image: the dark placeholder and "no image" in its colour
  // inside the frame.
  const int px2 = 530 + 58;
  EXPECT_EQ(At(px, px2 + 10, iy + 10), Rgb(18, 18, 22));
  ExpectTextIn(px, QRect(px2 + 2, iy + 94, 140, 112), Rgb(150, 150, 155));
  // Captions in their rectangles.
  ExpectTextIn(px, QRect(265 + 42, 32 + 250, 179, 40), Rgb(201, 201, 201));
  ExpectTextIn(px, QRect(42, 32 + 250, 179, 40), Rgb(201, 201, 201));  // "External storage"
  // One row of places: no thumb; one page: no tabs.
  EXPECT_EQ(At(px, 790, 100), 0u);
  EXPECT_EQ(At(px, 10, 300), 0u);
  EXPECT_EQ(At(px, 780, 300), 0u);
}

TEST_F(ScreensTest, DashboardTabsThumbAndClippingUnderTheHeader) {
  TKvDashView v;
  v.SetContent(QString(), false, Tiles(6), 2, 3);  // two rows: content 600
  v.SetScroll(32);
  v.Render();
  const uint32_t* px = v.Pixels();
  // The tabs' top left corners are at (3, 260) and (768, 260). Column 21 of the right tab mirrors
  // column 3 of the left one, so both probes meet the same opaque body colour.
  EXPECT_EQ(At(px, 3 + 3, 260 + 20), Rgb(35, 35, 35));
  EXPECT_EQ(At(px, 768 + 21, 260 + 20), Rgb(35, 35, 35));
  EXPECT_EQ(At(px, 790, 68), Rgb(120, 120, 120));  // thumb from 68 at scroll 32
  EXPECT_EQ(At(px, 790, 67), 0u);
  // The thumb is 526 long, so from 68 its last row is 593.
  EXPECT_EQ(At(px, 790, 68 + 525), Rgb(120, 120, 120));
  // The first row's images start at 32 + 28 - 32 = 28: rows 28..31 stay header.
  for (int y = 28; y < 32; ++y) EXPECT_EQ(At(px, 58 + 5, y), Rgb(22, 34, 41)) << y;
  EXPECT_EQ(At(px, 58 + 5, 32), Rgb(18, 18, 22));  // placeholder, below the frame
}

TEST_F(ScreensTest, DragShowsTheBarTheDarkenedHomeAndAGhostOverTheHeader) {
  std::vector<TKvDashTile> tiles = Tiles(3);
  tiles[1].titlePixels.assign(144 * 208, Rgb(200, 0, 0));
  TKvDashView v;
  v.SetContent(QString(), false, tiles, 1, 1);
  // Tile 1 is being dragged, gap 2 is where it would land, and the pointer is at (100, 20). The
  // ghost is half size, 72 x 104, and centred on the pointer, so its top is 20 - 52 = -32 and the
  // part above the screen is cut off.
  v.SetDragState(1, 2, 100, 20);
  v.Render();
  const uint32_t* px = v.Pixels();
  // Bar on the left of tile 2 (place 2: x0 = 530).
  EXPECT_EQ(At(px, 530 + 49, 32 + 22), Rgb(120, 190, 255));
  EXPECT_EQ(At(px, 530 + 54, 32 + 241), Rgb(120, 190, 255));
  // Tile 1's home: every other row darkened from the image top.
  const int ix = 265 + 58 + 10, iy = 60;
  // Rows 0 and 1 of the image are frame, so row 2 is the first darkened one that can be told apart
  // by its picture colour.
  EXPECT_EQ(At(px, ix, iy + 2), Rgb(10, 10, 12));
  EXPECT_EQ(At(px, ix, iy + 3), Rgb(200, 0, 0));
  EXPECT_EQ(At(px, ix, iy + 4), Rgb(10, 10, 12));
  // The ghost (64, -32)-(136, 72) covers the header with its border.
  EXPECT_EQ(At(px, 65, 5), Rgb(120, 190, 255));
  // Row 30 belongs to the header, so red here means that the ghost is drawn after the header and
  // without the clip that holds the tiles back.
  EXPECT_EQ(At(px, 100, 30), Rgb(200, 0, 0));

  // At the end the bar stands right of the last tile.
  v.SetDragState(0, 3, 400, 400);
  v.Render();
  // Gap 3 has no tile to its right, so the bar goes to the right side of place 2 instead. The
  // ghost around (400, 400) is well away from this point.
  EXPECT_EQ(At(v.Pixels(), 530 + 205, 32 + 100), Rgb(120, 190, 255));
  v.ClearDragState();
  v.Render();
  EXPECT_NE(At(v.Pixels(), 530 + 205, 32 + 100), Rgb(120, 190, 255));
}

// ---- info view ----

TEST_F(ScreensTest, StoryParsing) {
  struct Case {
    std::u16string story;
    bool has;
    std::u16string heading, body;
  };
  // The first line is a heading only if it has text and a blank line follows, or nothing but
  // blanks follow. Then the heading is trimmed, the body's line ends all become CR LF and a final
  // line end is dropped. Without a heading the body stays exactly as it came, even when it is
  // blank and counts as no story.
  const std::vector<Case> cases = {
      {u"  \r\n \t\n  ", false, u"", u"  \r\n \t\n  "},
      {u"Title\r\n\r\nLine one\r\nLine two", true, u"Title", u"Line one\r\nLine two"},
      {u"  Word  \r\n   ", true, u"Word", u""},
      {u"First text\r\nSecond text", true, u"", u"First text\r\nSecond text"},
      {u" \r\n \r\nText", true, u"", u" \r\n \r\nText"},
      {u"Title\n\nA\rB\n", true, u"Title", u"A\r\nB"},
      {u"Title\r\rA", true, u"Title", u"A"},
  };
  for (const Case& c : cases) {
    const TKvStory s = ParseStory(c.story);
    EXPECT_EQ(s.hasStory, c.has) << Utf16ToUtf8(c.story);
    EXPECT_EQ(s.heading, c.heading) << Utf16ToUtf8(c.story);
    EXPECT_EQ(s.body, c.body) << Utf16ToUtf8(c.story);
  }
  // The block is read as Windows-1252, where 0x80 is the euro sign, and ends at the first zero
  // byte, so the 'y' after it is ignored.
  const uint8_t block[] = {'C', 0x80, 'x', 0, 'y'};
  EXPECT_EQ(StoryFromBlock(block), u"C\u20ACx");
}

TEST_F(ScreensTest, InfoHitPoints) {
  TKvInfoView v;
  v.SetContent(QStringLiteral("T"), {}, u"story");
  struct Case {
    int x, y, hit;
  };
  // The buttons are 110 x 50 with their tops at y = 522 and their left edges at 648, 478 and 303.
  // Right and bottom edges are exclusive: 757 and 571 still hit, 758 and 572 do not.
  for (const Case& c : {Case{648, 522, 1}, Case{757, 571, 1}, Case{758, 530, 0}, Case{648, 572, 0},
                        Case{478, 522, 2}, Case{587, 560, 2}, Case{303, 522, 3}, Case{412, 571, 3},
                        Case{413, 530, 0}, Case{10, 10, 0}})
    EXPECT_EQ(v.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  // On the story page the middle button's place answers 4 instead of 2, and the places of the
  // other two go dead.
  v.ShowStory(true);
  EXPECT_EQ(v.HitTest(478, 522), 4);
  EXPECT_EQ(v.HitTest(648, 522), 0);
  EXPECT_EQ(v.HitTest(303, 522), 0);
  TKvInfoView blank;
  blank.SetContent(QStringLiteral("T"), {}, u" \r\n ");
  EXPECT_FALSE(blank.HasStory());
  EXPECT_EQ(blank.HitTest(303, 522), 0);
  // Asking for the story page of a game without a story is ignored, so callers need not test for
  // it first.
  blank.ShowStory(true);
  EXPECT_FALSE(blank.StoryShown());
  EXPECT_EQ(blank.Scroll(), 0);
}

TEST_F(ScreensTest, StoryScrollsToItsMeasuredEndAndShortOnesDoNot) {
  TKvInfoView v;
  v.SetContent(QStringLiteral("T"), {}, u"Short");
  v.ShowStory(true);
  // The story's height is measured from the text as laid out, so the page is rendered before the
  // height is read or the story scrolled.
  v.Render();
  EXPECT_LE(v.ContentHeight(), 470);
  v.ScrollStory(60);
  EXPECT_EQ(v.Scroll(), 0);

  std::u16string longStory = u"Heading\r\n\r\n";
  for (int i = 0; i < 120; ++i) longStory += u"Line of the story\r\n";
  v.SetContent(QStringLiteral("T"), {}, longStory);
  v.ShowStory(true);
  v.Render();
  const int height = v.ContentHeight();
  EXPECT_GT(height, 2000);
  v.ScrollStory(60);
  EXPECT_EQ(v.Scroll(), 60);
  v.ShowStory(true);  // shown again: keeps the offset
  EXPECT_EQ(v.Scroll(), 60);
  v.ScrollStory(1000000);
  // 470 rows of the story are visible at a time, so the last offset is the measured height less
  // 470; a story of at most 470 does not move at all.
  EXPECT_EQ(v.Scroll(), height - 470);
  v.Render();
  EXPECT_EQ(v.ContentHeight(), height);  // the same document whatever the offset
  v.ScrollStory(-1000000);
  EXPECT_EQ(v.Scroll(), 0);
  v.ScrollStory(120);
  // Leaving the story page drops the offset, so the next visit begins at the top.
  v.ShowStory(false);
  EXPECT_EQ(v.Scroll(), 0);
}

TEST_F(ScreensTest, StoryPageDrawsHeadingBodyBandAndBack) {
  TKvInfoView v;
  v.SetContent(QStringLiteral("T"), {}, u"Heading\r\n\r\nBody text here");
  v.ShowStory(true);
  v.Render();
  const uint32_t* px = v.Pixels();
  ExpectTextIn(px, QRect(60, 34, 676, 30), Rgb(255, 255, 255));
  // The body's colour is darker than the heading's white, so this check would also fail if part of
  // the heading reached down into these rows.
  ExpectTextIn(px, QRect(60, 64, 676, 56), Rgb(222, 226, 230));  // below the heading's line
  // The button's frame is darker than its label in every channel, so the whole button can be
  // searched for label text without the frame counting as too bright.
  ExpectTextIn(px, QRect(478, 522, 110, 50), Rgb(201, 201, 201));
  for (int x = 0; x < 796; x += 7) EXPECT_EQ(At(px, x, 515), 0u) << x;  // the band
  EXPECT_EQ(At(px, 100, 540), 0u);                                      // no Start or Story
}

TEST_F(ScreensTest, InfoPageWithoutImageShowsTheTitleOnBlackAndTheButtons) {
  TKvInfoView v;
  v.SetContent(QStringLiteral("A rather long game title that has to wrap over more than the two lines the "
                              "rectangle holds, so it ends in an ellipsis"),
               {}, u"");
  v.Render();
  const uint32_t* px = v.Pixels();
  ExpectTextIn(px, QRect(40, 240, 716, 60), Rgb(255, 255, 255));
  for (int y = 0; y < 600; y += 3) {
    for (int x = 0; x < 796; x += 3) {
      const bool inTitle = x >= 40 && x < 756 && y >= 240 && y < 300;
      const bool inButtons = y >= 522 && y < 572;
      if (!inTitle && !inButtons) {
        // The fatal check stops at the first wrong pixel; otherwise a wrong background would
        // report thousands of them.
        ASSERT_EQ(At(px, x, y), 0u) << x << "," << y;
      }
    }
  }
  // Start and Cancel frames and labels; no Story button.
  EXPECT_EQ(At(px, 648 + 55, 522 + 2), Rgb(80, 119, 140));
  EXPECT_EQ(At(px, 478 + 55, 522 + 2), Rgb(80, 119, 140));
  EXPECT_EQ(At(px, 303 + 55, 522 + 2), 0u);
  ExpectTextIn(px, QRect(648, 522, 110, 50), Rgb(201, 201, 201));
  ExpectTextIn(px, QRect(478, 522, 110, 50), Rgb(201, 201, 201));
}

TEST_F(ScreensTest, SmallInfoImageIsStretchedOverTheWholeScreen) {
  RgbImage img;
  img.width = 256;
  img.height = 192;
  img.pixels.resize(256 * 192 * 3);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = img.Row(y) + 3 * x;
      // Red marks the left half and green the upper half over a constant blue, so each quarter has
      // its own colour and a swapped or mirrored axis would show.
      p[0] = x < 128 ? 250 : 0;
      p[1] = y < 96 ? 250 : 0;
      p[2] = 60;
    }
  ByteBuffer jpeg;
  std::string error;
  ASSERT_TRUE(EncodeBaselineJpeg(img, 95, jpeg, error)) << error;
  TKvInfoView v;
  v.SetContent(QStringLiteral("T"), jpeg, u"Some story");
  v.Render();
  EXPECT_TRUE(v.InfoImageDecoded());
  const uint32_t* px = v.Pixels();
  // The tolerance of 12 takes up what JPEG loses and what scaling smooths.
  auto near = [&](int x, int y, int r, int g, int b) {
    const uint32_t p = At(px, x, y);
    EXPECT_NEAR(static_cast<int>(p >> 16), r, 12) << x << "," << y;
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), g, 12) << x << "," << y;
    EXPECT_NEAR(static_cast<int>(p & 255), b, 12) << x << "," << y;
  };
  near(10, 10, 250, 250, 60);
  near(785, 10, 0, 250, 60);
  near(10, 500, 250, 0, 60);
  near(785, 500, 0, 0, 60);
  // Stretched to 796 x 600, the edges at 128 and 96 move to 398 and 300. These two points lie
  // about 30 pixels to either side, close enough to notice a picture that is shifted or scaled
  // wrongly.
  near(370, 270, 250, 250, 60);  // quadrant edges at 398 and 300
  near(430, 330, 0, 0, 60);
  // The Story button stands on the image.
  EXPECT_EQ(At(px, 303 + 55, 522 + 2), Rgb(80, 119, 140));

  // A damaged image: the title on black, tried again at every render.
  TKvInfoView broken;
  broken.SetContent(QStringLiteral("T"), ByteBuffer{0xFF, 0xD8, 0x00}, u"");
  broken.Render();
  EXPECT_FALSE(broken.InfoImageDecoded());
  EXPECT_EQ(At(broken.Pixels(), 5, 5), 0u);
}

// ---- the view's decisions ----

TEST_F(ScreensTest, DropMovesTheGame) {
  auto games = [](std::initializer_list<const char16_t*> names) {
    std::vector<TKvDashGame> g;
    for (const char16_t* n : names) g.push_back({n, std::u16string(n) + u" title"});
    return g;
  };
  struct Case {
    int tile, insert;
    bool moved;
    std::vector<TKvDashGame> after;
  };
  // The insert index is a gap in the list before the game is taken out, so a gap behind the game
  // moves down by one. Dropping a at gap 3 removes it, leaves b and c, and puts it at index 2. The
  // result is true even if the order stays the same; false means the tile index was out of range,
  // and then the list is untouched.
  const std::vector<Case> cases = {
      {0, 1, true, games({u"a", u"b", u"c"})},   // after itself: same order
      {0, 0, true, games({u"a", u"b", u"c"})},   // in place
      {0, 3, true, games({u"b", u"c", u"a"})},   // to the end
      {2, 0, true, games({u"c", u"a", u"b"})},
      {1, 99, true, games({u"a", u"c", u"b"})},  // kept inside the list
      {0, -4, true, games({u"a", u"b", u"c"})},
      {3, 0, false, games({u"a", u"b", u"c"})},
      {-1, 0, false, games({u"a", u"b", u"c"})},
  };
  for (const Case& c : cases) {
    const std::vector<TKvDashGame> start = games({u"a", u"b", u"c"});
    std::vector<TKvDashGame> g = start;
    int32_t placed = -1;
    EXPECT_EQ(MoveDashGameForDrop(g, c.tile, c.insert, &placed), c.moved) << c.tile << "->" << c.insert;
    EXPECT_EQ(g, c.after) << c.tile << "->" << c.insert;
    if (c.moved) {
      ASSERT_TRUE(placed >= 0 && placed < 3) << placed;
      // The reported index must be where the moved game now stands, since its old index may belong
      // to another game.
      EXPECT_EQ(g[static_cast<std::size_t>(placed)], start[static_cast<std::size_t>(c.tile)]) << "where it went";
    }
  }
}

// The header of the dashboard shown: its name and first-icon choice, and
// its page among the dashboards; with none left it reads 0/0.
TEST_F(ScreensTest, DashboardHeaderNamesTheShownDashboardAndItsPage) {
  TKvDashProject project;
  // The third dashboard has an empty name, so the last page must show an empty title rather than
  // one borrowed from a neighbour.
  project.dashboards = {{u"One", true, {}}, {u"Two", false, {}}, {u"", true, {}}};
  const TKvDashProject none;
  const struct {
    const TKvDashProject* project;
    int32_t shown;
    TKvDashHeader header;
  } cases[] = {
      {&project, 0, {QStringLiteral("One"), true, 1, 3}},
      {&project, 1, {QStringLiteral("Two"), false, 2, 3}},
      {&project, 2, {QString(), true, 3, 3}},
      {&project, 3, {QString(), true, 3, 3}},             // the nearest: the last
      {&project, -1, {QStringLiteral("One"), true, 1, 3}},  // and the first
      {&none, 0, {QString(), true, 0, 0}},
      {&none, -1, {QString(), true, 0, 0}},
  };
  for (const auto& c : cases) {
    const TKvDashHeader h = DashHeaderOf(*c.project, c.shown);
    // The page counts from 1 and follows the dashboard really used: index 3 of three falls back to
    // the last and reads 3/3, not 4/3.
    EXPECT_EQ(h, c.header) << c.project->dashboards.size() << " dashboards, shown " << c.shown << ": \""
                           << h.name.toStdString() << "\" " << h.page << "/" << h.pageCount;
  }
}

TEST_F(ScreensTest, TapDistanceWheelNotchesAndButtonRule) {
  // The limit is on the straight distance, compared as squares: 12 x 12 = 144 is still a tap, 144
  // + 1 is a drag.
  EXPECT_TRUE(IsTileTap(12, 0));
  EXPECT_TRUE(IsTileTap(0, -12));
  EXPECT_FALSE(IsTileTap(13, 0));
  EXPECT_FALSE(IsTileTap(12, 1));  // 145

  int32_t rest = 0;
  // A notch is 120 units, and the sign turns round: a positive wheel delta scrolls up, towards
  // smaller offsets. Parts of a notch collect in rest, so 119 gives nothing and the next 1
  // completes it.
  EXPECT_EQ(TakeWheelNotches(rest, 120), -1);
  EXPECT_EQ(TakeWheelNotches(rest, -240), 2);
  EXPECT_EQ(TakeWheelNotches(rest, 119), 0);
  EXPECT_EQ(TakeWheelNotches(rest, 1), -1);
  EXPECT_EQ(rest, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TakeWheelNotches(rest, -40), i == 2 ? 1 : 0);
  EXPECT_EQ(TakeWheelNotches(rest, -60), 0);
  EXPECT_EQ(TakeWheelNotches(rest, 80), 0);  // the other way starts afresh
  // The -60 waiting from before is thrown away when the direction changes; added up it would have
  // left 20.
  EXPECT_EQ(rest, 80);

  struct Case {
    bool project, on;
    int mode;
    bool pause, exportSend;
  };
  // Exporting and sending need an open project and the machine off. Pausing is barred only while
  // the machine is on in modes 0 to 2.
  for (const Case& c : {Case{false, false, 0, true, false}, Case{true, false, 0, true, true},
                        Case{true, true, 0, false, false}, Case{true, true, 1, false, false},
                        Case{true, true, 2, false, false}, Case{true, true, 3, true, false}}) {
    const TKvConsoleButtonStates s = ConsoleButtonRule(c.project, c.on, c.mode);
    EXPECT_EQ(s.pauseEnabled, c.pause);
    EXPECT_EQ(s.exportSendEnabled, c.exportSend);
  }
}

TEST_F(ScreensTest, TilesFromPackagesAndMissingFiles) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  TKvKpkExportRequest r;
  r.title = u"Caf\u00E9 Game";
  r.settingsBlock = ByteBuffer(315, 0);
  r.titleImage = ByteBuffer(59904, 0);
  for (std::size_t i = 0; i < r.titleImage.size(); i += 2) PutU16LE(r.titleImage.data() + i, 0x07E0);
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // export reads it.
  std::ofstream(dir / "story.txt") << "Heading\r\n\r\nText";
  r.infoTextPath = PathToU16(dir / "story.txt");
  std::string message;
  ASSERT_TRUE(ExportKpkPackage(PathToU16(dir / "game.kpk"), r, message)) << message;
  // With no title in the package the caption has to come from the file name, without its
  // extension.
  TKvKpkExportRequest untitled;
  untitled.settingsBlock = ByteBuffer(315, 0);
  ASSERT_TRUE(ExportKpkPackage(PathToU16(dir / "Untitled One.kpk"), untitled, message)) << message;

  TKvDashProject project;
  project.dashboards.push_back({u"One", true,
                                {{PathToU16(dir / "game.kpk"), u"ignored title"},
                                 {PathToU16(dir / "gone.kpk"), u""},
                                 {PathToU16(dir / "Untitled One.kpk"), u""}}});
  // A missing file still gets its tile, so tile indexes go on matching the games of the dashboard.
  // A title stored in the package wins over the one kept in the project.
  const auto tiles = BuildDashTiles(project, 0);
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].caption, QString::fromUtf16(u"Caf\u00E9 Game"));
  EXPECT_TRUE(tiles[0].hasStory);
  EXPECT_FALSE(tiles[0].hasInfoImage);
  ASSERT_EQ(tiles[0].titlePixels.size(), 144u * 208u);
  EXPECT_EQ(tiles[0].titlePixels[500], Rgb(0, 255, 0));
  EXPECT_EQ(tiles[1].caption, QStringLiteral("gone.kpk\n(missing)"));
  EXPECT_TRUE(tiles[1].titlePixels.empty());
  EXPECT_FALSE(tiles[1].hasInfoImage || tiles[1].hasStory);
  EXPECT_EQ(tiles[2].caption, QStringLiteral("Untitled One"));
  // The project has one dashboard, so 1 is just past the end; an index outside the list gives no
  // tiles instead of the nearest dashboard, unlike the header.
  EXPECT_TRUE(BuildDashTiles(project, 1).empty());
  EXPECT_TRUE(BuildDashTiles(project, -1).empty());
}

}  // namespace
}  // namespace kvl
