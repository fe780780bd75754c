// The snapshot and screenshot command with its save dialog, and the file
// association command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "console/console_panels.h"
#include "emulator/korvel_emulator.h"
#include "main_window_fixture.h"
#include "support/file_dialog_driver.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "tools/capture_save_dialog.h"
#include "tools/document_icons.h"
#include "tools/file_associations.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Runs the snapshot and screenshot command and the file association command, and checks the files,
// messages and questions they leave behind. The capture dialog and the document icons are first
// tried on their own; after that the form's commands run against scripted dialogs. A driver queued
// in dialogs works the QFileDialog in the user's place and returns whether it was accepted, so it
// has to be queued before the command is called. Output goes below a temporary folder, to which
// the program path and the last game's name also point.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path the dialog would hand back at this moment. An empty selection gives an empty path, so
// first() is not called on an empty list.
fs::path Chosen(const QFileDialog& d) { return d.selectedFiles().isEmpty() ? fs::path() : fs::path(d.selectedFiles().first().toStdString()); }

// Picks a type in the dialog's type list as the user does.
void ChooseType(QFileDialog& dialog, int index) {
  // The combo is found by the object name Qt gives it in its own dialog, so this works only while
  // the native dialog is turned off.
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(index);
  // Setting the index from code does not emit the signals that mark a user's choice, and the
  // dialog acts on those, so they are emitted by hand.
  emit combo->activated(index);
  emit combo->textActivated(combo->itemText(index));
}

TEST(CaptureSaveDialog, ReproposesOnTypeAndFolderChange) {
  testing::TestApp();
  test::TempDir dir;
  fs::create_directory(dir / "other");
  test::WriteStringToFile(dir / "base_0003.sna", "x");
  test::WriteStringToFile(dir / "Base_0005.png", "x");
  // The next number is one above the highest for the same extension in the same folder, with
  // letter case ignored. So 5 gives Base_0006.png, 3 gives Base_0004.sna, and BASE_0041.SNA gives
  // Base_0042.sna in the other folder.
  test::WriteStringToFile(dir / "other" / "BASE_0041.SNA", "x");
  auto dialog = MakeCaptureSaveDialog(nullptr, {u"Base", dir.path()});
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save snapshot or screenshot"));
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  // The program asks before replacing with its own box, not Qt's.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dialog->nameFilters(),
            QStringList({"PNG screenshot - foreground only, 512x384 (*.png)", "JPEG screenshot - whole screen, 1024x600 (*.jpg)",
                         "Z80 snapshot (*.z80)", "SNA snapshot (*.sna)"}));
  // Type numbers count from 1 while ChooseType takes a list position from 0, so position 3 below
  // is type 4.
  EXPECT_EQ(CaptureDialogTypeIndex(*dialog), 1);
  EXPECT_EQ(Chosen(*dialog), dir / "Base_0006.png");

  ChooseType(*dialog, 3);
  EXPECT_EQ(CaptureDialogTypeIndex(*dialog), 4);
  EXPECT_EQ(Chosen(*dialog), dir / "Base_0004.sna");
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("sna"));

  // The user typed a name, then went to another folder: a fresh proposal.
  dialog->selectFile(QStringLiteral("mine.sna"));
  dialog->setDirectory(QPath(dir / "other"));
  // setDirectory does not emit this signal, which reports a folder the user entered, so the test
  // emits it.
  emit dialog->directoryEntered(QPath(dir / "other"));
  EXPECT_EQ(Chosen(*dialog), dir / "other" / "Base_0042.sna");

  // The other folder holds no .jpg at all, so the numbering starts at 1 even though a .sna there
  // has 41.
  ChooseType(*dialog, 1);
  EXPECT_EQ(Chosen(*dialog), dir / "other" / "Base_0001.jpg");
}

TEST(DocumentIcons, EverySizeIsASquarePngOfItsOwn) {
  testing::TestApp();
  for (size_t type = 0; type < kAssocTypes.size(); ++type)
    for (int size : kAssocIconSizes) {
      const ByteBuffer png = MakeDocumentIconPng(type, size);
      QImage image;
      ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) << size;
      EXPECT_EQ(image.size(), QSize(size, size));
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corner transparent";
      // Drawing twice must give equal bytes, so nothing that varies between calls, such as a time,
      // may get into the PNG.
      EXPECT_EQ(png, MakeDocumentIconPng(type, size)) << "same bytes every time";
    }
  EXPECT_NE(MakeDocumentIconPng(0, 48), MakeDocumentIconPng(1, 48));
}

