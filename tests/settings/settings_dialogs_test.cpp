/*
 * Runs the five settings dialogs as real widgets and checks their opening values, layout, closing
 * keys and what reaches the settings after OK. Tests of a dialog's own controls build it directly
 * and read its public members. The Edit and Run functions block in a modal loop, so those tests
 * first create a ModalDriver, whose timer runs the scripted clicks from inside that loop. The
 * driver must exist before the call, and its steps are used up in order, one per showing of a
 * dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <memory>

#include "../app/qt_test_app.h"
#include "modal_driver.h"
#include "settings/display_settings_dialog.h"
#include "settings/misc_settings_dialog.h"
#include "settings/save_load_settings_dialog.h"
#include "settings/side_lights_dialog.h"
#include "settings/sound_settings_dialog.h"
#include "support/scripted_dialogs.h"

namespace kvl {
namespace {

using test::ModalDriver;

// Qt widgets need an application object, so SetUp asks for it before a test body builds any. Each
// test gets its own fixture and so its own messages object.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
  test::ScriptedDialogs messages;
};

// Takes the first button whose caption matches exactly. When none does, it records a failure and
// returns null, and Click then does nothing; the dialog stays up until the driver runs out of
// steps and cancels it.
QPushButton* ButtonNamed(QDialog* d, const QString& text) {
  for (auto* b : d->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}
void Click(QDialog* d, const char* text) {
  if (auto* b = ButtonNamed(d, QString::fromUtf8(text))) b->click();
}
// Delivers the press directly and returns after it was handled, so no keyboard focus or event loop
// is needed. A key the widget ignores climbs to its parents, which is how Enter on a check box can
// reach the dialog.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}
// The slider itself carries a pointer to its number label in a property, so tests need not search
// the dialog's children for it.
QLabel* ValueLabelOf(QSlider* s) { return s->property("kvlReadoutLabel").value<QLabel*>(); }

TEST_F(SettingsDialogTest, DisplayDialogOpensFromTheCopyWithItsLayout) {
  TKvSettings s;
  // Any stored size other than 0 opens as 3x, so 5 selects the second entry.
  s.DisplaySize = 5;
  s.Interlaced = true;
  s.SoftJoystickOpposite = true;
  TKvDisplaySettingsDialog d(nullptr, s);
  EXPECT_EQ(d.Form()->windowTitle(), "Display settings");
  EXPECT_EQ(d.Form()->size(), QSize(394, 348));
  EXPECT_EQ(d.SizeCombo->currentText(), "3x");
  EXPECT_FALSE(d.SizeCombo->isEditable());
  EXPECT_TRUE(d.Interlaced->isChecked());
  EXPECT_TRUE(d.SoftJoystickOpposite->isChecked());
  EXPECT_FALSE(d.Scanlines->isChecked());
  EXPECT_EQ(d.SizeCombo->geometry().topLeft(), QPoint(198, 16));
  EXPECT_EQ(d.SizeCombo->width(), 176);
  EXPECT_EQ(d.SideKeyboards->geometry().topLeft(), QPoint(16, 152));
  EXPECT_EQ(d.AutoHideSideSection->geometry().topLeft(), QPoint(16, 292));
  EXPECT_EQ(d.AutoHideSideSection->width(), 170);  // ends before OK instead of under it
  // The check box above ends at 16 + 170 = 186 and OK starts at 194. OK ends at 284, Cancel runs
  // from 288 to 378, and that leaves 16 pixels at the right edge of the 394 wide form, the same as
  // the left margin.
  EXPECT_EQ(d.Form()->OkButton()->geometry(), QRect(194, 306, 90, 27));
  EXPECT_EQ(d.Form()->CancelButton()->geometry(), QRect(288, 306, 90, 27));
}

TEST_F(SettingsDialogTest, UlaPlusRefusalShowsTheSameDialogAgainWithTheOtherEditsKept) {
  TKvSettings s;
  // A stored FX flag together with ULA Plus stored as off is what gets the tick below refused.
  s.PaletteOn = true;
  s.Scanlines = false;
  ModalDriver driver({
      [](QDialog* d) {
        // Controls are picked by their position among the dialog's children, so adding or
        // reordering check boxes in the dialog shifts these indexes.
        d->findChildren<QCheckBox*>()[0]->setChecked(true);  // Scanlines
        d->findChildren<QCheckBox*>()[2]->setChecked(true);  // ULA Plus
        d->findChildren<QComboBox*>()[0]->setCurrentIndex(0);
        Click(d, "OK");
      },
      [](QDialog* d) {
        // The second showing has just ULA Plus cleared, so this OK is accepted without another
        // message.
        EXPECT_FALSE(d->findChildren<QCheckBox*>()[2]->isChecked());
        EXPECT_TRUE(d->findChildren<QCheckBox*>()[0]->isChecked());
        EXPECT_EQ(d->findChildren<QComboBox*>()[0]->currentIndex(), 0);
        Click(d, "OK");
      },
  });
  EXPECT_TRUE(EditDisplaySettings(nullptr, s));
  // ASSERT rather than EXPECT, because the next line indexes the list.
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0], QString::fromUtf8(kUlaPlusRefusalMessage));
  EXPECT_FALSE(s.UlaPlus);
  EXPECT_TRUE(s.Scanlines);
  EXPECT_EQ(s.DisplaySize, 0);
  EXPECT_TRUE(s.PaletteOn);
}

TEST_F(SettingsDialogTest, CancelAfterARefusalChangesNothing) {
  TKvSettings s;
  s.ForegroundOn = true;
  const TKvSettings before = s;
  ModalDriver driver({
      [](QDialog* d) {
        d->findChildren<QCheckBox*>()[2]->setChecked(true);
        Click(d, "OK");
      },
      [](QDialog* d) { d->close(); },  // the close box
  });
  // The first OK was refused before anything was stored, so closing the second showing leaves the
  // settings equal to the copy, the refused tick included.
  EXPECT_FALSE(EditDisplaySettings(nullptr, s));
  EXPECT_EQ(s, before);
  EXPECT_EQ(messages.messages.size(), 1u);
}

TEST_F(SettingsDialogTest, EscAndEnterOnACheckBoxDoNotCloseTheCodeBuiltDialogs) {
  const TKvSettings s;
  TKvDisplaySettingsDialog display(nullptr, s);
  TKvSoundSettingsDialog sound(nullptr, s);
  TKvSideLightsDialog lights(nullptr, s);
  TKvMiscSettingsDialog misc(nullptr, s);
  for (TKvDialogForm* f : {display.Form(), sound.Form(), lights.Form(), misc.Form()}) {
    f->show();
    // A plain QDialog rejects itself on Escape, so staying visible shows that the form overrides
    // this.
    Key(f, Qt::Key_Escape);
    EXPECT_TRUE(f->isVisible()) << f->windowTitle().toStdString();
    const auto boxes = f->findChildren<QCheckBox*>();
    // A form without check boxes gets the Enter key itself.
    QWidget* target = boxes.isEmpty() ? static_cast<QWidget*>(f) : boxes[0];
    Key(target, Qt::Key_Return);
    EXPECT_TRUE(f->isVisible()) << f->windowTitle().toStdString();
    // In a QDialog an autoDefault button can become the default one and be clicked by Enter, so
    // both properties must be off.
    EXPECT_FALSE(f->OkButton()->autoDefault());
    EXPECT_FALSE(f->OkButton()->isDefault());
    EXPECT_FALSE(f->CancelButton()->isDefault());
    f->hide();
  }
}

TEST_F(SettingsDialogTest, SoundDialogClampsAndItsNumbersFollowTheSliders) {
  TKvSettings s;
  // Out of range on purpose: 30 is below the master minimum of 48, 150 is above 100 and -5 is
  // below 0.
  s.MasterVolume = 30;
  s.BeeperVolume = 150;
  s.AyVolumeB = -5;
  s.SoftwareAy = true;
  TKvSoundSettingsDialog d(nullptr, s);
  EXPECT_EQ(d.MasterVolume->value(), 48);
  EXPECT_EQ(d.MasterVolume->minimum(), 48);
  EXPECT_EQ(d.MasterVolume->tickInterval(), 15);
  EXPECT_EQ(ValueLabelOf(d.MasterVolume)->text(), "48");
  EXPECT_EQ(d.Beeper->value(), 100);
  EXPECT_EQ(d.AyB->value(), 0);
  EXPECT_EQ(d.AyA->tickInterval(), 20);
  EXPECT_EQ(d.SoftwareAy->width(), 200);
  d.Noise->setValue(37);
  EXPECT_EQ(ValueLabelOf(d.Noise)->text(), "37");

  // This second dialog starts from s, which the edits on d never touched. OK without any edit
  // still writes the clamped values back.
  ModalDriver driver({[](QDialog* d) { Click(d, "OK"); }});
  EXPECT_TRUE(EditSoundSettings(nullptr, s));
  EXPECT_EQ(s.MasterVolume, 48);
  EXPECT_EQ(s.BeeperVolume, 100);
  EXPECT_EQ(s.AyVolumeB, 0);
  EXPECT_TRUE(s.SoftwareAy);
}

TEST_F(SettingsDialogTest, SideLightsColourRowsFollowTheModeAtOnce) {
  TKvSettings s;
  // Past the last mode, so it clamps to index 3, the custom colour.
  s.SideLightMode = 7;
  TKvSideLightsDialog d(nullptr, s);
  EXPECT_EQ(d.Mode->currentText(), "Custom fixed colour");
  EXPECT_TRUE(d.Red->isEnabled());
  // No events are processed before the checks, so the rows must change within this call.
  d.Mode->setCurrentIndex(1);
  for (QWidget* w : {static_cast<QWidget*>(d.Red), static_cast<QWidget*>(d.Green), static_cast<QWidget*>(d.Blue),
                     static_cast<QWidget*>(d.Watcher->RedCaption), static_cast<QWidget*>(d.Watcher->BlueCaption)})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(d.Brightness->isEnabled());
  EXPECT_TRUE(ValueLabelOf(d.Red)->isEnabled());  // the numbers stay readable
  d.Mode->setCurrentIndex(3);
  EXPECT_TRUE(d.Green->isEnabled());
  EXPECT_TRUE(d.Watcher->GreenCaption->isEnabled());

  ModalDriver driver({[](QDialog* d) { Click(d, "OK"); }});
  // The mode changes above were made on d, so s still holds 7 here. OK stores it as 3, and green
  // 130 as 100.
  s.SideLightGreen = 130;
  EXPECT_TRUE(EditSideLights(nullptr, s));
  EXPECT_EQ(s.SideLightMode, 3);
  EXPECT_EQ(s.SideLightGreen, 100);
}

TEST_F(SettingsDialogTest, SideLightColourRowsOnlyForCustomFixedColour) {
  QDialog d;
  auto* combo = new QComboBox(&d);
  combo->addItems({"Off", "Follow border", "Follow paper", "Custom fixed colour"});
  // Wires the watcher by hand to a bare combo box and three slider rows, which tests it apart from
  // the full dialog. Its pointers are filled in before the signal is connected, so no mode change
  // reaches a half-filled watcher.
  TSideLightModeWatcher w(&d);
  w.ModeCombo = combo;
  QLabel* caps[3] = {nullptr, nullptr, nullptr};
  w.RedTrack = AddSliderRow(&d, nullptr, "Red", 40, 0, 100, 100, &caps[0]);
  w.GreenTrack = AddSliderRow(&d, nullptr, "Green", 80, 0, 100, 0, &caps[1]);
  w.BlueTrack = AddSliderRow(&d, nullptr, "Blue", 120, 0, 100, 100, &caps[2]);
  w.RedCaption = caps[0];
  w.GreenCaption = caps[1];
  w.BlueCaption = caps[2];
  QObject::connect(combo, &QComboBox::currentIndexChanged, &w, &TSideLightModeWatcher::ModeChange);
  for (int mode : {0, 3, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    combo->setCurrentIndex(mode);
    // The combo box already stands at 0 after addItems, so choosing 0 in the first round sends no
    // signal; this direct call covers that round.
    w.UpdateEnabled();
    for (QWidget* x : {static_cast<QWidget*>(w.RedTrack), static_cast<QWidget*>(w.GreenTrack),
                       static_cast<QWidget*>(w.BlueTrack), static_cast<QWidget*>(caps[0]),
                       static_cast<QWidget*>(caps[1]), static_cast<QWidget*>(caps[2])})
      EXPECT_EQ(x->isEnabled(), mode == 3);
  }
}

TEST_F(SettingsDialogTest, MiscDialogStoresItsRulesOnOk) {
  TKvSettings s;
  s.TurboMode = 9;
  s.AutoloadTape = true;
  s.AutoloadUsr0 = true;
  {
    // Looked at only for its opening values: turbo 9 clamps to the last entry, index 2.
    TKvMiscSettingsDialog d(nullptr, s);
    EXPECT_EQ(d.Turbo->currentText(), "Double emulation");
    EXPECT_EQ(d.Rom->currentText(), "SE ROM embedded");
  }
  ModalDriver driver({[](QDialog* d) {
    d->findChildren<QCheckBox*>()[0]->setChecked(false);  // Autoload tape
    // The first combo box is the ROM choice, and index 1 stores CustomRoms as true. Turbo is not
    // touched, yet its 9 is stored as 2. Usr0 is not unticked here either, but it cannot stay on
    // without the tape autoload.
    d->findChildren<QComboBox*>()[0]->setCurrentIndex(1);
    Click(d, "OK");
  }});
  EXPECT_TRUE(EditMiscSettings(nullptr, s));
  EXPECT_TRUE(s.CustomRoms);
  EXPECT_EQ(s.TurboMode, 2);
  EXPECT_FALSE(s.AutoloadTape);
  EXPECT_FALSE(s.AutoloadUsr0);
}

TEST_F(SettingsDialogTest, SaveLoadButtonsEndTheWindowWithTheirCodes) {
  // Captions and codes are parallel arrays in the order of Buttons(), which is not numeric order:
  // the game pair 1010 and 1011 comes before the slots.
  const char* captions[] = {"Save default", "Load default", "Save game settings", "Load game settings",
                            "Save slot 1",  "Load slot 1",  "Save slot 2",        "Load slot 2",
                            "Save slot 3",  "Load slot 3",  "Load factory settings", "Close"};
  const int codes[] = {1001, 1002, 1010, 1011, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 0};
  for (int i = 0; i < 12; ++i) {
    // One driver per button: its destructor at the end of the round fails the test if the dialog
    // never came up.
    ModalDriver driver({[&](QDialog* d) {
      auto* dialog = qobject_cast<TKvSaveLoadSettingsDialog*>(d);
      // A failed ASSERT leaves just this lambda, not the test; the driver then finds the dialog
      // still open with no step left and cancels it.
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Buttons()[static_cast<size_t>(i)]->text(), captions[i]);
      dialog->Buttons()[static_cast<size_t>(i)]->click();
    }});
    EXPECT_EQ(RunSaveLoadSettingsDialog(nullptr), codes[i]) << captions[i];
  }
  {
    // Unlike the four forms tested above, this dialog does close on Escape, with the same 0 as its
    // Close button.
    ModalDriver esc({[](QDialog* d) { Key(d, Qt::Key_Escape); }});
    EXPECT_EQ(RunSaveLoadSettingsDialog(nullptr), 0);
  }
  {
    ModalDriver closeBox({[](QDialog* d) { d->close(); }});
    EXPECT_EQ(RunSaveLoadSettingsDialog(nullptr), 0);
  }

  TKvSaveLoadSettingsDialog d(nullptr);
  EXPECT_EQ(d.windowTitle(), "Save / Load settings");
  EXPECT_EQ(d.size(), QSize(394, 288));
  // Indexes 10 and 11 are the factory and Close buttons, which share the last row.
  EXPECT_EQ(d.Buttons()[10]->geometry(), QRect(16, 232, 228, 28));
  EXPECT_EQ(d.Buttons()[11]->geometry(), QRect(288, 232, 90, 28));
}

// Every caption fits its control with the font the dialogs get here; a
// picture of each dialog is left in the test folder to look at.
TEST_F(SettingsDialogTest, EveryCaptionIsWhole) {
  const TKvSettings s;
  TKvDisplaySettingsDialog display(nullptr, s);
  TKvSoundSettingsDialog sound(nullptr, s);
  TKvSideLightsDialog lights(nullptr, s);
  TKvMiscSettingsDialog misc(nullptr, s);
  TKvSaveLoadSettingsDialog saveLoad(nullptr);
  QDir().mkpath(QStringLiteral("settings_dialogs"));
  const std::pair<QDialog*, const char*> dialogs[] = {{display.Form(), "display"}, {sound.Form(), "sound"},
                                                      {lights.Form(), "side_lights"}, {misc.Form(), "misc"},
                                                      {&saveLoad, "save_load"}};
  for (const auto& [d, name] : dialogs) {
    d->show();
    // Lets pending show and layout events run before anything is measured.
    QApplication::processEvents();
    for (auto* label : d->findChildren<QLabel*>())
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
          << name << ": " << label->text().toStdString();
    // Covers check boxes as well as push buttons; the size hint includes the tick box or frame,
    // not just the text.
    for (auto* button : d->findChildren<QAbstractButton*>())
      EXPECT_LE(button->sizeHint().width(), button->width()) << name << ": " << button->text().toStdString();
    // A combo box draws its arrow inside its own width, hence the 30 pixels on top of the text: a
    // 176 wide box takes entries up to 146. Closed entries are measured too, not just the current
    // one.
    for (auto* combo : d->findChildren<QComboBox*>())
      for (int i = 0; i < combo->count(); ++i)
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 30, combo->width())
            << name << ": " << combo->itemText(i).toStdString();
    EXPECT_TRUE(d->grab().save(QStringLiteral("settings_dialogs/%1.png").arg(QString::fromUtf8(name))));
    d->hide();
  }
}

}  // namespace
}  // namespace kvl
