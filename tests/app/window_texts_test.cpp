// Every dialog and tool window of the program, driven through the states that
// change its texts: each visible caption must be whole in its rectangle with
// its own font, no two visible controls may overlap, and the title must fit
// the title bar. A picture of each window and state is left in
// window_texts/ of the test folder. The same test runs under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <fstream>
#include <functional>
#include <string>

#include "app/image_slot_editor.h"
#include "widgets/kv_dialog_provider.h"
#include "app/main_window.h"
#include "app/fx_windows_fixture.h"
#include "app/main_window_fixture.h"
#include "common/text_codec.h"
#include "console/key_map_box.h"
#include "emulator/korvel_emulator.h"
#include "fx/fx_background_form.h"
#include "fx/fx_manager_form.h"
#include "link/console_connection_dialog.h"
#include "link/link_test_support.h"
#include "link/send_window.h"
#include "modal_closer.h"
#include "package/file_roles.h"
#include "package/image_prep_form.h"
#include "package/jpeg_test_support.h"
#include "settings/joystick_dialog.h"
#include "settings/key_mapping_rules.h"
#include "settings/physical_keys_dialog.h"
#include "settings/side_keyboards_dialog.h"
#include "support/basic_tape.h"
#include "support/layout_check.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "tools/capture_save_dialog.h"
#include "tools/poke_tool_window.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Drives the program's windows one after another on a single shared form and checks the layout
// after each change of state. Every step method brings up its windows, changes their controls and
// calls Look, which measures the window as it stands and saves a picture. Dialogs that block their
// caller go through Modal, which hooks in before they open; the others are shown without blocking
// and worked directly. The form, the temporary folder and the active project carry over between
// steps, so a step has to put back what would disturb a later one. Jpeg and ActiveProject supply
// the files and the project that some windows need.
class WindowTextsTest : public test::FxWindowsFixture {
 protected:
  // The base fixture is set up first. The picture folder is relative to the working directory, and
  // mkpath also succeeds when it already exists from an earlier run.
  void SetUp() override {
    FxWindowsFixture::SetUp();
    QDir().mkpath(QStringLiteral("window_texts"));
  }

  // Looks at window in the state it is in now.
  void Look(QWidget* window, const std::string& name, const std::string& state) {
    // Layout and text changes may still be queued as events; delivering them first means the
    // measured geometry belongs to the new state.
    QApplication::processEvents();
    const std::string where = name + " / " + state;
    // ADD_FAILURE does not stop the test, so all faults of a state are reported and the picture is
    // still saved.
    for (const std::string& fault : test::LayoutFaults(window)) ADD_FAILURE() << where << ": " << fault;
    std::string file = name + "-" + state;
    // Everything but letters, digits and hyphens becomes an underscore: "send" with "half sent"
    // gives send-half_sent.png. States of one window must differ in more than such characters, or
    // the later picture replaces the earlier one. The cast is needed because isalnum is undefined
    // for negative char values, which UTF-8 bytes can be.
    for (char& c : file)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    window->grab().save(QStringLiteral("window_texts/%1.png").arg(QString::fromStdString(file)));
  }
  // Runs open, which shows a modal dialog; drive works it, then it is closed.
  void Modal(const std::function<void()>& open, const std::function<void(QDialog*)>& drive) {
    bool ran = false;
    // Registered before open() is called, because open() does not return until the dialog has
    // closed. The dialog is rejected just when drive has left it visible, and the ran flag catches
    // the case where no dialog came up and nothing was checked.
    testing::OnNextModal([&](QDialog* d) {
      ran = true;
      drive(d);
      if (d->isVisible()) d->reject();
    });
    open();
    EXPECT_TRUE(ran) << "no dialog opened";
  }

