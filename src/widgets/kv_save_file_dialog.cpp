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

TKvSaveFileDialog::TKvSaveFileDialog(QWidget* owner, bool askBeforeReplacing, QString ownFile)
    : QFileDialog(owner), askBeforeReplacing_(askBeforeReplacing), ownFile_(std::move(ownFile)) {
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
  if (refusal_ && !chosen.isEmpty()) {
    if (const QString refused = refusal_(FileToWrite(chosen)); !refused.isEmpty()) {
      KvShowMessage(refused);
      return;
    }
  }
  // A new name needs no question.
  if (askBeforeReplacing_ && !chosen.isEmpty()) {
    const QFileInfo target(FileToWrite(chosen));
    if (target.exists() && !target.isDir() && !IsSameFile(PathOf(target.filePath()), PathOf(ownFile_)) &&
        KvMessageDlg(target.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                     TKvMsgDlgType::Confirmation, mbYes | mbNo, mbNo) != mrYes)
      return;
  }
  QFileDialog::accept();
}

}  // namespace kvl
