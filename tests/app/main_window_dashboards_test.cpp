// The dashboard project in the main window: the File > Dashboards commands,
// the tree's dashboards section and its popup, and the export command, with
// scripted answers to every question.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "widgets/kv_dialogs.h"
#include "common/file_io.h"
#include "common/text_codec.h"
#include "dashboard/dash_edit.h"
#include "main_window_fixture.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/small_kpk.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// These tests call the main window's dashboard commands directly and compare the project, the tree
// and the recorded dialogs afterwards. OpenProject builds a project in the window's own state on
// top of small package files, while the opening tests save one to disk and load it through the
// command. Answers, typed names and chosen paths are queued in dialogs before a command runs and
// are used up by it; an empty string stands for a cancelled dialog. Messages, questions and file
// requests pile up over a test, so checks look at the last entry or the total. Probe(form) gives
// access to window state, often as references that the tests assign to.
class DashboardWindowTest : public test::MainWindowFixture {
 protected:
  fs::path Package(const std::string& name) {
    const fs::path p = dir.path() / name;
    // The name also goes into the package's content, so a copy can be matched to its source:
    // LIBRARY/p0_0.kpk must equal SmallKpk("p0_0.kpk").
    test::WriteStringToFile(p, test::SmallKpk(name));
    return p;
  }
  // An open project of dashboards holding the given numbers of games.
  void OpenProject(std::vector<int> games, bool changed) {
    // Fills the window's project in place, past the commands, so no save question comes up and no
    // answer has to be queued for it.
    Probe(form).DashProject().Clear();
    Probe(form).DashProject().projectName = u"Mine";
    for (std::size_t d = 0; d < games.size(); ++d) {
      TKvDashboard b;
      // Files are named by dashboard and game, both from 0: OpenProject({2, 1}, ...) writes
      // p0_0.kpk, p0_1.kpk and p1_0.kpk.
      for (int g = 0; g < games[d]; ++g)
        b.games.push_back({PathToU16(Package("p" + std::to_string(d) + "_" + std::to_string(g) + ".kpk")), u""});
      Probe(form).DashProject().dashboards.push_back(b);
    }
    Probe(form).MarkDashProjectOpen();
    // Set after the project is marked open, so the value the test asked for is the one that
    // stands, and before the tree is rebuilt, because the root's text shows the unsaved state.
    Probe(form).DashProjectChanged() = changed;
    Probe(form).RebuildProjectTree();
  }
  // The dashboards section is the first top-level item in the tests that use this. The item is
  // looked up on every call, so no pointer is held across a rebuild of the tree.
  QTreeWidgetItem* Root() { return Probe(form).ProjectTree()->topLevelItem(0); }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(DashboardWindowTest, CommandsWithoutAProjectDoNothing) {
  form->SaveDashboardProjectClick();
  form->SaveDashboardProjectAsClick();
  form->CloseDashboardProjectClick();
  form->AddDashboardClick();
  form->AddDashboardGamesClick();
  form->RenameDashboardClick();
  form->DashboardRemoveClick();
  form->DashboardMoveUpClick();
  // Without a project these commands are silent and open no dialog. The export below is the one
  // that answers with a message.
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.fileRequests.empty());
  EXPECT_FALSE(Probe(form).DashProjectOpen());
  EXPECT_FALSE(Probe(form).DashProjectChanged());
  form->ExportDashboardsAndLibraryClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Open or create a dashboard project first.");
}

