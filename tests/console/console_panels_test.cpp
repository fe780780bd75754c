/*
 * Draws the side panels of the console screen into a pixel buffer and finds which face button or
 * side key lies under a point. The panels object holds the texture, the pressed, lit and
 * highlighted state and a stored hash; settings are passed in with each call. Drawing goes from
 * the tiled texture to the buttons and keys above it, so most tests change one state, draw again
 * and compare pixels. Image blending, button art and the in-game background are tested through
 * free functions on the same buffer.
 */
#include "console/console_panels.h"

#include <gtest/gtest.h>

#include "support/offscreen_gui_app.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "console/console_geometry.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

QGuiApplication& App() { return kvl::test::OffscreenGuiApp(); }

using kvl::test::TempDir;

// Gives each test a fresh screen buffer and makes sure a Qt application exists before images and
// text are drawn.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  // Filled with a value that no drawing here produces, so an unpainted pixel does not pass for a
  // black one.
  std::vector<uint32_t> buffer = std::vector<uint32_t>(kScreenPixels, 0xDEADBEEF);
  uint32_t At(int x, int y) const { return buffer[y * kScreenWidth + x]; }
};

TEST_F(PanelsTest, BuiltinTextureIsTheConsoleTile) {
  TKvConsolePanels p;
  ASSERT_EQ(p.TextureWidth(), 24);
  ASSERT_EQ(p.TextureHeight(), 22);
  // The pixels lie row by row, 24 to a row, so (x, y) is at y * 24 + x.
  const auto& t = p.Texture();
  struct Px {
    int x, y;
    uint32_t c;
  } probes[] = {{0, 0, 0x202020}, {1, 0, 0x000100}, {0, 1, 0x000100}, {3, 1, 0x202020},
                {4, 1, 0x353535}, {13, 3, 0x3F3F3F}, {23, 21, 0x353535}, {22, 21, 0x202020},
                {20, 19, 0x3F3F3F}};
  for (const auto& pr : probes) {
    SCOPED_TRACE(std::to_string(pr.x) + "," + std::to_string(pr.y));
    EXPECT_EQ(t[pr.y * 24 + pr.x], pr.c);
  }
  // Every pixel is one of the four colours.
  for (uint32_t c : t) EXPECT_TRUE(c == 0x202020 || c == 0x353535 || c == 0x000100 || c == 0x3F3F3F);
}

TEST_F(PanelsTest, PanelBackgroundTilesFromTheTopLeftAndBlacksTheBand) {
  TKvConsolePanels p;
  TKvSettings s;
  // Without side keys only the face buttons cover the texture, which leaves enough of it clear to
  // probe.
  s.SideKeyboards = false;
  p.DrawPanelBackground(buffer.data(), s);
  const auto& t = p.Texture();
  // Points clear of the face buttons.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {5, 599}, {115, 300}, {24, 22}, {908, 0}, {1023, 599}, {1000, 400}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    // The tiling counts from the screen's corner on both panels, not from the edge of each. Pixel
    // (1023, 599) shows texture pixel (15, 5), as 1023 % 24 = 15 and 599 % 22 = 5.
    EXPECT_EQ(At(x, y), t[(y % 22) * 24 + (x % 24)]);
  }
  // The black band runs from x 116 to 907; the points 115 and 908 above still show texture.
  for (int y : {0, 300, 599})
    for (int x : {116, 500, 907}) EXPECT_EQ(At(x, y), 0u);
}

