// The menu bar, the toolbar with its icon buttons, and the side panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "app/toolbar_icons.h"
#include "fx/fx_tool_window.h"
#include "main_window_fixture.h"
#include "support/basic_tape.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Drives the main window's button strip, menus and side panel through the real form, and paints
// and clicks bare TIconButton objects where no window is needed. Probe(form) reaches the form's
// inner widgets, so a test acts through Click, trigger or a sent event and then reads the button,
// the simulated machine or the recorded dialogs. Message boxes and file choices land in the
// dialogs member instead of stopping for a user. Tests that resize the window show it and run the
// pending events before they measure, because layout happens in those events.
class ToolbarTest : public test::MainWindowFixture {
 protected:
  // Separators become "-" so that a comparison covers the grouping as well as the texts. A submenu
  // shows up only as its own caption, so its items need a second call on that submenu.
  static QStringList Captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
  // Shared by the whole test body: messages pile up in it from one step to the next, so later
  // steps compare counts or look at the last entry.
  test::ScriptedDialogs dialogs;
};

TEST_F(ToolbarTest, EveryButtonHasItsPlaceImageHintAndKind) {
  // left is the x position in pixels, image an index into the shared image list. An image of -1
  // marks the button that shows a caption instead.
  struct Row {
    int left, image;
    const char* hint;
    bool toggle, enabled;
  };
  // The row order is the index order of ToolbarButtonAt, on which other tests rely too, as with
  // the FX toggles at 4 to 8. Within a group the step is 36, a 34 pixel button and a gap of 2; a
  // wider step, such as 78 to 124, parts two groups. Image 5 is missing here because the pause
  // button shows it only while paused.
  const Row rows[23] = {
      {6, 7, "Reset computer", false, true},
      {42, 6, "Pause", false, true},
      {78, 8, "Start Game (project not active)", false, false},
      {124, 9, "FX system on/off (console: Fn+Left)", true, false},  // enabled only while some FX is in use
      {170, 0, "FX Colour Palette", true, true},
      {206, 1, "FX Edge Colour Shader", true, true},
      {242, 2, "FX Foreground Transparency", true, true},
      {278, 3, "In-game Backgrounds", true, true},
      {314, 4, "FX Manager", true, true},
      {360, 10, "Display settings", false, true},
      {396, 11, "Sound settings", false, true},
      {432, 12, "Physical keys", false, true},
      {468, 13, "Side keyboards", false, true},
      {504, 14, "Tape player", false, true},
      {540, 15, "Joystick settings", false, true},
      {576, 16, "Side lights", false, true},
      {612, 17, "Misc settings", false, true},
      {648, 18, "Save / Load", false, true},
      {684, 19, "Snapshot / screenshot", false, true},
      {720, 20, "POKE tool", false, true},
      {756, 21, "Export project as KPK file", false, false},  // no project open
      {792, 22, "Send project to the console", false, false},
      {840, -1, "Resize the window so the screen renders 1:1 (no pixel distortion)", false, true},
  };
  ASSERT_NE(Probe(form).ToolbarPanel(), nullptr);
  EXPECT_EQ(Probe(form).ToolbarPanel()->height(), 42);
  // Buttons and icons need not pair up: the last button has no icon and the pause button uses two,
  // 5 and 6.
  ASSERT_EQ(Probe(form).ToolbarImages()->Count(), kToolbarIconCount);
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(rows[i].hint);
    TIconButton* b = Probe(form).ToolbarButtonAt(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parentWidget(), Probe(form).ToolbarPanel());
    EXPECT_EQ(b->geometry(), QRect(rows[i].left, 4, 34, 34));
    EXPECT_EQ(b->ImageIndex, rows[i].image);
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(rows[i].hint));
    EXPECT_EQ(b->Toggle, rows[i].toggle);
    EXPECT_EQ(b->isEnabled(), rows[i].enabled);
    EXPECT_EQ(b->Images, Probe(form).ToolbarImages().get());
    EXPECT_EQ(b->Caption, i == 22 ? QStringLiteral("1:1") : QString());
    // The FX system switch is left out because its Down state mirrors the machine, which may start
    // with FX on. It is compared with IsFxOn after the loop.
    if (i != 3) {
      EXPECT_FALSE(b->Down);
    }
  }
  EXPECT_EQ(Probe(form).FxSystemButton()->Down, Probe(form).DisplaySim().Machine.IsFxOn());
  // The strip keeps the desktop's colours on the window's dark background.
  EXPECT_EQ(Probe(form).OneToOneButton()->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::WindowText));
  EXPECT_EQ(Probe(form).SidePanel()->palette().color(QPalette::Button), QApplication::palette().color(QPalette::Button));
}