TEST_F(DashboardWindowTest, NewKeepsAChangedProjectUnlessTheUserGoesOn) {
  struct Case {
    const char* what;
    std::deque<int> answers;
    std::deque<QString> inputs;
    std::deque<QString> files;
  };
  // Three ways of backing out at different depths: at the save question, at the name prompt after
  // No, and in the Save As that Yes leads to because the project has no file yet.
  const std::vector<Case> cases = {
      {"cancel", {mrCancel}, {}, {}},
      {"no, then no name", {mrNo}, {QString()}, {}},
      {"yes, then Save As cancelled", {mrYes}, {}, {QString()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up again for each case, so one that lost the project or its flag could not affect the
    // next.
    OpenProject({2}, true);
    dialogs.answers = c.answers;
    dialogs.inputs = c.inputs;
    dialogs.files = c.files;
    form->NewDashboardProjectClick();
    // Empty queues show that the command really got as far as the step where the case backs out.
    EXPECT_TRUE(dialogs.answers.empty() && dialogs.inputs.empty() && dialogs.files.empty());
    EXPECT_EQ(dialogs.questions.back().text, "Save changes to Mine?");
    EXPECT_TRUE(Probe(form).DashProjectOpen());
    EXPECT_TRUE(Probe(form).DashProjectChanged());
    EXPECT_EQ(Probe(form).DashProject().projectName, u"Mine");
    EXPECT_EQ(Probe(form).DashProject().dashboards.size(), 1u);
  }

  // Unchanged: replaced without a question; the name is trimmed and proposed.
  Probe(form).DashProjectChanged() = false;
  // Gives the old project a path that the new one must not inherit; with it, the next save would
  // go to the old project's file.
  Probe(form).DashProject().filePath = u"/somewhere.kvldash";
  dialogs.questions.clear();
  dialogs.inputs = {QStringLiteral("  Fresh  ")};
  // Creating a project goes straight on to Save As. Cancelling that keeps the new project open,
  // without a path and marked unsaved.
  dialogs.files = {QString()};
  form->NewDashboardProjectClick();
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_EQ(dialogs.inputPrompts.back(), "New Dashboard Project");
  EXPECT_EQ(dialogs.fileRequests.back().fileName, "Fresh.kvldash");
  EXPECT_TRUE(dialogs.fileRequests.back().confirmOverwrite);
  EXPECT_EQ(Probe(form).DashProject().projectName, u"Fresh");
  ASSERT_EQ(Probe(form).DashProject().dashboards.size(), 1u);
  EXPECT_TRUE(Probe(form).DashProject().dashboards[0].showFirstIcon);
  EXPECT_TRUE(Probe(form).DashProject().filePath.empty());
  EXPECT_TRUE(Probe(form).DashProjectChanged());
  EXPECT_TRUE(Probe(form).ConsoleViewOn());
  EXPECT_EQ(Root()->text(0), "Dashboards: Fresh (active) (unsaved)");
}

TEST_F(DashboardWindowTest, OpenOfANonProjectKeepsTheOldOne) {
  OpenProject({1}, true);
  const fs::path junk = dir.path() / "junk.kvldash";
  std::ofstream(junk) << "hello";
  // No to the save question lets the opening go ahead, so the old project is at risk when the load
  // then fails. It has to survive with its changes still marked unsaved.
  dialogs.answers = {mrNo};
  dialogs.files = {QPath(junk)};
  form->OpenDashboardProjectClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].toStdString(),
            "Could not open the project: " + junk.string() + ": This does not look like a dashboard project file.");
  EXPECT_EQ(Probe(form).DashProject().projectName, u"Mine");
  EXPECT_TRUE(Probe(form).DashProjectChanged());
  EXPECT_EQ(dialogs.fileRequests[0].defaultSuffix, "kvldash");
}

TEST_F(DashboardWindowTest, OpenCountsMovedPackagesOnce) {
  struct Case {
    std::vector<std::string> games;
    const char* count;
  };
  // The first list has two missing packages out of three. The second names one missing package
  // three times, which counts as 1, since paths are counted and not entries.
  for (const Case& c : std::vector<Case>{{{"gone1.kpk", "gone2.kpk", "here.kpk"}, "2"},
                                         {{"gone1.kpk", "gone1.kpk", "gone1.kpk"}, "1"}}) {
    TKvDashProject p;
    p.projectName = u"Moved";
    TKvDashboard b;
    for (const std::string& g : c.games) {
      // Only here.kpk is created. The others point into a folder "old" that the test never makes.
      const fs::path path = g == "here.kpk" ? Package(g) : dir.path() / "old" / g;
      b.games.push_back({PathToU16(path), u""});
    }
    p.dashboards.push_back(b);
    const fs::path file = dir.path() / "moved.kvldash";
    std::string error;
    // Saved from a separate object, so that what the window shows afterwards can only have come
    // from the file.
    ASSERT_TRUE(p.SaveToFile(PathToU16(file), error)) << error;
    dialogs.messages.clear();
    form->OpenDashboardProjectFile(file);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], QString::fromUtf8(c.count) +
                                       " of the games in this project are no longer where it expects them.\r\n"
                                       "They are marked in the tree, and export will refuse until they are fixed.");
    EXPECT_TRUE(Probe(form).ConsoleViewOn());  // the view switched before the message
    // Finding missing games is reported but is no edit, so the project just opened is not marked
    // changed.
    EXPECT_FALSE(Probe(form).DashProjectChanged());
    EXPECT_EQ(Probe(form).DashProject().filePath, PathToU16(file));
    EXPECT_EQ(Root()->child(0)->child(0)->text(0), "gone1.kpk   (missing)");
  }
}

TEST_F(DashboardWindowTest, SaveAsThenSaveAndAReadOnlyFile) {
  OpenProject({1}, true);
  const fs::path file = dir.path() / "mine.kvldash";
  dialogs.files = {QPath(file)};
  form->SaveDashboardProjectClick();  // never saved: Save As
  EXPECT_FALSE(Probe(form).DashProjectChanged());
  EXPECT_EQ(Probe(form).DashProject().filePath, PathToU16(file));
  EXPECT_TRUE(fs::exists(file));
  // The dashboards view was never entered, so the section reads as inactive; the "(unsaved)" mark
  // is gone after the save.
  EXPECT_EQ(Root()->text(0), "Dashboards: Mine (inactive - double-click to activate)");

  // With the file read-only the second save fails. The changed flag has to stay set, or the user
  // could close the window believing the work was stored.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Probe(form).DashProjectChanged() = true;
  form->SaveDashboardProjectClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith("Could not save the project: ")) << dialogs.messages[0].toStdString();
  EXPECT_TRUE(Probe(form).DashProjectChanged());
}