TEST_F(PanelsTest, TextureFileOverridesAndBadFileFallsBackToBuiltin) {
  TempDir dir;
  TKvConsolePanels p;
  // No file: built-in.
  p.LoadPanelTexture(dir.path());
  EXPECT_EQ(p.TextureWidth(), 24);

  // A 1 x 1 file fills the panels with one colour.
  QImage one(1, 1, QImage::Format_RGB32);
  one.fill(QColor(10, 200, 30));
  ASSERT_TRUE(one.save(QString::fromStdString((dir.path() / kPanelTextureFileName).string()), "PNG"));
  p.LoadPanelTexture(dir.path());
  EXPECT_EQ(p.TextureWidth(), 1);
  TKvSettings s;
  s.SideKeyboards = false;
  p.DrawPanelBackground(buffer.data(), s);
  // Red 10, green 200 and blue 30 are 0A, C8 and 1E in hex, stored as 0x00RRGGBB.
  EXPECT_EQ(At(0, 0), 0x0AC81Eu);
  EXPECT_EQ(At(1023, 599), 0x0AC81Eu);

  // A file that exists but is no image: treated as missing, the program starts.
  {
    // Replaces the good image under the same name. The signature is that of a PNG but no valid
    // data follows, so the failure comes from decoding and not from a missing file.
    std::ofstream f(dir.path() / kPanelTextureFileName, std::ios::binary | std::ios::trunc);
    f << "\x89PNG\r\n\x1a\nthis is not really a png";
  }
  EXPECT_FALSE(p.LoadTextureFile(dir.path() / kPanelTextureFileName));
  // The 1 x 1 texture was still loaded before this, so a width of 24 shows that the built-in one
  // was put back.
  p.LoadPanelTexture(dir.path());
  EXPECT_EQ(p.TextureWidth(), 24);
  EXPECT_EQ(p.TextureHeight(), 22);
}

