// The File menu's package commands in the window: import into a new project,
// export, send with a fake uploader, and the copy without the game.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/console_send.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/file_io.h"
#include "common/text_codec.h"
#include "link/send_window.h"
#include "modal_closer.h"
#include "next_save_dialog.h"
#include "package/kpk_format.h"
#include "package/kpk_writer.h"
#include "project/package_commands.h"
#include "main_window_fixture.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/basic_tape.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

ByteBuffer ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

bool PackageHasPlaceholder(const fs::path& p) {
  const ByteBuffer b = ReadAll(p);
  TKvKpkScan scan;
  std::string message;
  return ScanKpkForLoad(ByteView(b.data(), b.size()), scan, message) && scan.placeholder;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class PackageWindowTest : public test::MainWindowFixture {
 protected:
  void TearDown() override {
    SetSendFileToConsoleForTests({});
    MainWindowFixture::TearDown();
  }
  fs::path Tape(const std::string& name) {
    const fs::path tap = dir.path() / (name + ".tap");
    EXPECT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2\n20 GO TO 20\n"));
    return tap;
  }
  // A package with a game, an info text and a POK file, as dir/jump.kpk.
  fs::path JumpPackage() {
    const fs::path text = dir.path() / "packed.txt", pok = dir.path() / "packed.pok";
    test::WriteStringToFile(text, "Jump!\r\n");
    test::WriteStringToFile(pok, "NPacked trainer\nZ 8 40001 2 0\nY\n");
    TKvKpkExportRequest r;
    r.title = u"Jump";
    r.includeGame = true;
    r.gamePath = PathToU16(Tape("packed"));
    r.infoTextPath = PathToU16(text);
    r.pokePath = PathToU16(pok);
    r.settingsBlock.assign(315, 0);
    Probe(form).DisplaySim().Machine.GetSettingsBlock(r.settingsBlock.data());
    const fs::path p = dir.path() / "jump.kpk";
    std::string message;
    EXPECT_TRUE(ExportKpkPackage(PathToU16(p), r, message)) << message;
    return p;
  }
  // A package made of bytes alone with every part the import writes: a game
  // of the header game type given (1 SNA, 2 TAP, 3 TRD, 4 Z80, 6 SCL), a
  // title image, an info image, an info text, a POK text and four
  // backgrounds.
  fs::path EveryPartPackage(const std::string& name, uint8_t gameType) {
    ByteBuffer bytes;
    const auto block = [&bytes](uint16_t id, const std::string& payload) {
      AppendKpkBlock(bytes, id, ByteView(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    };
    TKvKpkHeader h;
    h.gameFileType = gameType;
    const auto header = h.ToBytes();
    block(kKpkHeaderBlock, std::string(header.begin(), header.end()));
    block(kKpkTitleImageBlock, std::string(59904, '\x42'));
    block(kKpkInfoImageBlock, "the info image");
    block(kKpkInfoTextBlock, "Dogmole.\r\n");
    for (int i = 0; i < 4; ++i)
      block(static_cast<uint16_t>(kKpkFirstBackgroundBlock + i), "background " + std::to_string(i));
    block(kKpkPokeBlock, "NLives\nZ 8 40000 9 0\nY\n");
    block(kKpkGameBlock, std::string(2000, static_cast<char>(gameType)));
    const fs::path p = dir.path() / name;
    test::WriteStringToFile(p, std::string(bytes.begin(), bytes.end()));
    return p;
  }
  // What an import that is refused leaves alone: the open projects, which is
  // current and active, and what the machine runs.
  std::string WindowState() {
    std::string out;
    for (const TKvGameProject& p : Probe(form).OpenProjects()) out += Utf16ToUtf8(p.projectName) + ", ";
    const TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
    return out + "current " + std::to_string(Probe(form).CurrentProjectIndex()) + " active " +
           std::to_string(Probe(form).ProjectActivated()) + " package " + std::to_string(m.IsPackageLoaded()) +
           " game " + m.GamePath.string();
  }
  fs::path Package(const std::string& name) {
    TKvKpkExportRequest r;
    r.title = u"Packed";
    r.includeGame = true;
    r.gamePath = PathToU16(Tape("packed"));
    r.settingsBlock.assign(315, 0);
    Probe(form).DisplaySim().Machine.GetSettingsBlock(r.settingsBlock.data());
    const fs::path p = dir.path() / name;
    std::string message;
    EXPECT_TRUE(ExportKpkPackage(PathToU16(p), r, message)) << message;
    return p;
  }
  // A project with the given game, added and activated (so captured).
  void ActiveProject(const fs::path& game) {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    p.machineType = 0;
    p.gameFile = PathToU16(game);
    form->AddOpenProject(p);
    ASSERT_TRUE(Probe(form).ProjectActivated());
  }
  // Answers the send dialog with the given console name.
  void AnswerSendDialog(const QString& name, bool* boxChecked = nullptr, bool* boxEnabled = nullptr) {
    testing::OnNextModal([=](QDialog* d) {
      auto* box = d->findChild<QCheckBox*>(QStringLiteral("IncludeGame"));
      if (boxChecked) *boxChecked = box->isChecked();
      if (boxEnabled) *boxEnabled = box->isEnabled();
      d->findChild<QLineEdit*>(QStringLiteral("ConsoleFileName"))->setText(name);
      d->accept();
    });
  }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(PackageWindowTest, ImportMakesTheNewProjectCurrentAndActive) {
  const fs::path kpk = Package("Game.kpk");
  fs::create_directories(dir.path() / "proj");
  const fs::path proj = dir.path() / "proj" / "Game.kvlproj";
  dialogs.files = {QPath(kpk), QPath(proj)};
  form->CreateProjectFromKpkClick();
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  EXPECT_EQ(dialogs.fileRequests[1].fileName, QStringLiteral("Game.kvlproj"));
  EXPECT_EQ(dialogs.fileRequests[1].folder, QPath(dir.path()));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Imported \"Game\" into ") + QPath(dir.path() / "proj") + "/");
  ASSERT_EQ(Probe(form).OpenProjects().size(), 1u);
  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_FALSE(Probe(form).WorkingProject().IsModified());
  EXPECT_EQ(Probe(form).WorkingProject().gameFile, PathToU16(dir.path() / "proj" / "Game.tap"));
  EXPECT_TRUE(fs::exists(proj));
  EXPECT_EQ(ReadAll(dir.path() / "proj" / "Game.tap"), ReadAll(dir.path() / "packed.tap"));
}

// A package saved without its game, beside the game it came from: the import
// into the package's own folder would write the placeholder over the game
// and its POK text over the user's; the question says so of the game. Enter
// and Esc keep both and go back to
// the save dialog at the name chosen; nothing is written and the machine is
// left as it was. Yes replaces them; a folder without them asks nothing.
TEST_F(PackageWindowTest, ImportAsksBeforeReplacingTheUsersFilesBesideTheProject) {
  const fs::path games = dir.path() / "games";
  fs::create_directories(games);
  const fs::path tap = games / "jump.tap", pok = games / "jump.pok", kpk = games / "jump.kpk";
  ASSERT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2\n20 GO TO 20\n"));
  test::WriteStringToFile(pok, "NMy own trainer\nZ 8 40000 1 0\nY\n");
  {
    const fs::path packedPok = dir.path() / "packed.pok";
    test::WriteStringToFile(packedPok, "NPacked trainer\nZ 8 40001 2 0\nY\n");
    TKvKpkExportRequest r;
    r.title = u"Jump";
    r.includeGame = false;
    r.gamePath = PathToU16(tap);
    r.pokePath = PathToU16(packedPok);
    r.settingsBlock.assign(315, 0);
    Probe(form).DisplaySim().Machine.GetSettingsBlock(r.settingsBlock.data());
    std::string message;
    ASSERT_TRUE(ExportKpkPackage(PathToU16(kpk), r, message)) << message;
  }
  const ByteBuffer game = ReadAll(tap), pokes = ReadAll(pok);
  const std::set<std::string> before = FilesIn(games);
  const QString question = QStringLiteral(
      "These files beside the project already exist and would be replaced:\r\n"
      "    jump.tap (the package holds no game: a 64-byte placeholder would take its place)\r\n    jump.pok"
      "\r\n\r\nReplace them?");
  const fs::path project = games / "jump.kvlproj";
  auto import = [&](test::TReplyBy reply, std::deque<QString> files) {
    dialogs.questions.clear();
    dialogs.messages.clear();
    dialogs.fileRequests.clear();
    dialogs.files = std::move(files);
    dialogs.realQuestionBoxes = true;
    {
      test::TAnswerNextQuestion answer(reply);
      form->CreateProjectFromKpkClick();
    }
    dialogs.realQuestionBoxes = false;
    EXPECT_TRUE(dialogs.files.empty());
  };
  auto expectAsked = [&] {
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, question);
    EXPECT_EQ(dialogs.questions[0].type, TKvMsgDlgType::Confirmation);
    EXPECT_EQ(dialogs.questions[0].buttons, mbYes | mbNo);
    EXPECT_EQ(dialogs.questions[0].defaultButton, mbNo);
  };

  for (const test::TReplyBy reply : {test::TReplyBy::Esc, test::TReplyBy::Enter}) {
    SCOPED_TRACE(reply == test::TReplyBy::Esc ? "Esc" : "Enter");
    import(reply, {QPath(kpk), QPath(project), QString()});  // the second save dialog cancelled
    expectAsked();
    ASSERT_EQ(dialogs.fileRequests.size(), 3u);  // back to the save dialog, at the name chosen
    EXPECT_EQ(dialogs.fileRequests[2].fileName, QStringLiteral("jump.kvlproj"));
    EXPECT_EQ(dialogs.fileRequests[2].folder, QPath(games));
    EXPECT_EQ(ReadAll(tap), game);
    EXPECT_EQ(ReadAll(pok), pokes);
    EXPECT_EQ(FilesIn(games), before);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(Probe(form).DisplaySim().Machine.IsPackageLoaded());
    EXPECT_TRUE(Probe(form).OpenProjects().empty());
  }

  // No, then another folder: the import goes there without a question.
  const fs::path other = games / "copy";
  fs::create_directory(other);
  import(test::TReplyBy::Enter, {QPath(kpk), QPath(project), QPath(other / "jump.kvlproj")});
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(FilesIn(other), (std::set<std::string>{"jump.kvlproj", "jump.tap", "jump.pok"}));
  EXPECT_EQ(ReadAll(tap), game);
  EXPECT_EQ(ReadAll(pok), pokes);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Imported \"jump\" into ") + QPath(other) + "/");

  // Yes: both replaced, the project made.
  import(test::TReplyBy::ClickYes, {QPath(kpk), QPath(project)});
  expectAsked();
  EXPECT_EQ(ReadAll(tap), ReadAll(other / "jump.tap"));
  EXPECT_EQ(ReadAll(tap).size(), kKpkPlaceholderSize);
  EXPECT_EQ(ReadAll(pok), ReadAll(other / "jump.pok"));
  EXPECT_TRUE(fs::exists(project));
  EXPECT_EQ(Probe(form).OpenProjects().size(), 2u);

  // The same package again: the files beside it hold its bytes, nothing to
  // ask of them; the project file is asked about, as any file, and Yes
  // replaces the project of that file, open already and unchanged.
  import(test::TReplyBy::ClickYes, {QPath(kpk), QPath(project)});
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text, QStringLiteral("jump.kvlproj already exists.\nDo you want to replace it?"));
  EXPECT_EQ(Probe(form).OpenProjects().size(), 2u);
}