  // Writes a generated photo-like JPEG into the temporary folder and returns its path. More noise
  // and higher quality both make the file larger, which ImageDialogs uses to strain the byte
  // budget.
  fs::path Jpeg(const std::string& name, int w, int h, int noise = 24, int quality = 85) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::PhotoLike(w, h, 5, noise), jpegtest::Kind::Baseline, quality));
    return p;
  }
  // Opens a project with a small BASIC tape and the given number of backgrounds, bg0.jpg, bg1.jpg
  // and so on; 0 gives a project without any. It returns void because the ASSERT macros leave the
  // function with a plain return.
  void ActiveProject(int backgrounds) {
    const fs::path tap = dir.path() / "game.tap";
    ASSERT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2\n20 GO TO 20\n"));
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    p.gameFile = PathToU16(tap);
    for (int i = 0; i < backgrounds; ++i)
      p.backgrounds.push_back({PathToU16(Jpeg("bg" + std::to_string(i) + ".jpg", 256, 192)), u"", 120});
    form->AddOpenProject(p);
    ASSERT_TRUE(Probe(form).ProjectActivated());
  }

  void SettingsDialogs();
  void KeyMappingDialogs();
  void FxWindows();
  void LinkWindows();
  void ImageDialogs();
  void ProjectDialogs();
  void ToolWindows();

  // A member rather than a local, so the files written by one step stay on disk while later steps
  // still have the project open.
  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

void WindowTextsTest::SettingsDialogs() {
  using Show = void (TForm4::*)();
  // Member function pointers let one loop treat all these dialogs alike; a further settings dialog
  // needs just a row here.
  const std::pair<Show, const char*> shows[] = {
      {&TForm4::ShowDisplaySettings, "display"}, {&TForm4::ShowSoundSettings, "sound"},
      {&TForm4::ShowSideLights, "side lights"},  {&TForm4::ShowMiscSettings, "misc"},
      {&TForm4::ShowSaveLoadSettings, "save load"}};
  for (const auto& [show, name] : shows) {
    // The names from the structured binding are copied by init-captures, since C++17 does not let
    // a lambda capture them directly.
    Modal([&, show = show] { (form.get()->*show)(); },
          [&, name = name](QDialog* d) {
            Look(d, name, "opened");
            // The right-hand column stays straight: the pick lists share
            // their edges, and none sticks out left of the sliders.
            const QList<QComboBox*> combos = d->findChildren<QComboBox*>();
            // The first list is the reference for the others. x() counts from the parent widget,
            // so the comparison presumes that lists and sliders share a parent.
            for (QComboBox* combo : combos) {
              EXPECT_EQ(combo->x(), combos[0]->x()) << name << ": " << combo->currentText().toStdString();
              EXPECT_EQ(combo->geometry().right(), combos[0]->geometry().right()) << name;
              for (QSlider* slider : d->findChildren<QSlider*>())
                EXPECT_GE(combo->x(), slider->x()) << name << ": " << combo->currentText().toStdString();
            }
            // Every choice of every pick list (the side lights' colour rows
            // come and go with the mode).
            for (QComboBox* combo : d->findChildren<QComboBox*>())
              for (int i = 0; i < combo->count(); ++i) {
                // Lists are walked one at a time and keep their last choice while the next is
                // walked: two lists of 3 and 4 entries give 7 states, not 12. findChildren also
                // returns hidden lists, so those are driven too.
                combo->setCurrentIndex(i);
                Look(d, name, "choice " + combo->itemText(i).toStdString());
              }
          });
  }
}

