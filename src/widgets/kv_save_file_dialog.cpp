#include "widgets/kv_save_file_dialog.h"

#include <QFileInfo>
#include <QLineEdit>

#include "widgets/kv_dialogs.h"

namespace kvl {

TKvSaveFileDialog::TKvSaveFileDialog(QWidget* owner, bool askBeforeReplacing)
    : QFileDialog(owner), askBeforeReplacing_(askBeforeReplacing) {
  setAcceptMode(QFileDialog::AcceptSave);
  setOption(QFileDialog::DontConfirmOverwrite, true);
}

void TKvSaveFileDialog::accept() {
  const QStringList files = selectedFiles();
  // A folder's name opens that folder; a new name needs no question.
  const QFileInfo info(files.isEmpty() ? QString() : files.first());
  if (askBeforeReplacing_ && info.exists() && !info.isDir() &&
      KvMessageDlg(info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                   TKvMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) {
    // The platform's own dialog (no name box of ours) has closed already.
    if (findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) == nullptr) reject();
    return;
  }
  QFileDialog::accept();
}

}  // namespace kvl
