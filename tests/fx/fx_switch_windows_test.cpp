// The backgrounds, FX manager and foreground windows left open while what
// the machine holds changes (another project, one with its backgrounds off,
// the one left when the active one closes, none, a package, the same project
// read again, the dashboards entered, left or a game started there, a reset,
// the project's game started, settings loaded over a package), or opened
// only afterwards: each shows what is loaded now, the game screen shows the
// background the backgrounds window names, the list taking the focus chooses
// nothing, and the buttons act on the entry shown. Three projects, a package
// and a dashboard project made by the program itself, switched through the
// window's own commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/fx_windows_fixture.h"
#include "app/icon_button.h"
#include "app/modal_closer.h"
#include "common/text_codec.h"
#include "console/console_geometry.h"
#include "dashboard/dash_project.h"
#include "fx/fx_background_form.h"
#include "fx/fx_colour_maths.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_form.h"
#include "package/jpeg_test_support.h"
#include "project/project_tree.h"
#include "support/game_band.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The user's commands that change what the machine holds.
enum class Step {
  OpenAlpha, OpenBravo, OpenCharlie, ReloadAlpha, ActivateAlpha, ActivateBravo, ActivateCharlie, OpenPackage,
  CloseProject, OpenDashboards, RunFromDashboard, CloseDashboards, Reset, StartGame, MachineType48K, LoadSettings
};

struct SwitchCase {
  const char* id;
  std::vector<Step> before;  // then the windows open
  int shownBefore;           // the background shown before the switch, -1 none
  bool renamedUnsaved;       // background 0 renamed in the window, not saved
  Step change;               // the switch, with the windows open
  bool closesWindows;        // the backgrounds and manager windows close with it
  // What the windows show afterwards (opened again when they closed).
  QStringList rows;
  bool listOn;
  int highlighted;
  QString preview;
  char previewColour;  // the picture's colour in the preview and on the game screen, 0 for none
  QString atStart, marker0;
  QStringList backgroundChoices;
  const char16_t* descriptionsGoTo;  // the project an applied description lands in; none with a package
  bool opensAfter = false;           // the windows open only after the switch
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.id; }

