#include "widgets/kv_folder_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include "widgets/kv_dialogs.h"

namespace kvl {

QString NoSuchFolderText(const QString& folder) {
  return QDir::toNativeSeparators(folder) + QStringLiteral("\r\nThis folder does not exist. Choose a folder that does.");
}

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
  KvShowMessage(info.exists() ? QDir::toNativeSeparators(info.absoluteFilePath()) +
                                    QStringLiteral("\r\nThis is not a folder. Choose a folder.")
                              : NoSuchFolderText(info.absoluteFilePath()));
}

}  // namespace kvl
