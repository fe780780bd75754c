// "1:1" on a real X server: the window is shown maximised, the button sizes
// it so the picture is drawn unscaled. Run under xvfb-run on the xcb platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "qt_test_app.h"

namespace kvl {
namespace {

// Lets the X server's answers (map, configure) arrive.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(OneToOneOnX11, FromAMaximisedWindowTheViewportBecomes1024By610) {
  testing::TestApp();
  ASSERT_EQ(QApplication::platformName(), "xcb");
  TForm4Options o;
  o.withSound = false;
  TForm4 form(std::move(o));
  form.showMaximized();
  Settle(500);
  form.OneToOneButton->Click();
  Settle(1000);
  EXPECT_FALSE(form.isMaximized());
  EXPECT_EQ(form.Viewport()->size(), QSize(1024, 610));
  // Clicking again changes nothing.
  const QSize window = form.size();
  form.OneToOneButton->Click();
  Settle(300);
  EXPECT_EQ(form.size(), window);
  EXPECT_EQ(form.Viewport()->size(), QSize(1024, 610));
}

}  // namespace
}  // namespace kvl