TEST_F(ToolbarTest, IconsAreThirtyTwoSquareWithStraightAlphaAndAllDiffer) {
  const std::vector<QImage> icons = MakeToolbarIcons();
  ASSERT_EQ(icons.size(), 23u);
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icons[i].size(), QSize(32, 32));
    EXPECT_EQ(icons[i].format(), QImage::Format_ARGB32);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Partly transparent pixels count as neither opaque nor clear, so smooth edges help to
        // pass neither limit. Each icon has 1024 pixels in all.
        const int a = qAlpha(icons[i].pixel(x, y));
        opaque += a == 255;
        clear += a == 0;
      }
    EXPECT_GT(opaque, 100) << "too little to see";
    EXPECT_GT(clear, 50) << "no transparent surround";
    // Comparing only with earlier icons meets each pair once and never compares an icon with
    // itself.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(icons[i], icons[j]) << "same picture as icon " << j;
  }
}

// The button's pixels: border at the edge, fill inside (no image drawn).
TEST(IconButtonTest, StateColoursFollowTheirPrecedence) {
  // A plain TEST has no window fixture, and Qt needs an application object before the first widget
  // is made, so this call has to stay ahead of the QWidget.
  testing::TestApp();
  struct Row {
    bool enabled, down, hover, alert;
    QRgb fill, border;
  };
  const QRgb normalFill = qRgb(250, 250, 252), normalBorder = qRgb(150, 150, 155);
  const QRgb disabledFill = qRgb(224, 224, 226), disabledBorder = qRgb(190, 190, 193);
  const QRgb downFill = qRgb(210, 228, 245), downBorder = qRgb(60, 120, 190);
  const QRgb hoverFill = qRgb(235, 242, 250), hoverBorder = qRgb(100, 150, 200);
  const QRgb alertFill = qRgb(255, 226, 226), alertBorder = qRgb(200, 90, 90);
  // Each row with a winning state also sets the weaker ones, so it shows which one wins: disabled
  // beats down, down beats hover, and hover beats alert. The second row, for example, has down,
  // hover and alert all set and must still look disabled.
  const Row rows[] = {
      {true, false, false, false, normalFill, normalBorder},
      {false, true, true, true, disabledFill, disabledBorder},
      {true, true, true, true, downFill, downBorder},
      {true, false, true, true, hoverFill, hoverBorder},
      {true, false, false, true, alertFill, alertBorder},
  };
  QWidget parent;
  TIconButton b(&parent);
  b.setGeometry(0, 0, 34, 34);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.enabled << r.down << r.hover << r.alert);
    b.setEnabled(r.enabled);
    b.Down = r.down;
    b.Hover = r.hover;
    b.Alert = r.alert;
    // grab() paints the widget afresh even though it was never shown, so changing the fields needs
    // no repaint request before the pixels are read.
    const QImage img = b.grab().toImage();
    // The mask drops the alpha byte, so only red, green and blue are compared. Pixels 0 and 33 are
    // the two ends of a 34 pixel button, and the fill at (1, 1) shows that the border is one pixel
    // thick.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, r.border & 0xFFFFFF);
    EXPECT_EQ(img.pixel(33, 33) & 0xFFFFFF, r.border & 0xFFFFFF);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, r.fill & 0xFFFFFF);
    EXPECT_EQ(img.pixel(17, 17) & 0xFFFFFF, r.fill & 0xFFFFFF) << "empty caption: only the frame";
  }
}