TEST_F(DashboardWindowTest, CloseBringsTheGameProjectBackOrResets) {
  OpenProject({1}, false);
  Probe(form).EnterDashboardView(0);
  // Set to a model other than the one expected after closing, so that the reset to 1 can be seen.
  Probe(form).DisplaySim().Machine.SetModel(0);
  form->CloseDashboardProjectClick();
  EXPECT_FALSE(Probe(form).DashProjectOpen());
  EXPECT_FALSE(Probe(form).ConsoleViewOn());
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 1);  // reset as 128K
  for (int i = 0; i < Probe(form).ProjectTree()->topLevelItemCount(); ++i)  // no dashboards section left
    EXPECT_NE(Probe(form).ProjectTree()->topLevelItem(i)->data(0, Qt::UserRole).toLongLong(), kDashNodeSection);

  TKvGameProject g;
  g.Clear();
  g.projectName = u"Game";
  g.machineType = 0;
  // With a game project open as well, entering the dashboard view makes it inactive, and closing
  // the dashboards has to activate it again instead of resetting the machine.
  form->AddOpenProject(g);
  OpenProject({1}, false);
  Probe(form).EnterDashboardView(0);
  EXPECT_FALSE(Probe(form).ProjectActivated());
  form->CloseDashboardProjectClick();
  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Project activated: Game");
}

TEST_F(DashboardWindowTest, PopupItemsFollowTheSelectedNode) {
  OpenProject({1}, false);
  // Turned off here so that the popup's check mark has to be read from the selected dashboard; the
  // last check of the test relies on it.
  Probe(form).DashProject().dashboards[0].showFirstIcon = false;
  Probe(form).RebuildProjectTree();
  struct Case {
    QTreeWidgetItem* node;
    bool games, rename, move;
    const char* remove;
  };
  Probe(form).ProjectTree()->expandAll();
  // On the section only "add dashboard" applies. A dashboard offers everything, and a game offers
  // adding, moving and removing but no renaming. A null remove text means that the item is hidden.
  for (const Case& c : std::vector<Case>{{Root(), false, false, false, nullptr},
                                         {Root()->child(0), true, true, true, "Remove dashboard"},
                                         {Root()->child(0)->child(0), true, false, true, "Remove game"}}) {
    Probe(form).ProjectTree()->setCurrentItem(c.node);
    form->DashboardPopupOpening();
    EXPECT_TRUE(Probe(form).AddDashboardItem()->isVisible());
    EXPECT_EQ(Probe(form).AddDashboardGamesItem()->isVisible(), c.games);
    EXPECT_EQ(Probe(form).RenameDashboardItem()->isVisible(), c.rename);
    EXPECT_EQ(Probe(form).ShowFirstIconItem()->isVisible(), c.rename);
    EXPECT_EQ(Probe(form).DashboardMoveUpItem()->isVisible(), c.move);
    EXPECT_EQ(Probe(form).DashboardRemoveItem()->isVisible(), c.remove != nullptr);
    if (c.remove) {
      EXPECT_EQ(Probe(form).DashboardRemoveItem()->text(), c.remove);
    }
  }
  // A game index of -1 selects the dashboard itself and not one of its games.
  Probe(form).SelectDashboardNode(0, -1);
  form->DashboardPopupOpening();
  EXPECT_FALSE(Probe(form).ShowFirstIconItem()->isChecked());
}

