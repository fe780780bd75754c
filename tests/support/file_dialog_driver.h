#pragma once
// Works a real (Qt widget) file dialog as the user does: types a name into
// its name box, gives it with the Save (Open, Choose) button or Enter, and
// answers the program's replace question on its real box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "support/scripted_dialogs.h"

namespace kvl::test {

// The name box of a Qt widget file dialog; null when it has none.
inline QLineEdit* FileNameBox(QDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Its button of the role given (Save, Open or Choose; Cancel); null when it
// has none.
inline QPushButton* DialogButton(QDialog& dialog, QDialogButtonBox::ButtonRole role) {
  QPushButton* found = nullptr;
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == role) found = qobject_cast<QPushButton*>(b);
  return found;
}
inline QPushButton* AcceptButton(QDialog& dialog) { return DialogButton(dialog, QDialogButtonBox::AcceptRole); }

// Where a key the user presses goes: an open popup (the name box's
// completion list) takes it first, as it holds the keyboard.
inline QWidget* KeyTarget(QWidget* focused) {
  QWidget* popup = QApplication::activePopupWidget();
  return popup != nullptr ? popup : focused;
}

// Types text as the user does, key by key, each where the user's key goes.
inline void TypeKeys(QWidget* focused, const QString& text) {
  for (const QChar ch : text) QTest::keyClick(KeyTarget(focused), ch.toLatin1());
}

// The shown dialog's name box, the dialog active and the focus in the box,
// as when the user starts typing; null, with a failure (noBox) and the
// dialog rejected, when it has none.
inline QLineEdit* FocusNameBox(QFileDialog& dialog, const char* noBox) {
  QLineEdit* box = FileNameBox(dialog);
  if (box == nullptr) {
    ADD_FAILURE() << noBox;
    dialog.reject();
    return nullptr;
  }
  dialog.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog)) << "the dialog never became the active window";
  box->setFocus();
  return box;
}

// Puts text into the name box: key by key (the completion list comes up), or
// in one go.
inline void EnterName(QLineEdit* box, const QString& text, bool byKeys) {
  if (byKeys) {
    box->clear();
    TypeKeys(box, text);
  } else {
    box->setText(text);
  }
}

// Whether the completion list of the name box is up.
inline bool CompletionShown(QLineEdit& box) {
  return box.completer() != nullptr && box.completer()->popup() != nullptr && box.completer()->popup()->isVisible();
}

// Works every file dialog that comes up while this object lives, once each,
// in the order they come: work gets the dialog and its number (0 first).
class TEachFileDialog {
 public:
  explicit TEachFileDialog(std::function<void(QFileDialog&, int)> work) : work_(std::move(work)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (busy_ || d == nullptr || d == last_ || !d->isVisible()) return;
      last_ = d;
      busy_ = true;
      work_(*d, count_++);
      busy_ = false;
    });
    timer_.start(0);
  }
  int count() const { return count_; }

 private:
  std::function<void(QFileDialog&, int)> work_;
  QTimer timer_;
  QPointer<QFileDialog> last_;
  bool busy_ = false;
  int count_ = 0;
};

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

// Answers a question box as reply says: a key where its focus is, or a click
// on its button. None answers as Esc.
inline void AnswerQuestionBox(QMessageBox& box, TReplyBy reply) {
  QWidget* focus = box.focusWidget() ? box.focusWidget() : &box;
  switch (reply) {
    case TReplyBy::Enter: QTest::keyClick(focus, Qt::Key_Return); break;
    case TReplyBy::None:
    case TReplyBy::Esc: QTest::keyClick(focus, Qt::Key_Escape); break;
    case TReplyBy::ClickYes: QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); break;
    case TReplyBy::ClickNo: QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton); break;
  }
}

// Answers the first question box that comes up while this object lives, on
// the box itself, once it is up.
class TAnswerNextQuestion {
 public:
  explicit TAnswerNextQuestion(TReplyBy reply) {
    QObject::connect(&timer_, &QTimer::timeout, [this, reply] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      timer_.stop();
      answered = true;
      AnswerQuestionBox(*box, reply);
    });
    timer_.start(0);
  }
  bool answered = false;

 private:
  QTimer timer_;
};

struct TSaveCase {
  const char* name;
  const char* typed;
  TSaveBy by;
  TReplyBy reply;          // None: no question may come
  const char* askedAbout;  // the file the one question names
  bool closes;             // the dialog took the name
  bool byKeys = false;     // typed key by key, so the completion list comes up
};

