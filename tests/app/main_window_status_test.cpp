// The main window's debug panel and status bar as a running program shows them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <algorithm>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "main_window_fixture.h"

namespace kvl {
namespace {

std::string StatusFxTextFor(const TKorvelEmulator& m) {
  return !m.IsAnyFxActive() ? "FX: -" : m.IsFxOn() ? "FX: ON" : "FX: OFF";
}

class MainWindowStatusTest : public test::MainWindowFixture {
 protected:
  void Ticks(int n) { MainWindowFixture::Ticks(n, 20000); }
};

TEST_F(MainWindowStatusTest, PanelShowsTwelveLinesAndTheLastOperationLine) {
  const QString start = form->DebugText();
  EXPECT_TRUE(start.startsWith(QStringLiteral("CPU: ZX Spectrum 128K | frame ")));
  EXPECT_FALSE(start.contains(QLatin1Char('\r')));
  const int baseLines = static_cast<int>(start.count(QLatin1Char('\n'))) + 1;
  EXPECT_EQ(baseLines, 12);

  form->LastOperationMessage = "Display settings updated";
  form->UpdateStatus();
  const QString withMessage = form->DebugText();
  EXPECT_TRUE(withMessage.endsWith(QStringLiteral("\nLoader: Display settings updated")));
  EXPECT_EQ(withMessage.count(QLatin1Char('\n')), baseLines);

  // A message outside ASCII (a file name), then a plain one again.
  form->LastOperationMessage = "Loaded Caf\xC3\xA9 \xE2\x80\x94 2.tap";
  form->UpdateStatus();
  EXPECT_TRUE(form->DebugText().endsWith(QStringLiteral("\nLoader: Loaded Caf\u00E9 \u2014 2.tap")));
  EXPECT_FALSE(form->DebugText().contains(QLatin1Char('\r')));
  form->LastOperationMessage = "Display settings updated";
  form->UpdateStatus();
  EXPECT_EQ(form->DebugText(), withMessage);

  // Frames running rebuild the text even while the panel is hidden.
  form->LastOperationMessage.clear();
  Ticks(3);
  EXPECT_FALSE(form->DebugPanel()->isVisibleTo(form.get()));
  EXPECT_NE(form->DebugText(), start);
  EXPECT_EQ(form->StatusText(0), QStringLiteral("128K"));
  EXPECT_EQ(form->StatusText(1), QStringLiteral("FX: -"));
}

TEST_F(MainWindowStatusTest, ModelPanelFollowsAReset) {
  form->Reset48Click();
  EXPECT_EQ(form->StatusText(0), QStringLiteral("48K"));
  EXPECT_TRUE(form->DebugText().startsWith(QStringLiteral("CPU: ZX Spectrum 48K")));
  form->Reset128Click();
  EXPECT_EQ(form->StatusText(0), QStringLiteral("128K"));
}

// The label is handed the text as it shows, and after every tick while it
// shows; however the panel or the window came to be shown.
TEST_F(MainWindowStatusTest, ShownLabelHoldsTheCurrentText) {
  form->show();
  Ticks(8);  // the frames change the text while the panel is hidden
  form->DebugPanelItem()->trigger();
  ASSERT_TRUE(form->DebugLabel()->isVisible());
  EXPECT_EQ(form->DebugLabel()->text(), form->DebugText());

  const QString shown = form->DebugLabel()->text();
  Ticks(8);
  EXPECT_NE(form->DebugText(), shown);
  EXPECT_EQ(form->DebugLabel()->text(), form->DebugText());
  form->LastOperationMessage = "Loaded Caf\xC3\xA9.tap";
  form->UpdateStatus();
  EXPECT_TRUE(form->DebugLabel()->text().endsWith(QStringLiteral("\nLoader: Loaded Caf\u00E9.tap")));

  // Hidden with the window, shown again with it: the label catches up.
  form->LastOperationMessage.clear();
  form->hide();
  Ticks(8);
  EXPECT_NE(form->DebugLabel()->text(), form->DebugText());
  form->show();
  EXPECT_EQ(form->DebugLabel()->text(), form->DebugText());

  // The panel hidden and shown from the menu's handler and from ShowDebugPanel.
  form->DebugPanelItem()->trigger();
  Ticks(8);
  form->ShowDebugPanel(true);
  EXPECT_EQ(form->DebugLabel()->text(), form->DebugText());
}

TEST_F(MainWindowStatusTest, ShownPanelHasItsColourAndText) {
  form->show();
  form->DebugPanelItem()->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(form->DebugPanel()->isVisible());
  const QImage shot = form->DebugPanel()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QColor panel(28, 30, 34);
  // The panel's own colour in a corner, and light text pixels inside the label's top-left region.
  EXPECT_EQ(shot.pixelColor(shot.width() - 240, shot.height() - 2), panel);
  int textPixels = 0;
  for (int y = 0; y < std::min(shot.height(), 60); ++y)
    for (int x = 0; x < std::min(shot.width(), 400); ++x)
      if (qGray(shot.pixel(x, y)) > 140) ++textPixels;
  EXPECT_GT(textPixels, 50);
}

TEST_F(MainWindowStatusTest, OneToOneAlertFollowsTheViewport) {
  struct Case {
    int w, h;
    bool alert;
  } cases[] = {{1024, 610, false}, {1024, 600, false}, {1024, 599, true}, {1023, 610, true}, {1025, 610, true}};
  for (const Case& c : cases) {
    form->Viewport()->setFixedSize(c.w, c.h);
    form->UpdateStatus();
    EXPECT_EQ(form->OneToOneButton->Alert, c.alert) << c.w << "x" << c.h;
  }
}

// The panel's text neither widens the window nor holds it wide; hidden, the
// panel gives its room back to the picture, and "1:1" follows at once, also
// while paused (no frame brings the status up to date then).
TEST_F(MainWindowStatusTest, ThePanelNeitherWidensNorHoldsTheWindow) {
  form->show();
  QApplication::processEvents();
  ASSERT_EQ(form->Viewport()->size(), QSize(1024, 610));
  const QSize oneToOne = form->size();
  form->SetPaused(true);
  form->LastOperationMessage = std::string(300, 'W');  // a last line far wider than the window
  form->UpdateStatus();
  form->DebugPanelItem()->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(form->DebugText().contains(QString(300, QLatin1Char('W'))));
  EXPECT_EQ(form->size(), oneToOne) << "the text widened the window";
  EXPECT_TRUE(form->OneToOneButton->Alert) << "the panel takes the picture's height";
  form->DebugPanelItem()->trigger();
  QApplication::processEvents();
  EXPECT_EQ(form->Viewport()->size(), QSize(1024, 610));
  EXPECT_FALSE(form->OneToOneButton->Alert);
  // Shown again, the window still narrows to 800.
  form->DebugPanelItem()->trigger();
  form->resize(800, oneToOne.height());
  QApplication::processEvents();
  EXPECT_EQ(form->width(), 800);
  EXPECT_EQ(form->DebugPanel()->width(), 800);
}

TEST_F(MainWindowStatusTest, FxSystemButtonEnabledExactlyWhileSomeFxIsInUse) {
  TKorvelEmulator& m = form->DisplaySim().Machine;
  form->UpdateStatus();
  EXPECT_EQ(form->FxSystemButton->isEnabled(), m.IsAnyFxActive());
  TKvSettings s = m.Settings;
  s.PaletteOn = !s.PaletteOn;
  m.ApplySettings(s);
  form->UpdateStatus();
  EXPECT_EQ(form->FxSystemButton->isEnabled(), m.IsAnyFxActive());
  EXPECT_EQ(form->StatusText(1).toStdString(), StatusFxTextFor(m));
}

TEST_F(MainWindowStatusTest, TreeCaptionsFollowTheFxFlagMaskOncePerChange) {
  // The constructor's first call always re-captions; further calls only on change.
  EXPECT_TRUE(form->FxFlagMaskValid);
  TKorvelEmulator& m = form->DisplaySim().Machine;
  const uint32_t before = form->FxFlagMask;
  TKvSettings s = m.Settings;
  s.SideKeyboards = !s.SideKeyboards;
  m.ApplySettings(s);
  form->UpdateStatus();
  EXPECT_EQ(form->FxFlagMask, before ^ 32u);
}

}  // namespace
}  // namespace kvl