TEST_F(DashboardWindowTest, EditsFromThePopup) {
  // The first dashboard is empty and the second holds three games. Indexes count from 0 and the
  // texts from 1, so node 1 is "dashboard 2" in the question.
  OpenProject({0, 3}, false);
  // Remove with No keeps the dashboard and the flag.
  ASSERT_TRUE(Probe(form).SelectDashboardNode(1, -1));
  dialogs.answers = {mrNo};
  form->DashboardRemoveClick();
  EXPECT_EQ(dialogs.questions.back().text,
            "Remove dashboard 2 and the 3 games on it?\r\n\r\nThe .kpk files themselves are not touched.");
  EXPECT_EQ(Probe(form).DashProject().dashboards.size(), 2u);
  EXPECT_FALSE(Probe(form).DashProjectChanged());

  // Rename cancelled still marks changed; a long name is cut with its message.
  ASSERT_TRUE(Probe(form).SelectDashboardNode(1, -1));
  dialogs.inputs = {QString()};
  form->RenameDashboardClick();
  EXPECT_TRUE(Probe(form).DashProjectChanged());
  // The dashboard is selected again before each command, so no step depends on which node the
  // previous one left selected.
  ASSERT_TRUE(Probe(form).SelectDashboardNode(1, -1));
  // 60 characters go in and 49 are kept, the limit the message names.
  dialogs.inputs = {QString(60, QChar('n'))};
  form->RenameDashboardClick();
  EXPECT_EQ(Probe(form).DashProject().dashboards[1].name, std::u16string(49, u'n'));
  EXPECT_TRUE(dialogs.messages.back().startsWith("The console allows 49 characters"));

  // Adding games to a game node's dashboard, past the limit.
  ASSERT_TRUE(Probe(form).SelectDashboardNode(1, 0));
  QStringList many;
  // Three games are there already, so 49 more would make 52: 47 fit under the limit of 50 and 2
  // are left out. The same package is added each time, which shows that repeats are allowed on a
  // dashboard.
  for (int i = 0; i < 49; ++i) many << QPath(dir.path() / "p1_0.kpk");
  dialogs.fileLists = {many};
  form->AddDashboardGamesClick();
  EXPECT_EQ(Probe(form).DashProject().dashboards[1].games.size(), 50u);
  EXPECT_EQ(dialogs.messages.back(),
            "Added 47. The dashboard was full at 50 games, so 2 were left out.\r\n\r\nAdd another dashboard for the rest.");
  EXPECT_EQ(Root()->child(1)->text(0), "Dashboard 2 - " + QString(49, QChar('n')) + "  (50/50)");

  // Moving the dashboard up selects it at its new place.
  Probe(form).DashProjectChanged() = false;
  ASSERT_TRUE(Probe(form).SelectDashboardNode(1, -1));
  form->DashboardMoveUpClick();
  // The count of 50 identifies the dashboard, since the one it changed places with is empty.
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games.size(), 50u);
  EXPECT_EQ(Probe(form).ProjectTree()->currentItem(), Root()->child(0));
  EXPECT_TRUE(Probe(form).DashProjectChanged());
  Probe(form).DashProjectChanged() = false;
  form->DashboardMoveUpClick();  // already first
  EXPECT_FALSE(Probe(form).DashProjectChanged());

  // Removing a game asks nothing.
  const std::size_t questions = dialogs.questions.size();
  ASSERT_TRUE(Probe(form).SelectDashboardNode(0, 49));
  form->DashboardRemoveClick();
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games.size(), 49u);
  EXPECT_EQ(dialogs.questions.size(), questions);
}

// No count is enforced on opening: past 255 dashboards or games every entry
// shows in the tree and every command works on the entry its node names.
TEST_F(DashboardWindowTest, LongListsOpenAndTheTreeNamesEveryEntry) {
  TKvDashProject p;
  p.projectName = u"Long";
  // 300 dashboards, the first with 300 games, go well past the 50 that adding allows. That limit
  // applies when games are added and not when a file is opened.
  p.dashboards.resize(300);
  p.dashboards.back().name = u"Last";
  for (int g = 0; g < 300; ++g)
    p.dashboards[0].games.push_back({PathToU16(Package("g" + std::to_string(g) + ".kpk")), u""});
  const fs::path file = dir.path() / "long.kvldash";
  std::string error;
  ASSERT_TRUE(p.SaveToFile(PathToU16(file), error)) << error;
  form->OpenDashboardProjectFile(file);
  // The streamed front() is evaluated only if the check fails, and then there is a message to
  // read.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().toStdString();
  ASSERT_TRUE(Probe(form).DashProjectOpen());
  ASSERT_EQ(Probe(form).DashProject().dashboards.size(), 300u);

  ASSERT_EQ(Root()->childCount(), 300);
  EXPECT_EQ(Root()->child(299)->text(0), "Dashboard 300 - Last  (0/50)");
  ASSERT_EQ(Root()->child(0)->childCount(), 300);
  EXPECT_EQ(Root()->child(0)->child(299)->text(0), "g299.kpk");
  ASSERT_TRUE(Probe(form).SelectDashboardNode(299, -1));
  EXPECT_EQ(Probe(form).ProjectTree()->currentItem(), Root()->child(299));
  ASSERT_TRUE(Probe(form).SelectDashboardNode(0, 299));
  EXPECT_EQ(Probe(form).ProjectTree()->currentItem(), Root()->child(0)->child(299));

  // The commands reach the entries past 255, not ones that share a low byte.
  form->DashboardRemoveClick();
  ASSERT_EQ(Probe(form).DashProject().dashboards[0].games.size(), 299u);
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games.back().path, PathToU16(dir.path() / "g298.kpk"));
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games[43].path, PathToU16(dir.path() / "g43.kpk"));
  ASSERT_TRUE(Probe(form).SelectDashboardNode(299, -1));
  dialogs.inputs = {QStringLiteral("Renamed")};
  form->RenameDashboardClick();
  EXPECT_EQ(Probe(form).DashProject().dashboards[299].name, u"Renamed");
  // 299 and 43 share a low byte here too, so a shortened index would have renamed dashboard 43.
  EXPECT_EQ(Probe(form).DashProject().dashboards[43].name, u"");
  form->AddDashboardClick();
  EXPECT_EQ(Probe(form).DashProject().dashboards.size(), 301u);
  EXPECT_EQ(Root()->childCount(), 301);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().toStdString();
}

