// The File menu's project commands, the project tree in the window with its
// double-click commands, and the unsaved-changes check when the window closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/icon_button.h"
#include "app/image_slot_editor.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "app/main_window_fixture.h"
#include "common/text_codec.h"
#include "package/kpk_writer.h"
#include "project/exit_check.h"
#include "project/project_tree.h"
#include "modal_closer.h"
#include "next_save_dialog.h"
#include "qt_test_app.h"
#include "settings/modal_driver.h"
#include "support/basic_tape.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/small_kpk.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class ProjectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Make({}); }
  void Make(std::vector<std::string> args) {
    testing::TestApp();
    KvResetProcessStateForTests();
    form.reset();
    TForm4Options o;
    o.withSound = false;
    o.executableFolder = dir.path();
    o.arguments = std::move(args);
    form = std::make_unique<TForm4>(std::move(o));
    Probe(form).FrameTimer()->stop();
  }
  // A saved project file.
  fs::path SavedProject(const std::string& file, const std::u16string& name) {
    TKvGameProject p;
    p.Clear();
    p.projectName = name;
    std::string message;
    EXPECT_TRUE(p.SaveToFile(PathToU16(dir / file), message)) << message;
    return dir / file;
  }
  void NewProject(const std::u16string& name) {
    TKvGameProject p;
    p.Clear();
    p.projectName = name;
    form->AddOpenProject(p);
  }
  std::vector<std::string> Roots() const {
    std::vector<std::string> out;
    for (int i = 0; i < Probe(form).ProjectTree()->topLevelItemCount(); ++i)
      out.push_back(Probe(form).ProjectTree()->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  QTreeWidgetItem* FindItem(int64_t id) const {
    for (QTreeWidgetItemIterator it(Probe(form).ProjectTree()); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toLongLong() == id) return *it;
    return nullptr;
  }
  void DoubleClick(int32_t id) {
    QTreeWidgetItem* item = FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    Probe(form).ProjectTree()->setCurrentItem(item);
    form->ProjectTreeDblClick();
  }
  TKorvelEmulator& M() { return Probe(form).DisplaySim().Machine; }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TForm4> form;
};

// Goes to the file's folder in the real file dialog, types the file's name
// into its name box and clicks its Open button, as a user does. The dialog
// reads the folder on a thread of its own and keeps Open disabled for a name
// it has not judged yet; on a busy machine that takes a while, so the click
// waits for the button (a click on a disabled button would leave the dialog
// open and the test hanging). A whole path typed instead would stay in the
// name box or be replaced by the name, depending on when the folder was read.
std::function<void(QDialog*)> PickWithOpenButton(const fs::path& file) {
  return [file](QDialog* w) {
    QPointer<QPushButton> open = test::AcceptButton(*w);
    QPointer<QLineEdit> name = test::FileNameBox(*w);
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (open == nullptr || name == nullptr || dialog == nullptr) {
      ADD_FAILURE() << "no Open button or name box";
      w->reject();
      return;
    }
    dialog->setDirectory(Q(file.parent_path()));
    const auto type = [name, file] {
      name->clear();  // the dialog judges the name when it changes
      name->setText(Q(file.filename()));
    };
    type();
    // The dialog is kept between openings: the retries end with this one.
    auto* retry = new QTimer(w);
    QObject::connect(w, &QDialog::finished, retry, [retry] {
      retry->stop();
      retry->deleteLater();
    });
    auto giveUp = std::make_shared<QElapsedTimer>();
    giveUp->start();
    QObject::connect(retry, &QTimer::timeout, [w, open, type, giveUp] {
      if (!w->isVisible() || open == nullptr) return;
      if (open->isEnabled()) {
        QTest::mouseClick(open, Qt::LeftButton);
      } else if (giveUp->hasExpired(60000)) {
        ADD_FAILURE() << "the Open button never came on";
        w->reject();
      } else {
        type();
      }
    });
    retry->start(10);
    if (open->isEnabled()) QTest::mouseClick(open, Qt::LeftButton);
  };
}

// Answers the project name dialog: null text cancels.
test::ModalDriver::Step NameDialog(const QString& text) {
  return [text](QDialog* d) {
    if (text.isNull()) {
      d->reject();
      return;
    }
    d->findChild<QLineEdit*>()->setText(text);
    d->accept();
  };
}

TEST_F(ProjectFilesTest, NewProjectCancelledOrBlankChangesNothing) {
  {
    test::ModalDriver driver({NameDialog(QString()), NameDialog(QStringLiteral("   "))});
    form->NewProjectClick();
    form->NewProjectClick();
  }
  EXPECT_FALSE(Probe(form).ProjectOpen());
  EXPECT_TRUE(Probe(form).OpenProjects().empty());
  EXPECT_EQ(Roots(), std::vector<std::string>{"No project open"});
  EXPECT_TRUE(dialogs.fileRequests.empty());
}

TEST_F(ProjectFilesTest, NewProjectThenCancelledSaveAsStaysOpenAndCtrlSProposesItsName) {
  dialogs.files = {QString(), QString()};
  {
    test::ModalDriver driver({NameDialog(QStringLiteral(" Jet Pac "))});
    form->NewProjectClick();
  }
  ASSERT_TRUE(Probe(form).ProjectOpen());
  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_EQ(Probe(form).WorkingProject().projectName, u"Jet Pac");
  EXPECT_TRUE(Probe(form).WorkingProject().projectPath.empty());
  EXPECT_TRUE(Probe(form).WorkingProject().hasCapturedState);  // captured before the dialog
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].fileName, "Jet Pac.kvlproj");
  EXPECT_EQ(dialogs.fileRequests[0].filter, "KVL PC Tool project (*.kvlproj)");
  EXPECT_TRUE(dialogs.fileRequests[0].confirmOverwrite);

  form->SaveProjectClick();  // never saved: Save As
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  EXPECT_EQ(dialogs.fileRequests[1].fileName, "Jet Pac.kvlproj");
  EXPECT_EQ(Roots().back(), "Jet Pac (active) (unsaved)");
}