TEST(IconButtonTest, ImageCentredGreyedWhenDisabledCaptionWithoutImage) {
  testing::TestApp();
  // The button keeps a plain pointer to this list. Declared first, the list is destroyed last and
  // so outlives the button.
  TKvImageList images;
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(qRgba(220, 20, 20, 255));
  images.Add(red);
  QWidget parent;
  TIconButton b(&parent);
  b.setGeometry(0, 0, 34, 34);
  b.Images = &images;
  b.ImageIndex = 0;
  QImage img = b.grab().toImage();
  EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, 0xDC1414u) << "a 32 x 32 image lands at (1, 1)";
  // The picture starts at (34 - 32) / 2 = 1 and its last pixel is 1 + 31 = 32. Pixel 33 is border
  // again, 0x96969B being the normal border colour 150, 150, 155.
  EXPECT_EQ(img.pixel(32, 32) & 0xFFFFFF, 0xDC1414u);
  EXPECT_EQ(img.pixel(33, 33) & 0xFFFFFF, 0x96969Bu);
  b.setEnabled(false);
  img = b.grab().toImage();
  const QRgb g = img.pixel(16, 16);
  EXPECT_NE(g & 0xFFFFFF, 0xDC1414u);
  // In the plain picture red and green lie 200 apart (220 against 20), so a gap under 40 can only
  // come from greying.
  EXPECT_LT(std::abs(qRed(g) - qGreen(g)), 40) << "the disabled look is greyed";
  // No image: the caption is drawn in the middle.
  b.setEnabled(true);
  b.ImageIndex = -1;
  b.Caption = QStringLiteral("1:1");
  img = b.grab().toImage();
  int ink = 0;
  // Only the middle 18 x 18 pixels are searched, which keeps the border out of the count. Ink is
  // whatever differs from the normal fill 0xFAFAFC, soft letter edges included.
  for (int y = 8; y < 26; ++y)
    for (int x = 8; x < 26; ++x) ink += (img.pixel(x, y) & 0xFFFFFF) != 0xFAFAFCu;
  EXPECT_GT(ink, 10);
  // The index is valid again but there is no list to take it from, so the button must fall back to
  // the caption and give the same pixels as before.
  b.Images = nullptr;
  b.ImageIndex = 0;
  EXPECT_EQ(b.grab().toImage(), img) << "no image list: the caption again";
}

TEST(IconButtonTest, ToggleFlipsBeforeItsHandlerAndADisabledButtonIgnoresClicks) {
  testing::TestApp();
  QWidget parent;
  TIconButton b(&parent);
  std::vector<bool> seen;
  // The handler records Down as it finds it, which shows whether the flip came before or after the
  // call.
  b.OnClick = [&] { seen.push_back(b.Down); };
  b.Click();
  EXPECT_FALSE(b.Down) << "not a toggle";
  b.Toggle = true;
  b.Click();
  b.Click();
  // The first false is the click made before Toggle was set; the next two clicks flip to true and
  // back to false, each seen already flipped.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  b.setEnabled(false);
  // Down is false at this point, so a flip or a fourth entry in seen would give away a click that
  // got through.
  b.Click();
  EXPECT_FALSE(b.Down);
  EXPECT_EQ(seen.size(), 3u);
  // Hover follows the pointer.
  b.setEnabled(true);
  // The events are sent straight to the button, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QApplication::sendEvent(&b, &enter);
  EXPECT_TRUE(b.Hover);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&b, &leave);
  EXPECT_FALSE(b.Hover);
}

TEST_F(ToolbarTest, ResetWhilePausedStaysPausedAndPauseShowsPlay) {
  // Frames have to run first, or a FrameCount of 0 after the reset would prove nothing.
  Ticks(40);
  Probe(form).PauseButton()->Click();
  EXPECT_TRUE(Probe(form).Paused());
  // Picture and hint name what the next click will do, not the present state: image 5 with Play
  // while paused, image 6 with Pause while running.
  EXPECT_EQ(Probe(form).PauseButton()->ImageIndex, 5);
  EXPECT_EQ(Probe(form).PauseButton()->toolTip(), "Play");
  // An old message is planted so that clearing it can be seen.
  Probe(form).LastOperationMessage() = "old";
  Probe(form).DisplaySim().Machine.SetModel(0);
  Probe(form).ResetComputerButton()->Click();
  EXPECT_TRUE(Probe(form).Paused());
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 0) << "the current model";
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "");
  // Ticks go on arriving while paused; the count staying at 0 shows that the reset did not start
  // the machine again.
  Ticks(40);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 0u) << "still paused";
  Probe(form).PauseButton()->Click();
  EXPECT_FALSE(Probe(form).Paused());
  EXPECT_EQ(Probe(form).PauseButton()->ImageIndex, 6);
  EXPECT_EQ(Probe(form).PauseButton()->toolTip(), "Pause");
}