TEST_F(DashboardWindowTest, ExportThroughTheEngine) {
  OpenProject({2}, false);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);

  // The cancelled folder choice ends the command without a message.
  dialogs.files = {QString()};
  form->ExportDashboardsAndLibraryClick();  // folder choice cancelled: silent
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.fileRequests.back().caption, "Where should the export folder be created?");

  dialogs.files = {QPath(out)};
  form->ExportDashboardsAndLibraryClick();
  // The export makes its own folder inside the chosen one, named after the project with
  // _KVL_SYSTEM added.
  const fs::path root = out / "Mine_KVL_SYSTEM";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Exported 1 dashboards and 2 games to:\r\n\r\n" + QPath(root) +
                                     "\r\n\r\nCopy DASHBOARDS and LIBRARY into KVL_SYSTEM on the SD card.");
  EXPECT_TRUE(fs::exists(root / "LIBRARY" / "p0_0.kpk"));
  EXPECT_FALSE(Probe(form).DashProjectChanged());

  // The folder exists now: declining the warning leaves it as it is, and
  // the chooser comes back where the user was; cancelled there, nothing more.
  std::ofstream(root / "LIBRARY" / "Old.kpk") << "old";
  // The first entry leads to the question. After Cancel the chooser returns and takes the empty
  // entry, which ends the command.
  dialogs.files = {QPath(out), QString()};
  dialogs.answers = {mrCancel};
  form->ExportDashboardsAndLibraryClick();
  EXPECT_TRUE(dialogs.questions.back().text.startsWith(QPath(root) + " already exists.\r\n\r\nThe export replaces it"));
  EXPECT_EQ(dialogs.fileRequests.back().folder, QPath(out));
  EXPECT_TRUE(dialogs.files.empty());
  EXPECT_TRUE(fs::exists(root / "LIBRARY" / "Old.kpk"));
  EXPECT_EQ(dialogs.messages.size(), 1u);

  dialogs.files = {QPath(out)};
  dialogs.answers = {mrOk};
  form->ExportDashboardsAndLibraryClick();
  // Only Old.kpk counts as left over; the two packages of the project are exported again and not
  // counted.
  EXPECT_TRUE(dialogs.messages.back().contains("\r\n\r\nCleared 1 leftover files from a previous export.\r\n\r\n"));
  EXPECT_FALSE(fs::exists(root / "LIBRARY" / "Old.kpk"));

  // Missing games refuse before anything is asked.
  Probe(form).DashProject().dashboards[0].games.push_back({PathToU16(dir.path() / "gone.kpk"), u""});
  form->ExportDashboardsAndLibraryClick();
  EXPECT_EQ(dialogs.messages.back(), "These games cannot be opened, so they cannot be exported:\r\n    " +
                                         QPath(dir.path() / "gone.kpk") +
                                         ": No longer where the project says it is.");
}

// Packages that the program refuses to open and missing ones are refused in
// one list, before the folder is chosen, each named with its reason, nothing
// written.
TEST_F(DashboardWindowTest, ExportRefusesPackagesThatDoNotOpen) {
  OpenProject({1}, false);
  const fs::path random = dir.path() / "random.kpk", gone = dir.path() / "gone.kpk", cut = dir.path() / "cut.kpk";
  const std::string whole = test::SmallKpk("whole");
  test::WriteStringToFile(random, "\x8f\x13 random bytes, no package");
  // Without its last two bytes the package still has a good header but its block stream ends
  // early. It therefore gets a different reason from the random bytes, which fail at the header.
  test::WriteStringToFile(cut, whole.substr(0, whole.size() - 2));
  for (const fs::path& p : {random, gone, cut})
    Probe(form).DashProject().dashboards[0].games.push_back({PathToU16(p), u""});
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  dialogs.files = {QPath(out)};
  form->ExportDashboardsAndLibraryClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The list keeps the order of the games in the project, and all three bad packages are named in
  // one message instead of stopping at the first.
  EXPECT_EQ(dialogs.messages[0], "These games cannot be opened, so they cannot be exported:\r\n    " + QPath(random) +
                                     ": Invalid KPK header block.\r\n    " + QPath(gone) +
                                     ": No longer where the project says it is.\r\n    " + QPath(cut) +
                                     ": KPK block stream is truncated.");
  EXPECT_TRUE(dialogs.fileRequests.empty()) << "no folder asked for";
  // The queued folder is still there, so the chooser was never reached. The second export further
  // down uses it.
  EXPECT_EQ(dialogs.files.size(), 1u);
  EXPECT_TRUE(fs::is_empty(out));
  // Checking a package must not alter it, even one that is refused.
  EXPECT_EQ(test::ReadFileToString(cut), whole.substr(0, whole.size() - 2));

  // Without them the export goes on.
  Probe(form).DashProject().dashboards[0].games.resize(1);
  form->ExportDashboardsAndLibraryClick();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[1].startsWith("Exported 1 dashboards and 1 games to:"))
      << dialogs.messages[1].toStdString();
}

