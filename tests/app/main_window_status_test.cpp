// The main window's debug panel and status bar as a running program shows them.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/main_window.h"
#include "qt_test_app.h"

namespace kvl {
namespace {

class MainWindowStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    KvResetProcessStateForTests();
    TForm4Options o;
    o.withSound = false;
    o.clock = [this] { return TPerfCounter{1000000, now}; };
    form = std::make_unique<TForm4>(std::move(o));
    form->FrameTimer()->stop();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      now += 20000;
      form->FrameTimerTimer();
    }
  }
  int64_t now = 1000000;
  std::unique_ptr<TForm4> form;
};

TEST_F(MainWindowStatusTest, PanelShowsTwelveLinesAndTheLastOperationLine) {
  const QString start = form->DebugLabel()->text();
  EXPECT_TRUE(start.startsWith(QStringLiteral("CPU: ZX Spectrum 128K | frame ")));
  EXPECT_FALSE(start.contains(QLatin1Char('\r')));
  const int baseLines = static_cast<int>(start.count(QLatin1Char('\n'))) + 1;
  EXPECT_GE(baseLines, 12);

  form->LastOperationMessage = "Display settings updated";
  form->UpdateStatus();
  const QString withMessage = form->DebugLabel()->text();
  EXPECT_TRUE(withMessage.endsWith(QStringLiteral("\nLoader: Display settings updated")));

  // Frames running refresh the label even while the panel is hidden.
  form->LastOperationMessage.clear();
  Ticks(3);
  EXPECT_FALSE(form->DebugPanel()->isVisibleTo(form.get()));
  EXPECT_NE(form->DebugLabel()->text(), start);
  EXPECT_EQ(form->StatusText(0), QStringLiteral("128K"));
  EXPECT_EQ(form->StatusText(1), QStringLiteral("FX: -"));
}

TEST_F(MainWindowStatusTest, ModelPanelFollowsAReset) {
  form->Reset48Click();
  EXPECT_EQ(form->StatusText(0), QStringLiteral("48K"));
  EXPECT_TRUE(form->DebugLabel()->text().startsWith(QStringLiteral("CPU: ZX Spectrum 48K")));
  form->Reset128Click();
  EXPECT_EQ(form->StatusText(0), QStringLiteral("128K"));
}

}  // namespace
}  // namespace kvl
