// The main window's debug panel and status bar as a running program shows them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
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
  const QString start = Probe(form).DebugText();
  EXPECT_TRUE(start.startsWith(QStringLiteral("CPU: ZX Spectrum 128K | frame ")));
  EXPECT_FALSE(start.contains(QLatin1Char('\r')));
  const int baseLines = static_cast<int>(start.count(QLatin1Char('\n'))) + 1;
  EXPECT_EQ(baseLines, 12);

  Probe(form).LastOperationMessage() = "Display settings updated";
  Probe(form).UpdateStatus();
  const QString withMessage = Probe(form).DebugText();
  EXPECT_TRUE(withMessage.endsWith(QStringLiteral("\nLoader: Display settings updated")));
  EXPECT_EQ(withMessage.count(QLatin1Char('\n')), baseLines);

  // A message outside ASCII (a file name), then a plain one again.
  Probe(form).LastOperationMessage() = "Loaded Caf\xC3\xA9 \xE2\x80\x94 2.tap";
  Probe(form).UpdateStatus();
  EXPECT_TRUE(Probe(form).DebugText().endsWith(QStringLiteral("\nLoader: Loaded Caf\u00E9 \u2014 2.tap")));
  EXPECT_FALSE(Probe(form).DebugText().contains(QLatin1Char('\r')));
  Probe(form).LastOperationMessage() = "Display settings updated";
  Probe(form).UpdateStatus();
  EXPECT_EQ(Probe(form).DebugText(), withMessage);

  // Frames running rebuild the text even while the panel is hidden.
  Probe(form).LastOperationMessage().clear();
  Ticks(3);
  EXPECT_FALSE(Probe(form).DebugPanel()->isVisibleTo(form.get()));
  EXPECT_NE(Probe(form).DebugText(), start);
  EXPECT_EQ(Probe(form).StatusText(0), QStringLiteral("128K"));
  EXPECT_EQ(Probe(form).StatusText(1), QStringLiteral("FX: -"));
}

TEST_F(MainWindowStatusTest, ModelPanelFollowsAReset) {
  form->Reset48Click();
  EXPECT_EQ(Probe(form).StatusText(0), QStringLiteral("48K"));
  EXPECT_TRUE(Probe(form).DebugText().startsWith(QStringLiteral("CPU: ZX Spectrum 48K")));
  form->Reset128Click();
  EXPECT_EQ(Probe(form).StatusText(0), QStringLiteral("128K"));
}

// The label is handed the text as it shows, and after every tick while it
// shows; however the panel or the window came to be shown.
TEST_F(MainWindowStatusTest, ShownLabelHoldsTheCurrentText) {
  form->show();
  Ticks(8);  // the frames change the text while the panel is hidden
  Probe(form).DebugPanelItem()->trigger();
  ASSERT_TRUE(Probe(form).DebugLabel()->isVisible());
  EXPECT_EQ(Probe(form).DebugLabel()->text(), Probe(form).DebugText());

  const QString shown = Probe(form).DebugLabel()->text();
  Ticks(8);
  EXPECT_NE(Probe(form).DebugText(), shown);
  EXPECT_EQ(Probe(form).DebugLabel()->text(), Probe(form).DebugText());
  Probe(form).LastOperationMessage() = "Loaded Caf\xC3\xA9.tap";
  Probe(form).UpdateStatus();
  EXPECT_TRUE(Probe(form).DebugLabel()->text().endsWith(QStringLiteral("\nLoader: Loaded Caf\u00E9.tap")));

  // Hidden with the window, shown again with it: the label catches up.
  Probe(form).LastOperationMessage().clear();
  form->hide();
  Ticks(8);
  EXPECT_NE(Probe(form).DebugLabel()->text(), Probe(form).DebugText());
  form->show();
  EXPECT_EQ(Probe(form).DebugLabel()->text(), Probe(form).DebugText());

  // The panel hidden and shown from the menu's handler and from ShowDebugPanel.
  Probe(form).DebugPanelItem()->trigger();
  Ticks(8);
  form->ShowDebugPanel(true);
  EXPECT_EQ(Probe(form).DebugLabel()->text(), Probe(form).DebugText());
}