// An export that fails part way says why and leaves the chosen folder as the
// user had it: nothing of the run stays, and an earlier export is whole.
TEST_F(DashboardWindowTest, AFailedExportLeavesTheFolderAsItWas) {
  // Gives p0_0, p0_1 and p1_0. The one that will fail comes last, so other games have been handled
  // by then and there is something to take back.
  OpenProject({2, 1}, false);
  const fs::path out = dir.path() / "out", root = out / "Mine_KVL_SYSTEM";
  fs::create_directories(out);
  const fs::path last = dir.path() / "p1_0.kpk";
  // The hook refuses any rename whose target is p1_0.kpk, and the export reports that as
  // "Permission denied". It stays in force until it is replaced, so it is set to nullptr when no
  // longer wanted.
  SetRenameHookForTests([](const fs::path&, const fs::path& to) { return to.filename() != "p1_0.kpk"; });
  dialogs.files = {QPath(out)};
  form->ExportDashboardsAndLibraryClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Export failed.\r\n\r\nCould not copy " + QPath(last) + " into " +
                                     QPath(root / "LIBRARY" / "p1_0.kpk") + ": Permission denied");
  // Even the Mine_KVL_SYSTEM folder itself must be gone, not merely emptied.
  EXPECT_TRUE(fs::is_empty(out));

  // Over an earlier export of two of the games.
  SetRenameHookForTests(nullptr);
  // Without the second dashboard the export succeeds and leaves the earlier export that the next
  // failure must not damage.
  Probe(form).DashProject().dashboards.pop_back();
  dialogs.files = {QPath(out)};
  form->ExportDashboardsAndLibraryClick();
  const std::string dsh = test::ReadFileToString(root / "DASHBOARDS" / "dashboard1.dsh");
  Probe(form).DashProject().dashboards.push_back({u"", true, {{PathToU16(last), u""}}});
  // The source now differs from the exported copy. If the failing run had already replaced
  // p0_0.kpk in LIBRARY, the comparison with the old content below would show it.
  test::WriteStringToFile(dir.path() / "p0_0.kpk", test::SmallKpk("changed"));
  SetRenameHookForTests([](const fs::path&, const fs::path& to) { return to.filename() != "p1_0.kpk"; });
  dialogs.files = {QPath(out)};
  dialogs.answers = {mrOk};
  form->ExportDashboardsAndLibraryClick();
  // Cleared before the checks, so that an assertion that ends the test cannot leave it set for the
  // tests that follow.
  SetRenameHookForTests(nullptr);
  // One message each from the first failure, the export that worked and the second failure.
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_TRUE(dialogs.messages[2].startsWith("Export failed.\r\n\r\nCould not copy ")) << dialogs.messages[2].toStdString();
  EXPECT_EQ(test::ReadFileToString(root / "LIBRARY" / "p0_0.kpk"), test::SmallKpk("p0_0.kpk"));
  EXPECT_EQ(test::ReadFileToString(root / "DASHBOARDS" / "dashboard1.dsh"), dsh);
  EXPECT_FALSE(fs::exists(root / "LIBRARY" / "p1_0.kpk"));
  // Exact counts, two packages and one dashboard file, so that temporary files left by the failed
  // run would be noticed too.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "LIBRARY"), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "DASHBOARDS"), fs::directory_iterator()), 1);
}