// A project file named like a file the import writes (dogmole.tap for a TAP
// game, fx.pok for the POK text; any other part by a link of the project
// file's name to it) would replace that file the moment the project is
// saved. The save dialog refuses it with the file's role and stays open for
// another name; nothing is asked or loaded, and every byte stays.
TEST_F(PackageWindowTest, ImportRefusesAProjectFileItWouldWriteItself) {
  ActiveProject(Tape("game"));
  const struct {
    const char* role;
    uint8_t gameType;
    const char* typed;  // the project file, in a folder of its own
    const char* file;   // the planned file it is
  } cases[] = {
      {"game file", 2, "dogmole.tap", "dogmole.tap"},
      {"game file", 1, "dogmole.sna", "dogmole.sna"},
      {"game file", 4, "dogmole.z80", "dogmole.z80"},
      {"game file", 3, "dogmole.trd", "dogmole.trd"},
      {"game file", 6, "dogmole.scl", "dogmole.scl"},
      {"POK file", 2, "fx.pok", "fx.pok"},
      {"title image", 2, "dogmole.kvlproj", "dogmole_Title.jpg"},
      {"info image", 2, "dogmole.kvlproj", "dogmole_Info.jpg"},
      {"info text", 2, "dogmole.kvlproj", "dogmole_Info.txt"},
      {"background B03", 2, "dogmole.kvlproj", "dogmole_B03.jpg"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + ", " + c.typed);
    const fs::path kpk = EveryPartPackage("every" + std::to_string(c.gameType) + ".kpk", c.gameType);
    const fs::path folder = dir.path() / ("case " + std::to_string(n++));
    fs::create_directory(folder);
    if (std::string(c.typed) != c.file) {
      test::WriteStringToFile(folder / c.file, "the user's own file");
      fs::create_symlink(folder / c.file, folder / c.typed);
    }
    const auto filesBefore = test::FolderContents(dir.path());
    const std::string stateBefore = WindowState();
    dialogs.messages.clear();
    dialogs.questions.clear();
    dialogs.fileRequests.clear();
    dialogs.files = {QPath(kpk), QPath(folder / c.typed), QString()};  // refused, then Cancel
    form->CreateProjectFromKpkClick();
    EXPECT_EQ(dialogs.messages, (std::vector<QString>{QString::fromUtf8(c.file) + QStringLiteral(" is this project's ") +
                                                      QString::fromUtf8(c.role) +
                                                      QStringLiteral(". Choose a different name.")}));
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);  // the package, then one save dialog
    EXPECT_EQ(test::FolderContents(dir.path()), filesBefore);
    EXPECT_EQ(WindowState(), stateBefore);
  }
}