TEST_F(PanelsTest, HitTests) {
  TKvConsolePanels p;
  TKvSettings s;  // side keyboards on, factory side keys
  s.SideKeys[3] = 255;  // right panel, row 0, column 3: no key
  s.SideKeys[11] = 7;   // the ENTER place: never shown even when assigned
  // Coordinates are in the view of size w x h and are scaled to the screen first: 501, 144 in a
  // 512 x 300 view hits the same button as 1002, 288. Face buttons are 64 pixels square, so
  // settings covers x 28 to 91. Slot 0 starts at x 14 with a 40 pixel key, which makes 54 the
  // first column outside it.
  struct Case {
    const char* name;
    int x, y, w, h;
    int face;      // -1 none
    int key, slot; // -1 none
  } cases[] = {
      {"settings top left", 28, 46, 1024, 600, 0, -1, -1},
      {"settings bottom right", 91, 109, 1024, 600, 0, -1, -1},
      {"right of settings", 92, 46, 1024, 600, -1, -1, -1},
      {"between rows", 40, 110, 1024, 600, -1, -1, -1},
      {"mute", 50, 135, 1024, 600, 1, -1, -1},
      {"keyboard", 50, 288, 1024, 600, 2, -1, -1},
      {"home", 939, 46, 1024, 600, 3, -1, -1},
      {"reset", 1002, 198, 1024, 600, 4, -1, -1},
      {"pause bottom right", 1002, 288, 1024, 600, 5, -1, -1},
      {"pause in a half-size view", 1002 / 2, 288 / 2, 512, 300, 5, -1, -1},
      {"slot 0 top left", 14, 400, 1024, 600, -1, 20, 0},
      {"slot 0 right edge is outside", 54, 400, 1024, 600, -1, -1, -1},
      {"slot 0 bottom edge is slot 4", 14, 447, 1024, 600, -1, 16, 4},
      {"slot 1", 66, 420, 1024, 600, -1, 15, 1},
      {"slot 2", 925, 400, 1024, 600, -1, 38, 2},
      {"slot 3 unassigned", 980, 410, 1024, 600, -1, -1, -1},
      {"SPACE covers slots 14 and 15", 977, 541, 1024, 600, -1, 35, 17},
      {"slot 13 left panel", 66, 541, 1024, 600, -1, 5, 13},
      {"ENTER", 977, 494, 1024, 600, -1, 30, 16},
      {"SPACE", 1016, 587, 1024, 600, -1, 35, 17},
      {"panel between keys", 60, 600 - 1, 1024, 600, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both hit tests run for each point, so a point on a face button must also miss the side keys
    // and the other way round.
    int32_t b = -9, k = -9, sl = -9;
    EXPECT_EQ(p.HitTestFaceButton(c.x, c.y, c.w, c.h, b), c.face >= 0);
    if (c.face >= 0) {
      EXPECT_EQ(b, c.face);
    }
    EXPECT_EQ(p.HitTestSideKey(c.x, c.y, c.w, c.h, s, k, sl), c.key >= 0);
    if (c.key >= 0) {
      EXPECT_EQ(k, c.key);
      EXPECT_EQ(sl, c.slot);
    }
  }
  std::array<TKvSideKeyEntry, kMaxSideKeyEntries> list;
  const int n = p.ListSideKeys(s, list);
  // The list must agree with the hit test: the slot that ENTER takes is left out even though a key
  // is assigned to it.
  for (int i = 0; i < n; ++i) EXPECT_NE(list[i].slot, 11);

  // Switching the side keyboards off removes the fixed ENTER and SPACE as well as the assignable
  // slots.
  s.SideKeyboards = false;
  int32_t k = 0, sl = 0;
  EXPECT_FALSE(p.HitTestSideKey(14, 400, 1024, 600, s, k, sl));
  EXPECT_FALSE(p.HitTestSideKey(977, 494, 1024, 600, s, k, sl));  // not even ENTER
  EXPECT_EQ(p.ListSideKeys(s, list), 0);
}

TEST_F(PanelsTest, SideKeySizesFollowTheirArt) {
  TKvConsolePanels p;
  TKvSettings s;
  // The width comes from the key's image and not from the slot: this key is 54 wide where the
  // factory key in slot 0 is 40.
  s.SideKeys[0] = 0;  // CAPS SHIFT is wider
  std::array<TKvSideKeyEntry, kMaxSideKeyEntries> list;
  const int n = p.ListSideKeys(s, list);
  ASSERT_GE(n, 3);
  EXPECT_EQ(list[0].slot, 0);
  EXPECT_EQ(list[0].width, 54);
  EXPECT_EQ(list[0].height, 47);
  // ENTER and SPACE close the list, after the assigned slots, so they are found by counting back
  // from n.
  EXPECT_EQ(list[n - 2].slot, kEnterSlot);
  EXPECT_EQ(list[n - 2].width, 40);
  EXPECT_EQ(list[n - 1].slot, kSpaceSlot);
  EXPECT_EQ(list[n - 1].width, 68);
}

// Two signals tell that the panels need drawing again. The hash covers the settings and the
// highlighted side key, while a change to a face button clears the valid flag.
TEST_F(PanelsTest, HashAndValidFlagTrackWhatChangesThePanels) {
  TKvConsolePanels p;
  TKvSettings s;
  const uint32_t h0 = p.ComputeHash(s);
  // Storing a hash also sets the valid flag, which is why the test stores it again after each
  // change that cleared the flag.
  p.StoreHash(h0);
  EXPECT_TRUE(p.HashValid());
  p.SetHighlightedSideKey(16);
  EXPECT_NE(p.ComputeHash(s), h0);
  // Taking the highlight away restores the old hash, so it depends on the present state and not on
  // how many changes were made.
  p.SetHighlightedSideKey(-1);
  EXPECT_EQ(p.ComputeHash(s), h0);
  TKvSettings s2 = s;
  s2.SideKeys[5] = 9;
  EXPECT_NE(p.ComputeHash(s2), h0);
  s2 = s;
  s2.SideKeyboards = false;
  EXPECT_NE(p.ComputeHash(s2), h0);

  p.SetPressedFaceButton(2);
  EXPECT_FALSE(p.HashValid());
  p.StoreHash(h0);
  p.SetPressedFaceButton(2);  // same value: no redraw
  EXPECT_TRUE(p.HashValid());
  // There are six buttons, 0 to 5; an index outside them is ignored and must not cause a redraw.
  p.SetFaceButtonLit(9, true);  // no such button
  EXPECT_TRUE(p.HashValid());
  p.SetFaceButtonLit(1, true);
  EXPECT_FALSE(p.HashValid());
  p.StoreHash(h0);
  p.SetFaceButtonLit(1, true);
  EXPECT_TRUE(p.HashValid());
}

TEST_F(PanelsTest, PressedOrLitFaceButtonShowsTheLitImage) {
  TKvSettings s;
  s.SideKeyboards = false;
  // Copies the 64 x 64 pixels of one face button out of the buffer, so that drawings made one
  // after another can be compared.
  auto region = [&](int b) {
    std::vector<uint32_t> r;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) r.push_back(At(kFaceButtonPlaces[b].x + x, kFaceButtonPlaces[b].y + y));
    return r;
  };
  TKvConsolePanels p;
  p.DrawPanelBackground(buffer.data(), s);
  const auto normal = region(1);
  p.SetPressedFaceButton(1);
  p.DrawPanelBackground(buffer.data(), s);
  const auto pressed = region(1);
  // Released before it is lit, so that the third drawing shows the effect of the lit state alone.
  p.SetPressedFaceButton(-1);
  p.SetFaceButtonLit(1, true);
  p.DrawPanelBackground(buffer.data(), s);
  const auto lit = region(1);
  EXPECT_NE(normal, pressed);
  EXPECT_EQ(pressed, lit);
}