// The three name boxes take the typing at once: the edit box has the focus
// with its proposal selected, so letters (a blank among them) replace it and
// Enter accepts, as the user types them into the focused control.
TEST_F(ProjectFilesTest, NameBoxesTakeTheTypingAndEnterAccepts) {
  NewProject(u"Game");  // the title editor works on the current project
  dialogs.files = {QString(), QString()};  // the Save As that follows a new project
  const struct {
    const char* caption;
    const char* proposed;
    std::function<void()> open;
    std::function<std::u16string()> named;
  } cases[] = {
      {"Game Title", "", [&] { DoubleClick(kNodeGameTitle); }, [&] { return Probe(form).WorkingProject().gameTitle; }},
      {"New Project", "New Project", [&] { form->NewProjectClick(); },
       [&] { return Probe(form).WorkingProject().projectName; }},
      {"New Dashboard Project", "My Dashboards", [&] { form->NewDashboardProjectClick(); },
       [&] { return Probe(form).DashProject().projectName; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    {
      test::ModalDriver driver({[&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), c.caption);
        QWidget* focus = d->focusWidget();
        auto* edit = qobject_cast<QLineEdit*>(focus);
        ASSERT_NE(edit, nullptr) << "focus on " << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.proposed));
        EXPECT_EQ(edit->selectedText(), edit->text());
        QTest::keyClicks(focus, QStringLiteral("Zed Zone"));
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible()) << "Enter did not accept";
        if (d->isVisible()) d->reject();
      }});
      c.open();
    }
    EXPECT_EQ(c.named(), u"Zed Zone");
  }
}

// A saved project's file dialogs start in the project's folder, unless the
// file already chosen for that field says where.
TEST_F(ProjectFilesTest, AProjectsFileDialogsStartInItsFolder) {
  fs::create_directory(dir / "games");
  form->OpenProjectFile(SavedProject("games/jet.kvlproj", u"Jet"));
  ASSERT_TRUE(Probe(form).ProjectOpen());
  ASSERT_TRUE(Probe(form).ProjectActivated());
  const QString folder = Q(dir / "games");
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"Save Project As", [&] { form->SaveProjectAsClick(); }},
      {"Export Project as KPK", [&] { form->ExportProjectAsKpkClick(); }},
      {"game file", [&] { DoubleClick(kNodeGame); }},
      {"POKE file", [&] { DoubleClick(kNodePokeFile); }},
      {"Info image", [&] {
         test::ModalDriver driver({[](QDialog* d) { d->done(kSlotLoadNew); }, [](QDialog* d) { d->reject(); }});
         DoubleClick(kNodeInfoImage);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.files = {QString()};
    const size_t asked = dialogs.fileRequests.size();
    c.run();
    ASSERT_EQ(dialogs.fileRequests.size(), asked + 1);
    EXPECT_EQ(dialogs.fileRequests.back().folder, folder);
  }
  EXPECT_TRUE(dialogs.messages.empty());

  // A file already chosen elsewhere: its own folder.
  fs::create_directory(dir / "pokes");
  test::WriteStringToFile(dir / "pokes" / "jet.pok", "Y\n");
  Probe(form).WorkingProject().pokeFile = PathToU16(dir / "pokes" / "jet.pok");
  dialogs.files = {QString()};
  DoubleClick(kNodePokeFile);
  EXPECT_EQ(dialogs.fileRequests.back().folder, Q(dir / "pokes"));
}

// The game Open dialog is kept between uses. It opens titled "Open" with the
// last name selected in the focused name box (also when its Open button had
// the focus last time), so a path typed over it replaces it, and Enter opens
// that file; the completion list that came up while typing goes with it.
TEST_F(ProjectFilesTest, GameOpenDialogTakesATypedPathOverTheLastName) {
  fs::create_directory(dir / "sub");
  const fs::path first = dir / "first.sna", second = dir / "sub" / "second.sna";
  for (const fs::path& p : {first, second}) test::WriteStringToFile(p, std::string(49179, '\0'));
  dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
    testing::OnNextModal(PickWithOpenButton(first));
    return d.exec() == QDialog::Accepted;
  });
  form->OpenFileClick();
  ASSERT_EQ(Probe(form).LastGameFile(), first);

  QString title, proposed, typed;
  QPointer<QWidget> list;  // the name box's completion list
  bool listShown = false;
  dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
    testing::OnNextModal([&](QDialog* w) {
      title = w->windowTitle();
      auto* name = qobject_cast<QLineEdit*>(w->focusWidget());
      if (name == nullptr) {
        ADD_FAILURE() << "the name box has no focus";
        w->reject();
        return;
      }
      proposed = name->selectedText();
      // Typing goes to the active window, as on the desktop.
      QApplication::setActiveWindow(w);
      QTest::keyClicks(name, Q(second));
      typed = name->text();
      list = name->completer()->popup();
      listShown = list->isVisible();
      if (typed != Q(second)) {
        w->reject();  // added to the old name: Enter would only bring "File not found"
        return;
      }
      QTest::keyClick(name, Qt::Key_Return);
      if (w->isVisible()) {
        ADD_FAILURE() << "still open with " << name->text().toStdString();
        w->reject();
      }
    });
    return d.exec() == QDialog::Accepted;
  });
  form->OpenFileClick();
  EXPECT_EQ(title, QStringLiteral("Open"));
  EXPECT_EQ(proposed, QStringLiteral("first.sna"));
  EXPECT_EQ(typed, Q(second));
  EXPECT_EQ(Probe(form).LastGameFile(), second);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.dialogsRun, 2);
  // The list that came up while typing went with the dialog.
  EXPECT_TRUE(listShown);
  ASSERT_FALSE(list.isNull());
  EXPECT_FALSE(list->isVisible());
}

