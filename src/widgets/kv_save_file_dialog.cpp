#include "widgets/kv_save_file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <utility>

#include "common/file_io.h"
#include "widgets/kv_dialogs.h"
#include "widgets/qt_text.h"

namespace kvl {

QLineEdit* FileDialogNameBox(const QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

namespace {

// The folder that the chosen name, or the text of the name box, names; empty
// when neither names one. Qt itself looks for a bare name in the working
// folder, not in the one shown, and takes a folder's name for a new file.
QString ChosenFolder(const QFileDialog& dialog, const QString& chosen) {
  if (QFileInfo(chosen).isDir()) return QFileInfo(chosen).absoluteFilePath();
  const QLineEdit* box = FileDialogNameBox(dialog);
  if (box == nullptr || box->text().isEmpty()) return QString();
  const QFileInfo named(dialog.directory().absoluteFilePath(box->text()));
  return named.isDir() ? named.absoluteFilePath() : QString();
}

}  // namespace

bool KvSaveChoiceAccepted(const TKvFileDialogRequest& r, const QString& file) {
  if (file.isEmpty()) return true;
  if (r.refusal) {
    if (const QString refused = r.refusal(file); !refused.isEmpty()) {
      KvShowMessage(refused);
      return false;
    }
  }
  if (!r.confirmOverwrite) return true;
  // A new name needs no question, nor a document saved again over its own file.
  const QFileInfo target(file);
  if (!target.exists() || target.isDir() || IsSameFile(PathOf(target.filePath()), PathOf(r.ownFile))) return true;
  QString question = target.fileName() + QStringLiteral(" already exists.\n");
  if (r.replaceNote) {
    if (const QString note = r.replaceNote(file); !note.isEmpty()) question += note + QStringLiteral("\n");
  }
  question += QStringLiteral("Do you want to replace it?");
  return KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo, mbNo) == mrYes;
}

TKvSaveFileDialog::TKvSaveFileDialog(QWidget* owner, TKvFileDialogRequest choice)
    : QFileDialog(owner), choice_(std::move(choice)) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setOption(QFileDialog::DontConfirmOverwrite, true);
}

void TKvSaveFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (const QLineEdit* box = FileDialogNameBox(*this)) proposedName_ = box->text();
}

void TKvSaveFileDialog::accept() {
  const QString chosen = selectedFiles().value(0);
  // A folder's name or path opens that folder, as a double-click on it does.
  if (const QString folder = ChosenFolder(*this, chosen); !folder.isEmpty()) {
    setDirectory(folder);
    // The folder's name would stay in the box, naming nothing there, with
    // Save greyed; the proposed name comes back, selected in the focused box
    // as when the dialog opened, and the completion list of the folder typed
    // closes.
    if (QLineEdit* box = FileDialogNameBox(*this)) {
      if (QCompleter* c = box->completer(); c != nullptr && c->popup() != nullptr) c->popup()->hide();
      box->setFocus();
      box->setText(proposedName_);
      box->selectAll();
    }
    emit directoryEntered(directory().absolutePath());
    return;
  }
  if (!chosen.isEmpty() && !KvSaveChoiceAccepted(choice_, FileToWrite(chosen))) return;
  QFileDialog::accept();
}

}  // namespace kvl
