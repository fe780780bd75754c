// PC keys through the key router into the machine, on the real main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "emulator/spectrum_bus.h"
#include "main_window_fixture.h"

namespace kvl {
namespace {

// Key numbers throughout are row * 5 + bit in the machine's 8 by 5 key matrix: Q is row 2, bit 0,
// so 10; CAPS SHIFT is 0 and SYMBOL SHIFT is 36 (row 7, bit 1).
class MainWindowKeysTest : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    form->show();
    form->activateWindow();
    // A fatal failure here makes gtest skip the test body, so no test sends keys to a window that
    // never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Probe(form).Viewport()->setFocus();
    Probe(form).RestartFrameClock();
  }
  // Several frames, each with its input poll.
  void Frames(int n = 4) {
    // Four ticks of 5000 microseconds make 20 ms, one frame at 50 Hz; the default n = 4 gives 16
    // ticks, or 80 ms of the hand-moved clock.
    for (int i = 0; i < n * 4; ++i) {
      now += 5000;
      form->FrameTimerTimer();
    }
  }
  // Runs frames before looking, so a call also moves the machine on. The scan goes upwards, so
  // expected lists must be in ascending order. A matrix bit is 0 while its key is down.
  std::vector<int> Pressed() {
    Frames();
    std::vector<int> keys;
    const auto& rows = Probe(form).DisplaySim().Machine.KeyRows;
    for (int k = 0; k < 40; ++k)
      if ((rows[k / 5] & (1 << (k % 5))) == 0) keys.push_back(k);
    return keys;
  }
  QWidget* Target() { return Probe(form).Viewport(); }
  // A key event as the window system sends it, with its scan code.
  void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scanCode) {
    // The scan code is what QTest's key helpers leave out. It is the one thing a press and its
    // release share when Shift changes the Qt key between them.
    QKeyEvent e(type, key, mods, scanCode, 0, 0);
    QApplication::sendEvent(Target(), &e);
  }
};

TEST_F(MainWindowKeysTest, HeldKeysReachTheMachineAsMapped) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<int> keys;
  } cases[] = {
      {Qt::Key_Q, Qt::NoModifier, {10}},
      {Qt::Key_Equal, Qt::NoModifier, {32, 36}},
      {Qt::Key_7, Qt::KeypadModifier, {23}},
      {Qt::Key_Escape, Qt::NoModifier, {0, 35}},
      {Qt::Key_Backspace, Qt::NoModifier, {0, 20}},
      {Qt::Key_Apostrophe, Qt::NoModifier, {25, 36}},
      {Qt::Key_Enter, Qt::KeypadModifier, {30}},
  };
  // Each case must end with an empty matrix, or a key left down would show up in the next case's
  // list.
  for (const Case& c : cases) {
    QTest::keyPress(Target(), static_cast<Qt::Key>(c.key), c.mods);
    EXPECT_EQ(Pressed(), c.keys) << c.key;
    QTest::keyRelease(Target(), static_cast<Qt::Key>(c.key), c.mods);
    EXPECT_TRUE(Pressed().empty()) << c.key;
  }
  // Q is bit 0 of the half-row the Spectrum reads at 0xFBFE.
  QTest::keyPress(Target(), Qt::Key_Q);
  Frames();
  // The high byte 0xFB has only bit 2 low, which selects row 2. The mask keeps the five key bits,
  // so 0x1E is bit 0 pulled down and 0x1F is no key.
  EXPECT_EQ(BusReadKeyboard(KvMachine().Bus, 0xFBFE) & 0x1F, 0x1E);
  QTest::keyRelease(Target(), Qt::Key_Q);
  Frames();
  EXPECT_EQ(BusReadKeyboard(KvMachine().Bus, 0xFBFE) & 0x1F, 0x1F);
}