// An import onto the file of an open project replaces that project. When it
// has unsaved changes the replace question says so and names it, No being
// the default: Enter keeps the changes and goes back to the dialog. An
// unchanged project gets the plain question.
TEST_F(PackageWindowTest, ImportOntoAnOpenProjectWithUnsavedChangesSaysSo) {
  const fs::path kpk = Package("dogmole.kpk");
  const fs::path folder = dir.path() / "dm", file = folder / "dogmole.kvlproj";
  fs::create_directory(folder);
  test::WriteStringToFile(folder / "notes.txt", "My notes.\r\n");
  const QString plain = QStringLiteral("dogmole.kvlproj already exists.\nDo you want to replace it?");
  const QString changes = QStringLiteral("dogmole.kvlproj already exists.\nThe open project \"dogmole\" has unsaved "
                                         "changes, which would be lost.\nDo you want to replace it?");
  const struct {
    const char* name;
    bool changed;
    test::TReplyBy reply;
    bool imported;
  } cases[] = {
      {"changed, Enter", true, test::TReplyBy::Enter, false},
      {"changed, Esc", true, test::TReplyBy::Esc, false},
      {"changed, Yes", true, test::TReplyBy::ClickYes, true},
      {"unchanged, Enter", false, test::TReplyBy::Enter, false},
      {"unchanged, Yes", false, test::TReplyBy::ClickYes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const char* name : {"dogmole.kvlproj", "dogmole.tap"}) fs::remove(folder / name);
    {
      TKvGameProject p;
      p.Clear();
      p.projectName = u"dogmole";
      std::string message;
      ASSERT_TRUE(p.SaveToFile(PathToU16(file), message)) << message;
    }
    form->OpenProjectFile(file);
    if (c.changed) Probe(form).WorkingProject().infoTextFile = PathToU16(folder / "notes.txt");
    Probe(form).RebuildProjectTree();
    QTreeWidget* tree = Probe(form).ProjectTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), c.changed ? "dogmole (active) (unsaved)" : "dogmole (active)");
    const std::string saved = test::ReadFileToString(file);

    dialogs.messages.clear();
    dialogs.questions.clear();
    dialogs.fileRequests.clear();
    dialogs.files = {QPath(kpk), QPath(file)};
    if (!c.imported) dialogs.files.push_back(QString());  // back in the dialog: Cancel
    dialogs.realQuestionBoxes = true;
    {
      test::TAnswerNextQuestion answer(c.reply);
      form->CreateProjectFromKpkClick();
    }
    dialogs.realQuestionBoxes = false;
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, c.changed ? changes : plain);
    EXPECT_EQ(dialogs.questions[0].buttons, mbYes | mbNo);
    EXPECT_EQ(dialogs.questions[0].defaultButton, mbNo);
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    if (c.imported) {
      EXPECT_EQ(dialogs.messages, std::vector<QString>{QStringLiteral("Imported \"dogmole\" into ") + QPath(folder) + "/"});
      EXPECT_EQ(tree->topLevelItem(0)->text(0), "dogmole (active)");
      EXPECT_TRUE(Probe(form).WorkingProject().infoTextFile.empty());
      EXPECT_NE(test::ReadFileToString(file), saved);
    } else {
      EXPECT_TRUE(dialogs.messages.empty());
      EXPECT_EQ(tree->topLevelItem(0)->text(0), c.changed ? "dogmole (active) (unsaved)" : "dogmole (active)");
      EXPECT_EQ(Probe(form).WorkingProject().infoTextFile, c.changed ? PathToU16(folder / "notes.txt") : u"");
      EXPECT_EQ(test::ReadFileToString(file), saved);
      EXPECT_FALSE(fs::exists(folder / "dogmole.tap"));
    }
  }
}