// Cancel at "already exists" brings the chooser back, in the folder chosen,
// for another one: a folder without an earlier export asks nothing.
TEST_F(DashboardWindowTest, ExportChoosesAgainAfterCancel) {
  OpenProject({1}, false);
  const fs::path out = dir.path() / "out", other = dir.path() / "other";
  // Only "out" has an export folder already, so the question comes up for it and not for "other".
  // One answer is queued for that one question.
  fs::create_directories(out / "Mine_KVL_SYSTEM");
  fs::create_directories(other);
  dialogs.files = {QPath(out), QPath(other)};
  dialogs.answers = {mrCancel};
  form->ExportDashboardsAndLibraryClick();
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  EXPECT_EQ(dialogs.fileRequests[1].caption, "Where should the export folder be created?");
  EXPECT_EQ(dialogs.fileRequests[1].folder, QPath(out));
  EXPECT_EQ(dialogs.questions.size(), 1u);
  // The folder that was declined has to stay as empty as it was made.
  EXPECT_TRUE(fs::is_empty(out / "Mine_KVL_SYSTEM"));
  EXPECT_TRUE(fs::exists(other / "Mine_KVL_SYSTEM" / "LIBRARY" / "p0_0.kpk"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith("Exported 1 dashboards and 1 games to:\r\n\r\n" +
                                             QPath(other / "Mine_KVL_SYSTEM")));
}

// Only a folder already there is "already exists": anything else in its
// place fails the export at once, naming that path, with nothing asked or
// made; a link to a folder is that folder.
TEST_F(DashboardWindowTest, ExportWarnsOnlyForAFolderInTheWay) {
  OpenProject({1}, false);
  const fs::path out = dir.path() / "out", root = out / "Mine_KVL_SYSTEM";
  fs::create_directories(dir.path() / "elsewhere");
  // Each case puts something different where the export folder would go, and asked says whether it
  // counts as a folder already there. A link is judged by what it points to, and one that points
  // to nothing is an obstacle like a file.
  const struct {
    const char* name;
    std::function<void()> make;
    bool asked;
  } cases[] = {
      {"a file", [&] { std::ofstream(root) << "mine"; }, false},
      {"a link to a file", [&] { std::ofstream(dir.path() / "f") << "mine"; fs::create_symlink(dir.path() / "f", root); },
       false},
      {"a link to nothing", [&] { fs::create_symlink(dir.path() / "gone", root); }, false},
      {"a link to a folder", [&] { fs::create_directory_symlink(dir.path() / "elsewhere", root); }, true},
      {"a folder", [&] { fs::create_directory(root); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link and not its target, so "elsewhere" and "f" outlive the passes. The
    // last check of the test needs "f" intact.
    fs::remove_all(out);
    fs::create_directories(out);
    c.make();
    dialogs.messages.clear();
    dialogs.questions.clear();
    // The empty second entry tells the two outcomes apart. After the question the chooser returns
    // and uses it up, while a failed export never asks again and leaves it queued.
    dialogs.files = {QPath(out), QString()};
    dialogs.answers = {mrCancel};
    form->ExportDashboardsAndLibraryClick();
    EXPECT_EQ(dialogs.questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_TRUE(dialogs.messages.empty());
      EXPECT_TRUE(dialogs.files.empty()) << "the chooser came back";
    } else {
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0], "Export failed.\r\n\r\nCould not create " + QPath(root) + ": File exists");
      EXPECT_EQ(dialogs.files.size(), 1u) << "the chooser came back";
      // is_directory follows links, so this also shows that nothing was created through the link
      // to nothing.
      EXPECT_FALSE(fs::is_directory(root));
    }
    // For the link to a folder this looks inside "elsewhere", which must not have been written to
    // either.
    EXPECT_FALSE(fs::exists(root / "LIBRARY"));
  }
  // Exporting over a link to a file must not write through it into that file.
  EXPECT_EQ(test::ReadFileToString(dir.path() / "f"), "mine");
}

// The export's folder chooser is the program's real one, worked with the
// keyboard: it opens in the project's folder, Enter takes the folder typed;
// Esc at "already exists" brings the chooser back in that folder, where Enter
// takes it again and OK on the question exports. Esc in the chooser ends the
// command.
TEST_F(DashboardWindowTest, ExportWorksTheRealChooser) {
  form->show();
  // The real dialogs are worked with key presses and clicks, so the main window has to be up on
  // the screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  OpenProject({1}, false);
  const fs::path out = dir.path() / "out", root = out / "Mine_KVL_SYSTEM";
  fs::create_directories(root);
  // No such file is written; the command only takes the folder part as the chooser's starting
  // place.
  Probe(form).DashProject().filePath = PathToU16(dir.path() / "Mine.kvldash");
  dialogs.realFolderDialogs = true;
  dialogs.realQuestionBoxes = true;
  std::vector<QString> shown;  // the folder each chooser opened in
  int asked = 0;
  {
    // Called for each chooser with its number from 0. The first has "out" typed in. The second
    // gets no name, so Enter has to accept the folder it opened in.
    test::TEachFileDialog chooser([&](QFileDialog& d, int n) {
      shown.push_back(d.directory().absolutePath());
      const test::TChooseOutcome r =
          test::ChooseIn(d, n == 0 ? "out" : nullptr, test::TChooseBy::Enter, test::TTypeBy::Paste);
      EXPECT_FALSE(r.qtBox);
      // A chooser that did not close is rejected, so a failure ends the test instead of leaving it
      // waiting in the modal loop.
      if (r.open) d.reject();
    });
    QTimer answer;
    // The export call blocks while its question is open, so the answer has to come from a timer
    // that runs inside the box's own event loop. It fires over and over and does nothing while the
    // active modal window is a file chooser.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // The first question gets Esc, sent to the focused widget as a real key press would be, and
      // the second gets OK.
      if (asked++ == 0)
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
      else
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    answer.start(0);
    form->ExportDashboardsAndLibraryClick();
    EXPECT_EQ(chooser.count(), 2);
  }
  EXPECT_EQ(asked, 2);
  // The first chooser starts in the project's folder and the second in the one just taken, which
  // is why Enter alone was enough there.
  EXPECT_EQ(shown, std::vector<QString>({QPath(dir.path()), QPath(out)}));
  EXPECT_TRUE(fs::exists(root / "LIBRARY" / "p0_0.kpk"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith("Exported 1 dashboards and 1 games to:"));

  // The helpers of the first part ended with their block, so this one handles the next chooser
  // alone, and a question would go unanswered.
  test::TEachFileDialog escape([&](QFileDialog& d, int) { test::ChooseIn(d, nullptr, test::TChooseBy::Esc); });
  form->ExportDashboardsAndLibraryClick();
  EXPECT_EQ(escape.count(), 1);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(asked, 2);
}

// A saved dashboard project's Save As and export dialogs start in its folder,
// as a game project's do; an unsaved one leaves the start to the dialog.
TEST_F(DashboardWindowTest, SaveAsAndExportStartInTheProjectsFolder) {
  OpenProject({1}, false);
  fs::create_directory(dir.path() / "boards");
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"Save As", [&] { form->SaveDashboardProjectAsClick(); }},
      {"Export", [&] { form->ExportDashboardsAndLibraryClick(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool saved : {false, true}) {
      // Only the path is set and no project file is written. For the unsaved pass it is empty, and
      // the folder asked for must then be empty as well.
      Probe(form).DashProject().filePath = saved ? PathToU16(dir.path() / "boards" / "Mine.kvldash") : u"";
      // Cancelled each time, so nothing is saved or exported and the project is the same for the
      // next pass.
      dialogs.files = {QString()};
      c.run();
      EXPECT_EQ(dialogs.fileRequests.back().folder, saved ? QPath(dir.path() / "boards") : QString()) << saved;
    }
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DashboardWindowTest, DragAndDropInTheTree) {
  OpenProject({3, 50}, false);
  // Drop targets are found by position, so the tree has to be shown, expanded and laid out before
  // its rows have usable rectangles.
  form->show();
  Probe(form).ProjectTree()->expandAll();
  QApplication::processEvents();
  // The middle of an item's row. It works only while the item is visible, so the tree is expanded
  // again after each change.
  auto at = [&](QTreeWidgetItem* item) { return Probe(form).ProjectTree()->visualItemRect(item).center(); };
  QTreeWidgetItem* board0 = Root()->child(0);
  QTreeWidgetItem* board1 = Root()->child(1);
  QTreeWidgetItem* firstGame = board0->child(0);
  // A game may land on dashboards and games, a dashboard only on another dashboard.
  EXPECT_TRUE(form->ProjectTreeDragOver(firstGame, at(board0->child(2)).x(), at(board0->child(2)).y()));
  // The section node takes no games, and a dashboard can be dropped neither on itself nor on a
  // game, as the next two checks show.
  EXPECT_FALSE(form->ProjectTreeDragOver(firstGame, at(Root()).x(), at(Root()).y()));
  EXPECT_FALSE(form->ProjectTreeDragOver(board0, at(board0).x(), at(board0).y()));
  EXPECT_FALSE(form->ProjectTreeDragOver(board0, at(firstGame).x(), at(firstGame).y()));

  // Onto its own dashboard node: to the end.
  form->ProjectTreeDragDrop(firstGame, at(board0).x(), at(board0).y());
  // p0_0.kpk was first of three and is now last. A drop on the dashboard node appends, even when
  // the game already belongs to that dashboard.
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games.back().path, PathToU16(dir.path() / "p0_0.kpk"));
  EXPECT_TRUE(Probe(form).DashProjectChanged());

  // Onto a full dashboard: refused with the message.
  Probe(form).DashProjectChanged() = false;
  Probe(form).ProjectTree()->expandAll();
  // Both nodes are looked up again because the drop before changed the tree, and items fetched
  // earlier must not be relied on.
  QTreeWidgetItem* game = Root()->child(0)->child(0);
  board1 = Root()->child(1);
  form->ProjectTreeDragDrop(game, at(board1).x(), at(board1).y());
  EXPECT_EQ(dialogs.messages.back(), "That dashboard already holds the maximum of 50 games.");
  // The refused drop must leave the flag alone as well as the 50 games, since nothing was moved.
  EXPECT_EQ(Probe(form).DashProject().dashboards[1].games.size(), 50u);
  EXPECT_FALSE(Probe(form).DashProjectChanged());

  // A dashboard dropped on another moves there, and the view follows.
  Probe(form).EnterDashboardView(1);
  Probe(form).ProjectTree()->expandAll();
  QApplication::processEvents();
  form->ProjectTreeDragDrop(Root()->child(1), at(Root()->child(0)).x(), at(Root()->child(0)).y());
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games.size(), 50u);
  EXPECT_EQ(Probe(form).CurrentDashboard(), 0);
  // The node id counts dashboards from 1, so the selected item at index 0 carries 1.
  EXPECT_EQ(Probe(form).ProjectTree()->currentItem()->data(0, Qt::UserRole).toLongLong(), DashNodeId(kDashNodeDashboard, 1, 0));
}

}  // namespace
}  // namespace kvl
