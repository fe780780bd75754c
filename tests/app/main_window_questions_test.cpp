// The questions a command asks before it destroys something, on their real
// boxes: Enter and Esc take the answer that loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "common/text_codec.h"
#include "link/console_settings.h"
#include "link/link_test_support.h"
#include "link/send_window.h"
#include "main_window_fixture.h"
#include "modal_closer.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/small_kpk.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Drives five commands that could overwrite, remove or discard something, answering the real
// question box with Enter in one pass and Esc in the other. Rows in a table pair a step that sets
// up the data with the command and a check that the data survived. The loop rebuilds the window,
// arranges, turns real boxes on just for the command, then compares the recorded question with the
// row. The rows share one temp folder, one FTP server and one scripted dialog object, so whatever
// a pass changes there must be set again by its arrange step.
class QuestionDefaultsTest : public test::MainWindowFixture {
 protected:
  void Remake() {
    form.reset();
    MainWindowFixture::SetUp();
  }
  // p.kvlproj, saved and opened (so current and active), with an unsaved edit.
  void OpenEditedProject() {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"P";
    const fs::path file = dir / "p.kvlproj";
    std::string message;
    EXPECT_TRUE(p.SaveToFile(PathToU16(file), message)) << message;
    form->OpenProjectFile(file);
    // The edit is made after the save, so it exists only in memory: closing the project or reading
    // the file again would lose it, which is what EditedProjectOpen detects.
    Probe(form).WorkingProject().gameTitle = u"Edited";
  }
  bool EditedProjectOpen() {
    // Exactly one open project also rules out a second copy of P opened beside the edited one.
    return Probe(form).ProjectOpen() && Probe(form).OpenProjects().size() == 1 &&
           Probe(form).WorkingProject().gameTitle == u"Edited";
  }
  // A dashboard project "Mine" of one dashboard with three packages.
  void OpenDashboards() {
    TKvDashProject& d = Probe(form).DashProject();
    d.Clear();
    d.projectName = u"Mine";
    TKvDashboard board;
    for (const char* name : {"a.kpk", "b.kpk", "c.kpk"}) {
      test::WriteStringToFile(dir / name, test::SmallKpk(name));
      board.games.push_back({PathToU16(dir / name), u""});
    }
    d.dashboards.push_back(board);
    Probe(form).MarkDashProjectOpen();
    Probe(form).RebuildProjectTree();
  }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(QuestionDefaultsTest, EnterAndEscOnADestructiveQuestionLoseNothing) {
  // A loopback console that already holds demo.kpk.
  const fs::path onConsole = dir / "console" / "games" / "demo.kpk";
  test::FtpTestServer server;
  {
    fs::create_directories(onConsole.parent_path());
    test::FtpServerConfig config;
    // With dir/console as the server's home, the remote folder /games/ is the folder that holds
    // onConsole, so the test can check the remote file directly on disk.
    config.home = dir / "console";
    std::string error;
    ASSERT_TRUE(server.Start(config, error)) << error;
  }
  TConsoleLinkSetup setup;
  setup.files = {dir / "KorvelPCTool.ini", dir / "config" / "korvel-pc-tool"};
  setup.ftp.port = server.port();
  setup.ftp.closePauseMs = 0;
  {
    std::string message;
    ASSERT_TRUE(SaveConsoleSettings({u"127.0.0.1", u"kvl", u"wbn", u"/games/"}, setup.files, message)) << message;
  }
  // Must match the folder the export works out from the chosen dir/out and the project name
  // "Mine", because the expected question begins with this path.
  const fs::path exportRoot = dir / "out" / "Mine_KVL_SYSTEM";
  const fs::path leftover = exportRoot / "LIBRARY" / "Old.kpk";

  // The lambdas capture by reference and look up form when called, so they reach the window Remake
  // has just built.
  const struct {
    const char* name;
    QString question;  // how it begins
    unsigned buttons;
    // No where the choice is Yes or No, but Cancel wherever Cancel is offered, even beside No.
    unsigned safe;  // the default button
    std::function<void()> arrange;
    std::function<void()> run;
    std::function<bool()> kept;  // nothing was lost
  } rows[] = {
      {"replace a file on the console during a send",
       QStringLiteral("demo.kpk already exists in /games/ on the console.\r\n\r\nReplace it?"), mbYes | mbNo, mbNo,
       [&] {
         // The two files differ in content, so reading "old bytes" back proves that nothing was
         // uploaded.
         test::WriteStringToFile(onConsole, "old bytes");
         test::WriteStringToFile(dir / "demo.kpk", "new bytes");
       },
       [&] {
         std::string message;
         EXPECT_FALSE(SendFileToConsole(form.get(), dir / "demo.kpk", u"demo.kpk", message, setup));
         EXPECT_EQ(message, "Cancelled. Nothing on the console was changed.");
       },
       [&] { return test::ReadFileToString(onConsole) == "old bytes"; }},
      {"dashboard export over an earlier export", QPath(exportRoot) + QStringLiteral(" already exists."),
       mbOK | mbCancel, mbCancel,
       [&] {
         OpenDashboards();
         test::WriteStringToFile(leftover, "old");
         // Where the export folder goes; after the question, the chooser again, cancelled.
         dialogs.files = {QPath(dir / "out"), QString()};
       },
       [&] { form->ExportDashboardsAndLibraryClick(); }, [&] { return fs::exists(leftover); }},
      {"removing a dashboard that holds games", QStringLiteral("Remove dashboard 1 and the 3 games on it?"),
       mbYes | mbNo, mbNo,
       [&] {
         OpenDashboards();
         ASSERT_TRUE(Probe(form).SelectDashboardNode(0, -1));
       },
       [&] { form->DashboardRemoveClick(); },
       [&] {
         const auto& boards = Probe(form).DashProject().dashboards;
         return boards.size() == 1 && boards[0].games.size() == 3;
       }},
      {"closing a project", QStringLiteral("Close project \"P\"?"), mbYes | mbNo, mbNo, [&] { OpenEditedProject(); },
       [&] { form->CloseProjectClick(); }, [&] { return EditedProjectOpen(); }},
      {"opening a project that is already open", QStringLiteral("\"P\" is already open."),
       mbYes | mbNo | mbCancel, mbCancel, [&] { OpenEditedProject(); },
       [&] { form->OpenProjectFile(dir / "p.kvlproj"); }, [&] { return EditedProjectOpen(); }},
  };
  for (const auto& row : rows) {
    for (const test::TReplyBy key : {test::TReplyBy::Enter, test::TReplyBy::Esc}) {
      SCOPED_TRACE(std::string(row.name) + (key == test::TReplyBy::Enter ? ", Enter" : ", Esc"));
      // Without a new window, P would still be open from the previous pass, and opening it in
      // arrange would itself raise the "already open" question.
      Remake();
      // Cleared before arrange, so the count of one below also shows that arrange asked nothing.
      dialogs.questions.clear();
      row.arrange();
      dialogs.realQuestionBoxes = true;
      {
        // Has to exist before run, which stays inside the modal box until the key arrives.
        test::TAnswerNextQuestion answer(key);
        row.run();
        EXPECT_TRUE(answer.answered);
      }
      dialogs.realQuestionBoxes = false;
      ASSERT_EQ(dialogs.questions.size(), 1u);
      const test::ScriptedDialogs::Question& q = dialogs.questions[0];
      EXPECT_TRUE(q.text.startsWith(row.question)) << q.text.toStdString();
      EXPECT_EQ(q.type, TKvMsgDlgType::Confirmation);
      EXPECT_EQ(q.buttons, row.buttons);
      EXPECT_EQ(q.defaultButton, row.safe);
      EXPECT_TRUE(row.kept());
      // Matters for the export row: both scripted answers are used up only if the folder chooser
      // came back after the refusal.
      EXPECT_TRUE(dialogs.files.empty());
    }
  }
}

}  // namespace
}  // namespace kvl
