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

// Leaves the dialog open when it refused the name.
inline TTypedAccept TypeAndAccept(QFileDialog& dialog, const QString& name) {
  TTypedAccept result;
  auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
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
  QPushButton* accept = nullptr;
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
  result.acceptEnabled = accept != nullptr && accept->isEnabled();
  if (!result.acceptEnabled) return result;
  accept->click();
  result.stayedOpen = dialog.isVisible();
  return result;
}

}  // namespace kvl::test