void WindowTextsTest::KeyMappingDialogs() {
  const TKvSettings factory;
  {
    // Shown with show(), which does not block, so Modal is not needed. The enclosing block
    // destroys each dialog before the next is built.
    TKvPhysicalKeysDialog d(form.get(), factory);
    d.show();
    Look(&d, "physical keys", "opened");
    for (TKvKeyMapBox* box : d.Boxes) {
      // The click has to come first: the keyboard and the clear button are not told which box is
      // meant and work on the selected one.
      box->Click();
      Look(&d, "physical keys", "selected " + std::to_string(d.Selected));
      d.KeyboardKeyClick(d.Keyboard, 39);  // the longest key name
      Look(&d, "physical keys", "assigned " + std::to_string(d.Selected));
      d.ClearButtonClick();
      Look(&d, "physical keys", "cleared " + std::to_string(d.Selected));
    }
    for (int i = 1; i < d.PresetCombo->count(); ++i) {
      d.PresetCombo->setCurrentIndex(i);
      Look(&d, "physical keys", "preset " + std::to_string(i));
    }
  }
  {
    TKvSideKeyboardsDialog d(form.get(), factory);
    d.show();
    Look(&d, "side keyboards", "opened");
    // Goes through keys 0 to 39 with no clearing in between, so each picture shows the dialog with
    // whatever the earlier clicks left.
    for (int key = 0; key < 40; ++key) {
      d.KeyboardKeyClick(d.Keyboard, key);
      Look(&d, "side keyboards", "assigned " + std::to_string(key));
    }
    // The single delete comes before deleting all, while there can still be an entry for it to
    // remove.
    d.DeleteButton->click();
    Look(&d, "side keyboards", "deleted");
    d.DeleteAllButton->click();
    Look(&d, "side keyboards", "all deleted");
    d.DefaultButton->click();
    Look(&d, "side keyboards", "default");
  }
  {
    TKvJoystickDialog d(form.get(), factory);
    d.show();
    Look(&d, "joystick", "opened");
    // Flips whatever state the dialog opened with, so both states get looked at.
    d.SameAsDpadCheck->setChecked(!d.SameAsDpadCheck->isChecked());
    Look(&d, "joystick", "same as d-pad toggled");
    // The boxes are to be assigned with the check off. If it opened on, the flip has already
    // cleared it and nothing happens here; if it opened off, the flip set it and this takes it
    // back.
    if (d.SameAsDpadCheck->isChecked()) d.SameAsDpadCheck->setChecked(false);
    for (TKvKeyMapBox* box : d.Boxes) {
      box->Click();
      d.KeyboardKeyClick(d.Keyboard, 39);
      Look(&d, "joystick", "assigned " + std::to_string(d.Selected));
    }
    for (int i = 1; i < d.PresetCombo->count(); ++i) {
      d.PresetCombo->setCurrentIndex(i);
      Look(&d, "joystick", "preset " + std::to_string(i));
    }
    d.SameAsDpadCheck->setChecked(true);
    Look(&d, "joystick", "follows the d-pad");
  }
}

void WindowTextsTest::FxWindows() {
  ActiveProject(3);
  TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
  m.SetBackgroundsEnabled(1);
  const std::pair<TKvFxWindow, const char*> kinds[] = {{TKvFxWindow::Palette, "fx palette"},
                                                       {TKvFxWindow::Shader, "fx shader"},
                                                       {TKvFxWindow::Foreground, "fx foreground"},
                                                       {TKvFxWindow::Backgrounds, "fx backgrounds"}};
  for (const auto& [kind, name] : kinds) {
    form->ShowFxWindow(kind);
    QWidget* w = nullptr;
    // The window is found by its type among the visible top-level widgets. The last match wins, so
    // each window is closed at the end of its round before the next one opens.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qobject_cast<TFxToolWindow*>(top)) w = top;
    ASSERT_NE(w, nullptr) << name;
    Look(w, name, "opened");
    // Boxes are not clicked back, so later ones are seen with the earlier ones already changed.
    for (QCheckBox* box : w->findChildren<QCheckBox*>()) {
      box->click();
      Look(w, name, "toggled " + box->text().toStdString());
    }
    form->CloseFxWindow(kind);
  }

  // The manager with defined markers, a slot stored, and a capture pending.
  uint8_t bytes[16] = {1, 2, 3};
  m.DefineFxMarker(0, 4, 5, 0, 2, bytes, bytes);
  m.DefineFxMarker(1, 30, 20, 1, 0, bytes, bytes);
  m.SetFxMarkerAction(0, 2, 5, 7, 3);
  Probe(form).WorkingProject().markerDescriptions[0] = u"boss on level two";
  form->ShowFxWindow(TKvFxWindow::Manager);
  TFxManagerForm* mgr = FxManagerForm();
  ASSERT_NE(mgr, nullptr);
  Look(mgr, "fx manager", "markers");
  for (int row : {1, 2, 3, 4}) {
    mgr->MarkerGridSelectCell(row);
    Look(mgr, "fx manager", "row " + std::to_string(row));
  }
  Probe(form).Viewport()->resize(1024, 600);
  // The pause covers the capture and slot states and is lifted at the end, because the following
  // steps use the same form.
  form->SetPaused(true);
  mgr->MarkerGridSelectCell(4);
  mgr->MarkerCaptureButtonClick();
  Look(mgr, "fx manager", "capture pending");
  mgr->MarkerXEdit->setText(QStringLiteral("7"));
  // setText emits textChanged but not textEdited, which Qt keeps for typing by the user. It is
  // emitted by hand so that the form reacts as to a typed coordinate and drops the pending
  // capture.
  emit mgr->MarkerXEdit->textEdited(QStringLiteral("7"));
  Look(mgr, "fx manager", "capture dropped");
  // The slots page is brought to the front first, since the check looks at visible controls.
  mgr->PageControl->setCurrentIndex(1);
  mgr->SlotGridSelectCell(2);
  mgr->SlotStoreCurrentButtonClick();
  Look(mgr, "fx manager", "slots");
  form->CloseFxWindow(TKvFxWindow::Manager);
  form->SetPaused(false);
}