class ToolsCommandTest : public test::MainWindowFixture {
 protected:
  // Reads dir, a member of this class, so it can only be called once construction is over. The
  // space in the folder name puts a path with a blank through the association command.
  void AdjustOptions(TForm4Options& o) override { o.executablePath = dir / "bin dir" / "korvel"; }
  void SetUp() override {
    // The base has to run first, since the next line already works on the form.
    MainWindowFixture::SetUp();
    // The proposed name and folder come from this path, hence "Moon Base_0001.png" in dir.
    Probe(form).LastGameFile() = dir / "Moon Base.tap";
  }
  // A driver that accepts the dialog with name under the type index.
  static std::function<bool(QFileDialog&)> Accept(const fs::path& name, int typeIndex) {
    // Both values are copied into the driver because it is stored and runs later, after the
    // arguments are gone. typeIndex counts from 1, the filter list from 0.
    return [name, typeIndex](QFileDialog& d) {
      d.selectNameFilter(d.nameFilters().at(typeIndex - 1));
      d.selectFile(QPath(name));
      return true;
    };
  }
  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(ToolsCommandTest, SavesEachTypeUnderTheProposedName) {
  fs::path proposed;
  dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
    proposed = Chosen(d);
    return true;
  });
  form->SaveSnapshotOrScreenshotClick();
  EXPECT_EQ(proposed, dir / "Moon Base_0001.png");
  QImage png(QPath(proposed));
  EXPECT_EQ(png.size(), QSize(512, 384));
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Screenshot saved: " + proposed.string());

  form->FrameTimerTimer();  // something on screen for the JPEG
  // Type 2 is JPEG, so the unknown ending .bmp gives way to .jpg and no shot.bmp may appear.
  dialogs.dialogDrivers.push_back(Accept(dir / "shot.bmp", 2));
  form->SaveSnapshotOrScreenshotClick();
  EXPECT_EQ(QImage(QPath(dir / "shot.jpg")).size(), QSize(1024, 600)) << Probe(form).LastOperationMessage();
  EXPECT_FALSE(fs::exists(dir / "shot.bmp"));

  // Here the type is 1, PNG, but the name ends in a snapshot extension. That wins over the type,
  // and its capitals are kept.
  dialogs.dialogDrivers.push_back(Accept(dir / "shot.Z80", 1));
  form->SaveSnapshotOrScreenshotClick();
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Snapshot saved: " + (dir / "shot.Z80").string());
  EXPECT_GT(fs::file_size(dir / "shot.Z80"), 30u);
  // The snapshot opens again in the program.
  form->OpenGameOrKpkFile(dir / "shot.Z80");
  EXPECT_EQ(Probe(form).LastGameFile(), dir / "shot.Z80");
  EXPECT_TRUE(dialogs.messages.empty());

  // Cancel writes nothing and shows nothing.
  dialogs.dialogDrivers.push_back([](QFileDialog&) { return false; });
  form->SaveSnapshotOrScreenshotClick();
  EXPECT_TRUE(dialogs.messages.empty());
  // The cancelled dialog counts as well: three saves and one cancel.
  EXPECT_EQ(dialogs.dialogsRun, 4);
}