TEST_F(PanelsTest, HighlightedEnterAndSpaceShowPressed) {
  TKvSettings s;
  TKvConsolePanels p;
  p.DrawPanelBackground(buffer.data(), s);
  // The probes are the middle of each key: ENTER starts at (977, 494) and is 40 wide, SPACE starts
  // at (949, 541) and is 68 wide.
  const uint32_t enterBefore = At(977 + 20, 494 + 20), spaceBefore = At(949 + 34, 541 + 20);
  p.SetHighlightedSideKey(kEnterSlot);
  p.DrawPanelBackground(buffer.data(), s);
  EXPECT_NE(At(977 + 20, 494 + 20), enterBefore);
  EXPECT_EQ(At(949 + 34, 541 + 20), spaceBefore);
  p.SetHighlightedSideKey(kSpaceSlot);
  p.DrawPanelBackground(buffer.data(), s);
  // Only one side key is highlighted at a time, and drawing the background again must bring ENTER
  // back to its exact former pixel.
  EXPECT_EQ(At(977 + 20, 494 + 20), enterBefore);
  EXPECT_NE(At(949 + 34, 541 + 20), spaceBefore);
}

TEST_F(PanelsTest, BlendUsesPremultipliedSourceAndClipsAtEveryEdge) {
  TKvPremulImage img;
  img.width = 3;
  img.height = 1;
  // Transparent, half (premultiplied white at a = 128), opaque red.
  img.pixels = {0x00FFFFFFu, 0x80808080u, 0xFFFF0000u};
  // The target has red 0x20, green 0x40 and blue 0x60, so a mix-up of channels shows in the
  // blended pixel.
  std::fill(buffer.begin(), buffer.end(), 0x00204060u);
  BlendPremulAt(buffer.data(), img, 10, 10);
  // Alpha 0 leaves the target as it was, even though the colour bits of this source pixel are set.
  EXPECT_EQ(At(10, 10), 0x00204060u);
  // 0x80 + 0x20 * 127 / 255 = 0x80 + 15 ...
  EXPECT_EQ(At(11, 10), (uint32_t(0x80 + 0x20 * 127 / 255) << 16) | (uint32_t(0x80 + 0x40 * 127 / 255) << 8) |
                            uint32_t(0x80 + 0x60 * 127 / 255));
  EXPECT_EQ(At(12, 10), 0x00FF0000u);
  // Hanging over the edges writes only the part inside.
  BlendPremulAt(buffer.data(), img, -2, 0);
  // At x = -2 the first two pixels fall outside and the third, opaque red, lands in column 0.
  EXPECT_EQ(At(0, 0), 0x00FF0000u);
  // The third pixel would be at x 1024. Rows follow each other in memory, so without clipping it
  // would be written past the end of the buffer on this last row.
  BlendPremulAt(buffer.data(), img, 1022, 599);
  EXPECT_EQ(At(1023, 599), (uint32_t(0x80 + 0x20 * 127 / 255) << 16) | (uint32_t(0x80 + 0x40 * 127 / 255) << 8) |
                               uint32_t(0x80 + 0x60 * 127 / 255));
  BlendPremulAt(buffer.data(), img, 5000, -5000);  // wholly outside
}