TEST_F(MainWindowStatusTest, ShownPanelHasItsColourAndText) {
  form->show();
  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(Probe(form).DebugPanel()->isVisible());
  const QImage shot = Probe(form).DebugPanel()->grab().toImage();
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

// Every line shows, the loader line last: it is the only place where the last
// operation's message ("Saved without the game: ...", "Loader: TAP n/m") is
// seen. The system's fixed font decides how tall the lines are: the label
// gets each of these as a desktop would give it.
TEST_F(MainWindowStatusTest, ShownPanelHoldsEveryLineDownToTheLoaderLine) {
  form->show();
  Probe(form).LastOperationMessage() = std::string(40, 'W');
  Probe(form).UpdateStatus();
  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  QLabel* label = Probe(form).DebugLabel();
  ASSERT_TRUE(label->isVisible());
  ASSERT_EQ(label->text().count(QLatin1Char('\n')), 12);
  ASSERT_TRUE(label->text().endsWith(QStringLiteral("\nLoader: ") + QString(40, QLatin1Char('W'))));

  const QFont system = label->font();
  auto sized = [&](int pixels) {
    QFont f = system;
    f.setPixelSize(pixels);
    return f;
  };
  const struct {
    const char* name;
    QFont font;
  } fonts[] = {{"the system's", system}, {"8 px", sized(8)}, {"14 px", sized(14)}, {"15 px", sized(15)},
               {"24 px", sized(24)}, {"the system's again", system}};
  for (const auto& k : fonts) {
    SCOPED_TRACE(k.name);
    label->setFont(k.font);
    QApplication::processEvents();
    // The text laid out as the label draws it, in the label's own font.
    const QRect room = label->contentsRect();
    const QRect text = label->fontMetrics().boundingRect(room, int(label->alignment()), label->text());
    EXPECT_LE(text.bottom(), room.bottom()) << "the text needs " << text.height() << " px, the label has "
                                            << room.height();
    // The loader line's band is drawn: its W's are there in the picture.
    const QImage shot = label->grab().toImage();
    const int lineTop = text.bottom() + 1 - label->fontMetrics().height();
    int lit = 0;
    for (int y = std::max(lineTop, 0); y < std::min(text.bottom() + 1, shot.height()); ++y)
      for (int x = room.left(); x < std::min(room.left() + 300, shot.width()); ++x)
        if (qGray(shot.pixel(x, y)) > 140) ++lit;
    EXPECT_GT(lit, 40) << "the loader line is not drawn";
    // A small font keeps the panel's height: the buttons beside the text need it.
    EXPECT_GE(Probe(form).DebugPanel()->height(), 208);
  }
}

TEST_F(MainWindowStatusTest, OneToOneAlertFollowsTheViewport) {
  struct Case {
    int w, h;
    bool alert;
  } cases[] = {{1024, 610, false}, {1024, 600, false}, {1024, 599, true}, {1023, 610, true}, {1025, 610, true}};
  for (const Case& c : cases) {
    Probe(form).Viewport()->setFixedSize(c.w, c.h);
    Probe(form).UpdateStatus();
    EXPECT_EQ(Probe(form).OneToOneButton()->Alert, c.alert) << c.w << "x" << c.h;
  }
}

// The panel's text neither widens the window nor holds it wide; hidden, the
// panel gives its room back to the picture, and "1:1" follows at once, also
// while paused (no frame brings the status up to date then).
TEST_F(MainWindowStatusTest, ThePanelNeitherWidensNorHoldsTheWindow) {
  form->show();
  QApplication::processEvents();
  ASSERT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  const QSize oneToOne = form->size();
  form->SetPaused(true);
  Probe(form).LastOperationMessage() = std::string(300, 'W');  // a last line far wider than the window
  Probe(form).UpdateStatus();
  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(Probe(form).DebugText().contains(QString(300, QLatin1Char('W'))));
  EXPECT_EQ(form->size(), oneToOne) << "the text widened the window";
  EXPECT_TRUE(Probe(form).OneToOneButton()->Alert) << "the panel takes the picture's height";
  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  EXPECT_FALSE(Probe(form).OneToOneButton()->Alert);
  // Shown again, the window still narrows to 800.
  Probe(form).DebugPanelItem()->trigger();
  form->resize(800, oneToOne.height());
  QApplication::processEvents();
  EXPECT_EQ(form->width(), 800);
  EXPECT_EQ(Probe(form).DebugPanel()->width(), 800);
}

// From the top: the menu bar, the debug panel when it shows, the toolbar
// strip, then the tree and the picture. Shown, the panel pushes the rest
// down by its height; hidden, it gives that room back.
TEST_F(MainWindowStatusTest, DebugPanelOpensBetweenTheMenuBarAndTheToolbar) {
  form->show();
  QApplication::processEvents();
  const auto top = [&](const QWidget* w) { return w->mapTo(form.get(), QPoint(0, 0)).y(); };
  const int menuBottom = form->menuBar()->geometry().bottom() + 1;
  ASSERT_EQ(top(Probe(form).ToolbarPanel()), menuBottom);
  const int treeTop = top(Probe(form).TreeSplitter());

  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(Probe(form).DebugPanel()->isVisible());
  const int panelHeight = Probe(form).DebugPanel()->height();
  EXPECT_EQ(top(Probe(form).DebugPanel()), menuBottom);
  EXPECT_EQ(top(Probe(form).ToolbarPanel()), menuBottom + panelHeight);
  EXPECT_EQ(top(Probe(form).TreeSplitter()), treeTop + panelHeight);

  Probe(form).DebugPanelItem()->trigger();
  QApplication::processEvents();
  EXPECT_EQ(top(Probe(form).ToolbarPanel()), menuBottom);
  EXPECT_EQ(top(Probe(form).TreeSplitter()), treeTop);
}

TEST_F(MainWindowStatusTest, FxSystemButtonEnabledExactlyWhileSomeFxIsInUse) {
  TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
  Probe(form).UpdateStatus();
  EXPECT_EQ(Probe(form).FxSystemButton()->isEnabled(), m.IsAnyFxActive());
  TKvSettings s = m.Settings;
  s.PaletteOn = !s.PaletteOn;
  m.ApplySettings(s);
  Probe(form).UpdateStatus();
  EXPECT_EQ(Probe(form).FxSystemButton()->isEnabled(), m.IsAnyFxActive());
  EXPECT_EQ(Probe(form).StatusText(1).toStdString(), StatusFxTextFor(m));
}

TEST_F(MainWindowStatusTest, TreeCaptionsFollowTheFxFlagMaskOncePerChange) {
  // The constructor's first call always re-captions; further calls only on change.
  EXPECT_TRUE(Probe(form).FxFlagMaskValid());
  TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
  const uint32_t before = Probe(form).FxFlagMask();
  TKvSettings s = m.Settings;
  s.SideKeyboards = !s.SideKeyboards;
  m.ApplySettings(s);
  Probe(form).UpdateStatus();
  EXPECT_EQ(Probe(form).FxFlagMask(), before ^ 32u);
}

}  // namespace
}  // namespace kvl