// A name in a folder that does not exist is refused while the dialog is
// open: the user is told and chooses again; nothing is written meanwhile.
TEST_F(ToolsCommandTest, AFolderThatDoesNotExistIsRefusedInTheDialog) {
  test::WriteStringToFile(dir / "plain.txt", "x");
  const struct {
    const char* name;
    fs::path typed;
  } refused[] = {
      {"missing folder", dir / "missing" / "shot.png"},
      {"a file taken for a folder", dir / "plain.txt" / "shot.png"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    dialogs.messages.clear();
    bool openAfterRefusal = false;
    dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
      auto* nameBox = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      EXPECT_NE(nameBox, nullptr);
      // The check above cannot be an ASSERT, which returns no value, in a driver that has to
      // return a bool.
      if (nameBox == nullptr) return false;
      nameBox->setText(Q(c.typed));
      // accept() is protected in QFileDialog but public in QDialog, hence the cast.
      static_cast<QDialog&>(d).accept();  // as the dialog's Open or Save button does
      // Accepted would mean the dialog had closed on the bad folder.
      openAfterRefusal = d.result() != QDialog::Accepted;
      // The user goes on to a folder that exists.
      nameBox->setText(Q(dir / "shot.png"));
      static_cast<QDialog&>(d).accept();  // as the dialog's Open or Save button does
      return d.result() == QDialog::Accepted;
    });
    form->SaveSnapshotOrScreenshotClick();
    EXPECT_TRUE(openAfterRefusal);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // A file used as a folder gets the same text as a missing folder, with the path up to the
    // typed file name.
    EXPECT_EQ(dialogs.messages[0], Q(c.typed.parent_path()) +
                                       QStringLiteral("\r\nThis folder does not exist. Choose a folder that does."));
    EXPECT_FALSE(fs::exists(c.typed));
    EXPECT_EQ(Probe(form).LastOperationMessage(), "Screenshot saved: " + (dir / "shot.png").string());
    // Removed so that the next pass does not meet an existing file and bring up the replace
    // question.
    fs::remove(dir / "shot.png");
  }
}

// The dialog asks about the file the command writes, the one the type's
// extension names, and nothing asks again after it.
TEST_F(ToolsCommandTest, AsksBeforeReplacingAFileTheForcedExtensionNames) {
  test::WriteStringToFile(dir / "shot.sna", "keep");
  // The user picks the type, types the name, presses Enter and answers.
  const auto saveAs = [this](int typeIndex, const test::TSaveCase& c) {
    dialogs.dialogDrivers.push_back([this, typeIndex, c](QFileDialog& d) {
      ChooseType(d, typeIndex - 1);
      d.show();
      test::SaveAs(d, c, dialogs);
      // After No the dialog stays open for another name, so it is rejected here to let the command
      // finish.
      if (d.isVisible()) d.reject();  // then gives up
      return d.result() == QDialog::Accepted;
    });
    form->SaveSnapshotOrScreenshotClick();
  };
  using test::TReplyBy;
  using test::TSaveBy;
  saveAs(4, {"No", "shot.bmp", TSaveBy::Enter, TReplyBy::Enter, "shot.sna", false});
  EXPECT_EQ(ReadFile(dir / "shot.sna"), "keep");

  // Model 1 is not held to the 48K stack rule that the next test shows, so the .sna can be written
  // wherever the stack pointer is.
  Probe(form).DisplaySim().ResetMachine(1);
  saveAs(4, {"Yes", "shot.bmp", TSaveBy::Enter, TReplyBy::ClickYes, "shot.sna", true});
  // The size tells a written snapshot from the four bytes of "keep".
  EXPECT_EQ(fs::file_size(dir / "shot.sna"), 131103u);

  test::WriteStringToFile(dir / "shot.sna", "keep");
  // The type is PNG this time, but the typed .sna decides, so the question names that file and a
  // snapshot is written.
  saveAs(1, {"the name itself, Yes", "shot.sna", TSaveBy::Enter, TReplyBy::ClickYes, "shot.sna", true});
  EXPECT_EQ(fs::file_size(dir / "shot.sna"), 131103u);
  // One question for each of the three saves, so neither the dialog nor the command asked twice.
  EXPECT_EQ(dialogs.questions.size(), 3u);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ToolsCommandTest, SnaOfA48KWithTheStackInRomIsRefused) {
  Probe(form).DisplaySim().ResetMachine(0);
  // A 48K .sna keeps the program counter on the stack, two bytes below SP. From 0x4001 that is
  // 0x3FFF and 0x4000, and 0x3FFF is the last ROM address.
  KvMachine().Cpu.SP = 0x4001;
  dialogs.dialogDrivers.push_back(Accept(dir / "s48.sna", 4));
  form->SaveSnapshotOrScreenshotClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Cannot save a 48K .sna with the stack pointer in ROM (SP=$4001). "
                                                "Try again a moment later, or save as .z80 instead."));
  EXPECT_FALSE(fs::exists(dir / "s48.sna"));

  Probe(form).DisplaySim().ResetMachine(1);
  KvMachine().Cpu.SP = 0x4001;
  dialogs.dialogDrivers.push_back(Accept(dir / "s128.sna", 4));
  form->SaveSnapshotOrScreenshotClick();
  // The count is still the 1 from the 48K refusal: the 128K form stores the program counter in a
  // field of its own, so the same SP is accepted.
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "s128.sna"));
}