// File > Open lists the kinds a project's game may be, TZX included, and
// packages; a TZX chosen there is refused with the supported formats.
TEST_F(ProjectFilesTest, FileOpenListsTheGameKindsAndRefusesATzx) {
  form->OpenProjectFile(SavedProject("jet.kvlproj", u"Jet"));
  dialogs.files = {QString()};
  DoubleClick(kNodeGame);
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  QStringList gameKinds = test::FirstFilterKinds(dialogs.fileRequests[0].filter);
  gameKinds << QStringLiteral("*.kpk");
  gameKinds.sort();
  EXPECT_TRUE(gameKinds.contains(QStringLiteral("*.tzx")));

  const fs::path tzx = dir / "tape.tzx";
  test::WriteStringToFile(tzx, "ZXTape!\x1A\x01\x14");
  const fs::path before = Probe(form).LastGameFile();
  QStringList openKinds;
  dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
    openKinds = test::FirstFilterKinds(d.nameFilters().join(QStringLiteral(";;")));
    testing::OnNextModal(PickWithOpenButton(tzx));
    return d.exec() == QDialog::Accepted;
  });
  form->OpenFileClick();
  EXPECT_EQ(openKinds, gameKinds);
  EXPECT_EQ(dialogs.messages,
            std::vector<QString>{QStringLiteral("Supported formats are .z80, .sna, .tap, .trd, .scl and .kpk.")});
  EXPECT_EQ(Probe(form).LastGameFile(), before);
}

TEST_F(ProjectFilesTest, SaveWritesTheFileAndTheTreeDropsUnsaved) {
  NewProject(u"Game");
  const fs::path file = dir / "game.kvlproj";
  dialogs.files = {QPath(file)};
  form->SaveProjectAsClick();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(Roots().back(), "Game (active)");

  Probe(form).WorkingProject().gameTitle = u"Edited";
  Probe(form).RebuildProjectTree();
  EXPECT_EQ(Roots().back(), "Game (active) (unsaved)");
  form->SaveProjectClick();  // has a path: no dialog, and the mark goes
  EXPECT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(Roots().back(), "Game (active)");
  TKvGameProject back;
  std::string message;
  ASSERT_TRUE(back.LoadFromFile(PathToU16(file), message));
  EXPECT_EQ(back.gameTitle, u"Edited");
}

// Every save dialog of a document, worked in the real dialog with keys: a
// name of another existing file asks before replacing it, and Enter twice
// leaves the dialog open and the file as it was; Yes replaces it; a new name
// asks nothing. The document's own file, by any path to it, asks nothing: a
// project is saved again, and the copy without the game refuses the open
// package itself with the dialog still open for another name.
TEST_F(ProjectFilesTest, DocumentSavesAskBeforeReplacingAnotherFile) {
  const fs::path package = dir / "pkg" / "Game.kpk";
  {
    fs::create_directory(dir / "pkg");
    ASSERT_TRUE(test::MakeBasicTape(dir / "pkg" / "game.tap", "10 BORDER 2\n20 GO TO 20\n"));
    TKvKpkExportRequest r;
    r.title = u"Packed";
    r.includeGame = true;
    r.gamePath = PathToU16(dir / "pkg" / "game.tap");
    r.settingsBlock.assign(315, 0);
    M().GetSettingsBlock(r.settingsBlock.data());
    std::string message;
    ASSERT_TRUE(ExportKpkPackage(PathToU16(package), r, message)) << message;
  }
  const fs::path ownProject = dir / "own.kvlproj";
  const auto openOwnProject = [&] {
    form->OpenProjectFile(SavedProject("own.kvlproj", u"Own"));
    Probe(form).WorkingProject().gameTitle = u"Edited";
  };
  const struct {
    const char* name;
    const char* extension;
    std::function<void()> arrange;  // on a fresh window
    std::function<void()> run;
    fs::path own;                   // the document's own file; empty: none
    bool ownRefused;                // the command turns its own file down
  } commands[] = {
      {"Save Project As", ".kvlproj", openOwnProject, [&] { form->SaveProjectAsClick(); }, ownProject, false},
      {"New Project", ".kvlproj", [&] { dialogs.inputs = {QStringLiteral("Fresh")}; },
       [&] { form->NewProjectClick(); }, {}, false},
      {"save of a never-saved project at exit",
       ".kvlproj",
       [&] {
         NewProject(u"Unsaved");
         dialogs.answers = {mrYes};  // save before exiting
       },
       [&] { form->FormCloseQuery(); }, {}, false},
      {"Create Project from KPK", ".kvlproj", [&] { dialogs.files = {QPath(package)}; },
       [&] { form->CreateProjectFromKpkClick(); }, {}, false},
      {"Export KPK", ".kpk", openOwnProject, [&] { form->ExportProjectAsKpkClick(); }, {}, false},
      {"Save KPK without Game As", ".kpk", [&] { form->OpenGameOrKpkFile(package); },
       [&] { form->SaveKpkWithoutGameClick(); }, package, true},
  };
  enum class TTarget { Other, New, Own, OwnByLink };
  using test::TReplyBy;
  const struct {
    const char* name;
    TTarget target;
    TReplyBy reply;
  } cases[] = {
      {"another file, Enter twice", TTarget::Other, TReplyBy::Enter},
      {"another file, Yes", TTarget::Other, TReplyBy::ClickYes},
      {"a new name", TTarget::New, TReplyBy::None},
      {"its own file", TTarget::Own, TReplyBy::None},
      {"its own file by a link", TTarget::OwnByLink, TReplyBy::None},
  };
  const QString refusal = QStringLiteral("That would overwrite the package you have open, losing the game it "
                                         "contains.\r\n\r\nChoose a different name.");
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      const bool own = c.target == TTarget::Own || c.target == TTarget::OwnByLink;
      if (own && command.own.empty()) continue;
      SCOPED_TRACE(std::string(command.name) + ", " + c.name);
      Make({});
      dialogs.messages.clear();
      const fs::path other = dir / (std::string("other") + command.extension);
      const fs::path fresh = dir / (std::string("new") + command.extension);
      const fs::path link = dir / (std::string("link") + command.extension);
      test::WriteStringToFile(other, "keep");
      fs::remove(fresh);
      fs::remove(link);
      command.arrange();
      if (own) fs::create_symlink(command.own, link);
      const fs::path typed = c.target == TTarget::Other ? other
                             : c.target == TTarget::New ? fresh
                             : c.target == TTarget::Own ? command.own
                                                        : link;
      const std::string ownBefore = own ? test::ReadFileToString(command.own) : std::string();
      const bool closes = c.reply != TReplyBy::Enter && !(own && command.ownRefused);
      const std::string typedText = typed.string(), askedAbout = other.filename().string();
      const test::TSaveCase save{c.name, typedText.c_str(), test::TSaveBy::Enter, c.reply, askedAbout.c_str(), closes};

      testing::TNextSave seen;
      testing::OnNextSaveDialog(dialogs, save, seen);
      command.run();
      dialogs.realSaveDialogs = false;
      EXPECT_TRUE(seen.driven);
      EXPECT_TRUE(dialogs.answers.empty() && dialogs.files.empty() && dialogs.inputs.empty());

      if (c.target == TTarget::Other) {
        EXPECT_EQ(test::ReadFileToString(other) == "keep", !closes) << "the other file kept: " << !closes;
      } else if (c.target == TTarget::New) {
        EXPECT_TRUE(fs::exists(fresh));
      } else {
        EXPECT_EQ(test::ReadFileToString(command.own) != ownBefore, !command.ownRefused) << "saved again";
        EXPECT_EQ(dialogs.messages, command.ownRefused ? std::vector<QString>{refusal} : std::vector<QString>{});
      }
    }
  }
}

