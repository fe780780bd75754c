// The save dialog of the snapshot and screenshot command, worked as the user
// does.
#include "tools/capture_save_dialog.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/qt_test_app.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

// An existing file is replaced only when the user says so in the program's
// own box (Qt's never comes): No keeps the dialog open for another name. The
// name asked about carries the type's extension the dialog adds.
TEST(CaptureSaveDialog, AsksBeforeReplacingAFile) {
  testing::TestApp();
  test::TempDir dir;
  test::WriteStringToFile(dir / "shot.png", "x");
  const struct {
    const char* name;
    const char* typed;
    std::optional<int> answer;  // none: no question may come
    bool accepted;
    const char* message;  // what a refused folder shows, else empty
  } cases[] = {
      {"existing file, No", "shot.png", mrNo, false, ""},
      {"existing file, Yes", "shot.png", mrYes, true, ""},
      {"existing file typed without its extension", "shot", mrNo, false, ""},
      {"new file", "other.png", std::nullopt, true, ""},
      {"folder that does not exist", "gone/shot.png", std::nullopt, false,
       "\r\nThis folder does not exist. Choose a folder that does."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedDialogs dialogs;
    if (c.answer) dialogs.answers = {*c.answer};
    std::unique_ptr<QFileDialog> dialog = MakeCaptureSaveDialog(nullptr, {u"Base", dir.path()});
    dialog->show();
    const test::TTypedAccept typed = test::TypeAndAccept(*dialog, QString::fromUtf8(c.typed));
    ASSERT_TRUE(typed.acceptEnabled);
    EXPECT_EQ(typed.qtQuestions, 0);
    EXPECT_EQ(typed.stayedOpen, !c.accepted);
    EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialogs.questions.size(), c.answer ? 1u : 0u);
    if (c.answer && dialogs.questions.size() == 1) {
      EXPECT_EQ(dialogs.questions[0].text, QStringLiteral("shot.png already exists.\nDo you want to replace it?"));
      EXPECT_EQ(dialogs.questions[0].type, TKvMsgDlgType::Confirmation);
      EXPECT_EQ(dialogs.questions[0].buttons, mbYes | mbNo);
    }
    ASSERT_EQ(dialogs.messages.size(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_TRUE(dialogs.messages[0].endsWith(QString::fromUtf8(c.message)));
    }
  }
}

}  // namespace
}  // namespace kvl
