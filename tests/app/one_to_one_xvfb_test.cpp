// "1:1" on a real X server under a window manager: from a maximised window
// the button restores it and sizes it so the picture is drawn unscaled. Run
// under xvfb-run on the xcb platform; KVL_TEST_WM names the window manager.
#include <gtest/gtest.h>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "x11_window_manager.h"

namespace kvl {
namespace {

using testing::Settle;
using testing::SettleUntil;

using OneToOneOnX11 = testing::WindowManagerTest;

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