// Two open projects on one file would each save over the other: a save dialog
// refuses the file of another open project and stays open for another name.
TEST_F(ProjectFilesTest, ASaveDialogRefusesTheFileOfAnotherOpenProject) {
  const fs::path a = SavedProject("a.kvlproj", u"A"), b = SavedProject("b.kvlproj", u"B");
  const auto refusal = [](const fs::path& file, const char* name) {
    return QPath(file) + QStringLiteral(" is the file of the open project \"") + QString::fromUtf8(name) +
           QStringLiteral("\".\r\n\r\nClose that project first, or choose a different name.");
  };
  const struct {
    const char* name;
    std::function<void()> save;  // saves N, never saved, at exit, or B, the active one
    bool fromExit;
  } cases[] = {
      {"Save Project As", [&] { form->SaveProjectAsClick(); }, false},
      {"the exit check's save of a never-saved project",
       [&] {
         dialogs.answers = {mrYes};
         EXPECT_TRUE(form->FormCloseQuery());
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make({});
    dialogs.messages.clear();
    form->OpenProjectFile(a);
    form->OpenProjectFile(b);
    if (c.fromExit) {
      NewProject(u"N");
      form->SwitchToProject(1);
    }
    ASSERT_EQ(Probe(form).CurrentProjectIndex(), 1);
    if (!c.fromExit) Probe(form).WorkingProject().gameTitle = u"B edited";
    const std::string aBefore = test::ReadFileToString(a), bBefore = test::ReadFileToString(b);
    const fs::path fresh = dir / (std::string(c.name) + ".kvlproj");
    fs::remove(fresh);
    // A by another spelling, then B (B's own file for Save As), then a new name.
    dialogs.files = {QPath(dir / "." / "a.kvlproj"), QPath(b), QPath(fresh)};
    c.save();
    std::vector<QString> expected = {refusal(dir / "." / "a.kvlproj", "A")};
    if (c.fromExit) expected.push_back(refusal(b, "B"));
    EXPECT_EQ(dialogs.messages, expected);
    EXPECT_EQ(test::ReadFileToString(a), aBefore);
    if (c.fromExit) {
      EXPECT_EQ(test::ReadFileToString(b), bBefore);
      EXPECT_TRUE(fs::exists(fresh));
    } else {
      // Saving B as its own file again asks nothing and is no refusal.
      EXPECT_NE(test::ReadFileToString(b), bBefore);
      EXPECT_FALSE(fs::exists(fresh));
      EXPECT_EQ(dialogs.files.size(), 1u);
    }
    dialogs.files.clear();
    EXPECT_EQ(Probe(form).OpenProjects().size(), c.fromExit ? 3u : 2u);
  }
}

// A project is never saved over a file it is made of: its JSON would take the
// place of its game (or POK file, text, image, background) and the project
// could no longer run. Save Project As and the exit check's save of a
// never-saved project refuse such a name, by any spelling, naming the file's
// role; nothing is asked, the dialog stays open for another name, and every
// file in the folder keeps its bytes.
TEST_F(ProjectFilesTest, AProjectIsNeverSavedOverAFileItIsMadeOf) {
  const fs::path folder = dir / "dm";
  enum class TSpelling { Plain, Dotted, Link };
  const struct {
    const char* role;
    const char* file;  // in folder
    TSpelling spelling;
  } roles[] = {
      {"game file", "dogmole.tap", TSpelling::Plain},
      {"game file", "dogmole.tap", TSpelling::Dotted},
      {"game file", "dogmole.tap", TSpelling::Link},
      {"game file", "dogmole.sna", TSpelling::Plain},
      {"game file", "dogmole.z80", TSpelling::Plain},
      {"game file", "dogmole.trd", TSpelling::Plain},
      {"game file", "dogmole.scl", TSpelling::Plain},
      {"POK file", "dogmole.pok", TSpelling::Plain},
      {"info text", "dogmole_Info.txt", TSpelling::Plain},
      {"title image", "dogmole_Title.jpg", TSpelling::Plain},
      {"info image", "dogmole_Info.jpg", TSpelling::Plain},
      {"background B03", "bg3.jpg", TSpelling::Link},
  };
  // The project "dm" of files in folder, its game named as given.
  const auto project = [&](const std::string& game) {
    const auto file = [&](const std::string& name, const std::string& bytes) {
      test::WriteStringToFile(folder / name, bytes);
      return PathToU16(folder / name);
    };
    std::string code(34 * 1024, '\0');
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(i * 7 + i / 256);
    TKvGameProject p;
    p.Clear();
    p.projectName = u"dm";
    p.gameFile = file(game, code);
    p.pokeFile = file("dogmole.pok", "NLives\nZ 8 40000 9 0\nY\n");
    p.infoTextFile = file("dogmole_Info.txt", "Dogmole.\r\n");
    p.titleImage = file("dogmole_Title.jpg", "the title image");
    p.infoImage = file("dogmole_Info.jpg", "the info image");
    for (int i = 0; i < 4; ++i) {
      TKvBackgroundEntry b;
      b.path = file("bg" + std::to_string(i) + ".jpg", "background " + std::to_string(i));
      b.name = Utf8ToUtf16("B0" + std::to_string(i));
      p.backgrounds.push_back(b);
    }
    return p;
  };
  const struct {
    const char* name;
    std::function<void(TKvGameProject&)> arrange;  // on a fresh window
    std::function<void()> save;
  } commands[] = {
      {"Save Project As",
       [&](TKvGameProject& p) {
         std::string message;
         ASSERT_TRUE(p.SaveToFile(PathToU16(folder / "dm.kvlproj"), message)) << message;
         form->OpenProjectFile(folder / "dm.kvlproj");
       },
       [&] { form->SaveProjectAsClick(); }},
      {"the exit check's save of a never-saved project", [&](TKvGameProject& p) { form->AddOpenProject(p); },
       [&] {
         dialogs.answers = {mrYes};  // save before exiting
         EXPECT_FALSE(form->FormCloseQuery());
       }},
  };
  for (const auto& command : commands) {
    for (const auto& role : roles) {
      SCOPED_TRACE(std::string(command.name) + ", " + role.file + " " + std::to_string(static_cast<int>(role.spelling)));
      Make({});
      fs::remove_all(folder);
      fs::remove_all(dir / "links");
      const std::string extension = fs::path(role.file).extension().string();
      const bool game = std::string(role.role) == "game file";
      TKvGameProject dm = project(game ? role.file : "dogmole.tap");
      command.arrange(dm);
      ASSERT_TRUE(Probe(form).ProjectOpen());
      fs::path typed = folder / role.file;
      if (role.spelling == TSpelling::Dotted) typed = folder / "." / role.file;
      if (role.spelling == TSpelling::Link) {
        typed = dir / "links" / "link.kvlproj";
        fs::create_directories(typed.parent_path());
        fs::create_symlink(folder / role.file, typed);
      }
      const auto before = test::FolderContents(folder);
      const std::u16string pathBefore = Probe(form).WorkingProject().projectPath;
      dialogs.messages.clear();
      dialogs.questions.clear();
      dialogs.fileRequests.clear();
      dialogs.files = {QPath(typed), QString()};  // refused, then Cancel in the same dialog
      command.save();
      EXPECT_EQ(dialogs.messages, (std::vector<QString>{QString::fromUtf8(role.file) +
                                                        QStringLiteral(" is this project's ") +
                                                        QString::fromUtf8(role.role) +
                                                        QStringLiteral(". Choose a different name.")}));
      EXPECT_TRUE(dialogs.files.empty());
      EXPECT_EQ(dialogs.fileRequests.size(), 1u);
      for (const auto& q : dialogs.questions) EXPECT_FALSE(q.text.contains(QStringLiteral("already exists")));
      EXPECT_EQ(test::FolderContents(folder), before);
      EXPECT_EQ(Probe(form).WorkingProject().projectPath, pathBefore);
    }
  }
}

// The refusal in the real dialog: Enter on the game's name shows the reason
// and leaves the dialog open with the name typed and its folder; Esc then
// closes it, and nothing was written.
TEST_F(ProjectFilesTest, SaveAsOntoTheGameStaysOpenUntilEsc) {
  const fs::path folder = dir / "dm";
  test::WriteStringToFile(folder / "dogmole.tap", std::string(34 * 1024, '\x5a'));
  TKvGameProject p;
  p.Clear();
  p.projectName = u"dm";
  p.gameFile = PathToU16(folder / "dogmole.tap");
  std::string message;
  ASSERT_TRUE(p.SaveToFile(PathToU16(folder / "dm.kvlproj"), message)) << message;
  form->OpenProjectFile(folder / "dm.kvlproj");
  const auto before = test::FolderContents(folder);
  testing::TNextSave seen;
  testing::OnNextSaveDialog(
      dialogs, {"the game's name", "dogmole.tap", test::TSaveBy::Enter, test::TReplyBy::None, "", false}, seen, true);
  form->SaveProjectAsClick();
  dialogs.realSaveDialogs = false;
  ASSERT_TRUE(seen.driven);
  EXPECT_EQ(dialogs.messages,
            std::vector<QString>{QStringLiteral("dogmole.tap is this project's game file. Choose a different name.")});
  EXPECT_EQ(seen.outcome.nameBox, QStringLiteral("dogmole.tap"));
  EXPECT_EQ(seen.outcome.folder, QPath(folder));
  EXPECT_TRUE(seen.closedByEsc);
  EXPECT_EQ(test::FolderContents(folder), before);
}

// The project saved under a new name is known by it at once, while its
// working copy is not yet stored back: opening that file asks "already open"
// and keeps one project, an import onto it says that its unsaved changes
// would be lost (No keeps them), and the save dialog of another project
// refuses it.
TEST_F(ProjectFilesTest, AProjectSavedUnderANewNameIsOpenUnderIt) {
  form->OpenProjectFile(SavedProject("a.kvlproj", u"A"));
  const fs::path renamed = dir / "renamed.kvlproj";
  dialogs.files = {QPath(renamed)};
  form->SaveProjectAsClick();
  ASSERT_TRUE(fs::exists(renamed));
  ASSERT_TRUE(dialogs.messages.empty());

  dialogs.files = {QPath(renamed)};
  dialogs.answers = {mrNo};
  form->OpenProjectClick();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text,
            "\"A\" is already open.\r\n\r\nYes - reload it from disk, discarding unsaved changes\r\n"
            "No - just switch to the copy already open");
  EXPECT_EQ(Probe(form).OpenProjects().size(), 1u);

  Probe(form).WorkingProject().gameTitle = u"A edited";
  const std::string saved = test::ReadFileToString(renamed);
  const fs::path kpk = dir / "small.kpk";
  test::WriteStringToFile(kpk, test::SmallKpk("Small."));
  dialogs.files = {QPath(kpk), QPath(renamed), QString()};  // No goes back to the dialog: Cancel
  dialogs.answers = {mrNo};
  form->CreateProjectFromKpkClick();
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[1].text, "renamed.kvlproj already exists.\nThe open project \"A\" has unsaved changes, "
                                       "which would be lost.\nDo you want to replace it?");
  EXPECT_TRUE(dialogs.files.empty());
  EXPECT_EQ(Probe(form).OpenProjects().size(), 1u);
  EXPECT_EQ(Probe(form).WorkingProject().gameTitle, u"A edited");
  EXPECT_EQ(test::ReadFileToString(renamed), saved);
  EXPECT_FALSE(fs::exists(dir / "renamed_Info.txt"));

  form->OpenProjectFile(SavedProject("b.kvlproj", u"B"));
  dialogs.files = {QPath(renamed), QString()};
  form->SaveProjectAsClick();
  EXPECT_EQ(dialogs.messages, std::vector<QString>{QPath(renamed) + QStringLiteral(
                                                       " is the file of the open project \"A\".\r\n\r\n"
                                                       "Close that project first, or choose a different name.")});
  EXPECT_EQ(test::ReadFileToString(renamed), saved);
}