void WindowTextsTest::LinkWindows() {
  TConsoleLinkSetup setup;
  setup.files = {dir.path() / "KorvelPCTool.ini", dir.path() / "config" / "korvel-pc-tool"};
  // Short timeouts keep the failing connections quick. Each later dialog is built after setup has
  // been changed for it.
  setup.ftp.connectTimeoutMs = 300;
  setup.ftp.readTimeoutMs = 300;
  setup.ftp.closePauseMs = 0;
  TConnectionDialog d(form.get(), setup);
  d.show();
  Look(&d, "console connection", "opened");
  auto test = [&](const QString& host, const QString& user, const QString& password, const QString& folder,
                  const std::string& state) {
    d.HostEdit()->setText(host);
    d.UserEdit()->setText(user);
    d.PasswordEdit()->setText(password);
    d.FolderEdit()->setText(folder);
    // Nothing waits after the click: the outcome must be on the dialog once Look has processed the
    // pending events.
    d.TestButton()->click();
    Look(&d, "console connection", state);
  };
  test(QString(), QString(), QString(), QString(), "no address");
  // A port with no listener makes the connection fail by refusal instead of by running out of
  // time.
  setup.ftp.port = test::ClosedLoopbackPort();
  {
    TConnectionDialog refused(form.get(), setup);
    refused.show();
    refused.HostEdit()->setText(QStringLiteral("127.0.0.1"));
    refused.TestButton()->click();
    Look(&refused, "console connection", "refused");
  }
  {
    // The listener stays in scope while the dialog tries it and gives no answer, so the 300 ms
    // limit ends the attempt.
    test::SilentListener silent;
    setup.ftp.port = silent.port();
    TConnectionDialog timedOut(form.get(), setup);
    timedOut.show();
    timedOut.HostEdit()->setText(QStringLiteral("127.0.0.1"));
    timedOut.TestButton()->click();
    Look(&timedOut, "console connection", "timed out");
  }
  {
    test::FtpTestServer server;
    test::FtpServerConfig config;
    config.home = dir.path() / "console";
    // Matches the folder typed into the dialog below, with the server's home as its root.
    fs::create_directories(config.home / "KVL_SYSTEM" / "LIBRARY");
    std::string error;
    ASSERT_TRUE(server.Start(config, error)) << error;
    setup.ftp.port = server.port();
    // Here an answer is expected, so a slow machine gets ten times longer before it would count as
    // a timeout.
    setup.ftp.connectTimeoutMs = 3000;
    setup.ftp.readTimeoutMs = 3000;
    TConnectionDialog ftp(form.get(), setup);
    ftp.show();
    // Both logins use the same dialog, so the success text is also seen replacing the refusal
    // text.
    for (const auto& [password, state] : {std::pair{"wrong", "login refused"}, std::pair{"wbn", "connected"}}) {
      ftp.HostEdit()->setText(QStringLiteral("127.0.0.1"));
      ftp.UserEdit()->setText(QStringLiteral("kvl"));
      ftp.PasswordEdit()->setText(QString::fromUtf8(password));
      ftp.FolderEdit()->setText(QStringLiteral("/KVL_SYSTEM/LIBRARY/"));
      ftp.TestButton()->click();
      Look(&ftp, "console connection", state);
    }
  }

  // Declared before the window that is given it, and so destroyed after it.
  TUploadProgress progress;
  TSendWindow send(form.get(), QString::fromStdString(SendWindowCaption(u"korvel.local")), progress);
  send.show();
  Look(&send, "send", "connecting");
  // A total of 0 stands for an unknown size. The next call reports 1536000 of 3072000 bytes, which
  // is exactly half.
  progress.Progress(0, 0);
  Look(&send, "send", "size unknown");
  progress.Progress(1500 * 1024, 3000 * 1024);
  Look(&send, "send", "half sent");
  progress.CancelClick();
  Look(&send, "send", "cancelling");
}

