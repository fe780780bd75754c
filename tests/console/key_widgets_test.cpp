/*
 * Decodes the embedded key images and compares them with the keyboard background, then drives the
 * keyboard control and the key box by calling their mouse and click methods directly, without a Qt
 * event loop. Results are read back through callbacks, getters and pixels of the grabbed widget.
 * The tests share one application object, which has to exist before a widget is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "console/key_art.h"
#include "console/key_map_box.h"
#include "console/keyboard_control.h"

namespace kvl {
namespace {

// The application is built on the first call and returned by later ones; it is never deleted.
// QApplication keeps a reference to argc and uses argv for its whole life, so both are static. The
// platform variable must be set before the constructor, which picks the platform plugin.
QApplication& App() {
  static int argc = 1;
  static char name[] = "key-widgets-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QImage Decode(const uint8_t* data, size_t size) {
  return PngToPremultipliedBitmap(data, size);
}

TEST(KeyArt, EveryKeyHasEightBitRgbaImagesOfItsSize) {
  App();
  for (int k = 0; k < kKeyCount; ++k) {
    const TKvKeyArtEntry& e = KeyArt()[static_cast<size_t>(k)];
    for (const auto& [data, size] : {std::pair{e.normal, e.normalSize}, std::pair{e.pressed, e.pressedSize}}) {
      // A PNG starts with an 8-byte signature, then the header chunk's length, type, width and
      // height at 4 bytes each, which puts bit depth at byte 24 and colour type at 25. Reading
      // both needs at least 27 bytes.
      ASSERT_GT(size, 26u) << k;
      EXPECT_EQ(data[24], 8) << "bit depth of key " << k;
      EXPECT_EQ(data[25], 6) << "colour type (RGBA) of key " << k;
      const QImage img = Decode(data, size);
      EXPECT_EQ(img.width(), k == 0 ? 54 : k == 35 ? 68 : 40) << k;
      EXPECT_EQ(img.height(), 47) << k;
    }
  }
  const TKvPngData bg = KeyboardBackgroundPng();
  const QImage background = Decode(bg.data, bg.size);
  EXPECT_EQ(background.size(), QSize(586, 196));
  // The background shows each matrix key where KeyPositions puts it.
  for (int k = 0; k < kMatrixKeyCount; ++k) {
    const TKvKeyArtEntry& e = KeyArt()[static_cast<size_t>(k)];
    const QImage key = Decode(e.normal, e.normalSize);
    const TKvKeyPosition p = KeyPositionOf(k);
    // A 40 x 47 key is sampled at (20, 21). That pixel must be fully opaque, otherwise the
    // background's own colour would mix in and the comparison below would not hold.
    const int cx = key.width() / 2, cy = key.height() / 2 - 2;
    ASSERT_EQ(qAlpha(key.pixel(cx, cy)), 255) << k;
    EXPECT_EQ(background.pixel(p.x + cx, p.y + cy), key.pixel(cx, cy)) << k;
  }
  EXPECT_EQ(KeyPositionOf(40).x, 150);
  EXPECT_EQ(KeyPositionOf(45).x, 425);
  // Row 206 lies below the 196-pixel background, in the strip the control adds for the joystick
  // keys.
  EXPECT_EQ(KeyPositionOf(45).y, 206);
  EXPECT_STREQ(KeyNames[1], "Z");
  EXPECT_STREQ(KeyNames[36], "SYMBOL SHIFT");
  EXPECT_STREQ(KeyNames[44], "JOY F1");
}

TEST(KeyArt, PremultipliesByAlphaAndTreatsAlphalessImagesAsOpaque) {
  App();
  QImage rgba(3, 1, QImage::Format_RGBA8888);
  // Red becomes 255 * 128 / 255 = 128. With alpha 0 the whole pixel becomes 0, whatever its colour
  // was.
  rgba.setPixelColor(0, 0, QColor(255, 0, 0, 128));
  rgba.setPixelColor(1, 0, QColor(10, 20, 30, 0));
  rgba.setPixelColor(2, 0, QColor(200, 100, 50, 255));
  const QByteArray a = Png(rgba);
  const QImage out = Decode(reinterpret_cast<const uint8_t*>(a.constData()), static_cast<size_t>(a.size()));
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  const auto* px = reinterpret_cast<const QRgb*>(out.constScanLine(0));
  EXPECT_EQ(px[0], qRgba(128, 0, 0, 128));
  EXPECT_EQ(px[1], 0u);
  EXPECT_EQ(px[2], qRgba(200, 100, 50, 255));

  QImage rgb(1, 1, QImage::Format_RGB888);
  rgb.setPixelColor(0, 0, QColor(9, 8, 7));
  const QByteArray b = Png(rgb);
  const QImage opaque = Decode(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()));
  EXPECT_EQ(opaque.pixel(0, 0), qRgba(9, 8, 7, 255));

  const uint8_t junk[] = {1, 2, 3};
  EXPECT_TRUE(Decode(junk, sizeof junk).isNull());
  EXPECT_TRUE(Decode(nullptr, 0).isNull());
}

// Each test gets a fresh fixture, so clicks starts empty. The callback captures this, which is
// valid because the control is a member and dies with the fixture.
class KeyboardControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kb.OnKeyClick = [this](TKvKeyboardControl* sender, int32_t k) {
      EXPECT_EQ(sender, &kb);
      clicks.push_back(k);
    };
  }
  void Click(int x, int y) {
    kb.MouseDown(Qt::LeftButton, {}, x, y);
    kb.MouseUp(Qt::LeftButton, {}, x, y);
  }
  QApplication& app = App();  // before the control
  TKvKeyboardControl kb;
  std::vector<int32_t> clicks;
};

TEST_F(KeyboardControlTest, ClicksReportTheKeyUnderThePointer) {
  EXPECT_EQ(kb.size(), QSize(586, 258));
  Click(160, 220);  // JOY R
  Click(5, 147);    // CAPS SHIFT's corner
  // A 40 x 47 key ends at offset (39, 46), so the hit area includes its last column and row.
  Click(541 + 39, 99 + 46);  // ENTER's last pixel
  Click(2, 2);      // between keys
  Click(160, 220);
  kb.MouseDown(Qt::RightButton, {}, 80, 150);  // only the left button counts
  kb.MouseUp(Qt::RightButton, {}, 80, 150);
  EXPECT_EQ(clicks, (std::vector<int32_t>{40, 0, 30, 40}));

  // Hiding the row shrinks the control from 258 to 196 pixels, so y = 220 no longer hits a key and
  // the click count stays at four.
  kb.SetShowJoystick(false);
  EXPECT_EQ(kb.height(), 196);
  Click(160, 220);
  EXPECT_EQ(kb.HitTest(160, 220), -1);
  EXPECT_EQ(clicks.size(), 4u);
}

TEST_F(KeyboardControlTest, PressAndReleaseOnDifferentKeysFiresNothing) {
  kb.MouseDown(Qt::LeftButton, {}, 80, 150);  // Z
  EXPECT_EQ(kb.PressedKey(), 1);
  kb.MouseUp(Qt::LeftButton, {}, 135, 150);   // X
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(kb.PressedKey(), -1);
  EXPECT_EQ(kb.SelectedKey(), -1);  // never selects by itself
}

TEST_F(KeyboardControlTest, SelectionFrameGivesWayToThePressedImage) {
  kb.SetSelectedKey(1);  // Z at (73, 146)
  const QRgb blue = qRgb(0x00, 0x8C, 0xFF);
  // One pixel up and left of the key's origin, so this reads the frame and not the key image.
  EXPECT_EQ(kb.grab().toImage().pixel(72, 145), blue);
  kb.MouseDown(Qt::LeftButton, {}, 80, 150);
  const QImage pressed = kb.grab().toImage();
  EXPECT_NE(pressed.pixel(72, 145), blue);
  kb.MouseUp(Qt::LeftButton, {}, 80, 150);
  EXPECT_EQ(kb.grab().toImage().pixel(72, 145), blue);
  EXPECT_EQ(clicks, std::vector<int32_t>{1});

  // Hiding the Kempston row drops a Kempston selection only.
  kb.SetSelectedKey(44);
  kb.SetShowJoystick(false);
  EXPECT_EQ(kb.SelectedKey(), -1);
  kb.SetSelectedKey(3);
  // The row is already hidden here; showing it first makes the next call a real change from shown
  // to hidden.
  kb.SetShowJoystick(true);
  kb.SetShowJoystick(false);
  EXPECT_EQ(kb.SelectedKey(), 3);
}

TEST_F(KeyboardControlTest, DisabledControlIgnoresTheMouse) {
  kb.MouseDown(Qt::LeftButton, {}, 80, 150);
  // Disabling in the middle of a press also drops the pressed key, so no later release can
  // complete it.
  kb.SetDisabled(true);
  EXPECT_EQ(kb.PressedKey(), -1);
  Click(80, 150);
  EXPECT_TRUE(clicks.empty());
  kb.SetDisabled(false);
  Click(80, 150);
  EXPECT_EQ(clicks, std::vector<int32_t>{1});
}

TEST(KeyMapBox, KeyFlagsAndClicks) {
  App();
  TKvKeyMapBox box;
  EXPECT_EQ(box.size(), QSize(75, 62));
  EXPECT_EQ(box.Key(), -1);
  int fired = 0;
  box.OnClick = [&](TKvKeyMapBox* sender) {
    EXPECT_EQ(sender, &box);
    ++fired;
  };
  box.SetKey(35);
  EXPECT_EQ(box.KeyImage().size(), QSize(68, 47));
  // 255 stands for no key: it reads back as -1 and clears the image.
  box.SetKey(255);
  EXPECT_EQ(box.Key(), -1);
  EXPECT_TRUE(box.KeyImage().isNull());
  box.SetCaption(QStringLiteral("Fire 1"));
  EXPECT_EQ(box.Caption(), "Fire 1");

  box.SetFixed(true);
  box.Click();
  EXPECT_FALSE(box.Selected());
  EXPECT_EQ(fired, 0);
  // (37, 31) is the middle of the 75 x 62 box, which shows the plain fill because no key image is
  // set.
  EXPECT_EQ(box.grab().toImage().pixel(37, 31), qRgb(0x38, 0x38, 0x38));
  box.SetFixed(false);
  box.Click();
  EXPECT_TRUE(box.Selected());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(box.grab().toImage().pixel(0, 0), qRgb(0x00, 0x8C, 0xFF));
  // The live colours win over the selection: the box is still selected, yet its corner turns from
  // blue to red.
  box.SetLive(true);
  const QImage live = box.grab().toImage();
  EXPECT_EQ(live.pixel(0, 0), qRgb(0xFF, 0, 0));
  EXPECT_EQ(live.pixel(37, 31), qRgb(0xFF, 0xE8, 0xE8));
}

}  // namespace
}  // namespace kvl