TEST_F(ToolbarTest, PauseActsOnlyWhileTheGameIsShown) {
  // On each of these three console screens the call must change nothing, so the machine is still
  // running when the loop ends.
  for (int mode : {0, 1, 2}) {
    Probe(form).ShowConsoleScreen(true, mode);
    form->PauseClick();
    EXPECT_FALSE(Probe(form).Paused()) << "console screen " << mode;
  }
  // Screen 3 is the one on which the game shows, so here the same call does pause.
  Probe(form).ShowConsoleScreen(true, 3);
  form->PauseClick();
  EXPECT_TRUE(Probe(form).Paused());
  // With the console screen off, the number 3 plays no part. The machine is paused from the step
  // before, so a call that was ignored would leave it paused and fail the check.
  Probe(form).ShowConsoleScreen(false, 3);
  form->PauseClick();
  EXPECT_FALSE(Probe(form).Paused());
}

TEST_F(ToolbarTest, FxSystemSwitchFollowsItsToggle) {
  TKvSettings s = Probe(form).DisplaySim().Machine.Settings;
  // With no FX in use the switch is disabled and would ignore the clicks below. Turning the
  // palette on and then calling UpdateStatus gets it enabled.
  s.PaletteOn = true;
  Probe(form).DisplaySim().Machine.ApplySettings(s);
  Probe(form).UpdateStatus();
  ASSERT_TRUE(Probe(form).FxSystemButton()->isEnabled());
  // The starting state is read rather than assumed; two clicks must bring it back.
  const bool on = Probe(form).DisplaySim().Machine.IsFxOn();
  Probe(form).FxSystemButton()->Click();
  EXPECT_EQ(Probe(form).FxSystemButton()->Down, !on);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.IsFxOn(), !on);
  Probe(form).FxSystemButton()->Click();
  EXPECT_EQ(Probe(form).DisplaySim().Machine.IsFxOn(), on);
}

// The one FX window on screen, if any.
TFxToolWindow* ShownFxWindow() {
  // Hidden windows can still be among the top-level widgets, so only a visible one counts. If two
  // were visible the last one found would be returned; null means none.
  TFxToolWindow* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* fx = qobject_cast<TFxToolWindow*>(w); fx && fx->isVisible()) shown = fx;
  return shown;
}