TEST_F(ToolsCommandTest, AssociationCommandAsksRegistersAndReports) {
  // Sends the registration into the temporary folder, so the tester's own file associations are
  // not touched. Both variables have to stay in scope until the last command has run.
  const test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const std::string program = (dir / "bin dir" / "korvel").string();

  // Used in order: the first call gets No and must write nothing, the second gets Yes. The third
  // call finds no answer left and must not ask.
  dialogs.answers = {mrNo, mrYes};
  form->AssociateFileTypes();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text.toStdString(),
            "Make .kpk, .kvlproj and .kvldash files open in this tool when you double-click them?\r\n\r\n"
            "This affects your account only - no administrator rights are needed and nothing is installed "
            "system-wide.\r\n\r\nIt will point at:\r\n" + program);
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_TRUE(dialogs.messages.empty());

  form->AssociateFileTypes();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral(".kpk, .kvlproj and .kvldash now open in this tool."));
  QImage icon(QPath(dir / "data/icons/hicolor/128x128/mimetypes/application-x-korvel-kvlproj.png"));
  EXPECT_EQ(icon.size(), QSize(128, 128));

  form->AssociateFileTypes();
  // Still two questions: once registered, the command only reports.
  EXPECT_EQ(dialogs.questions.size(), 2u);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].toStdString(),
            ".kpk, .kvlproj and .kvldash already open in this copy of the tool.\r\n\r\n" + program);
}

// The README's section on what the tool does not do quotes the program's own
// answers, so a changed text or a new refusal shows up here.
TEST_F(ToolsCommandTest, ReadmeQuotesWhatTheToolDoesNotDo) {
  Probe(form).TapePlayerButton()->OnClick();
  form->HandleFaceButton(kFaceKeyboard);
  const fs::path tzx = dir / "game.tzx";
  // The TZX signature at the start makes this a tape of a kind the tool turns down, which gives
  // the third message.
  test::WriteStringToFile(tzx, "ZXTape!\x1A\x01\x14");
  form->OpenGameOrKpkFile(tzx);
  ASSERT_EQ(dialogs.messages.size(), 3u);

  // Makes each run of blanks and line breaks one space and drops leading ones, so the README may
  // wrap a message where it likes and still match.
  const auto squeeze = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const bool blank = c == ' ' || c == '\n' || c == '\r';
      if (!blank) out += c;
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
  };
  const std::string readme = ReadFile(fs::path(KVL_SOURCE_DIR) / "README.md");
  // The line breaks around the heading keep the same words inside a paragraph from matching.
  const size_t start = readme.find("\n## What it does not do\n");
  ASSERT_NE(start, std::string::npos);
  // The search starts one past the heading so that it does not find it again. If no section
  // follows, the count comes out far too large and substr stops at the end of the text.
  const std::string section = squeeze(readme.substr(start, readme.find("\n## ", start + 1) - start));
  for (const QString& message : dialogs.messages)
    EXPECT_NE(section.find(squeeze(message.toStdString())), std::string::npos) << message.toStdString();
  for (const char* named : {"TZX", "`trdos.rom`", "`128-0.rom`", "`128-1.rom`"})
    EXPECT_NE(section.find(named), std::string::npos) << named;
}

// A program path that a desktop entry cannot name is refused at once: no
// question, nothing written.
class PercentPathTest : public ToolsCommandTest {
 protected:
  // In a desktop entry's command line "%" introduces a field code, so this path cannot be written
  // there as it stands.
  void AdjustOptions(TForm4Options& o) override { o.executablePath = dir / "100% tools" / "korvel"; }
};

TEST_F(PercentPathTest, AssociationCommandRefusesBeforeAsking) {
  const test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());

  // Yes is ready, so if the command did ask, it would go on to register and the folder checks
  // below would show it.
  dialogs.answers = {mrYes};
  form->AssociateFileTypes();
  EXPECT_TRUE(dialogs.questions.empty());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("The program's path holds a \"%\"")))
      << dialogs.messages[0].toStdString();
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_FALSE(fs::exists(dir / "config"));
}

}  // namespace
}  // namespace kvl