struct TSaveOutcome {
  QString nameBox;               // what the name box holds afterwards
  QString nameBoxSelected;       // the part of it selected
  QString folder;                // the folder the dialog shows afterwards
  bool saveEnabled = false;      // Save can be pressed afterwards
  bool completionShown = false;  // the name box's completion list is up afterwards
};

// Types c.typed into the shown dialog and gives it as c.by says; each box
// that comes up is answered as c.reply says. What every save dialog does is
// checked here: no box but the program's question (Qt's own never), asked
// once about c.askedAbout when a reply is given, and the dialog closes
// exactly when c.closes. The dialog is left open when it refused the name.
inline TSaveOutcome SaveAs(QFileDialog& dialog, const TSaveCase& c, ScriptedDialogs& dialogs) {
  TSaveOutcome outcome;
  QLineEdit* box = FocusNameBox(dialog, "no name box: the platform's own dialog closes before any question");
  if (box == nullptr) return outcome;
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
    AnswerQuestionBox(*question, c.reply);
  });
  answer.start(0);
  // The user types into the name box: it has the focus.
  EXPECT_TRUE(box->hasFocus());
  EnterName(box, QString::fromUtf8(c.typed), c.byKeys);
  if (c.by == TSaveBy::Enter) {
    QTest::keyClick(KeyTarget(box), Qt::Key_Return);
  } else {
    QPushButton* save = AcceptButton(dialog);
    EXPECT_TRUE(save != nullptr && save->isEnabled()) << "the Save button cannot be pressed";
    if (save != nullptr) QTest::mouseClick(save, Qt::LeftButton);
  }
  // The file list of a folder entered loads in the background; what it does
  // to the completion list when done shows after a while.
  if (c.byKeys && dialog.isVisible()) (void)QTest::qWaitFor([&] { return CompletionShown(*box); }, 500);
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
  outcome.nameBoxSelected = box->selectedText();
  outcome.folder = dialog.directory().absolutePath();
  QPushButton* save = AcceptButton(dialog);
  outcome.saveEnabled = save != nullptr && save->isEnabled();
  outcome.completionShown = CompletionShown(*box);
  return outcome;
}

enum class TChooseBy { Enter, ChooseButton, Esc, CancelButton };  // in the name box, or a click
// Key by key (the completion list comes up), or pasted in one go. Where the
// chooser has an owner window, the offscreen platform gives that window the
// focus back when the completion list closes: paste there.
enum class TTypeBy { Keys, Paste };

struct TChooseOutcome {
  bool open = false;   // the chooser is still open afterwards
  QString folder;      // the folder it shows afterwards
  bool qtBox = false;  // a box not of the program's came up (closed here)
};

// Types typed into a shown folder chooser's name box (nothing when null) and
// gives it as by says. Only the program's own message may answer a name that
// is no folder: a box of Qt's is closed and reported. The chooser is left open
// when it refused the name.
inline TChooseOutcome ChooseIn(QFileDialog& dialog, const char* typed, TChooseBy by, TTypeBy how = TTypeBy::Keys) {
  TChooseOutcome outcome;
  QLineEdit* box = FocusNameBox(dialog, "no name box: the platform's own chooser");
  if (box == nullptr) return outcome;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* qtBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      outcome.qtBox = true;
      qtBox->reject();
    }
  });
  watch.start(0);
  if (typed != nullptr) EnterName(box, QString::fromUtf8(typed), how == TTypeBy::Keys);

  switch (by) {
    case TChooseBy::Enter: QTest::keyClick(KeyTarget(box), Qt::Key_Return); break;
    case TChooseBy::Esc: QTest::keyClick(KeyTarget(box), Qt::Key_Escape); break;
    case TChooseBy::ChooseButton:
    case TChooseBy::CancelButton: {
      QPushButton* b = DialogButton(dialog, by == TChooseBy::ChooseButton ? QDialogButtonBox::AcceptRole
                                                                        : QDialogButtonBox::RejectRole);
      EXPECT_TRUE(b != nullptr && b->isEnabled()) << "the button cannot be pressed";
      if (b != nullptr) QTest::mouseClick(b, Qt::LeftButton);
      break;
    }
  }
  watch.stop();
  outcome.open = dialog.isVisible();
  outcome.folder = dialog.directory().absolutePath();
  return outcome;
}

}  // namespace kvl::test