TEST_F(ToolbarTest, FxTogglesOpenAndCloseTheirWindowsAndPopUpWhenAWindowCloses) {
  // This order has to match both toolbar buttons 4 to 8 and items 0 to 4 of the FX menu, since the
  // loop uses one index for all three.
  const TKvFxWindow kinds[] = {TKvFxWindow::Palette, TKvFxWindow::Shader, TKvFxWindow::Foreground,
                               TKvFxWindow::Backgrounds, TKvFxWindow::Manager};
  QMenu* fx = Probe(form).FxMenu();
  ASSERT_NE(fx, nullptr);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TIconButton* toggle = Probe(form).FxToggle(kinds[i]);
    ASSERT_EQ(toggle, Probe(form).ToolbarButtonAt(4 + i));
    toggle->Click();
    EXPECT_TRUE(toggle->Down);
    ASSERT_NE(ShownFxWindow(), nullptr);
    toggle->Click();  // closed by its toggle; the window's hook then finds it up
    EXPECT_FALSE(toggle->Down);
    EXPECT_EQ(ShownFxWindow(), nullptr);
    EXPECT_FALSE(toggle->Down);
    // Opened from the menu, closed by the window's own close box.
    fx->actions()[i]->trigger();
    EXPECT_TRUE(toggle->Down);
    fx->actions()[i]->trigger();
    EXPECT_TRUE(toggle->Down) << "already down: left alone";
    TFxToolWindow* window = ShownFxWindow();
    ASSERT_NE(window, nullptr);
    // close() takes the same way out as the window's close box, past the toggle, so the button can
    // only pop up if the window reports its closing. It also leaves no FX window open for the next
    // pass.
    window->close();
    EXPECT_FALSE(toggle->Down);
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

// A double-click on a toolbar button, as the window system delivers it, is
// one click: a toggle stays down, its window open, Pause pauses, Reset resets once.
TEST_F(ToolbarTest, ADoubleClickIsOneClick) {
  TKvSettings s = Probe(form).DisplaySim().Machine.Settings;
  s.PaletteOn = true;  // the FX system switch is enabled only while some FX is in use
  Probe(form).DisplaySim().Machine.ApplySettings(s);
  Probe(form).UpdateStatus();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  TIconButton* const buttons[] = {Probe(form).ResetComputerButton(), Probe(form).PauseButton(), Probe(form).FxSystemButton(),
                                  Probe(form).FxPaletteButton(), Probe(form).FxManagerButton()};
  for (TIconButton* b : buttons) {
    SCOPED_TRACE(b->toolTip().toStdString());
    ASSERT_TRUE(b->isEnabled());
    int clicks = 0;
    // The capture copies the button's own handler before the new one is assigned, so run() calls
    // the original and not the wrapper itself.
    b->OnClick = [&clicks, run = b->OnClick] {
      ++clicks;
      run();
    };
    const bool wasDown = b->Down;
    // The presses go to the native window, at the button's centre in form coordinates, so Qt
    // routes them to the widget as it does real ones. Calling Click() would skip the double-click
    // handling under test.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, b->mapTo(form.get(), b->rect().center()));
    EXPECT_EQ(clicks, 1);
    // Two flips would bring a toggle back to wasDown, so this catches a second click even apart
    // from the counter.
    EXPECT_EQ(b->Down, b->Toggle ? !wasDown : wasDown);
  }
  EXPECT_TRUE(Probe(form).Paused());
  EXPECT_EQ(Probe(form).DisplaySim().Machine.IsFxOn(), Probe(form).FxSystemButton()->Down);
  ASSERT_NE(ShownFxWindow(), nullptr) << "a toggle's window stays open";
}

// At 800 px the strip cannot hold its 23 buttons: those cut off are offered
// in a menu behind a button at its right end, and act from there.
TEST_F(ToolbarTest, ANarrowWindowOffersTheButtonsThatDoNotFitInAMenu) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QWidget* strip = Probe(form).ToolbarPanel();
  TIconButton* more = Probe(form).ToolbarMoreButton();
  ASSERT_NE(more, nullptr);
  EXPECT_FALSE(more->isVisible()) << "everything fits at 1:1";
  form->resize(800, 700);
  QApplication::processEvents();
  ASSERT_EQ(strip->width(), 800);
  ASSERT_TRUE(more->isVisible());
  // The button keeps the strip's margin of 4 and its own width of 34 clear on the right, so it
  // starts at 762.
  EXPECT_EQ(more->geometry(), QRect(800 - 4 - 34, 4, 34, 34));

  // The click has to return with the menu still open, because the next line looks for it as the
  // active popup. A menu that blocked until something was chosen would hang here.
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, more->mapTo(form.get(), more->rect().center()));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  // Items are found by their text, which is the button's hint, so two buttons with the same hint
  // would hide one another here.
  std::map<QString, QAction*> offered;
  for (QAction* a : menu->actions()) offered[a->text()] = a;
  for (int i = 0; i < TForm4::kToolbarButtonCount; ++i) {
    TIconButton* b = Probe(form).ToolbarButtonAt(i);
    SCOPED_TRACE(b->toolTip().toStdString());
    // A button counts as on the strip only when it ends before the menu button begins. At 800
    // pixels one placed at 720 ends at 753, short of 762, and stays; one at 756 would end at 789
    // and has to be in the menu.
    const bool onStrip = b->isVisible() && b->geometry().right() < more->x();
    const auto item = offered.find(b->toolTip());
    EXPECT_NE(onStrip, item != offered.end()) << "on the strip and in the menu, or in neither";
    if (item == offered.end()) continue;
    EXPECT_EQ(item->second->isEnabled(), b->isEnabled());
    EXPECT_EQ(item->second->isCheckable(), b->Toggle);
  }
  // These two must be known to be present, since indexing the map with a missing hint would insert
  // a null action and the trigger below would go through it.
  ASSERT_TRUE(offered.count(Probe(form).SendToConsoleButton()->toolTip()));
  ASSERT_TRUE(offered.count(Probe(form).OneToOneButton()->toolTip()));
  // "1:1" from the menu sizes the window; then every button is on the strip.
  offered[Probe(form).OneToOneButton()->toolTip()]->trigger();
  // Triggering an action from code does not close its popup as a user's choice does, so the menu
  // is hidden by hand.
  menu->hide();
  QApplication::processEvents();
  EXPECT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  EXPECT_FALSE(more->isVisible());
  for (int i = 0; i < TForm4::kToolbarButtonCount; ++i) EXPECT_TRUE(Probe(form).ToolbarButtonAt(i)->isVisible()) << i;
}