TEST_F(PackageWindowTest, ImportOfABadPackageChangesNothing) {
  const fs::path bad = dir.path() / "Bad.kpk";
  std::ofstream(bad) << "not a package";
  dialogs.files = {QPath(bad), QPath(dir.path() / "Bad.kvlproj")};
  form->CreateProjectFromKpkClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Could not load KPK: "))) << dialogs.messages[0].toStdString();
  EXPECT_TRUE(Probe(form).OpenProjects().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "Bad.kvlproj"));
}

TEST_F(PackageWindowTest, ExportAndSendNeedACapturedProject) {
  form->ExportProjectAsKpkClick();
  form->SendProjectToConsoleClick();
  EXPECT_TRUE(dialogs.messages.empty());  // no project: nothing at all

  TKvGameProject p;
  p.Clear();
  p.projectName = u"never";
  Probe(form).Projects().AddOpenProject(p);  // open but never activated
  form->ExportProjectAsKpkClick();
  form->SendProjectToConsoleClick();
  EXPECT_EQ(dialogs.messages,
            (std::vector<QString>{QString::fromUtf8(kActivateBeforeExport), QString::fromUtf8(kActivateBeforeExport)}));
  EXPECT_TRUE(dialogs.fileRequests.empty());
}

TEST_F(PackageWindowTest, ExportWithoutTheGameWritesThePlaceholder) {
  ActiveProject(Tape("game"));
  testing::OnNextModal([](QDialog* d) {
    auto* box = d->findChild<QCheckBox*>();
    EXPECT_EQ(box->text(), QStringLiteral("Include game code (game.tap)"));
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    d->accept();
  });
  const fs::path out = dir.path() / "out.kpk";
  dialogs.files = {QPath(out)};
  form->ExportProjectAsKpkClick();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].fileName, QStringLiteral("demo_export.kpk"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Exported: "))) << dialogs.messages[0].toStdString();
  EXPECT_TRUE(PackageHasPlaceholder(out));
}