std::string Text(const QString& s) { return s.toStdString(); }
std::string Text(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

const QStringList kAlphaRows = {"B00: AlphaRed", "B01: AlphaBlue"};
const QStringList kAlphaChoices = {"OFF", "B00: AlphaRed", "B01: AlphaBlue"};

const SwitchCase kCases[] = {
    {"ProjectToProject", {Step::OpenAlpha, Step::OpenBravo}, 0, false, Step::ActivateAlpha, false,
     kAlphaRows, true, 0, "B00 of 2", 'r', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    {"ToAShorterListThanTheHighlightedRow", {Step::OpenBravo, Step::OpenAlpha}, 1, false, Step::ActivateBravo, false,
     {"B00: BravoGreen"}, true, -1, "Off", 0, "bravo start", "bravo marker0", {"OFF", "B00: BravoGreen"}, u"Bravo"},
    // The machine keeps its index: the list behind it is another now.
    {"TheActiveProjectClosedLeavesTheOther", {Step::OpenAlpha, Step::OpenBravo}, 0, false, Step::CloseProject, false,
     kAlphaRows, true, 0, "B00 of 2", 'r', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    {"ProjectToNone", {Step::OpenAlpha}, 1, false, Step::CloseProject, true,
     {}, false, -1, "No backgrounds", 0, "", "", {"OFF"}, nullptr},
    {"NoneToProject", {}, -1, false, Step::OpenAlpha, false,
     kAlphaRows, true, -1, "Off", 0, "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    {"ProjectToPackage", {Step::OpenAlpha}, 1, false, Step::OpenPackage, false,
     kAlphaRows, false, -1, "Off", 0, "", "", {"OFF", "B00"}, nullptr},
    {"PackageBackToProject", {Step::OpenAlpha, Step::OpenPackage}, 0, false, Step::ActivateAlpha, false,
     kAlphaRows, true, 0, "B00 of 2", 'r', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    {"TheSameProjectReadAgain", {Step::OpenAlpha}, 1, true, Step::ReloadAlpha, false,
     kAlphaRows, true, 1, "B01 of 2", 'b', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    // The project is let go; the machine keeps its backgrounds, reset.
    {"ProjectToTheDashboards", {Step::OpenAlpha}, 1, false, Step::OpenDashboards, false,
     kAlphaRows, false, -1, "B01 of 2", 'b', "", "", {"OFF", "B00", "B01"}, nullptr},
    // Opens as File > Open does: a guard for the dashboard's own way there.
    {"DashboardsToAGameStartedThere", {Step::OpenAlpha, Step::OpenDashboards}, 1, false, Step::RunFromDashboard, false,
     kAlphaRows, false, -1, "Off", 0, "", "", {"OFF", "B00"}, nullptr},
    {"DashboardsClosedWithNoProject", {Step::OpenDashboards, Step::RunFromDashboard}, 0, false, Step::CloseDashboards,
     false, {}, false, -1, "B00 of 1", 'g', "", "", {"OFF", "B00"}, nullptr},
    {"ProjectReset", {Step::OpenAlpha}, 1, false, Step::Reset, false,
     kAlphaRows, true, 1, "B01 of 2", 'b', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    {"ProjectResetAsAnotherMachine", {Step::OpenAlpha}, 1, false, Step::MachineType48K, false,
     kAlphaRows, true, 1, "B01 of 2", 'b', "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    // The game starts without a background: none is highlighted.
    {"ProjectsGameStarted", {Step::OpenAlpha}, 1, false, Step::StartGame, false,
     kAlphaRows, true, -1, "Off", 0, "alpha start", "alpha marker0", kAlphaChoices, u"Alpha"},
    // The machine names no background: the old list's row must go by itself.
    {"ToAProjectWithBackgroundsOff", {Step::OpenCharlie, Step::OpenAlpha}, 0, false, Step::ActivateCharlie, false,
     {"B00: CharlieGreen", "B01: CharlieBlue"}, true, -1, "Off", 0, "charlie start", "charlie marker0",
     {"OFF", "B00: CharlieGreen", "B01: CharlieBlue"}, u"Charlie"},
    // Opened over a package run outside the project: bound to what is loaded.
    {"OpenedOverAPackage", {Step::OpenAlpha}, -1, false, Step::OpenPackage, false,
     kAlphaRows, false, -1, "Off", 0, "", "", {"OFF", "B00"}, nullptr, true},
    {"SettingsLoadedOverAPackage", {Step::OpenAlpha, Step::OpenPackage}, -1, false, Step::LoadSettings, false,
     kAlphaRows, false, -1, "Off", 0, "", "", {"OFF", "B00"}, nullptr},
};

// Records the text each input box opened with.
class OfferingDialogs : public test::ScriptedDialogs {
 public:
  std::vector<QString> offered;
  bool InputText(QWidget* owner, const QString& caption, const QString& prompt, QString& text) override {
    offered.push_back(text);
    return ScriptedDialogs::InputText(owner, caption, prompt, text);
  }
};

class FxSwitchWindowsTest : public test::FxWindowsFixture, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    FxWindowsFixture::SetUp();
    MakeProjectsAndPackage();
    // The cases start as a new run of the program, with these files on disk.
    form.reset();
    FxWindowsFixture::SetUp();
    dialogs.messages.clear();
  }

  TKorvelEmulator& M() { return Probe(form).DisplaySim().Machine; }
  const TKvGameProject& Working() { return Probe(form).WorkingProject(); }

  fs::path Picture(const char* name, uint8_t r, uint8_t g, uint8_t b) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, r, g, b)));
    return p;
  }
  static TKvGameProject Project(const std::u16string& name, const char* lower,
                                std::vector<std::pair<fs::path, std::u16string>> backgrounds) {
    TKvGameProject p;
    p.Clear();
    p.projectName = name;
    for (auto& [path, title] : backgrounds) p.backgrounds.push_back({PathToU16(path), title, 120});
    p.atStartDescription = U16(QString::fromUtf8(lower) + " start");
    p.markerDescriptions[0] = U16(QString::fromUtf8(lower) + " marker0");
    return p;
  }
  // Alpha and Bravo saved with their effects, and a package exported from
  // Bravo, all by the program.
  void MakeProjectsAndPackage() {
    alphaFile = dir.path() / "Alpha.kvlproj";
    bravoFile = dir.path() / "Bravo.kvlproj";
    charlieFile = dir.path() / "Charlie.kvlproj";
    packageFile = dir.path() / "Bravo.kpk";
    dashFile = dir.path() / "Games.kvldash";
    std::string message;
    TKvDashProject dash;
    dash.projectName = u"Games";
    dash.dashboards = {TKvDashboard{u"First", true, {{PathToU16(packageFile), u""}}}};
    ASSERT_TRUE(dash.SaveToFile(PathToU16(dashFile), message)) << message;
    ASSERT_TRUE(Project(u"Alpha", "alpha",
                        {{Picture("AlphaRed.jpg", 230, 20, 20), u"AlphaRed"},
                         {Picture("AlphaBlue.jpg", 20, 20, 230), u"AlphaBlue"}})
                    .SaveToFile(PathToU16(alphaFile), message)) << message;
    ASSERT_TRUE(Project(u"Bravo", "bravo", {{Picture("BravoGreen.jpg", 20, 230, 20), u"BravoGreen"}})
                    .SaveToFile(PathToU16(bravoFile), message)) << message;
    ASSERT_TRUE(Project(u"Charlie", "charlie",
                        {{dir.path() / "BravoGreen.jpg", u"CharlieGreen"}, {dir.path() / "AlphaBlue.jpg", u"CharlieBlue"}})
                    .SaveToFile(PathToU16(charlieFile), message)) << message;
    struct Effects {
      Step open;
      int markerBackground;
      bool foregroundOn, backgroundsOn;
    };
    // Bravo last: the package is exported from it.
    for (const Effects& e : {Effects{Step::OpenCharlie, 1, false, false}, Effects{Step::OpenAlpha, 1, true, true},
                             Effects{Step::OpenBravo, 0, false, true}}) {
      Do(e.open);
      M().SetBackgroundsEnabled(e.backgroundsOn ? 1 : 0);
      M().SetFxMarkerAction(0, e.markerBackground, 2, -1, -1);
      TKvFxState s{};
      M().GetFxState(s);
      s.Foreground = ForegroundByteFor(e.foregroundOn, 40);
      M().SetFxState(s);
      form->SaveProjectClick();
    }
    dialogs.files = {QPath(packageFile)};
    form->ExportProjectAsKpkClick();
    ASSERT_TRUE(fs::exists(packageFile)) << (dialogs.messages.empty() ? "" : dialogs.messages.back().toStdString());
  }

  void ActivateInTree(const std::u16string& name) {
    const auto& open = Probe(form).OpenProjects();
    int index = -1;
    for (size_t i = 0; i < open.size(); ++i) {
      const bool current = static_cast<int>(i) == Probe(form).CurrentProjectIndex();
      if ((current ? Working() : open[i]).projectName == name) index = static_cast<int>(i);
    }
    QTreeWidget* tree = Probe(form).ProjectTree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      const int64_t id = (*it)->data(0, Qt::UserRole).toLongLong();
      if (NodeKind(id) == kNodeProject && NodeProjectIndex(id) == index) tree->setCurrentItem(*it);
    }
    form->ProjectTreeDblClick();
  }

  void Do(Step step) {
    switch (step) {
      case Step::OpenAlpha:
      case Step::OpenBravo:
      case Step::OpenCharlie:
        dialogs.files = {QPath(step == Step::OpenAlpha ? alphaFile : step == Step::OpenBravo ? bravoFile : charlieFile)};
        form->OpenProjectClick();
        break;
      case Step::ReloadAlpha:
        dialogs.files = {QPath(alphaFile)};
        dialogs.answers = {mrYes};  // already open: read it again from disk
        form->OpenProjectClick();
        break;
      case Step::ActivateAlpha: ActivateInTree(u"Alpha"); break;
      case Step::ActivateBravo: ActivateInTree(u"Bravo"); break;
      case Step::ActivateCharlie: ActivateInTree(u"Charlie"); break;
      case Step::OpenPackage:
        dialogs.answers = {mrNo};  // no game in it: open it as it is
        form->OpenGameOrKpkFile(packageFile);
        break;
      case Step::CloseProject:
        dialogs.answers = {mrYes};
        form->CloseProjectClick();
        break;
      case Step::OpenDashboards:
        dialogs.files = {QPath(dashFile)};
        form->OpenDashboardProjectClick();
        break;
      case Step::RunFromDashboard: TapTheFirstGame(); break;
      case Step::CloseDashboards: form->CloseDashboardProjectClick(); break;
      case Step::Reset: ChooseFromMachineMenu("Reset 128K"); break;
      case Step::StartGame: Probe(form).StartGameButton()->Click(); break;
      case Step::MachineType48K:
        form->ShowMachineTypeMenu();
        Probe(form).MachineTypePopup()->hide();
        Probe(form).MachineTypePopup()->actions()[0]->trigger();
        break;
      case Step::LoadSettings:
        testing::OnNextModal([](QDialog* d) {
          for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Load factory settings")) b->click();
        });
        form->ShowSaveLoadSettings();
        break;
    }
    ASSERT_TRUE(dialogs.files.empty() && dialogs.answers.empty());
  }

  // The package's tile, after the external-storage icon, on the dashboard
  // shown 1:1; it has no game: it opens as it is.
  void TapTheFirstGame() {
    ASSERT_TRUE(Probe(form).ConsoleViewOn());
    QWidget* view = Probe(form).Viewport();
    view->resize(kScreenWidth, kScreenHeight);
    // The screens start at column 115; places are 265 wide, the first row 32 down.
    const QPoint tile(115 + 265 + 100, 32 + 100);
    dialogs.answers = {mrNo};
    form->ViewportMouseDown(Qt::LeftButton, tile.x(), tile.y());
    form->ViewportMouseUp(Qt::LeftButton, tile.x(), tile.y());
    ASSERT_EQ(Probe(form).ConsoleMode(), 3);
  }

  void ChooseFromMachineMenu(const char* text) {
    for (QAction* a : Probe(form).MachineMenu()->actions())
      if (a->text() == QString::fromUtf8(text)) return a->trigger();
    ADD_FAILURE() << "no menu item " << text;
  }

  // Store the live effects in slot 0, change the foreground, load the slot:
  // the load can be undone.
  void LoadASlot(TFxManagerForm* manager, TFxForegroundForm* foreground) {
    manager->PageControl->setCurrentIndex(1);
    manager->SlotGrid->setCurrentCell(0, 0);
    manager->SlotStoreCurrentButton->click();
    foreground->EnableCheck->setChecked(true);
    foreground->PercentTrack->setValue(77);
    manager->SlotLoadButton->click();
    ASSERT_TRUE(manager->SlotUndoLoadButton->isEnabled());
  }

  // The Next button until the window shows background index.
  static void ShowBackground(TFxBackgroundForm* w, int index) {
    for (int i = 0; i < 8 && w->CurrentIndex() != index; ++i) w->NextButton->click();
    ASSERT_EQ(w->CurrentIndex(), index);
  }

  static int HighlightedRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item != nullptr && item->isSelected() ? list->currentRow() : -1;
  }

  // The dominant colour of the picture's centre, 0 without a picture.
  static char PictureColour(const QImage& image) {
    return image.isNull() ? 0 : test::ColourLetter(image.pixelColor(image.width() / 2, image.height() / 2));
  }

  test::TempDir dir;
  OfferingDialogs dialogs;
  fs::path alphaFile, bravoFile, charlieFile, packageFile, dashFile;
};