TEST_F(ToolbarTest, TapePlayerIsNotImplementedYet) {
  Probe(form).TapePlayerButton()->Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Tape player is not implemented yet.");
  // Given null instead of a button, the handler uses a text that names no tool.
  form->NotImplementedToolClick(nullptr);
  EXPECT_EQ(dialogs.messages.back(), "This tool is not implemented yet.");
}

TEST_F(ToolbarTest, OneToOneFromAMaximisedWindowAndNoRepaintWhenAlreadyThere) {
  form->showMaximized();
  QApplication::processEvents();
  Probe(form).OneToOneButton()->Click();
  QApplication::processEvents();
  // The click has to leave the maximised state as well as set the size, so both are checked.
  EXPECT_FALSE(form->isMaximized());
  EXPECT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  const QSize window = form->size();
  // The view already has its 1:1 size, so a second click must leave the window exactly as it was
  // and not creep by a few pixels.
  Probe(form).OneToOneButton()->Click();
  QApplication::processEvents();
  EXPECT_EQ(form->size(), window);
}

TEST_F(ToolbarTest, MenuBarHasTheFiveMenusWithTheirItemsInOrder) {
  QStringList top;
  for (const QAction* a : form->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, QStringList({"File", "Machine", "Settings", "FX", "Tools"}));
  EXPECT_EQ(Captions(Probe(form).FileMenu()),
            QStringList({"Open Game or KPK...", "-", "New Project...", "Open Project...", "Save Project",
                         "Save Project As...", "Close Project", "-", "KPK", "-", "Dashboards", "-", "Exit"}));
  // Positions count separators too: KPK is item 8 and Dashboards item 10, so an item added above
  // them shifts both.
  EXPECT_EQ(Captions(Probe(form).FileMenu()->actions()[8]->menu()),
            QStringList({"Create Project from KPK...", "Export Project as KPK...", "Save KPK without Game As...", "-",
                         "Send Project to Console..."}));
  EXPECT_EQ(Captions(Probe(form).FileMenu()->actions()[10]->menu()),
            QStringList({"New Dashboard Project...", "Open Dashboard Project...", "Save Dashboard Project",
                         "Save Dashboard Project As...", "Close Dashboard Project", "-",
                         "Export Dashboards and Library..."}));
  EXPECT_EQ(Captions(Probe(form).MachineMenu()), QStringList({"Reset 128K", "Reset 48K"}));
  EXPECT_EQ(Captions(Probe(form).SettingsMenu()),
            QStringList({"Display...", "Sound...", "Physical keys...", "Side keyboards...", "Joystick...",
                         "Side lights...", "Misc...", "Save / Load..."}));
  EXPECT_EQ(Captions(Probe(form).FxMenu()), QStringList({"Color palette...", "Shader...", "Foreground transparency...",
                                                 "In-game Backgrounds...", "FX Manager..."}));
  EXPECT_EQ(Captions(Probe(form).ToolsMenu()),
            QStringList({"Korvel console connection...", "Associate .kpk, .kvlproj and .kvldash with this tool...", "-",
                         "Debug panel"}));
  EXPECT_EQ(Probe(form).FileMenu()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Probe(form).SaveProjectItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  // The rule that greys items runs on aboutToShow, which this test does not emit.
  for (QAction* a : Probe(form).FileMenu()->actions()) EXPECT_TRUE(a->isEnabled()) << "all enabled before the first rule";
}

TEST_F(ToolbarTest, FileRuleFollowsTheProjectAndTheLoadedPackage) {
  QAction* project[] = {Probe(form).SaveProjectItem(), Probe(form).SaveProjectAsItem(), Probe(form).CloseProjectItem(),
                        Probe(form).ExportProjectItem(), Probe(form).SendProjectItem()};
  // Emitting the signal runs the rule without opening the menu. The items do not follow changes by
  // themselves, so it is emitted again after each change below.
  emit Probe(form).FileMenu()->aboutToShow();
  for (QAction* a : project) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(Probe(form).SaveKpkWithoutGameItem()->isEnabled());
  form->AddOpenProject(TKvGameProject{});
  // The bytes are set directly because the item depends on their being there, not on what they
  // hold.
  Probe(form).DisplaySim().Machine.PackageBytes = {1, 2, 3};  // as a loaded package leaves it
  emit Probe(form).FileMenu()->aboutToShow();
  for (QAction* a : project) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(Probe(form).SaveKpkWithoutGameItem()->isEnabled());

  // A plain tape afterwards leaves no package bytes.
  test::TempDir tmp;
  const fs::path tap = tmp.path() / "game.tap";
  ASSERT_TRUE(test::MakeBasicTape(tap, "10 PRINT 1\n"));
  form->OpenGameOrKpkFile(tap);
  // The two kinds of item part here: the tape has replaced the package, while the project is still
  // open and can be saved.
  emit Probe(form).FileMenu()->aboutToShow();
  EXPECT_FALSE(Probe(form).SaveKpkWithoutGameItem()->isEnabled());
  EXPECT_TRUE(Probe(form).SaveProjectItem()->isEnabled());
}

TEST_F(ToolbarTest, AFileShortcutRunsTheRuleFirst) {
  QShortcut* save = nullptr;
  // Ctrl+S also exists as a QShortcut on the form, apart from the menu item. Emitting its signal
  // does what the key would, without the form having the focus.
  for (QShortcut* s : form->findChildren<QShortcut*>())
    if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_S)) save = s;
  ASSERT_NE(save, nullptr);
  emit Probe(form).FileMenu()->aboutToShow();  // no project: Save is disabled
  ASSERT_FALSE(Probe(form).SaveProjectItem()->isEnabled());
  // An emitted signal reaches the handler directly, so it is the handler that must check whether
  // Save is enabled.
  emit save->activated();
  EXPECT_TRUE(dialogs.messages.empty()) << "disabled by the rule: nothing runs";
  form->AddOpenProject(TKvGameProject{});  // opened since, the menu never shown
  // Queued for the Save As dialog, which a project that was never saved leads to. The test only
  // needs to see that the dialog was asked for.
  dialogs.files = {QString()};
  emit save->activated();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u) << "the rule enabled Save first (never saved: Save As)";
}