TEST_F(ProjectFilesTest, OpeningAnOpenProjectAsksAndReloadsOrSwitches) {
  const fs::path a = SavedProject("a.kvlproj", u"A"), b = SavedProject("b.kvlproj", u"B");
  form->OpenProjectFile(a);
  form->OpenProjectFile(b);
  ASSERT_EQ(Probe(form).CurrentProjectIndex(), 1);
  EXPECT_EQ(Roots(), (std::vector<std::string>{"A - double-click to open", "B (active)"}));
  Probe(form).WorkingProject().gameTitle = u"B edited";

  // Cancel: nothing; No: switch to A.
  dialogs.answers = {mrCancel, mrNo};
  form->OpenProjectFile(a);
  EXPECT_EQ(Probe(form).CurrentProjectIndex(), 1);
  form->OpenProjectFile(a);
  EXPECT_EQ(Probe(form).CurrentProjectIndex(), 0);
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[0].text,
            "\"A\" is already open.\r\n\r\nYes - reload it from disk, discarding unsaved changes\r\n"
            "No - just switch to the copy already open");

  // Yes on B while A is current: B comes back from disk; A's edits stay in its entry.
  Probe(form).WorkingProject().gameTitle = u"A edited";
  dialogs.answers = {mrYes};
  form->OpenProjectFile(dir / "." / "b.kvlproj");  // another spelling of the same file
  EXPECT_EQ(Probe(form).CurrentProjectIndex(), 1);
  EXPECT_EQ(Probe(form).OpenProjects().size(), 2u);
  EXPECT_TRUE(Probe(form).WorkingProject().gameTitle.empty());
  EXPECT_EQ(Probe(form).OpenProjects()[0].gameTitle, u"A edited");
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Reloaded project: B");
  EXPECT_FALSE(Probe(form).WorkingProject().IsModified());

  // A name differing only in case is another file, so another project.
  const fs::path upper = SavedProject("A.kvlproj", u"A2");
  form->OpenProjectFile(upper);
  EXPECT_EQ(Probe(form).OpenProjects().size(), 3u);
  EXPECT_EQ(dialogs.questions.size(), 3u);

  // A damaged file changes nothing.
  std::ofstream(dir / "bad.kvlproj") << "not json";
  form->OpenProjectFile(dir / "bad.kvlproj");
  EXPECT_EQ(Probe(form).OpenProjects().size(), 3u);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].left(24), "Could not open project: ");
}

