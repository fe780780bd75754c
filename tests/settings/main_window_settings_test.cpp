/*
 * Runs the main window's settings commands end to end: a test opens the dialog modally, lets a
 * ModalDriver step press its buttons, then checks what reached the machine. A commit shows in the
 * machine's settings, in the status message and in the frame clock's accumulator, which drops to
 * zero; a cancel or a failure leaves all three alone. The accumulator can only tell the two apart
 * if frames have run first, hence the Ticks() calls ahead of the dialogs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <filesystem>
#include <memory>

#include "../app/qt_test_app.h"
#include "app/main_window.h"
#include "app/main_window_fixture.h"
#include "modal_driver.h"
#include "settings/joystick_dialog.h"
#include "settings/physical_keys_dialog.h"
#include "settings/save_load_settings_dialog.h"
#include "settings/side_keyboards_dialog.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ModalDriver;

// The main window over a temporary program folder (its SETTINGS folder and
// ROMs), on a hand-moved clock, without sound.
class WindowSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    // KvMachine() is shared by the whole process, so leftovers of an earlier test go first; the
    // folders are then set before the form is built.
    KvResetProcessStateForTests();
    KvMachine().RomPlaces = {dir.path(), dir.path()};
    TForm4Options o;
    o.withSound = false;
    o.executableFolder = dir.path();
    // A frequency of 1,000,000 makes the counter run in microseconds. The lambda reads now through
    // this, so changing now is all it takes to move the form's time.
    o.clock = [this] { return TPerfCounter{1000000, now}; };
    form = std::make_unique<TForm4>(std::move(o));
    // From here on frames run only through Ticks(), so none slips in while a modal dialog spins
    // its own event loop.
    Probe(form).FrameTimer()->stop();
  }
  // The clock moves before the tick, so by default each tick finds 7 ms gone by; three of them
  // make 21 ms.
  void Ticks(int n, int64_t micros = 7000) {
    for (int i = 0; i < n; ++i) {
      now += micros;
      form->FrameTimerTimer();
    }
  }
  TKorvelEmulator& M() { return Probe(form).DisplaySim().Machine; }
  // Of the indexes used here, 2 and 3 save and load the game's settings, 6 and 7 do so for slot 2,
  // 9 loads slot 3, 10 loads the factory settings and 11 closes.
  void SaveLoad(int buttonIndex) {
    ModalDriver driver({[buttonIndex](QDialog* d) {
      qobject_cast<TKvSaveLoadSettingsDialog*>(d)->Buttons()[static_cast<size_t>(buttonIndex)]->click();
    }});
    form->ShowSaveLoadSettings();
  }
  // Holds copies, so later frames or commits can't change a snapshot already taken.
  struct Snapshot {
    TKvSettings settings;
    std::string status;
    double accumulator;
    std::vector<uint32_t> picture;
    uint64_t tstates;
  };
  Snapshot Take() {
    return {M().Settings, Probe(form).LastOperationMessage(), Probe(form).FrameClock().Accumulator(), Probe(form).DisplaySim().Output(),
            M().TotalTStates};
  }

  kvl::test::TempDir dir;
  kvl::test::ScriptedDialogs messages;
  int64_t now = 1000000;
  // Declared last and so destroyed first, while the folder and the clock value it uses still
  // exist.
  std::unique_ptr<TForm4> form;
};

TEST_F(WindowSettingsTest, CancelAndTheCloseBoxLeaveEverythingAsItWas) {
  Ticks(3);
  Probe(form).LastOperationMessage() = "before";
  const Snapshot before = Take();
  // Starting from zero, an unwanted commit would go unseen, because a commit sets the accumulator
  // to zero.
  ASSERT_NE(before.accumulator, 0.0);
  const std::deque<ModalDriver::Step> cancels[] = {
      {[](QDialog* d) {
        // Changes something first: a cancel with nothing edited would pass even if edits leaked
        // through.
        d->findChildren<QSlider*>()[0]->setValue(60);
        d->findChildren<QPushButton*>()[1]->click();  // Cancel
      }},
      {[](QDialog* d) {
        d->findChildren<QCheckBox*>()[0]->setChecked(true);
        d->close();
      }},
  };
  {
    ModalDriver driver(cancels[0]);
    form->ShowSoundSettings();
  }
  {
    ModalDriver driver(cancels[1]);
    form->ShowDisplaySettings();
  }
  {
    ModalDriver driver({[](QDialog* d) { d->close(); }});
    form->ShowSideLights();
  }
  {
    ModalDriver driver({[](QDialog* d) { d->close(); }});
    form->ShowMiscSettings();
  }
  const Snapshot after = Take();
  EXPECT_EQ(after.settings, before.settings);
  EXPECT_EQ(after.status, "before");
  EXPECT_EQ(after.accumulator, before.accumulator);
  EXPECT_EQ(after.picture, before.picture);
  EXPECT_EQ(after.tstates, before.tstates);
}

TEST_F(WindowSettingsTest, OkWithNoChangeStillCommitsWithoutAReset) {
  Ticks(3);
  ASSERT_NE(Probe(form).FrameClock().Accumulator(), 0.0);
  const uint64_t tstates = M().TotalTStates;
  ASSERT_GT(tstates, 0u);
  const TKvSettings before = M().Settings;
  const struct {
    void (TForm4::*show)();
    const char* status;
  } dialogs[] = {{&TForm4::ShowDisplaySettings, "Display settings updated"},
                 {&TForm4::ShowSoundSettings, "Sound settings updated"},
                 {&TForm4::ShowSideLights, "Side lights updated"},
                 {&TForm4::ShowMiscSettings, "Misc settings updated"}};
  for (const auto& d : dialogs) {
    // The program advances between dialogs, which is why the last check asks for at least the old
    // T-state count; a reset would show as a drop.
    Ticks(1);
    // Cleared so that a status left by the previous round can't pass for this one.
    Probe(form).LastOperationMessage().clear();
    ModalDriver driver({[](QDialog* dlg) { dlg->findChildren<QPushButton*>()[0]->click(); }});  // OK
    (form.get()->*d.show)();
    EXPECT_EQ(Probe(form).LastOperationMessage(), d.status);
    EXPECT_EQ(Probe(form).FrameClock().Accumulator(), 0.0) << d.status;
  }
  EXPECT_EQ(M().Settings, before);
  EXPECT_GE(M().TotalTStates, tstates);  // the program went on
}

TEST_F(WindowSettingsTest, KeyMappingCommandsCommitOnOkOnly) {
  Ticks(3);
  const struct {
    void (TForm4::*show)();
    const char* status;
    // Used twice, before a cancel and before OK. The changed function then looks for one value the
    // edit sets, such as 55 - 25 = 30 for the radius.
    ModalDriver::Step edit;
    bool (*changed)(const TKvSettings&);
  } dialogs[] = {
      {&TForm4::ShowPhysicalKeys, "Physical keys updated",
       [](QDialog* d) { static_cast<TKvPhysicalKeysDialog*>(d)->PresetCombo->setCurrentIndex(5); },
       [](const TKvSettings& s) { return s.PhysicalKeys[0] == 25; }},
      {&TForm4::ShowSideKeyboards, "Side keyboards updated",
       [](QDialog* d) { static_cast<TKvSideKeyboardsDialog*>(d)->DeleteAllButton->click(); },
       [](const TKvSettings& s) { return s.SideKeys[0] == 255; }},
      {&TForm4::ShowJoystickSettings, "Joystick settings updated",
       [](QDialog* d) { static_cast<TKvJoystickDialog*>(d)->RadiusTrack->setValue(25); },
       [](const TKvSettings& s) { return s.StickRadius == 30; }},
  };
  for (const auto& d : dialogs) {
    Probe(form).LastOperationMessage() = "before";
    const TKvSettings before = M().Settings;
    {
      ModalDriver driver({[&d](QDialog* dlg) {
        d.edit(dlg);
        dlg->reject();
      }});
      (form.get()->*d.show)();
    }
    EXPECT_EQ(M().Settings, before) << d.status;
    EXPECT_EQ(Probe(form).LastOperationMessage(), "before");
    {
      // The edit has to be made again, since the cancelled dialog threw its working copy away.
      ModalDriver driver({[&d](QDialog* dlg) {
        d.edit(dlg);
        dlg->findChildren<QPushButton*>()[0]->click();  // OK
      }});
      (form.get()->*d.show)();
    }
    EXPECT_TRUE(d.changed(M().Settings)) << d.status;
    EXPECT_EQ(Probe(form).LastOperationMessage(), d.status);
    EXPECT_EQ(Probe(form).FrameClock().Accumulator(), 0.0) << d.status;
  }
}

TEST_F(WindowSettingsTest, OnlyAChangedRomSourceResetsTheMachine) {
  Ticks(3);
  TKvSettings s = M().Settings;
  // Neither of these two changes touches the ROM source, so the T-state count must stay above
  // zero.
  s.TurboMode = 1;
  s.AutoloadPok = !s.AutoloadPok;
  form->ApplySettings(s, "x");
  EXPECT_GT(M().TotalTStates, 0u);
  EXPECT_EQ(M().Settings.TurboMode, 1);
  const int32_t model = M().Model;

  ModalDriver driver({[](QDialog* d) {
    d->findChildren<QComboBox*>()[0]->setCurrentIndex(1);  // Custom ROMs from ROMS
    d->findChildren<QPushButton*>()[0]->click();
  }});
  form->ShowMiscSettings();
  EXPECT_TRUE(M().Settings.CustomRoms);
  // Zero shows the reset; with the frame timer stopped, no frame has counted up since.
  EXPECT_EQ(M().TotalTStates, 0u);
  EXPECT_EQ(M().Model, model);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Misc settings updated");
}

TEST_F(WindowSettingsTest, SaveSlotTwoThenLoadItBack) {
  TKvSettings s = M().Settings;
  s.MasterVolume = 70;
  form->ApplySettings(s, "x");
  SaveLoad(6);  // Save slot 2
  EXPECT_EQ(Probe(form).LastOperationMessage(), "slot2 settings saved");
  EXPECT_TRUE(fs::exists(M().SettingsSlotPath(2)));

  // Moves away from the saved 70, so that only a real load can bring it back.
  s.MasterVolume = 90;
  form->ApplySettings(s, "x");
  Ticks(2);
  ASSERT_NE(Probe(form).FrameClock().Accumulator(), 0.0);
  SaveLoad(7);  // Load slot 2
  EXPECT_EQ(M().Settings.MasterVolume, 70);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "slot2 settings loaded");
  EXPECT_EQ(Probe(form).FrameClock().Accumulator(), 0.0);
  EXPECT_TRUE(messages.messages.empty());

  SaveLoad(10);  // Load factory settings
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Factory settings loaded");
}

TEST_F(WindowSettingsTest, FailuresShowTheirMessageAndLeaveTheStatus) {
  Probe(form).LastOperationMessage() = "before";
  Ticks(2);
  const Snapshot before = Take();
  // The program folder is a temporary one in which this test has saved nothing, so the load finds
  // no file.
  SaveLoad(9);  // Load slot 3: no file
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].toStdString(), "Settings file not found: " + M().SettingsSlotPath(3).string());

  // Each failed command adds one message, so the list grows from one to three.
  SaveLoad(3);  // Load game settings without a game
  SaveLoad(2);  // Save game settings without a game
  ASSERT_EQ(messages.messages.size(), 3u);
  EXPECT_EQ(messages.messages[1], "No current game loaded.");
  EXPECT_EQ(messages.messages[2], "No current game loaded.");

  // Closing is not a failure and adds no message; the snapshot taken next covers all four commands
  // together.
  SaveLoad(11);  // Close
  EXPECT_EQ(messages.messages.size(), 3u);
  const Snapshot after = Take();
  EXPECT_EQ(after.status, "before");
  EXPECT_EQ(after.settings, before.settings);
  EXPECT_EQ(after.accumulator, before.accumulator);
}

}  // namespace
}  // namespace kvl