TEST_F(MainWindowKeysTest, ShiftWithCursorKeysAndShiftChangedKeys) {
  Send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50);
  Send(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, 113);
  EXPECT_EQ(Pressed(), (std::vector<int>{0, 19}));  // CAPS SHIFT + 5
  Send(QEvent::KeyRelease, Qt::Key_Left, Qt::ShiftModifier, 113);

  // Shift+1, Shift let go first: the 1 still lets go of what it pressed.
  Send(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10);
  // The shifted 1 arrives as Key_Exclam but must still press the plain 1 key, 15 (row 3, bit 0),
  // beside CAPS SHIFT.
  EXPECT_EQ(Pressed(), (std::vector<int>{0, 15}));
  Send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50);
  EXPECT_EQ(Pressed(), std::vector<int>{15});
  // The release names Key_1, not Key_Exclam; scan code 10 ties it to the press.
  Send(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, 10);
  EXPECT_TRUE(Pressed().empty());

  // A layout where Shift turns 7 into a slash: the release is still the
  // key the press chose.
  Send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50);
  Send(QEvent::KeyPress, Qt::Key_Slash, Qt::ShiftModifier, 16);
  EXPECT_EQ(Pressed(), (std::vector<int>{0, 4, 36}));  // SYMBOL SHIFT + V, with CAPS SHIFT held
  Send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50);
  Send(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, 16);
  EXPECT_TRUE(Pressed().empty());

  // Auto-repeat releases while a key is held change nothing.
  Send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38);
  // The last argument marks the event as auto-repeat; without it this would be a real release and
  // key 5 would go up.
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QString(), true);
  QApplication::sendEvent(Target(), &repeatRelease);
  EXPECT_EQ(Pressed(), std::vector<int>{5});
  Send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38);
  EXPECT_TRUE(Pressed().empty());
}

TEST_F(MainWindowKeysTest, CtrlLetterIsSymbolShiftNotAMenuShortcut) {
  int opened = 0;
  QList<QAction*> ctrlO;
  for (QAction* a : form->findChildren<QAction*>())
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_O)) ctrlO << a;
  // With no Ctrl+O action in the window, the zero count below would prove nothing.
  ASSERT_FALSE(ctrlO.isEmpty());
  for (QAction* a : ctrlO) {
    a->disconnect();  // the real command would open a file dialog
    QObject::connect(a, &QAction::triggered, [&] { ++opened; });
  }
  // QTest offers a key press to the shortcut system before delivering it, so a menu shortcut
  // really could fire here; Send would bypass that step.
  QTest::keyPress(Target(), Qt::Key_Control);
  QTest::keyPress(Target(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Pressed(), (std::vector<int>{26, 36}));
  QTest::keyRelease(Target(), Qt::Key_O, Qt::ControlModifier);
  QTest::keyRelease(Target(), Qt::Key_Control);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(Pressed().empty());

  // Function keys are not the emulator's: their shortcuts still work.
  int f5 = 0;
  auto* action = new QAction(form.get());
  action->setShortcut(Qt::Key_F5);
  // Adding the action to the window puts its shortcut in force there; being the window's child
  // alone does not.
  form->addAction(action);
  QObject::connect(action, &QAction::triggered, [&] { ++f5; });
  QTest::keyClick(Target(), Qt::Key_F5);
  EXPECT_EQ(f5, 1);
  EXPECT_TRUE(Pressed().empty());
}

// Neither key gets a release event, so only the change of active window can clear them.
TEST_F(MainWindowKeysTest, LosingActivationReleasesEverything) {
  QTest::keyPress(Target(), Qt::Key_Q);
  QTest::keyPress(Target(), Qt::Key_Shift);
  ASSERT_EQ(Pressed(), (std::vector<int>{0, 10}));
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_TRUE(Pressed().empty());
  // The matrix shows just the 40 Spectrum keys; this also requires each host key's own state to be
  // clear.
  for (uint8_t v : Probe(form).HostInput().HostKeyState) ASSERT_EQ(v, 0);
}

TEST_F(MainWindowKeysTest, TypingInAModalDialogDoesNotReachTheMachine) {
  QDialog dialog(form.get());
  auto* edit = new QLineEdit(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(edit);
  dialog.setModal(true);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  edit->setFocus();
  QTest::keyPress(edit, Qt::Key_Q);
  // Checked while Q is still down in the dialog, since a leak could be gone again after the
  // release.
  EXPECT_TRUE(Pressed().empty());
  QTest::keyRelease(edit, Qt::Key_Q);
  QTest::keyClick(edit, Qt::Key_Z);
  EXPECT_EQ(edit->text(), "qz");
  dialog.close();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Coming back to the main window must not bring the dialog's keys with it.
  EXPECT_TRUE(Pressed().empty());
}

TEST_F(MainWindowKeysTest, KeysChangeTheMachineAtOnceWhilePaused) {
  form->SetPaused(true);
  QTest::keyPress(Target(), Qt::Key_Space);
  // Read straight from the matrix, because Pressed would run ticks first and hide a change that
  // waited for one. Space is row 7, bit 0.
  EXPECT_EQ(Probe(form).DisplaySim().Machine.KeyRows[7] & 1, 0);
  QTest::keyRelease(Target(), Qt::Key_Space);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.KeyRows[7] & 1, 1);
}

}  // namespace
}  // namespace kvl
