#pragma once
// The save dialog of the program's file choosers (the capture dialog builds on
// it too).
#include <QFileDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

namespace kvl {

// The name box of a Qt widget file dialog; null in the platform's own.
QLineEdit* FileDialogNameBox(const QFileDialog& dialog);

// Always Qt's own widget dialog, never the platform's: only that one is still
// open when the program asks before replacing a file, so No leaves it open for
// another name. The question is the program's own box (tests answer it, and
// the title shows whole); No is its default, so Enter twice replaces nothing.
// A folder's name or path typed opens that folder and the dialog enters it,
// with the name proposed when it opened back in the name box, selected and
// ready for Save.
class TKvSaveFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  // ownFile: the document's own file, replaced without the question.
  explicit TKvSaveFileDialog(QWidget* owner, bool askBeforeReplacing = true, QString ownFile = QString());
  // A file the caller may not write: its reason is shown and the dialog
  // stays open (see TKvFileDialogRequest::refusal).
  void SetRefusal(std::function<QString(const QString& chosen)> refusal) { refusal_ = std::move(refusal); }
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // The file the caller will write for the chosen name; the question is about
  // that one.
  virtual QString FileToWrite(const QString& chosen) const { return chosen; }

 private:
  bool askBeforeReplacing_;
  QString ownFile_;
  std::function<QString(const QString& chosen)> refusal_;
  QString proposedName_;  // the name box's text when the dialog opened
};

}  // namespace kvl