// A package opened over the project leaves it inactive. Opening the project
// again from the File menu, answered "No - just switch to the copy already
// open", brings it back as a double-click on its node does: the machine runs
// the project (its 48K model, reset, the package's tape gone) and the tree
// says it is active. Yes reloads and activates it too; Cancel leaves the
// package running. The same file given on the command line asks the same.
TEST_F(ProjectFilesTest, TheProjectUnderAPackageComesBackByItsNodeOrByOpeningItAgain) {
  const fs::path kpk = dir / "over.kpk";
  {
    ASSERT_TRUE(test::MakeBasicTape(dir / "game.tap", "10 BORDER 2\n20 GO TO 20\n"));
    TKvKpkExportRequest r;
    r.title = u"Over";
    r.machine = 1;
    r.includeGame = true;
    r.gamePath = PathToU16(dir / "game.tap");
    r.settingsBlock.assign(315, 0);
    M().GetSettingsBlock(r.settingsBlock.data());
    std::string message;
    ASSERT_TRUE(ExportKpkPackage(PathToU16(kpk), r, message)) << message;
  }
  const fs::path project = dir / "p.kvlproj";
  {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"P";
    p.machineType = 0;
    std::string message;
    ASSERT_TRUE(p.SaveToFile(PathToU16(project), message)) << message;
  }
  const auto openProjectMenu = [&](int answer) {
    return [this, &project, answer] {
      dialogs.files = {QPath(project)};
      dialogs.answers = {answer};
      QAction* open = nullptr;
      for (QAction* a : Probe(form).FileMenu()->actions())
        if (a->text() == QStringLiteral("Open Project...")) open = a;
      ASSERT_NE(open, nullptr);
      open->trigger();
    };
  };
  const struct {
    const char* name;
    bool commandLine;  // the project came from the command line, and comes again so
    std::function<void()> again;
    const char* status;  // empty: the project stays inactive
  } ways[] = {
      {"double-click on its node", false, [this] { DoubleClick(1); }, "Project activated: P"},
      {"File > Open Project, No", false, openProjectMenu(mrNo), "Project activated: P"},
      {"File > Open Project, Yes", false, openProjectMenu(mrYes), "Reloaded project: P"},
      {"File > Open Project, Cancel", false, openProjectMenu(mrCancel), ""},
      {"command line, No", true,
       [this] {
         dialogs.answers = {mrNo};
         form->OpenCommandLineFile();
       },
       "Project activated: P"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Make(way.commandLine ? std::vector<std::string>{project.string()} : std::vector<std::string>{});
    dialogs.questions.clear();
    if (way.commandLine) {
      form->OpenCommandLineFile();
    } else {
      openProjectMenu(mrCancel)();  // not open yet: no question
      dialogs.answers.clear();
    }
    ASSERT_TRUE(Probe(form).ProjectActivated());
    EXPECT_TRUE(dialogs.questions.empty());

    form->OpenGameOrKpkFile(kpk);
    for (int i = 0; i < 3; ++i) Probe(form).DisplaySim().RunFrameAndRender();
    ASSERT_FALSE(Probe(form).ProjectActivated());
    EXPECT_EQ(Roots(), std::vector<std::string>{"P (inactive - double-click to activate)"});
    ASSERT_EQ(M().Model, 1);
    ASSERT_GT(M().TapeBlockCount(), 0u);
    const std::string packageStatus = Probe(form).LastOperationMessage();

    way.again();
    EXPECT_TRUE(dialogs.answers.empty() && dialogs.files.empty());
    EXPECT_EQ(Probe(form).OpenProjects().size(), 1u);
    const bool activates = *way.status != '\0';
    EXPECT_EQ(Probe(form).ProjectActivated(), activates);
    EXPECT_EQ(Roots(), std::vector<std::string>{activates ? "P (active)" : "P (inactive - double-click to activate)"});
    EXPECT_EQ(Probe(form).StartGameButton()->isEnabled(), activates);
    EXPECT_EQ(M().Model, activates ? 0 : 1);
    EXPECT_EQ(M().TotalTStates == 0, activates);
    EXPECT_EQ(M().TapeBlockCount() == 0, activates);
    EXPECT_EQ(Probe(form).LastOperationMessage(), activates ? std::string(way.status) : packageStatus);
  }
}

TEST_F(ProjectFilesTest, CloseMakesTheNeighbourCurrent) {
  struct Case {
    int32_t current;
    int32_t after;
    std::u16string name;
  } cases[] = {{1, 1, u"C"}, {2, 1, u"B"}, {0, 0, u"B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    Make({});
    for (auto n : {u"A", u"B", u"C"}) NewProject(n);
    form->SwitchToProject(c.current);
    dialogs.answers = {mrYes};
    form->CloseProjectClick();
    EXPECT_EQ(Probe(form).CurrentProjectIndex(), c.after);
    EXPECT_EQ(Probe(form).WorkingProject().projectName, c.name);
    EXPECT_TRUE(Probe(form).ProjectActivated());
    EXPECT_EQ(Probe(form).OpenProjects().size(), 2u);
    EXPECT_EQ(Probe(form).LastOperationMessage().rfind("Project closed: ", 0), 0u);
  }
  // No keeps it; closing the last leaves no project.
  Make({});
  NewProject(u"Only");
  dialogs.answers = {mrNo, mrYes};
  form->CloseProjectClick();
  EXPECT_TRUE(Probe(form).ProjectOpen());
  form->CloseProjectClick();
  EXPECT_EQ(dialogs.questions.back().text, "Close project \"Only\"?\r\n\r\nAny unsaved changes to it are lost.");
  EXPECT_FALSE(Probe(form).ProjectOpen());
  EXPECT_FALSE(Probe(form).ProjectActivated());
  EXPECT_EQ(Probe(form).CurrentProjectIndex(), -1);
  EXPECT_EQ(Roots(), std::vector<std::string>{"No project open"});
  EXPECT_FALSE(Probe(form).StartGameButton()->isEnabled());
  EXPECT_EQ(Probe(form).StartGameButton()->toolTip(), "Start Game (project not active)");
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Project closed: Only");
}

TEST_F(ProjectFilesTest, SaveProjectAtOutOfRangeWritesNothing) {
  EXPECT_TRUE(Probe(form).SaveProjectAt(-1));
  NewProject(u"P");
  EXPECT_TRUE(Probe(form).SaveProjectAt(1));
  EXPECT_TRUE(dialogs.fileRequests.empty());
  dialogs.files = {QString()};
  EXPECT_FALSE(Probe(form).SaveProjectAt(0));
  EXPECT_EQ(dialogs.fileRequests[0].caption, "Save project \"P\"");
}

TEST_F(ProjectFilesTest, CommandLineDashboardFileGoesToTheDashboardOpener) {
  std::ofstream(dir / "Board.KVLDASH") << "not a dashboard project";
  Make({(dir / "Board.KVLDASH").string()});
  form->OpenCommandLineFile();
  ASSERT_EQ(dialogs.messages.size(), 1u);  // the dashboard reader's refusal
  EXPECT_FALSE(Probe(form).DashProjectOpen());
  EXPECT_FALSE(Probe(form).ProjectOpen());
  EXPECT_TRUE(Probe(form).LastGameFile().empty());  // not taken for a game

  const fs::path p = SavedProject("cmd.kvlproj", u"Cmd");
  Make({p.string()});
  form->OpenCommandLineFile();
  EXPECT_EQ(Probe(form).WorkingProject().projectName, u"Cmd");
  Make({(dir / "missing.kvlproj").string()});
  form->OpenCommandLineFile();
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(ProjectFilesTest, TreeCommands) {
  // No selection: nothing.
  form->ProjectTreeDblClick();
  NewProject(u"P");
  Probe(form).ProjectTree()->setCurrentItem(nullptr);
  form->ProjectTreeDblClick();

  // The current, active project: nothing runs.
  Probe(form).LastOperationMessage() = "before";
  DoubleClick(1);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "before");

  // The checked machine type chosen again still resets the active machine.
  Probe(form).WorkingProject().machineType = 1;
  form->ShowMachineTypeMenu();
  ASSERT_NE(Probe(form).MachineTypePopup(), nullptr);
  Probe(form).MachineTypePopup()->hide();
  const QList<QAction*> items = Probe(form).MachineTypePopup()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_FALSE(items[0]->isChecked());
  EXPECT_TRUE(items[1]->isChecked());
  for (int i = 0; i < 3; ++i) Probe(form).DisplaySim().RunFrameAndRender();
  ASSERT_GT(M().TotalTStates, 0u);
  form->MachineTypeChosen(items[1]);
  EXPECT_EQ(M().TotalTStates, 0u);
  EXPECT_EQ(M().Model, 1);
  form->MachineTypeChosen(items[0]);
  EXPECT_EQ(M().Model, 0);
  EXPECT_EQ(FindItem(8)->text(0), "Machine Type: 48K");

  // The title edit takes 50 units and refuses the 51st.
  const QString fifty(50, QChar(u'x'));
  {
    test::ModalDriver driver({[&](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), "Game Title");
      auto* edit = d->findChild<QLineEdit*>();
      edit->setText(fifty + QStringLiteral("y"));
      EXPECT_EQ(edit->text(), fifty);
      d->accept();
    }});
    DoubleClick(7);
  }
  EXPECT_EQ(Probe(form).WorkingProject().gameTitle, fifty.toStdU16String());
  EXPECT_EQ(FindItem(7)->text(0), QStringLiteral("Game Title: ") + fifty);

  // A game file is only recorded; a cancelled chooser changes nothing.
  const fs::path tap = dir / "game.tap";
  std::ofstream(tap) << "x";
  dialogs.files = {QPath(tap), QString()};
  DoubleClick(2);
  EXPECT_EQ(Probe(form).WorkingProject().gameFile, PathToU16(tap));
  EXPECT_EQ(FindItem(2)->text(0), "Game: game.tap");
  EXPECT_EQ(dialogs.fileRequests.back().filter, "ZX game files (*.tap *.tzx *.z80 *.sna *.trd *.scl);;All files (*)");
  DoubleClick(3);
  EXPECT_TRUE(Probe(form).WorkingProject().pokeFile.empty());

  // Another project's node switches to it.
  NewProject(u"Q");
  DoubleClick(1);
  EXPECT_EQ(Probe(form).CurrentProjectIndex(), 0);
  EXPECT_EQ(Roots(), (std::vector<std::string>{"Q - double-click to open", "P (active) (unsaved)"}));
}

