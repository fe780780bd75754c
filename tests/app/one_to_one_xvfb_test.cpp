// "1:1" on a real X server under a window manager: from a maximised window
// the button restores it and sizes it so the picture is drawn unscaled. Run
// under xvfb-run on the xcb platform; KVL_TEST_WM names the window manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "qt_test_app.h"

namespace kvl {
namespace {

// Lets the X server's and the window manager's answers arrive.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename Done>
bool SettleUntil(int ms, Done done) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class OneToOneOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    ASSERT_EQ(QApplication::platformName(), "xcb");
    const char* wm = std::getenv("KVL_TEST_WM");
    if (wm == nullptr || *wm == '\0') GTEST_SKIP() << "no window manager to maximise with";
    wm_.start(QString::fromLocal8Bit(wm), {});
    ASSERT_TRUE(wm_.waitForStarted(5000));
    Settle(800);  // the manager takes over the screen
  }
  void TearDown() override {
    if (wm_.state() == QProcess::NotRunning) return;
    wm_.terminate();
    if (!wm_.waitForFinished(3000)) {
      wm_.kill();
      wm_.waitForFinished(3000);
    }
  }
  QProcess wm_;
};

TEST_F(OneToOneOnX11, FromAMaximisedWindowTheViewportBecomes1024By610) {
  TForm4Options o;
  o.withSound = false;
  TForm4 form(std::move(o));
  form.show();
  ASSERT_TRUE(SettleUntil(3000, [&] { return form.Viewport()->size() == QSize(1024, 610); }))
      << "first show: " << form.Viewport()->width() << "x" << form.Viewport()->height();
  form.showMaximized();
  ASSERT_TRUE(SettleUntil(3000, [&] { return form.isMaximized() && form.Viewport()->width() > 1024; }))
      << "the window manager did not maximise the window";

  form.OneToOneButton->Click();
  SettleUntil(3000, [&] { return !form.isMaximized() && form.Viewport()->size() == QSize(1024, 610); });
  Settle(500);  // nothing later undoes it
  EXPECT_FALSE(form.isMaximized());
  EXPECT_EQ(form.Viewport()->size(), QSize(1024, 610))
      << form.Viewport()->width() << "x" << form.Viewport()->height();

  // Clicking again changes nothing.
  const QSize window = form.size();
  form.OneToOneButton->Click();
  Settle(300);
  EXPECT_EQ(form.size(), window);
}

}  // namespace
}  // namespace kvl