TEST_F(PackageWindowTest, SendUploadsATemporaryPackageAndRemovesIt) {
  ActiveProject(Tape("game"));
  for (const bool succeed : {true, false}) {
    fs::path seen;
    bool existedDuring = false;
    std::u16string remote;
    bool closeRefused = false, busy = false;
    SetSendFileToConsoleForTests([&](QWidget* owner, const fs::path& local, std::u16string_view name, std::string& msg) {
      // Nothing may close the window or start another send meanwhile.
      busy = KvConsoleSendRunning();
      closeRefused = !owner->close() && owner->isVisible() == form->isVisible();
      seen = local;
      existedDuring = fs::is_regular_file(local) && !PackageHasPlaceholder(local);
      remote = std::u16string(name);
      msg = succeed ? "Sent demo.kpk." : "No console configured.";
      return succeed;
    });
    dialogs.messages.clear();
    AnswerSendDialog(QStringLiteral("  demo  "));
    form->SendProjectToConsoleClick();
    EXPECT_TRUE(existedDuring);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(closeRefused);
    EXPECT_FALSE(KvConsoleSendRunning());
    EXPECT_EQ(seen.filename().string().rfind("kvl_send_", 0), 0u) << seen;
    EXPECT_EQ(seen.extension(), ".kpk");
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(remote, u"demo.kpk");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    if (succeed) {
      EXPECT_EQ(dialogs.messages[0], QStringLiteral("Sent demo.kpk."));
      EXPECT_EQ(Probe(form).LastOperationMessage(), "Sent demo.kpk.");
    } else {
      EXPECT_EQ(dialogs.messages[0], QStringLiteral("Not sent.\r\n\r\nNo console configured."));
    }
  }
}

TEST_F(PackageWindowTest, ASecondSendWhileOneRunsIsRefusedAndTheFirstStaysBusy) {
  ActiveProject(Tape("game"));
  int uploads = 0;
  bool linkBusy = false, closeBlocked = false, busyAfterRefusal = false;
  std::string secondMessage;
  SetSendFileToConsoleForTests([&](QWidget*, const fs::path& local, std::u16string_view, std::string& msg) {
    ++uploads;
    // The close check and the send refusal read the same flag.
    linkBusy = IsConsoleSendRunning();
    closeBlocked = form->ConsoleSendBlocksClose();
    EXPECT_FALSE(KvSendFileToConsole(form.get(), local, u"other.kpk", secondMessage));
    busyAfterRefusal = KvConsoleSendRunning() && IsConsoleSendRunning();
    msg = "Sent demo.kpk.";
    return true;
  });
  AnswerSendDialog(QStringLiteral("demo"));
  form->SendProjectToConsoleClick();
  EXPECT_EQ(uploads, 1);
  EXPECT_TRUE(linkBusy);
  EXPECT_TRUE(closeBlocked);
  EXPECT_EQ(secondMessage, "A file is already being sent to the console. Wait until it is done.");
  EXPECT_TRUE(busyAfterRefusal);
  EXPECT_FALSE(KvConsoleSendRunning());
  EXPECT_FALSE(IsConsoleSendRunning());
}

TEST_F(PackageWindowTest, SendWithoutANameOrWithoutAGame) {
  const fs::path game = Tape("game");
  ActiveProject(game);
  int calls = 0;
  fs::path uploaded;
  bool placeholder = false;
  SetSendFileToConsoleForTests([&](QWidget*, const fs::path& local, std::u16string_view, std::string& msg) {
    ++calls;
    placeholder = PackageHasPlaceholder(local);
    msg = "ok";
    return true;
  });
  AnswerSendDialog(QStringLiteral("   "));
  form->SendProjectToConsoleClick();
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Give the file a name."));

  fs::remove(game);  // set but missing: no question, the placeholder goes
  bool checked = true, enabled = true;
  AnswerSendDialog(QStringLiteral("demo"), &checked, &enabled);
  form->SendProjectToConsoleClick();
  EXPECT_FALSE(checked);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(placeholder);
}