void WindowTextsTest::ImageDialogs() {
  // The title picture has a ratio of 0.75 against about 0.69 for the 144 by 208 target, so it does
  // not fit as it is. The info pictures already have their target size; the noisy one is far
  // harder to compress.
  const fs::path title = Jpeg("title_screen.jpg", 300, 400);
  const fs::path info = Jpeg("info.jpg", 796, 600, 12, 85);
  const fs::path noisy = Jpeg("noisy.jpg", 796, 600, 120, 100);
  {
    TImagePrepForm t(form.get(), kTitleImageRole);
    ASSERT_TRUE(t.Setup(QPath(title), 144, 208, 144, 208, false, 0));
    t.show();
    Look(&t, "title image prep", "opened");
  }
  for (const auto& [path, name] : {std::pair{info, "info image prep"}, std::pair{noisy, "noisy info image prep"}}) {
    TImagePrepForm f(form.get(), kInfoImageRole);
    ASSERT_TRUE(f.Setup(QPath(path), 796, 600, 796, 600, true, 200));
    f.show();
    Look(&f, name, "under budget");
    for (int kb : {40, 100, 500}) {
      f.BudgetBar()->setValue(kb);
      // Called directly so that the preview and its texts belong to the new budget before the
      // window is measured.
      f.UpdatePreview();
      Look(&f, name, "budget " + std::to_string(kb));
    }
  }
  for (const bool withBudget : {false, true}) {
    const std::string name = withBudget ? "info slot" : "title slot";
    int32_t budget = 200;
    for (const QString& start : {QString(), QPath(title)}) {
      // A fresh copy for each round; the hook still tests start to name the state, so start itself
      // must not change.
      QString path = start;
      TKvImageSlotHooks hooks;
      // Stands in for the dialog's own exec: it shows, checks and hides the dialog, then reports
      // Rejected, so the call returns without waiting for input.
      hooks.exec = [&](QDialog& d) {
        d.show();
        Look(&d, name, start.isEmpty() ? "empty" : "with an image");
        d.hide();
        return int(QDialog::Rejected);
      };
      EditImageSlot(withBudget ? kInfoImageRole : kTitleImageRole, form.get(),
                    QStringLiteral("JPEG (*.jpg)"), 144, 208, path, withBudget ? &budget : nullptr, hooks);
    }
  }
}

