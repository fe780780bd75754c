// How a change of the running game reaches the window: small ones straight
// to the window through the blitter, large ones by a repaint of the view.
#include <gtest/gtest.h>

#include <QExposeEvent>
#include <QImage>
#include <QRegion>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/view_blitter.h"
#include "emulator/korvel_emulator.h"
#include "emulator/spectrum_bus.h"
#include "main_window_fixture.h"

namespace kvl {
namespace {

// Runs the main window with a recording blitter and a paint filter on its view, so a test can tell
// which of the two ways a screen change took. Start() installs both, lets the picture settle and
// empties their records. A test then inverts screen bytes, runs a frame and looks at puts and
// watch.painted. The X11 test needs no window: it alters one accepted pixel format and expects
// each result to be refused.
struct TPut {
  QImage image;
  // In the window's coordinates; the tests subtract ViewOrigin() to get a place in the view.
  QPoint at;
};

class FakeBlitter final : public TKvViewBlitter {
 public:
  FakeBlitter(std::vector<TPut>& puts, bool takes) : puts_(puts), takes_(takes) {}
  bool Put(QWidget&, const uint32_t* pixels, int width, int height, QPoint at) override {
    // A refusal records nothing, so puts stays empty and only a paint event can show the change.
    if (!takes_) return false;
    QImage image(width, height, QImage::Format_RGB32);
    // The source rows lie width pixels apart with no gap. Copying them keeps the picture after the
    // caller's buffer is reused.
    for (int y = 0; y < height; ++y)
      std::copy(pixels + y * width, pixels + (y + 1) * width, reinterpret_cast<uint32_t*>(image.scanLine(y)));
    puts_.push_back({image, at});
    return true;
  }

 private:
  std::vector<TPut>& puts_;
  bool takes_;
};

// Paint events of the view and the region each covered.
class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(e)->region());
    // False lets the event go on to the view, which still paints itself.
    return false;
  }
  std::vector<QRegion> painted;
};

class MainWindowViewTest : public test::MainWindowFixture {
 protected:
  void Start(bool blitterTakes) {
    form->SetViewBlitter(std::make_unique<FakeBlitter>(puts, blitterTakes));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Probe(form).Viewport()->installEventFilter(&watch);
    Frames(150);  // the start-up screen is drawn and still
    puts.clear();
    watch.painted.clear();
  }
  void Frames(int n) { Ticks(n, 20000); }
  // Screen bytes [from, from + count) inverted.
  static void InvertScreen(uint16_t from, int count) {
    TKvMachineState& m = KvMachine();
    for (int i = 0; i < count; ++i) {
      const auto a = static_cast<uint16_t>(from + i);
      // Inverting the same bytes twice restores them.
      BusPoke(m.Bus, a, static_cast<uint8_t>(~BusPeek(m.Bus, a)));
    }
  }
  QPoint ViewOrigin() const { return Probe(form).Viewport()->mapTo(form.get(), QPoint(0, 0)); }

  std::vector<TPut> puts;
  PaintWatch watch;
};

TEST_F(MainWindowViewTest, SmallChangeGoesStraightToTheWindowAsARepaintWouldDrawIt) {
  Start(true);
  // Byte 16 of pixel row 64 in the Spectrum's screen layout: x 128 to 135.
  InvertScreen(0x4810, 1);  // eight pixels in the middle third
  Frames(1);
  ASSERT_EQ(puts.size(), 1u);
  // Must be checked before grab() below, which makes the view paint and would be recorded too.
  EXPECT_TRUE(watch.painted.empty());
  const TPut& put = puts.front();
  EXPECT_LE(put.image.width() * put.image.height(), 32768);
  const QRect inView(put.at - ViewOrigin(), put.image.size());
  EXPECT_TRUE(Probe(form).Viewport()->rect().contains(inView));
  const QImage drawn = Probe(form).Viewport()->grab(inView).toImage().convertToFormat(QImage::Format_RGB32);
  // Stops here on a size mismatch, as the loop reads both images at the same x and y.
  ASSERT_EQ(drawn.size(), put.image.size());
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if ((drawn.pixel(x, y) & 0xFFFFFF) != (put.image.pixel(x, y) & 0xFFFFFF)) ++differing;
  EXPECT_EQ(differing, 0);
  // The change itself is in it: both looks of the byte show.
  QImage before = put.image;
  // The byte gets its first value back, so the next put must show other pixels.
  InvertScreen(0x4810, 1);
  Frames(1);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].at, put.at);
  EXPECT_NE(puts[1].image, before);
}