// On Linux a name differing only in case is another file: after Yes to the
// replace question the copy is saved there; the open package itself is
// still refused, and the dialog stays open for another name.
TEST_F(PackageWindowTest, SaveWithoutGameTakesANameDifferingOnlyInCase) {
  fs::create_directories(dir.path() / "sub");
  const fs::path open = Package("sub/Bravo.kpk"), upper = dir.path() / "sub" / "BRAVO.kpk";
  test::WriteStringToFile(upper, "another package");
  form->OpenGameOrKpkFile(open);
  ASSERT_TRUE(Probe(form).DisplaySim().Machine.IsPackageLoaded());
  const ByteBuffer before = ReadAll(open);
  const std::string upperText = upper.string(), openText = open.string();
  const struct {
    test::TSaveCase save;
    std::vector<QString> messages;
  } cases[] = {
      {{"BRAVO.kpk, Yes", upperText.c_str(), test::TSaveBy::Enter, test::TReplyBy::ClickYes, "BRAVO.kpk", true}, {}},
      {{"the open package", openText.c_str(), test::TSaveBy::Enter, test::TReplyBy::None, "", false},
       {QStringLiteral("That would overwrite the package you have open, losing the game it contains.\r\n\r\n"
                       "Choose a different name.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save.name);
    dialogs.messages.clear();
    testing::TNextSave seen;
    testing::OnNextSaveDialog(dialogs, c.save, seen);
    form->SaveKpkWithoutGameClick();
    dialogs.realSaveDialogs = false;
    EXPECT_TRUE(seen.driven);
    EXPECT_EQ(dialogs.messages, c.messages);
  }
  EXPECT_TRUE(PackageHasPlaceholder(upper));
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Saved without the game: BRAVO.kpk");
  EXPECT_EQ(ReadAll(open), before);
}

TEST_F(PackageWindowTest, SaveWithoutGameRefusesTheOpenPackageInAnySpelling) {
  fs::create_directories(dir.path() / "sub");
  const fs::path kpk = Package("sub/Game.kpk");
  form->OpenGameOrKpkFile(kpk);
  ASSERT_TRUE(Probe(form).DisplaySim().Machine.IsPackageLoaded());
  const ByteBuffer before = ReadAll(kpk);
  fs::create_symlink(kpk, dir.path() / "link.kpk");
  const QString refused = QStringLiteral("That would overwrite the package you have open, losing the game it contains.") +
                          QStringLiteral("\r\n\r\nChoose a different name.");
  for (const fs::path& spelling : {kpk, dir.path() / "sub" / "." / "Game.kpk", dir.path() / "sub" / ".." / "sub" / "Game.kpk",
                                   dir.path() / "link.kpk"}) {
    dialogs.messages.clear();
    dialogs.files = {QPath(spelling), QString()};  // refused, then Cancel
    form->SaveKpkWithoutGameClick();
    EXPECT_TRUE(dialogs.files.empty()) << "the dialog closed on the refused name";
    ASSERT_EQ(dialogs.messages.size(), 1u) << spelling;
    EXPECT_EQ(dialogs.messages[0], refused);
  }
  EXPECT_EQ(ReadAll(kpk), before);
  EXPECT_EQ(dialogs.fileRequests.back().fileName, QStringLiteral("Game_noGame.kpk"));
  EXPECT_EQ(dialogs.fileRequests.back().folder, QPath(dir.path() / "sub"));

  dialogs.messages.clear();
  const fs::path copy = dir.path() / "copy.kpk";
  dialogs.files = {QPath(copy)};
  form->SaveKpkWithoutGameClick();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Saved without the game: copy.kpk");
  EXPECT_TRUE(PackageHasPlaceholder(copy));
  EXPECT_EQ(ReadAll(kpk), before);
}

// What would stop the import is found before the package is loaded: a
// folder or a read-only file in the place of a file it writes, a folder in
// the project file's place, a mistyped folder. The refusal names the path
// while the save dialog stays open for another name; nothing is asked, and
// the active project, the open projects, the machine and every file are as
// they were.
TEST_F(PackageWindowTest, ImportThatCouldNotWriteIsRefusedBeforeTheLoad) {
  const fs::path kpk = JumpPackage();
  ActiveProject(Tape("game"));
  struct Scene {
    fs::path project;  // the project file chosen
    fs::path named;    // what cannot be written
    int error;
  };
  const struct {
    const char* name;
    std::function<Scene(const fs::path& folder)> arrange;
  } cases[] = {
      {"a folder named like the game",
       [](const fs::path& f) {
         fs::create_directory(f / "jump.tap");
         return Scene{f / "jump.kvlproj", f / "jump.tap", EISDIR};
       }},
      {"a folder named like the POK file",
       [](const fs::path& f) {
         fs::create_directory(f / "jump.pok");
         return Scene{f / "jump.kvlproj", f / "jump.pok", EISDIR};
       }},
      {"a read-only info text",
       [](const fs::path& f) {
         test::WriteStringToFile(f / "jump_Info.txt", "my own notes");
         ::chmod((f / "jump_Info.txt").c_str(), 0444);
         return Scene{f / "jump.kvlproj", f / "jump_Info.txt", EACCES};
       }},
      {"a folder in the project file's place",
       [](const fs::path& f) {
         fs::create_directory(f / "jump.kvlproj");
         return Scene{f / "jump.kvlproj", f / "jump.kvlproj", EISDIR};
       }},
      {"a mistyped folder",
       [](const fs::path& f) { return Scene{f / "gmaes" / "jump.kvlproj", f / "gmaes" / "jump.kvlproj", ENOENT}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / c.name;
    fs::create_directory(folder);
    const Scene scene = c.arrange(folder);
    const auto filesBefore = test::FolderContents(dir.path());
    const std::string stateBefore = WindowState();
    dialogs.messages.clear();
    dialogs.questions.clear();
    dialogs.fileRequests.clear();
    dialogs.files = {QPath(kpk), QPath(scene.project), QString()};  // refused, then Cancel
    form->CreateProjectFromKpkClick();
    EXPECT_EQ(dialogs.messages, (std::vector<QString>{QString::fromStdString(
                                    "Could not import the KPK: " + scene.named.string() + ": " +
                                    std::strerror(scene.error))}));
    EXPECT_TRUE(dialogs.questions.empty());
    // The dialog stayed open for another name: it took the Cancel.
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(test::FolderContents(dir.path()), filesBefore);
    EXPECT_EQ(WindowState(), stateBefore);
  }

  // A read-only folder, for a user who may not write there (root may).
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  test::HandTreeToChild(dir.path());
  ::chmod(locked.c_str(), 0555);
  const std::string stateBefore = WindowState();
  dialogs.messages.clear();
  dialogs.files = {QPath(kpk), QPath(locked / "jump.kvlproj"), QString()};
  const std::string seen = test::FailureMessageAsUser([&](std::string& m) {
    form->CreateProjectFromKpkClick();
    if (dialogs.messages.empty()) return true;
    m = dialogs.messages.front().toStdString();
    if (!dialogs.files.empty()) m += " - and the dialog closed";
    if (WindowState() != stateBefore) m += " - and the window changed: " + WindowState();
    return false;
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(seen, "Could not import the KPK: " + (locked / "jump.kvlproj").string() + ": " + std::strerror(EACCES));
  EXPECT_TRUE(fs::is_empty(locked));
}

// The import's refusals in the real save dialog: Enter on a name in a
// mistyped folder, or on the game's name, shows the reason and the dialog
// stays open with the name typed and the folder shown, for the user to mend;
// Esc then leaves it, and nothing was loaded or written.
TEST_F(PackageWindowTest, ImportRefusalKeepsTheSaveDialogOpenWithTheName) {
  const fs::path kpk = JumpPackage();
  ActiveProject(Tape("game"));
  const struct {
    const char* typed;  // in the dialog's folder, the package's
    std::string message;
  } cases[] = {
      {"gmaes/jump.kvlproj", "Could not import the KPK: " + (dir.path() / "gmaes" / "jump.kvlproj").string() + ": " +
                                 std::strerror(ENOENT)},
      {"jump.tap", "jump.tap is this project's game file. Choose a different name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto filesBefore = test::FolderContents(dir.path());
    const std::string stateBefore = WindowState();
    dialogs.messages.clear();
    dialogs.files = {QPath(kpk)};
    testing::TNextSave seen;
    testing::OnNextSaveDialog(dialogs, {c.typed, c.typed, test::TSaveBy::Enter, test::TReplyBy::None, "", false}, seen,
                              true);
    form->CreateProjectFromKpkClick();
    dialogs.realSaveDialogs = false;
    ASSERT_TRUE(seen.driven);
    EXPECT_EQ(dialogs.messages, std::vector<QString>{QString::fromStdString(c.message)});
    EXPECT_EQ(seen.outcome.nameBox, QString::fromUtf8(c.typed));
    EXPECT_EQ(seen.outcome.folder, QPath(dir.path()));
    EXPECT_TRUE(seen.closedByEsc);
    EXPECT_EQ(test::FolderContents(dir.path()), filesBefore);
    EXPECT_EQ(WindowState(), stateBefore);
  }
}

// A file that still cannot be written once the package is loaded ends the
// import: the message names it and the files written before it, no project
// is made, and it never says "Imported". The package runs, the project that
// was active is inactive, as after any open.
TEST_F(PackageWindowTest, ImportThatFailsToWriteNamesWhatWasWritten) {
  const fs::path kpk = JumpPackage();
  ActiveProject(Tape("game"));
  const struct {
    const char* refused;
    std::vector<std::string> written;
  } cases[] = {
      {"jump.tap", {}},
      {"jump.pok", {"jump.tap", "jump_Info.txt"}},
      {"jump.kvlproj", {"jump.tap", "jump_Info.txt", "jump.pok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    const fs::path folder = dir.path() / (std::string("refused ") + c.refused);
    fs::create_directory(folder);
    const fs::path refused = folder / c.refused;
    SetRenameHookForTests([&](const fs::path&, const fs::path& to) { return to != refused; });
    dialogs.messages.clear();
    dialogs.files = {QPath(kpk), QPath(folder / "jump.kvlproj")};
    form->CreateProjectFromKpkClick();
    SetRenameHookForTests(nullptr);
    std::string expected = "Could not import the KPK: " + refused.string() + ": " + std::strerror(EACCES) +
                           "\r\n\r\nThe KPK has been loaded, but no project was made.";
    if (c.written.empty()) expected += " No file was written.";
    else expected += " Files written:";
    for (const std::string& name : c.written) expected += "\r\n    " + name;
    EXPECT_EQ(dialogs.messages, (std::vector<QString>{QString::fromStdString(expected)}));
    EXPECT_EQ(FilesIn(folder), std::set<std::string>(c.written.begin(), c.written.end()));
    EXPECT_EQ(WindowState(), "demo, current 0 active 0 package 1 game " + kpk.string());
  }
}

// One file, one open project: an import saved at the file of an open
// project, current or not, takes that project's place; the tree shows one
// node for the file, and no stale copy is left to be saved over the import.
TEST_F(PackageWindowTest, ImportOntoAnOpenProjectsFileTakesItsPlace) {
  for (const bool jumpCurrent : {true, false}) {
    SCOPED_TRACE(jumpCurrent ? "onto the current project" : "onto another open project");
    TearDown();
    SetUp();
    const fs::path folder = dir.path() / (jumpCurrent ? "current" : "other");
    fs::create_directory(folder);
    const auto saved = [&](const std::u16string& name) {
      TKvGameProject p;
      p.Clear();
      p.projectName = name;
      p.gameTitle = u"Mine";
      std::string message;
      EXPECT_TRUE(p.SaveToFile(PathToU16(folder / (Utf16ToUtf8(name) + ".kvlproj")), message)) << message;
      return folder / (Utf16ToUtf8(name) + ".kvlproj");
    };
    const fs::path jump = saved(u"jump"), other = saved(u"other");
    form->OpenProjectFile(jumpCurrent ? other : jump);
    form->OpenProjectFile(jumpCurrent ? jump : other);
    const int32_t jumpIndex = jumpCurrent ? 1 : 0;
    ASSERT_EQ(Probe(form).OpenProjects().size(), 2u);

    dialogs.messages.clear();
    dialogs.files = {QPath(JumpPackage()), QPath(jump)};
    dialogs.answers = {mrYes};  // replace jump.kvlproj
    form->CreateProjectFromKpkClick();
    EXPECT_TRUE(dialogs.answers.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("Imported \"jump\" into ") + QPath(folder) + "/");
    ASSERT_EQ(Probe(form).OpenProjects().size(), 2u);
    EXPECT_EQ(Probe(form).CurrentProjectIndex(), jumpIndex);
    EXPECT_TRUE(Probe(form).ProjectActivated());
    EXPECT_EQ(Probe(form).WorkingProject().gameFile, PathToU16(folder / "jump.tap"));
    EXPECT_EQ(Probe(form).OpenProjects()[static_cast<size_t>(jumpIndex)].gameTitle, u"Jump");
    EXPECT_EQ(Probe(form).OpenProjects()[static_cast<size_t>(1 - jumpIndex)].projectName, u"other");
    int jumpNodes = 0;
    QTreeWidget* tree = Probe(form).ProjectTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0).startsWith(QStringLiteral("jump"))) ++jumpNodes;
    EXPECT_EQ(jumpNodes, 1);

    // Every open project saved: the file still holds the import.
    for (int32_t i : {1 - jumpIndex, jumpIndex}) {
      form->SwitchToProject(i);
      form->SaveProjectClick();
    }
    TKvGameProject back;
    std::string message;
    ASSERT_TRUE(back.LoadFromFile(PathToU16(jump), message)) << message;
    EXPECT_EQ(back.gameTitle, u"Jump");
    EXPECT_EQ(back.gameFile, PathToU16(folder / "jump.tap"));
  }
}

// One rule for every part file the project names: a folder in its place
// fails the export with the part's name and the path, as the title image
// always did; no package is written.
TEST_F(PackageWindowTest, ExportRefusesAFolderInAPartFilesPlace) {
  using Set = std::function<void(TKvGameProject&, const std::u16string&)>;
  const struct {
    const char* role;
    Set set;
    bool asksAboutTheGame;
  } cases[] = {
      {"title image", [](TKvGameProject& p, const std::u16string& f) { p.titleImage = f; }, false},
      {"info image", [](TKvGameProject& p, const std::u16string& f) { p.infoImage = f; }, false},
      {"info text", [](TKvGameProject& p, const std::u16string& f) { p.infoTextFile = f; }, false},
      {"POK file", [](TKvGameProject& p, const std::u16string& f) { p.pokeFile = f; }, false},
      {"background B00",
       [](TKvGameProject& p, const std::u16string& f) {
         TKvBackgroundEntry b;
         b.path = f;
         b.name = u"B00";
         p.backgrounds.push_back(b);
       },
       false},
      {"game file", [](TKvGameProject& p, const std::u16string& f) { p.gameFile = f; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const fs::path folder = dir.path() / (std::string(c.role) + " folder");
    fs::create_directory(folder);
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    c.set(p, PathToU16(folder));
    form->AddOpenProject(p);
    bool asked = false;
    if (c.asksAboutTheGame)
      testing::OnNextModal([&](QDialog* d) {
        asked = true;
        d->accept();
      });
    const fs::path out = dir.path() / "out.kpk";
    dialogs.messages.clear();
    dialogs.files = {QPath(out)};
    form->ExportProjectAsKpkClick();
    EXPECT_EQ(asked, c.asksAboutTheGame);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].toStdString(), "Export failed: Could not read the " + std::string(c.role) + " " +
                                                     folder.string() + ": " + std::strerror(EISDIR));
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace kvl
