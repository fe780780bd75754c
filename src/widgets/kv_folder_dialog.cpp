#include "widgets/kv_folder_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include "widgets/kv_dialogs.h"

namespace kvl {

TKvFolderDialog::TKvFolderDialog(QWidget* owner) : QFileDialog(owner) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  // Read-only: no new folder, nor renaming or deleting from its menu; the
  // new-folder button, which Qt only greys, goes.
  setOption(QFileDialog::ReadOnly, true);
  if (auto* newFolder = findChild<QToolButton*>(QStringLiteral("newFolderButton"))) newFolder->hide();
}

void TKvFolderDialog::accept() {
  const QString chosen = selectedFiles().value(0);
  if (chosen.isEmpty()) return;
  const QFileInfo info(chosen);
  if (info.isDir()) {
    QFileDialog::accept();
    return;
  }
  // Qt would warn in a box of its own, or pass over a file's name in silence.
  KvShowMessage(QDir::toNativeSeparators(info.absoluteFilePath()) +
                (info.exists() ? QStringLiteral("\r\nThis is not a folder. Choose a folder.")
                               : QStringLiteral("\r\nThis folder does not exist. Choose a folder that does.")));
}

}  // namespace kvl