void WindowTextsTest::ProjectDialogs() {
  TKvQtDialogProvider qt;
  QString name = QStringLiteral("demo");
  // The provider's call blocks until the box closes, so it is made from inside Modal.
  Modal([&] { qt.ProjectName(form.get(), QStringLiteral("New project"), name); },
        [&](QDialog* d) { Look(d, "project name", "opened"); });
  // The input boxes and message boxes the program words itself.
  for (const auto& [caption, prompt] :
       {std::pair{"Dashboard name", "Shown at the top of the dashboard. Leave empty for none."},
        std::pair{"Rename background", "Name"}}) {
    QString text = QStringLiteral("Level one");
    Modal([&] { qt.InputText(form.get(), QString::fromUtf8(caption), QString::fromUtf8(prompt), text); },
          [&](QDialog* d) { Look(d, caption, "opened"); });
  }
  // The real boxes, not the scripted answers: a box takes the width of its
  // text, so the short ones show whether the title still fits.
  const std::pair<const char*, std::function<void()>> boxes[] = {
      {"question",
       [&] {
         qt.MessageDlg(QStringLiteral("Save changes to the project \"demo\" before closing it?"),
                       TKvMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
       }},
      {"short message", [&] { qt.ShowMessage(QStringLiteral("Invalid KPK header block.")); }},
      {"short question",
       [&] { qt.MessageDlg(QStringLiteral("Close project \"x\"?"), TKvMsgDlgType::Confirmation, mbYes | mbNo); }},
      {"short three-button question",
       [&] {
         qt.MessageDlg(QStringLiteral("Save changes to D?"), TKvMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
       }},
      {"short notice", [&] { qt.MessageDlg(QStringLiteral("Done."), TKvMsgDlgType::Information, mbOK); }},
  };
  for (const auto& [name, show] : boxes) Modal(show, [&, name = name](QDialog* d) { Look(d, name, "opened"); });
  // The remaining dialogs are opened through the form and concern the open project, so one is made
  // active first; they need no backgrounds.
  ActiveProject(0);
  Modal([&] { form->EditGameTitle(); }, [&](QDialog* d) { Look(d, "game title", "opened"); });
  Modal([&] { form->ExportProjectAsKpkClick(); }, [&](QDialog* d) { Look(d, "export kpk", "opened"); });
  Modal([&] { form->SendProjectToConsoleClick(); }, [&](QDialog* d) { Look(d, "send kpk", "opened"); });
}

void WindowTextsTest::ToolWindows() {
  const fs::path pok = dir.path() / "game.pok";
  {
    // The block closes the stream, which flushes the file before the tool reads it. In the POK
    // format N starts a trainer, M is a poke with more to follow, Z is its last poke and Y ends
    // the file. The first trainer thus has two pokes, and the value 256 in the second asks the
    // user for a number.
    std::ofstream out(pok);
    out << "NInfinite time\nM8 32768 0 1\nZ8 32769 0 1\nNLives\nZ8 32770 256 3\nY\n";
  }
  ShowPokeTool(form.get(), &Probe(form).DisplaySim(), QString());
  ASSERT_NE(PokeToolWindow(), nullptr);
  Look(PokeToolWindow(), "poke tool", "no file");
  // Called again while the window is still open, this time with a file, to go from the empty state
  // to the list of trainers.
  ShowPokeTool(form.get(), &Probe(form).DisplaySim(), QPath(pok));
  Look(PokeToolWindow(), "poke tool", "trainers");
  PokeToolWindow()->close();

  std::unique_ptr<QFileDialog> save = MakeCaptureSaveDialog(form.get(), {u"demo", dir.path()});
  save->show();
  Look(save.get(), "capture save", "opened");
}

TEST_F(WindowTextsTest, EveryTextIsWholeInEveryStateOfEveryWindow) {
  // The measures hold only with the fonts the program is tried with.
  const QFont dialogFont(QStringLiteral("Segoe UI"), 9);
  // QFontInfo tells which font is really used, not the one asked for. With another substitute the
  // widths would mean nothing, so the test stops here; the 128 pixel check then catches a
  // different size or resolution.
  ASSERT_EQ(QFontInfo(dialogFont).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(QFontMetrics(dialogFont).horizontalAdvance(QStringLiteral("Enable colour palette")), 128);

  // A failed ASSERT inside a step ends that step alone, and the following ones still run.
  SettingsDialogs();
  KeyMappingDialogs();
  FxWindows();
  LinkWindows();
  ImageDialogs();
  ProjectDialogs();
  ToolWindows();
}

}  // namespace
}  // namespace kvl