TEST_P(FxSwitchWindowsTest, OpenWindowsShowWhatIsLoadedAndActOnWhatTheyShow) {
  const SwitchCase& c = GetParam();
  for (Step s : c.before) Do(s);
  if (c.opensAfter) Do(c.change);
  form->OpenBackgroundsForm();
  form->OpenFxManagerForm();
  form->OpenForegroundForm();
  TFxBackgroundForm* const backgrounds = FxBackgroundForm();
  TFxManagerForm* const manager = FxManagerForm();
  ASSERT_NE(backgrounds, nullptr);
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(FxForegroundForm(), nullptr);
  // A settings load is no switch of what is loaded: what it does to an
  // undoable slot load is not this table's matter.
  if (!c.opensAfter && c.change != Step::LoadSettings) LoadASlot(manager, FxForegroundForm());
  if (c.renamedUnsaved) {
    ShowBackground(backgrounds, 0);
    dialogs.inputs = {QStringLiteral("Unsaved")};
    backgrounds->RenameButton->click();
    ASSERT_EQ(Text(backgrounds->BackgroundList->item(0)->text()), "B00: Unsaved");
  }
  if (c.shownBefore >= 0) ShowBackground(backgrounds, c.shownBefore);
  dialogs.offered.clear();

  if (!c.opensAfter) Do(c.change);

  if (c.closesWindows) {
    EXPECT_EQ(FxBackgroundForm(), nullptr);
    EXPECT_EQ(FxManagerForm(), nullptr);
    QApplication::processEvents();
    form->OpenBackgroundsForm();
    form->OpenFxManagerForm();
  } else {
    EXPECT_EQ(FxBackgroundForm(), backgrounds);
    EXPECT_EQ(FxManagerForm(), manager);
  }
  TFxBackgroundForm* const bg = FxBackgroundForm();
  TFxManagerForm* const mgr = FxManagerForm();
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(mgr, nullptr);

  // What the backgrounds window shows.
  QStringList rows;
  for (int i = 0; i < bg->BackgroundList->count(); ++i) rows << bg->BackgroundList->item(i)->text();
  EXPECT_EQ(Text(rows), Text(c.rows));
  EXPECT_EQ(bg->BackgroundList->isEnabled(), c.listOn);
  EXPECT_EQ(HighlightedRow(bg->BackgroundList), c.highlighted);
  EXPECT_EQ(Text(bg->PreviewLabel->text()), Text(c.preview));
  EXPECT_EQ(PictureColour(bg->PreviewImage->Image()), c.previewColour);
  // The list taking the focus as the window comes to the front (a click on
  // its title bar) chooses no background, and Move down has no row to move.
  QWidget other;
  if (c.listOn) {
    const int machineBackground = M().CurrentBackground;
    const std::vector<TKvBackgroundEntry> beforeFocus = Working().backgrounds;
    other.setWindowTitle(QStringLiteral("another program"));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    bg->BackgroundList->setFocus();
    bg->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([bg] { return bg->BackgroundList->hasFocus(); }));
    EXPECT_EQ(M().CurrentBackground, machineBackground);
    EXPECT_EQ(HighlightedRow(bg->BackgroundList), c.highlighted);
    EXPECT_EQ(Text(bg->PreviewLabel->text()), Text(c.preview));
    if (c.highlighted < 0) {
      EXPECT_FALSE(bg->MoveDownButton->isEnabled());
      bg->MoveDownButton->click();
      EXPECT_EQ(Working().backgrounds, beforeFocus);
    }
  }

  // What the FX manager shows: the loaded block's rows with the active
  // project's descriptions, its backgrounds to choose from, nothing to undo.
  EXPECT_EQ(Text(mgr->MarkerGrid->item(0, 8)->text()), Text(c.atStart));
  EXPECT_EQ(Text(mgr->MarkerGrid->item(1, 8)->text()), Text(c.marker0));
  QStringList choices;
  for (int i = 0; i < mgr->MarkerBgCombo->count(); ++i) choices << mgr->MarkerBgCombo->itemText(i);
  EXPECT_EQ(Text(choices), Text(c.backgroundChoices));
  EXPECT_FALSE(mgr->SlotUndoLoadButton->isEnabled());

  // The foreground window shows the loaded effects.
  TKvFxState live{};
  M().GetFxState(live);
  const TFxForeground fg = ForegroundFromByte(live.Foreground);
  EXPECT_EQ(FxForegroundForm()->EnableCheck->isChecked(), fg.On);
  EXPECT_EQ(FxForegroundForm()->PercentTrack->value(), fg.Percent);

  // The game screen, as the next frame draws it (5 ms ticks, 50 frames a
  // second), shows the background the window names, made from what the
  // machine holds at that index now.
  Ticks(4);
  const TKvlDisplaySim& sim = Probe(form).DisplaySim();
  EXPECT_EQ(Text(bg->PreviewLabel->text()), Text(c.preview));
  EXPECT_EQ(test::GameBandBackground(sim), c.previewColour);
  EXPECT_TRUE(test::PaperIs(sim.Background(),
                            sim.BackgroundActive() ? test::MachineBackground(M(), bg->CurrentIndex()) : ByteBuffer{}));

  // The program runs on; then the buttons.
  Ticks(2);
  mgr->SlotUndoLoadButton->click();
  TKvFxState after{};
  M().GetFxState(after);
  EXPECT_EQ(std::memcmp(&after, &live, sizeof live), 0) << "the undo wrote another state";

  mgr->MarkerDescEdit->setText(QStringLiteral("typed here"));
  mgr->MarkerApplyButton->click();
  if (c.descriptionsGoTo != nullptr) {
    EXPECT_EQ(Working().projectName, c.descriptionsGoTo);
    EXPECT_EQ(Working().atStartDescription, u"typed here");
  } else {
    EXPECT_FALSE(mgr->MarkerDescEdit->isEnabled());
    EXPECT_NE(Working().atStartDescription, u"typed here");
    for (const TKvGameProject& p : Probe(form).OpenProjects()) EXPECT_NE(p.atStartDescription, u"typed here");
  }

  const std::vector<TKvBackgroundEntry> listed = Working().backgrounds;
  const int h = HighlightedRow(bg->BackgroundList);
  dialogs.inputs = {QStringLiteral("Renamed")};
  bg->RenameButton->click();
  bg->RemoveButton->click();
  if (h >= 0) {
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(Text(QStringLiteral("B%1: ").arg(h, 2, 10, QLatin1Char('0')) + dialogs.offered[0]), Text(c.rows[h]));
    std::vector<TKvBackgroundEntry> left = listed;
    left.erase(left.begin() + h);
    EXPECT_EQ(Working().backgrounds, left);
  } else {
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_EQ(Working().backgrounds, listed);
    dialogs.inputs.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, FxSwitchWindowsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace kvl
