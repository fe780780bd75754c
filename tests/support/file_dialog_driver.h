#pragma once
// Works a real (Qt widget) file dialog as the user does: types a name into
// its name box and presses its Save (Open) button.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kvl::test {

struct TTypedAccept {
  bool nameBoxFound = false;
  bool acceptEnabled = false;  // its Save (Open) button could be pressed
  bool stayedOpen = false;  // the dialog refused the name and waits for another
  int qtQuestions = 0;      // Qt's own message boxes that came up (answered No)
};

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

// Leaves the dialog open when it refused the name.
inline TTypedAccept TypeAndAccept(QFileDialog& dialog, const QString& name) {
  TTypedAccept result;
  QLineEdit* box = FileNameBox(dialog);
  result.nameBoxFound = box != nullptr;
  if (box == nullptr) return result;
  box->setText(name);
  // A box of Qt's own would hold accept() in its modal loop: answer it. The
  // answer goes with this call (scope), not with a later modal loop.
  QObject scope;
  QTimer::singleShot(0, &scope, [&result] {
    if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++result.qtQuestions;
      question->done(QMessageBox::No);
    }
  });
  QPushButton* accept = AcceptButton(dialog);
  result.acceptEnabled = accept != nullptr && accept->isEnabled();
  if (!result.acceptEnabled) return result;
  accept->click();
  result.stayedOpen = dialog.isVisible();
  return result;
}

}  // namespace kvl::test
