// The save dialog of the snapshot and screenshot command, worked as the user
// does.
#include "tools/capture_save_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "app/qt_test_app.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// An existing file is replaced only when the user says so in the program's
// own box (Qt's never comes): No, Esc and Enter keep the dialog open for
// another name. The question names the file the command writes, with the
// extension of the type chosen, and comes once; a name whose written file
// is new asks nothing. A folder's path or name typed opens it with a
// numbered name, selected and ready for Save, and no completion list left up.
TEST(CaptureSaveDialog, AsksBeforeReplacingAFile) {
  testing::TestApp();
  test::TempDir dir;
  test::WriteStringToFile(dir / "shot.png", "x");
  test::WriteStringToFile(dir / "twice.txt", "x");
  test::WriteStringToFile(dir / "twice.png", "x");
  test::WriteStringToFile(dir / "only.txt", "x");
  fs::create_directory(dir / "sub");
  const std::string subPath = (dir / "sub").string();
  using test::TReplyBy;
  using test::TSaveBy;
  const struct {
    test::TSaveCase save;
    const char* message;  // what a refused folder shows, else empty
    const char* folder;   // the folder shown afterwards, in dir
    const char* nameBox;  // what the name box holds afterwards; nullptr: not checked
  } cases[] = {
      {{"existing file, Save, No", "shot.png", TSaveBy::SaveButton, TReplyBy::ClickNo, "shot.png", false}, "", "",
       nullptr},
      {{"existing file, Save, Yes", "shot.png", TSaveBy::SaveButton, TReplyBy::ClickYes, "shot.png", true}, "", "",
       nullptr},
      {{"existing file, Enter twice", "shot.png", TSaveBy::Enter, TReplyBy::Enter, "shot.png", false}, "", "",
       nullptr},
      {{"existing file, Enter, Esc", "shot.png", TSaveBy::Enter, TReplyBy::Esc, "shot.png", false}, "", "", nullptr},
      {{"existing file typed without its extension", "shot", TSaveBy::SaveButton, TReplyBy::ClickNo, "shot.png",
        false},
       "", "", nullptr},
      {{"another extension: the file written, Enter twice", "twice.txt", TSaveBy::Enter, TReplyBy::Enter, "twice.png",
        false},
       "", "", nullptr},
      {{"another extension: the file written, Yes", "twice.txt", TSaveBy::Enter, TReplyBy::ClickYes, "twice.png",
        true},
       "", "", nullptr},
      {{"another extension of a file the command does not write", "only.txt", TSaveBy::Enter, TReplyBy::None, "",
        true},
       "", "", nullptr},
      {{"new file", "other.png", TSaveBy::SaveButton, TReplyBy::None, "", true}, "", "", nullptr},
      {{"folder that does not exist", "gone/shot.png", TSaveBy::SaveButton, TReplyBy::None, "", false},
       "\r\nThis folder does not exist. Choose a folder that does.", "", nullptr},
      {{"a folder's path typed", subPath.c_str(), TSaveBy::Enter, TReplyBy::None, "", false}, "", "sub",
       "Base_0001.png"},
      {{"a folder's name typed", "sub", TSaveBy::Enter, TReplyBy::None, "", false}, "", "sub", "Base_0001.png"},
      {{"a folder's path typed key by key", subPath.c_str(), TSaveBy::Enter, TReplyBy::None, "", false, true}, "",
       "sub", "Base_0001.png"},
      {{"a folder's name typed key by key, Save", "sub", TSaveBy::SaveButton, TReplyBy::None, "", false, true}, "",
       "sub", "Base_0001.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save.name);
    test::ScriptedDialogs dialogs;
    std::unique_ptr<QFileDialog> dialog = MakeCaptureSaveDialog(nullptr, {u"Base", dir.path()});
    dialog->show();
    const test::TSaveOutcome outcome = test::SaveAs(*dialog, c.save, dialogs);
    EXPECT_EQ(outcome.folder, QDir::cleanPath(QString::fromStdString((dir / c.folder).string())));
    if (c.nameBox) {
      EXPECT_EQ(outcome.nameBox.toStdString(), c.nameBox);
      EXPECT_EQ(outcome.nameBoxSelected.toStdString(), c.nameBox);
      EXPECT_TRUE(outcome.saveEnabled);
      EXPECT_FALSE(outcome.completionShown);
    }
    ASSERT_EQ(dialogs.messages.size(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_TRUE(dialogs.messages[0].endsWith(QString::fromUtf8(c.message)));
    }
  }
}

}  // namespace
}  // namespace kvl