TEST_F(ToolbarTest, DebugPanelItemShowsAndHidesThePanel) {
  QAction* item = Probe(form).DebugPanelItem();
  ASSERT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  // isVisibleTo asks whether the panel would show along with the form, so the form itself need not
  // be on screen.
  EXPECT_TRUE(Probe(form).DebugPanel()->isVisibleTo(form.get()));
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(Probe(form).DebugPanel()->isVisibleTo(form.get()));
}

TEST_F(ToolbarTest, SidePanelSplitterAndTree) {
  form->resize(1400, 800);
  form->show();
  QApplication::processEvents();
  QSplitter* splitter = Probe(form).TreeSplitter();
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->widget(0), Probe(form).SidePanel());
  EXPECT_EQ(splitter->widget(1), Probe(form).Viewport());
  EXPECT_EQ(splitter->handleWidth(), 4);
  EXPECT_FALSE(splitter->childrenCollapsible());
  EXPECT_EQ(Probe(form).SidePanel()->width(), 240);
  EXPECT_EQ(Probe(form).ProjectTree()->parentWidget(), Probe(form).SidePanel());
  EXPECT_TRUE(Probe(form).ProjectTree()->dragEnabled());
  EXPECT_EQ(Probe(form).ProjectTree()->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Drag the handle far to the left: the panel stops at 120.
  QSplitterHandle* handle = splitter->handle(1);
  const QPoint start = handle->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(handle, &press);
  // 400 pixels is more than the panel's whole width of 240, so only its least width can stop it at
  // 120. As children cannot collapse, it does not jump to 0 either.
  const QPoint far = start - QPoint(400, 0);
  // A move event has no button of its own, but the left button must be in the set of held ones or
  // the handle does not take it as a drag.
  QMouseEvent move(QEvent::MouseMove, far, handle->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, far, handle->mapToGlobal(far), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(handle, &release);
  QApplication::processEvents();
  EXPECT_EQ(Probe(form).SidePanel()->width(), 120);

  // Widening the window goes to the picture, not the panel.
  form->resize(1500, 800);
  QApplication::processEvents();
  // The width set by the drag must survive a resize, so the extra 100 pixels all go to the view.
  EXPECT_EQ(Probe(form).SidePanel()->width(), 120);
}

// Every caption shows whole, however narrow the panel: the tree scrolls
// sideways to the end of the longest, and needs no scroll bar when all fit.
TEST_F(ToolbarTest, TreeShowsWholeCaptionsAndScrollsSideways) {
  form->resize(1400, 800);
  form->show();
  test::TempDir tmp;
  const fs::path tap = tmp.path() / "game.tap";
  ASSERT_TRUE(test::MakeBasicTape(tap, "10 PRINT 1\n"));
  TKvGameProject dogmole;
  dogmole.Clear();
  dogmole.projectName = u"Dogmole FX";
  form->AddOpenProject(dogmole);
  form->OpenGameOrKpkFile(tap);  // the project stays open, inactive
  QTreeWidget* tree = Probe(form).ProjectTree();
  // Items under a collapsed parent have no rectangle, and the loops below measure each item.
  tree->expandAll();
  QApplication::processEvents();
  // This long caption is what makes the tree overflow at 240 and 120, so it is pinned before the
  // widths are tried.
  ASSERT_EQ(tree->topLevelItem(0)->text(0), "Dogmole FX (inactive - double-click to activate) (unsaved)");

  // The room an item view gives its text: the cell less a margin each side.
  const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  // Returns the captions that are cut instead of a yes or no, so a failure prints which ones they
  // are.
  const auto cutCaptions = [&] {
    std::vector<std::string> cut;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      const QRect cell = tree->visualItemRect(*it);
      if (cell.width() < tree->fontMetrics().horizontalAdvance((*it)->text(0)) + margins)
        cut.push_back((*it)->text(0).toStdString());
    }
    return cut;
  };
  const struct {
    const char* name;
    int panel;
    bool scrolls;
  } widths[] = {{"at the panel's own width", 240, true}, {"at the least width", 120, true},
                {"wide enough for all", 900, false}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.name);
    Probe(form).TreeSplitter()->setSizes({w.panel, 1400 - w.panel});
    QApplication::processEvents();
    // The splitter may adjust the sizes it is asked for, so the width it settled on is checked
    // before anything is measured against it.
    ASSERT_EQ(Probe(form).SidePanel()->width(), w.panel);
    EXPECT_EQ(cutCaptions(), std::vector<std::string>{});
    QScrollBar* across = tree->horizontalScrollBar();
    EXPECT_EQ(across->isVisible(), w.scrolls);
    EXPECT_EQ(across->maximum() > 0, w.scrolls);
    // Scrolled to its end, every caption ends inside the view.
    across->setValue(across->maximum());
    // Item rectangles are relative to the view and move left as it scrolls, so left may be
    // negative here. Left plus text width gives the place where the caption ends on screen.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      EXPECT_LE(tree->visualItemRect(*it).left() + tree->fontMetrics().horizontalAdvance((*it)->text(0)),
                tree->viewport()->width())
          << (*it)->text(0).toStdString();
    // Back to the left edge, so the next width does not start from a scrolled view.
    across->setValue(0);
  }
}

}  // namespace
}  // namespace kvl