// A change the blitter is not given, or does not take, is repainted.
struct TRepaintCase {
  bool blitterTakes;
  uint16_t from;
  int count;
};

class MainWindowViewRepaintTest : public MainWindowViewTest, public ::testing::WithParamInterface<TRepaintCase> {};

TEST_P(MainWindowViewRepaintTest, ChangeIsRepainted) {
  const TRepaintCase& c = GetParam();
  Start(c.blitterTakes);
  InvertScreen(c.from, c.count);
  Frames(1);
  // In the large case the blitter would have taken a put, so an empty list shows that it was
  // offered none.
  EXPECT_TRUE(puts.empty());
  EXPECT_FALSE(watch.painted.empty());
}

// The flag alone makes the name, and names must be unique: a second case with the same flag needs
// another naming rule. 2048 bytes are 64 rows of 32 bytes, 0x4000 to 0x47FF.
INSTANTIATE_TEST_SUITE_P(Cases, MainWindowViewRepaintTest,
                         ::testing::Values(TRepaintCase{true, 0x4000, 2048},  // the top third
                                           TRepaintCase{false, 0x4810, 1}),   // a byte the window refuses
                         [](const auto& info) { return std::string(info.param.blitterTakes ? "Large" : "Refused"); });

TEST_F(MainWindowViewTest, ExposePaintsWhatWentOnlyToTheWindow) {
  Start(true);
  InvertScreen(0x4810, 1);
  Frames(1);
  ASSERT_EQ(puts.size(), 1u);
  const QRect inView(puts[0].at - ViewOrigin(), puts[0].image.size());
  QWindow* handle = form->windowHandle();
  ASSERT_NE(handle, nullptr);
  QExposeEvent expose{QRegion(QRect(QPoint(0, 0), handle->size()))};
  // sendEvent returns after the event is handled, so the paints it causes are already in
  // watch.painted.
  QCoreApplication::sendEvent(handle, &expose);
  QRegion painted;
  // The area may be painted in several pieces, so their union is compared.
  for (const QRegion& r : watch.painted) painted += r;
  EXPECT_TRUE(painted.contains(inView)) << "the window's own copy of the view stays old";
  // Nothing is left to paint at the next expose.
  watch.painted.clear();
  QCoreApplication::sendEvent(handle, &expose);
  painted = QRegion();
  for (const QRegion& r : watch.painted) painted += r;
  // Shows that the first expose painted the area because it was still due, and not because every
  // expose repaints it.
  EXPECT_FALSE(painted.intersects(inView));
}

TEST(X11PixelFormat, OnlyLittleEndianTrueColourOfThirtyTwoBitPixelsTakesRgb32AsItIs) {
  const TKvX11PixelFormat good{true, 24, 32, 32, true, 0xFF0000, 0x00FF00, 0x0000FF};
  EXPECT_TRUE(X11TakesRgb32(good));
  TKvX11PixelFormat argb = good;
  // The 24 colour bits keep their places, so a depth of 32 is accepted as well.
  argb.depth = 32;
  EXPECT_TRUE(X11TakesRgb32(argb));
  struct Case {
    const char* what;
    TKvX11PixelFormat f;
  };
  std::vector<Case> bad;
  auto with = [&](const char* what, auto change) {
    // Starts from the good format each time, so a refusal comes from the one change made.
    TKvX11PixelFormat f = good;
    change(f);
    bad.push_back({what, f});
  };
  with("big-endian server", [](TKvX11PixelFormat& f) { f.lsbFirst = false; });
  with("16-bit depth", [](TKvX11PixelFormat& f) { f.depth = 16; });
  with("24-bit pixels", [](TKvX11PixelFormat& f) { f.bitsPerPixel = 24; });
  // Three pixels take 12 bytes, but such a row would take 16, unlike RGB32 rows packed end to end.
  with("rows padded to 64 bits", [](TKvX11PixelFormat& f) { f.scanlinePad = 64; });
  with("not true colour", [](TKvX11PixelFormat& f) { f.trueColour = false; });
  with("red and blue swapped", [](TKvX11PixelFormat& f) { std::swap(f.red, f.blue); });
  with("visual not found", [](TKvX11PixelFormat& f) { f = TKvX11PixelFormat{}; });
  for (const Case& c : bad) EXPECT_FALSE(X11TakesRgb32(c.f)) << c.what;
}

}  // namespace
}  // namespace kvl