TEST_F(ProjectFilesTest, EffectCaptionsFollowTheMachineInPlace) {
  NewProject(u"P");
  QTreeWidgetItem* palette = FindItem(9);
  ASSERT_NE(palette, nullptr);
  M().Settings.PaletteOn = !M().Settings.PaletteOn;
  Probe(form).RefreshFxNodeCaptions();
  EXPECT_EQ(FindItem(9), palette);  // the same item, re-captioned
  EXPECT_EQ(palette->text(0), M().Settings.PaletteOn ? "Colour Palette - On" : "Colour Palette - Off");
}

TEST_F(ProjectFilesTest, ExitCheck) {
  // Nothing open: closes without a question and writes nothing.
  EXPECT_TRUE(form->FormCloseQuery());
  EXPECT_FALSE(fs::exists(dir / kDirtyDiagFileName));

  // An opened, unchanged project: no question.
  form->OpenProjectFile(SavedProject("a.kvlproj", u"A"));
  EXPECT_TRUE(form->FormCloseQuery());
  EXPECT_TRUE(dialogs.questions.empty());

  // Edited plus a never-saved one: No closes and still leaves both blocks.
  Probe(form).WorkingProject().gameTitle = u"changed";
  NewProject(u"B");
  dialogs.answers = {mrNo};
  EXPECT_TRUE(form->FormCloseQuery());
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text,
            "These projects have unsaved changes:\r\n    A\r\n    B  (never saved)\r\n\r\nSave before exiting?");
  std::ifstream in(dir / kDirtyDiagFileName, std::ios::binary);
  const std::string diag((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(diag.rfind("project      : A\r\nfile         : ", 0), 0u);
  EXPECT_NE(diag.find("project      : B\r\nfile         : \r\nsaved length : 0\r\n"), std::string::npos);

  // Yes with the first save dialog cancelled: the second is not saved, the
  // window stays open.
  const fs::path aFile = dir / "a.kvlproj";
  fs::remove(aFile);
  Probe(form).OpenProjects()[0].projectPath.clear();
  form->SwitchToProject(0);  // A current, its entry refreshed
  Probe(form).WorkingProject().projectPath.clear();
  dialogs.answers = {mrYes};
  dialogs.files = {QString()};
  form->show();
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(dialogs.fileRequests.size(), 1u);  // B was never asked for
  EXPECT_FALSE(fs::exists(aFile));

  // Yes saving both: the window closes.
  dialogs.answers = {mrYes};
  dialogs.files = {QPath(dir / "a2.kvlproj"), QPath(dir / "b.kvlproj")};
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(fs::exists(dir / "a2.kvlproj"));
  EXPECT_TRUE(fs::exists(dir / "b.kvlproj"));
  EXPECT_EQ(Probe(form).WorkingProject().projectPath, PathToU16(dir / "a2.kvlproj"));
}

}  // namespace
}  // namespace kvl
