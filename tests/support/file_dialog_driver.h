#pragma once
// Works a real (Qt widget) file dialog as the user does: types a name into
// its name box, gives it with the Save (Open) button or Enter, and answers the
// program's replace question on its real box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/scripted_dialogs.h"

namespace kvl::test {

// The name box of a Qt widget file dialog; null when it has none.
inline QLineEdit* FileNameBox(QDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Its Save (Open) button; null when it has none.
inline QPushButton* AcceptButton(QDialog& dialog) {
  QPushButton* accept = nullptr;
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
  return accept;
}

// The file dialog being run: the modal one, or (when the platform shows its
// own dialog instead) the Qt object behind it.
inline QFileDialog* RunningFileDialog() {
  if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) return d;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w)) return d;
  return nullptr;
}

enum class TSaveBy { SaveButton, Enter };  // a click on Save, or Enter in the name box
enum class TReplyBy { None, Enter, Esc, ClickYes, ClickNo };  // on the replace question

struct TSaveCase {
  const char* name;
  const char* typed;
  TSaveBy by;
  TReplyBy reply;          // None: no question may come
  const char* askedAbout;  // the file the one question names
  bool closes;             // the dialog took the name
};

struct TSaveOutcome {
  QString nameBox;  // what the name box holds afterwards
  QString folder;   // the folder the dialog shows afterwards
};

// Types c.typed into the shown dialog and gives it as c.by says; each box
// that comes up is answered as c.reply says. What every save dialog does is
// checked here: no box but the program's question (Qt's own never), asked
// once about c.askedAbout when a reply is given, and the dialog closes
// exactly when c.closes. The dialog is left open when it refused the name.
inline TSaveOutcome SaveAs(QFileDialog& dialog, const TSaveCase& c, ScriptedDialogs& dialogs) {
  TSaveOutcome outcome;
  QLineEdit* box = FileNameBox(dialog);
  if (box == nullptr) {
    ADD_FAILURE() << "no name box: the platform's own dialog closes before any question";
    dialog.reject();
    return outcome;
  }
  const size_t asked = dialogs.questions.size();
  const bool realBoxes = dialogs.realQuestionBoxes;
  dialogs.realQuestionBoxes = true;
  int boxes = 0;
  QPointer<QMessageBox> answered;
  // Answers each box once it is up, inside its modal loop; stops with this call.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (question == nullptr || !question->isVisible()) return;
    if (question == answered) {
      ADD_FAILURE() << "the question stayed open after the reply";
      question->reject();
      return;
    }
    answered = question;
    ++boxes;
    QWidget* focus = question->focusWidget() ? question->focusWidget() : question;
    switch (c.reply) {
      case TReplyBy::Enter: QTest::keyClick(focus, Qt::Key_Return); break;
      case TReplyBy::None:
      case TReplyBy::Esc: QTest::keyClick(focus, Qt::Key_Escape); break;
      case TReplyBy::ClickYes: QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton); break;
      case TReplyBy::ClickNo: QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton); break;
    }
  });
  answer.start(0);
  // The user types into the name box: it has the focus.
  dialog.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog)) << "the dialog never became the active window";
  box->setFocus();
  EXPECT_TRUE(box->hasFocus());
  box->setText(QString::fromUtf8(c.typed));
  if (c.by == TSaveBy::Enter) {
    QTest::keyClick(box, Qt::Key_Return);
  } else {
    QPushButton* save = AcceptButton(dialog);
    EXPECT_TRUE(save != nullptr && save->isEnabled()) << "the Save button cannot be pressed";
    if (save != nullptr) QTest::mouseClick(save, Qt::LeftButton);
  }
  answer.stop();
  dialogs.realQuestionBoxes = realBoxes;

  EXPECT_EQ(boxes, static_cast<int>(dialogs.questions.size() - asked)) << "a box not of the program's came up";
  EXPECT_EQ(dialog.isVisible(), !c.closes);
  EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes);
  const size_t wanted = c.reply == TReplyBy::None ? 0 : 1;
  EXPECT_EQ(dialogs.questions.size() - asked, wanted);
  if (wanted == 1 && dialogs.questions.size() == asked + 1) {
    const ScriptedDialogs::Question& q = dialogs.questions.back();
    EXPECT_EQ(q.text, QString::fromUtf8(c.askedAbout) + QStringLiteral(" already exists.\nDo you want to replace it?"));
    EXPECT_EQ(q.type, TKvMsgDlgType::Confirmation);
    EXPECT_EQ(q.buttons, mbYes | mbNo);
  }
  outcome.nameBox = box->text();
  outcome.folder = dialog.directory().absolutePath();
  return outcome;
}

}  // namespace kvl::test
