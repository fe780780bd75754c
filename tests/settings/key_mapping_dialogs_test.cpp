/*
 * Drives the three key mapping dialogs as a user would and checks what they show and what record
 * they hand back. A test either builds a dialog on a TKvSettings value, acts on its widgets and
 * compares the boxes, the hint and Result(), or calls an Edit function with a ModalDriver set up
 * beforehand, whose step works the open dialog. Live input is state shared by the whole process:
 * the setters fill it and a dialog picks it up on a timer tick.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <array>
#include <cstring>

#include "../app/qt_test_app.h"
#include "console/host_input.h"
#include "console/key_art.h"
#include "console/key_map_box.h"
#include "console/keyboard_control.h"
#include "modal_driver.h"
#include "settings/joystick_dialog.h"
#include "settings/physical_keys_dialog.h"
#include "settings/side_keyboards_dialog.h"

namespace kvl {
namespace {

using test::ModalDriver;

// Bits left set by one test would light boxes in the next, so both ends of a test put the buttons
// and the stick at rest.
class KeyMappingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    SetLivePhysicalBits(0);
    SetButtonBits(0);
    SetLiveStick(0, 0);
  }
  void TearDown() override {
    SetLivePhysicalBits(0);
    SetButtonBits(0);
    SetLiveStick(0, 0);
  }
};

// A left click in the middle of a widget, through its mouse events.
void ClickWidget(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers at once, without the event loop, so a test can check the outcome on its
  // next line.
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// A click on a key of the on-screen keyboard, at the key's own picture.
void ClickKey(TKvKeyboardControl* kb, int key) {
  const TKvKeyPosition p = KeyPositionOf(key);
  const int x = p.x + KeyImageWidth(key) / 2;
  const int y = p.y + kKeyImageHeight / 2;
  // Guards against another key or a gap lying at that point. A failed ASSERT leaves only this
  // helper, so the calling test goes on without the click.
  ASSERT_EQ(kb->HitTest(x, y), key);
  const QPointF at(x, y);
  QMouseEvent press(QEvent::MouseButtonPress, at, kb->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, kb->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(kb, &press);
  QApplication::sendEvent(kb, &release);
}

std::string Hint(const TKvKeyMappingDialog& d) { return d.HintLabel->text().toStdString(); }

// Runs the event loop until the condition holds; the bound only keeps a
// broken build from hanging (a busy machine can hold a timer back a while).
template <class Cond>
bool SpinUntil(Cond cond) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  // The condition is asked once more, so a timeout returns false and the caller's EXPECT_TRUE
  // fails.
  return cond();
}

using Bytes = std::array<unsigned char, sizeof(TKvSettings)>;
// Comparing raw bytes is stricter than comparing fields, since any padding counts too; it needs
// TKvSettings to stay trivially copyable.
Bytes BytesOf(const TKvSettings& s) {
  Bytes b;
  std::memcpy(b.data(), &s, sizeof s);
  return b;
}

// ---- Physical keys ----

TEST_F(KeyMappingDialogTest, PhysicalOpensOnUpWithTheFactoryKeys) {
  TKvPhysicalKeysDialog d(nullptr, TKvSettings{});
  EXPECT_EQ(d.windowTitle(), "Physical keys");
  EXPECT_TRUE(d.OkButton->isDefault());
  const char* names[] = {"Right", "Left", "Down", "Up", "Fire 1", "Fire 2", "Fire 3", "Fire 4"};
  // Up and Fire 2 share key 43, and Fire 1 and Fire 3 share 44: one key may sit in several boxes,
  // so code must not look a box up by its key.
  const int32_t keys[] = {40, 41, 42, 43, 44, 43, 44, 45};  // JOY R, L, D, U, F1, U, F1, F2
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(d.Boxes[n]->Caption(), names[n]);
    EXPECT_EQ(d.Boxes[n]->toolTip(), names[n]);
    EXPECT_EQ(d.Boxes[n]->Key(), keys[n]);
    EXPECT_EQ(d.Boxes[n]->Selected(), n == 3);
  }
  EXPECT_EQ(d.Keyboard->SelectedKey(), 43);
  EXPECT_TRUE(d.Keyboard->ShowJoystick());
  // The keys equal the "Kempston alt" preset, yet the combo opens on "(custom)".
  EXPECT_EQ(d.PresetCombo->currentIndex(), 0);
  EXPECT_EQ(d.PresetCombo->currentText(), "(custom)");
  // Entry 0 is "(custom)" and the seven physical presets follow, so combo entry n applies
  // kPhysicalPresets[n - 1].
  EXPECT_EQ(d.PresetCombo->count(), 8);
  EXPECT_EQ(Hint(d), "Selected: Up  -  click a key below to assign it.");
  EXPECT_TRUE(d.LiveTimer->isActive());
  EXPECT_EQ(d.LiveTimer->interval(), 40);
  EXPECT_FALSE(d.ConsolePicture->pixmap().isNull());
  EXPECT_EQ(d.ConsolePicture->pixmap().size(), QSize(398, 200));
}

TEST_F(KeyMappingDialogTest, PhysicalPresetThenAManualChangeGoesBackToCustom) {
  TKvPhysicalKeysDialog d(nullptr, TKvSettings{});
  // Entry 5 is preset 4, with the keys {25, 26, 5, 10, 35, 10, 37, 30}. Applying it replaces all
  // eight keys but leaves the selected box alone.
  d.PresetCombo->setCurrentIndex(5);  // "QAOP Space"
  EXPECT_EQ(Hint(d), "Preset applied: QAOP Space");
  EXPECT_EQ(d.Boxes[3]->Key(), 10);         // Up = Q, still selected
  EXPECT_EQ(d.Keyboard->SelectedKey(), 10);  // framed with its new key
  EXPECT_TRUE(d.Boxes[3]->Selected());

  ClickWidget(d.Boxes[7]);  // "Fire 4"
  EXPECT_EQ(d.Selected, 7);
  EXPECT_EQ(Hint(d), "Selected: Fire 4  -  click a key below to assign it.");
  EXPECT_EQ(d.Keyboard->SelectedKey(), 30);
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(d.Boxes[n]->Selected(), n == 7);
  // The click goes to the selected box. After a change by hand the keys may no longer match the
  // preset, so the combo falls back to entry 0 while the other seven keys stay.
  ClickKey(d.Keyboard, 39);  // "B"
  EXPECT_EQ(d.Result().PhysicalKeys[7], 39);
  EXPECT_EQ(d.Boxes[7]->Key(), 39);
  EXPECT_EQ(d.Keyboard->SelectedKey(), 39);
  EXPECT_EQ(d.PresetCombo->currentIndex(), 0);
  EXPECT_EQ(Hint(d), "Fire 4 = B");
  const std::array<int32_t, 8> want{25, 26, 5, 10, 35, 10, 37, 39};
  EXPECT_EQ(d.Result().PhysicalKeys, want);

  // Choosing "(custom)" itself changes nothing.
  d.PresetCombo->setCurrentIndex(2);
  // Entry 2 has just overwritten the hand-made change with the "Kempston alt" keys; going to entry
  // 0 must keep those, not bring the earlier custom keys back.
  d.PresetCombo->setCurrentIndex(0);
  EXPECT_EQ(d.Result().PhysicalKeys, (std::array<int32_t, 8>{40, 41, 42, 43, 44, 43, 44, 45}));
}

TEST_F(KeyMappingDialogTest, PhysicalClearAndOutOfRangeValues) {
  TKvSettings s;
  s.PhysicalKeys[2] = 46;  // stored out of range: shown empty, handed back as it was
  s.PhysicalKeys[6] = 200;
  TKvPhysicalKeysDialog d(nullptr, s);
  EXPECT_EQ(d.Boxes[2]->Key(), -1);
  EXPECT_EQ(d.Boxes[6]->Key(), -1);
  ClickWidget(d.Boxes[4]);
  // Clearing stores 255 for the selected box, which then shows -1 like the codes outside 0 to 45.
  d.ClearButton->click();
  EXPECT_EQ(d.Boxes[4]->Key(), -1);
  EXPECT_EQ(d.Keyboard->SelectedKey(), -1);
  EXPECT_EQ(Hint(d), "Fire 1 = (unmapped)");
  const TKvSettings out = d.Result();
  EXPECT_EQ(out.PhysicalKeys[4], 255);
  EXPECT_EQ(out.PhysicalKeys[2], 46);
  EXPECT_EQ(out.PhysicalKeys[6], 200);
  // Out-of-range keys and selections are ignored.
  d.KeyboardKeyClick(d.Keyboard, 46);
  d.SelectBox(8);
  EXPECT_EQ(d.Selected, 4);
  EXPECT_EQ(d.Result(), out);
}

// Bit 4 (0x10) belongs to box 4. The timer runs from construction, so the dialog needs no show();
// SpinUntil only has to run the event loop until a 40 ms tick passes the bit on to the box.
TEST_F(KeyMappingDialogTest, PhysicalLiveFireBitLightsItsBoxOnTheNextTick) {
  TKvPhysicalKeysDialog d(nullptr, TKvSettings{});
  EXPECT_FALSE(d.Boxes[4]->Live());
  SetLivePhysicalBits(0x10);  // fire 1 held
  EXPECT_TRUE(SpinUntil([&] { return d.Boxes[4]->Live(); }));
  // Box 6 (Fire 3) holds the same key 44 as box 4 and still stays dark: the light follows the
  // button held, not the key assigned to it.
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(d.Boxes[n]->Live(), n == 4);
  SetLivePhysicalBits(0);
  EXPECT_TRUE(SpinUntil([&] { return !d.Boxes[4]->Live(); }));
}

// ---- Side keyboards ----

TEST_F(KeyMappingDialogTest, SideOpensOnTheTopLeftSlot) {
  // The joystick keys are not offered on this dialog's keyboard, yet one that is already stored
  // has to survive both the display and Result().
  TKvSettings s;
  s.SideKeyboards = false;
  s.SideKeys[13] = 44;  // a Kempston key already stored: shown and kept
  TKvSideKeyboardsDialog d(nullptr, s);
  EXPECT_EQ(d.windowTitle(), "Side keyboards");
  EXPECT_FALSE(d.Keyboard->ShowJoystick());
  EXPECT_EQ(d.Keyboard->height(), 196);
  EXPECT_EQ(d.Selected, 0);
  EXPECT_TRUE(d.Boxes[0]->Selected());
  EXPECT_EQ(d.Keyboard->SelectedKey(), 20);
  EXPECT_FALSE(d.EnableCheck->isChecked());
  EXPECT_EQ(Hint(d), "Click a slot, then click a key below to assign it.");
  // Slot 11, the fixed Enter, has no entry here: shown[10] is slot 10, shown[11] is slot 12 (24)
  // and shown[12] is slot 13, with the 44 stored above.
  const int32_t shown[13] = {20, 15, 38, 2, 16, 17, 6, 33, 18, 19, 32, 24, 44};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(d.Boxes[i]->Key(), shown[i]) << i;
  EXPECT_EQ(d.Result().SideKeys[13], 44);

  // Box 11 is slot 12.
  ClickWidget(d.Boxes[11]);
  ClickKey(d.Keyboard, 37);  // "M"
  EXPECT_EQ(d.Result().SideKeys[12], 37);
  // An index that forgot the skipped slot would have written 37 here, over Enter's 30.
  EXPECT_EQ(d.Result().SideKeys[11], 30);
  EXPECT_EQ(Hint(d), "Assigned: M");
  d.DeleteButton->click();
  EXPECT_EQ(d.Result().SideKeys[12], 255);
  EXPECT_EQ(d.Boxes[11]->Key(), -1);
  EXPECT_EQ(Hint(d), "Slot cleared - that key won't appear on the console.");
}

TEST_F(KeyMappingDialogTest, SideFixedBoxesKeepTheSelection) {
  TKvSideKeyboardsDialog d(nullptr, TKvSettings{});
  ClickWidget(d.Boxes[5]);
  for (TKvKeyMapBox* fixed : {d.EnterBox, d.SpaceBox}) {
    EXPECT_TRUE(fixed->Fixed());
    EXPECT_EQ(fixed->toolTip(), "Fixed - cannot be reassigned");
    ClickWidget(fixed);
    EXPECT_FALSE(fixed->Selected());
    EXPECT_EQ(d.Selected, 5);
    EXPECT_TRUE(d.Boxes[5]->Selected());
  }
  EXPECT_EQ(d.EnterBox->Key(), 30);
  EXPECT_EQ(d.SpaceBox->Key(), 35);
  EXPECT_EQ(d.SpaceBox->width(), 104);
  EXPECT_EQ(d.EnterBox->geometry(), QRect(694, 149, TKvKeyMapBox::kWidth, TKvKeyMapBox::kHeight));
  EXPECT_EQ(d.SpaceBox->geometry(), QRect(665, 216, 104, TKvKeyMapBox::kHeight));
}

TEST_F(KeyMappingDialogTest, SideDeleteAllThenDefault) {
  TKvSettings s;
  s.SideKeys[11] = 7;  // whatever the fixed slots hold is kept
  s.SideKeys[14] = 8;
  TKvSideKeyboardsDialog d(nullptr, s);
  d.DeleteAllButton->click();
  EXPECT_EQ(Hint(d), "All slots cleared.");
  EXPECT_EQ(d.Keyboard->SelectedKey(), -1);
  for (TKvKeyMapBox* b : d.Boxes) EXPECT_EQ(b->Key(), -1);
  const TKvSettings cleared = d.Result();
  // Slots 11, 14 and 15 have no assignable box, so Delete All passes them by: 7 and 8 come from
  // above and 35 is the default of slot 15.
  for (size_t slot = 0; slot < 16; ++slot) {
    const int32_t want = slot == 11 ? 7 : slot == 14 ? 8 : slot == 15 ? 35 : 255;
    EXPECT_EQ(cleared.SideKeys[slot], want) << slot;
  }
  d.DefaultButton->click();
  EXPECT_EQ(Hint(d), "Restored the default side keyboard layout.");
  // Default writes all sixteen slots, the fixed ones included: slot 11 goes from 7 to 30 and slot
  // 14 from 8 to 35.
  const std::array<int32_t, 16> defaults{20, 15, 38, 2, 16, 17, 6, 33, 18, 19, 32, 30, 24, 5, 35, 35};
  EXPECT_EQ(d.Result().SideKeys, defaults);
  EXPECT_EQ(d.Keyboard->SelectedKey(), 20);
  EXPECT_EQ(d.Boxes[12]->Key(), 5);
}

TEST_F(KeyMappingDialogTest, SideTickWithSoftJoystickOnSwitchesItOff) {
  TKvSettings s;
  s.SideKeyboards = false;
  s.SoftJoystick = true;
  // EditSideKeyboards returns only once the dialog has closed, so the driver has to be in place
  // before the call and its step has to close the dialog.
  ModalDriver driver({[](QDialog* d) {
    auto* dialog = static_cast<TKvSideKeyboardsDialog*>(d);
    dialog->EnableCheck->setChecked(true);
    dialog->OkButton->click();
  }});
  EXPECT_TRUE(EditSideKeyboards(nullptr, s));
  EXPECT_TRUE(s.SideKeyboards);
  EXPECT_FALSE(s.SoftJoystick);
}

// ---- Joystick ----

TEST_F(KeyMappingDialogTest, JoystickRadiusIsHeldInRange) {
  // The track runs against the radius, track = 55 - radius, over 15 to 40 on both scales. A stored
  // 10 is lifted to 15 and shown at 40; a stored 50 is cut to 40 and shown at 15.
  const struct {
    int32_t stored, radius, track;
  } cases[] = {{10, 15, 40}, {50, 40, 15}, {20, 20, 35}};
  for (const auto& c : cases) {
    TKvSettings s;
    s.StickRadius = c.stored;
    TKvJoystickDialog d(nullptr, s);
    EXPECT_EQ(d.RadiusTrack->value(), c.track) << c.stored;
    EXPECT_EQ(d.RadiusValueLabel->text().toInt(), c.radius) << c.stored;
    EXPECT_EQ(d.Result().StickRadius, c.radius) << c.stored;  // even untouched
  }
  TKvJoystickDialog d(nullptr, TKvSettings{});
  d.RadiusTrack->setValue(25);
  EXPECT_EQ(d.Result().StickRadius, 30);
  EXPECT_EQ(d.RadiusValueLabel->text(), "30");
}

TEST_F(KeyMappingDialogTest, JoystickAssignAndPresets) {
  TKvSettings s;
  s.StickFollowsDpad = false;
  TKvJoystickDialog d(nullptr, s);
  EXPECT_EQ(d.windowTitle(), "Joystick");
  EXPECT_EQ(Hint(d), "Click a direction, then click a key below to assign it.");
  EXPECT_EQ(d.Selected, 3);
  EXPECT_TRUE(d.Boxes[3]->Selected());
  EXPECT_EQ(d.Keyboard->SelectedKey(), 4);
  EXPECT_TRUE(d.Keyboard->isEnabled());
  EXPECT_FALSE(d.Keyboard->Disabled());
  // Entry 5 is kStickPresets[4], {2, 1, 32, 26}. The selected Up box takes the 26, so the
  // keyboard's frame moves from 4 to 26.
  d.PresetCombo->setCurrentIndex(5);  // "ZXOK"
  EXPECT_EQ(d.Result().StickKeys, (std::array<int32_t, 4>{2, 1, 32, 26}));
  EXPECT_EQ(Hint(d), "Preset applied: ZXOK");
  EXPECT_EQ(d.Keyboard->SelectedKey(), 26);
  ClickWidget(d.Boxes[0]);
  ClickKey(d.Keyboard, 45);
  EXPECT_EQ(d.Result().StickKeys[0], 45);
  EXPECT_EQ(d.PresetCombo->currentIndex(), 0);
  EXPECT_EQ(Hint(d), "Right = JOY F2");
}

TEST_F(KeyMappingDialogTest, JoystickFollowModeShowsTheDpadAndLocksTheKeys) {
  TKvSettings s;
  s.StickFollowsDpad = false;
  s.PhysicalKeys = {25, 26, 5, 10, 35, 10, 37, 30};
  TKvJoystickDialog d(nullptr, s);
  // Selects Left, so that the return of the selection at the end can't be mistaken for the initial
  // Up.
  ClickWidget(d.Boxes[1]);
  d.SameAsDpadCheck->setChecked(true);
  EXPECT_TRUE(d.Result().StickFollowsDpad);
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(d.Boxes[n]->Key(), s.PhysicalKeys[n]);
    EXPECT_TRUE(d.Boxes[n]->Fixed());
    // The selection is hidden, not lost: no box shows it while following, yet d.Selected still
    // holds 1.
    EXPECT_FALSE(d.Boxes[n]->Selected());
  }
  EXPECT_TRUE(d.Keyboard->Disabled());
  EXPECT_EQ(d.Keyboard->SelectedKey(), -1);
  EXPECT_FALSE(d.PresetCombo->isEnabled());
  EXPECT_FALSE(d.PresetLabel->isEnabled());
  EXPECT_EQ(Hint(d), "The stick follows the left D-pad - change that mapping on the Physical keys screen.");
  d.KeyboardKeyClick(d.Keyboard, 7);  // ignored while following
  ClickWidget(d.Boxes[2]);
  EXPECT_EQ(d.Result().StickKeys, s.StickKeys);
  EXPECT_EQ(d.Selected, 1);

  // The D-pad's up lights "Up" with the stick at rest.
  SetButtonBits(0x08);
  // Calls the tick directly, so no waiting is needed. Bit 3 of the button bits is up and lights
  // box 3.
  d.LiveTimerTimer();
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(d.Boxes[n]->Live(), n == 3);

  d.SameAsDpadCheck->setChecked(false);
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(d.Boxes[n]->Key(), s.StickKeys[n]);
  EXPECT_TRUE(d.Boxes[1]->Selected());  // the last selected direction again
  EXPECT_EQ(d.Keyboard->SelectedKey(), s.StickKeys[1]);
  EXPECT_TRUE(d.PresetCombo->isEnabled());
  d.LiveTimerTimer();
  EXPECT_FALSE(d.Boxes[3]->Live());  // the buttons count only while following
}

TEST_F(KeyMappingDialogTest, JoystickLiveStickAndDial) {
  TKvSettings s;
  s.StickFollowsDpad = false;
  s.StickAllDirections = false;
  TKvJoystickDialog d(nullptr, s);
  // Equal axes bring out the difference between the modes: with four directions the tie goes to
  // the horizontal axis and only Right lights, with all directions Right and Up both do.
  SetLiveStick(20, 20);
  d.LiveTimerTimer();
  EXPECT_TRUE(d.Boxes[0]->Live());
  EXPECT_FALSE(d.Boxes[3]->Live());
  d.AllDirectionsCheck->setChecked(true);
  EXPECT_TRUE(d.Result().StickAllDirections);
  EXPECT_TRUE(SpinUntil([&] { return d.Boxes[3]->Live(); }));  // the timer's own tick
  EXPECT_TRUE(d.Boxes[0]->Live());
  // The dial paints its pictures, the circle and the knob.
  EXPECT_EQ(d.DialAll.size(), QSize(100, 100));
  EXPECT_EQ(d.DialFour.size(), QSize(100, 100));
  EXPECT_EQ(d.Knob.size(), QSize(26, 26));
  const QImage shot = d.DialBox->grab().toImage();
  EXPECT_EQ(shot.size(), QSize(100, 100));
  // What the box must show: the button face, the dial of the mode, the
  // trigger circle of the radius and the knob where the stick is (y upwards).
  struct Case {
    bool all;
    int radius, x, y;
  } cases[] = {{true, 15, 0, 0}, {false, 15, 0, 0}, {false, 40, 30, 30}, {true, 25, -20, 35}, {true, 32, 44, -41}};
  // Paints the expected dial by hand and compares it pixel for pixel, so a change to the dial's
  // painting has to be mirrored here, down to the pen width and the drawing order.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.all ? "all" : "four") << " r " << c.radius << " at " << c.x << "," << c.y);
    d.AllDirectionsCheck->setChecked(c.all);
    d.RadiusTrack->setValue(55 - c.radius);
    SetLiveStick(c.x, c.y);
    QImage want(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&want);
    p.fillRect(want.rect(), d.palette().color(QPalette::Button));
    p.drawImage(0, 0, c.all ? d.DialAll : d.DialFour);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    // The circle is centred on (50, 50): radius 15 gives a rectangle at (35, 35), 30 wide and
    // high.
    p.drawEllipse(QRect(50 - c.radius, 50 - c.radius, 2 * c.radius, 2 * c.radius));
    // 13 is half the knob's 26 pixels. Screen y grows downwards, so the stick's y is subtracted:
    // (-20, 35) puts the knob's corner at 50 - 20 - 13 = 17 and 50 - 35 - 13 = 2.
    p.drawImage(50 + c.x - 13, 50 - c.y - 13, d.Knob);
    p.end();
    const QImage got = d.DialBox->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Stops on a wrong size, since the loop below reads both images at 100 by 100 positions.
    ASSERT_EQ(got.size(), want.size());
    int differ = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) differ += got.pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
  }
}

// ---- all three ----

TEST_F(KeyMappingDialogTest, CancelLeavesTheCallersRecordByteEqual) {
  TKvSettings s;
  s.StickRadius = 50;  // would be clamped on OK
  s.SoftJoystick = true;
  s.SideKeyboards = false;
  const Bytes before = BytesOf(s);
  {
    ModalDriver driver({[](QDialog* d) {
      auto* p = static_cast<TKvPhysicalKeysDialog*>(d);
      p->PresetCombo->setCurrentIndex(3);
      p->ClearButton->click();
      p->CancelButton->click();
    }});
    EXPECT_FALSE(EditPhysicalKeys(nullptr, s));
  }
  {
    ModalDriver driver({[](QDialog* d) {
      auto* p = static_cast<TKvSideKeyboardsDialog*>(d);
      p->DeleteAllButton->click();
      p->EnableCheck->setChecked(true);
      p->reject();  // Esc and the close box
    }});
    EXPECT_FALSE(EditSideKeyboards(nullptr, s));
  }
  {
    ModalDriver driver({[](QDialog* d) {
      auto* p = static_cast<TKvJoystickDialog*>(d);
      p->SameAsDpadCheck->setChecked(!p->SameAsDpadCheck->isChecked());
      p->PresetCombo->setCurrentIndex(1);
      p->RadiusTrack->setValue(30);
      p->CancelButton->click();
    }});
    EXPECT_FALSE(EditJoystick(nullptr, s));
  }
  EXPECT_EQ(BytesOf(s), before);

  // OK hands the edited copy back.
  ModalDriver driver({[](QDialog* d) { static_cast<TKvJoystickDialog*>(d)->OkButton->click(); }});
  EXPECT_TRUE(EditJoystick(nullptr, s));
  // Nothing was edited in this last dialog, yet 50 comes back as 40: OK commits the clamped
  // radius.
  EXPECT_EQ(s.StickRadius, 40);
}

// Enter goes to the focused button, as a click on it would: the dialog's
// default (OK) only takes it when OK itself has the focus.
TEST_F(KeyMappingDialogTest, EnterOnAFocusedButtonPressesThatButton) {
  using Edit = bool (*)(QWidget*, TKvSettings&);
  using Pick = QPushButton* (*)(QDialog*);
  // Lambdas without captures convert to plain function pointers, so the table can hold them. The
  // casts to a concrete dialog fit only that dialog's rows; Cancel and OK go through the common
  // base and suit all three.
  const Pick physicalClear = [](QDialog* d) { return static_cast<TKvPhysicalKeysDialog*>(d)->ClearButton; };
  const Pick sideDefault = [](QDialog* d) { return static_cast<TKvSideKeyboardsDialog*>(d)->DefaultButton; };
  const Pick sideDelete = [](QDialog* d) { return static_cast<TKvSideKeyboardsDialog*>(d)->DeleteButton; };
  const Pick sideDeleteAll = [](QDialog* d) { return static_cast<TKvSideKeyboardsDialog*>(d)->DeleteAllButton; };
  const Pick cancel = [](QDialog* d) { return static_cast<TKvKeyMappingDialog*>(d)->CancelButton; };
  const Pick ok = [](QDialog* d) { return static_cast<TKvKeyMappingDialog*>(d)->OkButton; };
  const struct {
    const char* name;
    Edit edit;
    Pick button;
    const char* hint;  // the button's own hint; null when Enter closes the dialog
    bool commits;
  } cases[] = {
      {"Physical: Clear selected box", EditPhysicalKeys, physicalClear, "Up = (unmapped)", false},
      {"Physical: Cancel", EditPhysicalKeys, cancel, nullptr, false},
      {"Side: Default", EditSideKeyboards, sideDefault, "Restored the default side keyboard layout.", false},
      {"Side: Delete", EditSideKeyboards, sideDelete, "Slot cleared - that key won't appear on the console.", false},
      {"Side: Delete All", EditSideKeyboards, sideDeleteAll, "All slots cleared.", false},
      {"Side: Cancel", EditSideKeyboards, cancel, nullptr, false},
      {"Joystick: Cancel", EditJoystick, cancel, nullptr, false},
      {"Joystick: OK", EditJoystick, ok, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKvSettings s;
    s.SideKeys[0] = 7;  // away from the defaults, so that "Default" changes it
    const Bytes before = BytesOf(s);
    {
      ModalDriver driver({[&](QDialog* d) {
        auto* dialog = static_cast<TKvKeyMappingDialog*>(d);
        // Written straight into the working copy. Should Enter reach OK instead of the focused
        // button, this 9 would show up in the caller's record.
        dialog->Working.StickKeys[0] = 9;  // an edit that OK would commit
        QPushButton* b = c.button(d);
        b->setFocus();
        ASSERT_EQ(d->focusWidget(), b);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(b, &press);
        if (c.hint == nullptr) {
          EXPECT_FALSE(d->isVisible());
          // Closes a dialog that stayed open against expectation, so that the modal call can
          // return.
          if (d->isVisible()) d->reject();
          return;
        }
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Hint(*dialog), c.hint);
        // These buttons leave the dialog open, so Cancel has to end it; that is why their rows
        // expect no commit.
        if (d->isVisible()) dialog->CancelButton->click();
      }});
      EXPECT_EQ(c.edit(nullptr, s), c.commits);
    }
    if (c.commits)
      EXPECT_EQ(s.StickKeys[0], 9);
    else
      EXPECT_EQ(BytesOf(s), before);
  }
}

}  // namespace
}  // namespace kvl
