#pragma once
// The save dialog of the program's file choosers (the capture dialog builds on
// it too).
#include <QFileDialog>
#include <QString>

#include "widgets/kv_dialog_provider.h"

class QLineEdit;
class QWidget;

namespace kvl {

// The name box of a Qt widget file dialog; null in the platform's own.
QLineEdit* FileDialogNameBox(const QFileDialog& dialog);

// What a save dialog does with the file chosen (the file the caller will
// write) before it closes, the tests' scripted dialogs too: a file that
// request refuses gets its reason; another file that exists is replaced only
// when the user says so, No being the default, so Enter twice replaces
// nothing; the document's own file, by any path to it, asks nothing. True
// when the dialog may close with the file.
bool KvSaveChoiceAccepted(const TKvFileDialogRequest& request, const QString& file);

// Always Qt's own widget dialog, never the platform's: only that one is still
// open when the program asks before replacing a file, so No leaves it open for
// another name (KvSaveChoiceAccepted). The question is the program's own box
// (tests answer it, and the title shows whole). A folder's name or path typed
// opens that folder and the dialog enters it, with the name proposed when it
// opened back in the name box, selected and ready for Save.
class TKvSaveFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  // choice: what the request says of the file chosen (confirmOverwrite,
  // ownFile, refusal, replaceNote); the rest of it is not used here.
  explicit TKvSaveFileDialog(QWidget* owner, TKvFileDialogRequest choice = {});
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // The file the caller will write for the chosen name; the question is about
  // that one.
  virtual QString FileToWrite(const QString& chosen) const { return chosen; }

 private:
  TKvFileDialogRequest choice_;
  QString proposedName_;  // the name box's text when the dialog opened
};

}  // namespace kvl