TEST_F(PanelsTest, ResetButtonCarriesAWhiteLabel) {
  TKvPremulImage plain = PremulFromQImage(MakeFaceButtonArt(kFaceReset, false));
  TKvPremulImage labelled = plain;
  // A copy, so the label is the only difference between the two images.
  DrawResetLabel(labelled);
  int brighter = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) {
    const uint32_t a = plain.pixels[i], b = labelled.pixels[i];
    // Counts pixels whose red rises by more than 100, which is how white lettering stands out from
    // the art. The label may add opacity but must not make a pixel more transparent.
    if (((b >> 16) & 0xFF) > ((a >> 16) & 0xFF) + 100) ++brighter;
    EXPECT_GE(b >> 24, a >> 24);
  }
  EXPECT_GT(brighter, 20);
  TKvPremulImage empty;
  DrawResetLabel(empty);  // nothing to draw on
}

TEST_F(PanelsTest, FaceArtIsSixDistinctSymbolsInTwoStates) {
  std::vector<QImage> all;
  for (int b = 0; b < kFaceButtonCount; ++b)
    for (bool lit : {false, true}) {
      QImage img = MakeFaceButtonArt(b, lit);
      EXPECT_EQ(img.size(), QSize(64, 64));
      EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "corners stay transparent";
      // The centre must be painted on each button except settings, for which this check is waived.
      EXPECT_EQ(qAlpha(img.pixel(32, 32)) > 0 || b == kFaceSettings, true);
      // Compares with all images made so far, so no two of the twelve combinations of button and
      // state may look the same.
      for (const QImage& other : all) EXPECT_NE(img, other);
      all.push_back(img);
    }
}

// Encodes an image in memory. It uses EXPECT because the ASSERT macros return without a value and
// cannot stand in a function that returns one. Quality 95 keeps the JPEG loss small enough for the
// tolerance used below.
QByteArray Encode(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format, 95));
  return bytes;
}

TEST_F(PanelsTest, InGameBackgroundCoversThePaperByNearestNeighbour) {
  // 256 x 192 with a distinct colour per pixel column pair: each source pixel
  // becomes a 3 x 3 block. BMP keeps the colours exact.
  QImage small(256, 192, QImage::Format_RGB32);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) small.setPixel(x, y, qRgb(x, y, (x + y) & 0xFF));
  const QByteArray bmp = Encode(small, "BMP");
  // A marker colour over the whole screen makes a write outside the paper visible.
  std::fill(buffer.begin(), buffer.end(), 0x00ABCDEFu);
  ASSERT_TRUE(DrawInGameBackgroundBytes(buffer.data(), reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size()));
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {3, 0}, {767, 575}, {300, 100}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    // The paper is 768 x 576, three times the source each way, so dividing by 3 finds the source
    // pixel. Point (300, 100) comes from (100, 33) and has blue 133.
    EXPECT_EQ(At(128 + x, 12 + y), (uint32_t(x / 3) << 16) | (uint32_t(y / 3) << 8) | uint32_t((x / 3 + y / 3) & 0xFF));
  }
  EXPECT_EQ(At(127, 12), 0x00ABCDEFu);  // border strips untouched
  EXPECT_EQ(At(128, 11), 0x00ABCDEFu);
  EXPECT_EQ(At(896, 300), 0x00ABCDEFu);
  EXPECT_EQ(At(500, 588), 0x00ABCDEFu);

  // A flat JPEG of another aspect is stretched over the whole paper.
  QImage wide(1000, 100, QImage::Format_RGB32);
  wide.fill(QColor(200, 40, 40));
  const QByteArray jpg = Encode(wide, "JPG");
  ASSERT_TRUE(DrawInGameBackgroundBytes(buffer.data(), reinterpret_cast<const uint8_t*>(jpg.data()), jpg.size()));
  // A point well inside the paper. JPEG does not keep colours exactly, hence the margin of 6 per
  // channel.
  const uint32_t c = At(128 + 400, 12 + 300);
  EXPECT_NEAR(int((c >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int((c >> 8) & 0xFF), 40, 6);

  const char junk[] = "not an image";
  // Bytes that cannot be decoded and an empty input with a null pointer are both reported as
  // false.
  EXPECT_FALSE(DrawInGameBackgroundBytes(buffer.data(), reinterpret_cast<const uint8_t*>(junk), sizeof junk));
  EXPECT_FALSE(DrawInGameBackgroundBytes(buffer.data(), nullptr, 0));
}

}  // namespace
}  // namespace kvl
