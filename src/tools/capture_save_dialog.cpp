/*
 * Runs the save dialog for captures and keeps its proposed name in step with the folder and type
 * shown. MakeCaptureSaveDialog sets up the first proposal and attaches a TCaptureNameHelper, which
 * makes a new one whenever the dialog reports a change. On acceptance the folder is checked first,
 * then the base class takes over, using FileToWrite to learn the real target.
 */
#include "tools/capture_save_dialog.h"

#include <QFileInfo>
#include <QLineEdit>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "widgets/kv_folder_dialog.h"

#include "common/text_codec.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

// Filters follow the order of kCaptureTypes, which lets CaptureDialogTypeIndex turn a filter's
// position into a type index.
QStringList CaptureFilters() {
  QStringList filters;
  for (const TKvCaptureTypeInfo& t : kCaptureTypes)
    filters << QString::fromUtf8(t.displayName) + QStringLiteral(" (*.") + QString::fromUtf8(t.extension) + ")";
  return filters;
}

}  // namespace

void TCaptureSaveDialog::accept() {
  const QStringList files = selectedFiles();
  // Returning without calling the base accept keeps the dialog open after the message.
  if (!files.isEmpty() && !files.first().isEmpty() && ExistingFolderOf(files.first()).isEmpty()) {
    KvShowMessage(NoSuchFolderText(QFileInfo(files.first()).absolutePath()));
    return;
  }
  TKvSaveFileDialog::accept();
}

QString TCaptureSaveDialog::FileToWrite(const QString& chosen) const {
  // Gives the path after the extension is settled, so "shot.v2" with PNG chosen is checked as
  // "shot.png".
  return QPath(CaptureDialogTarget(chosen, *this).path);
}

int CaptureDialogTypeIndex(const QFileDialog& dialog) {
  const int index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
  // indexOf gives -1 for a filter not in the list, which counts as the first type.
  return index < 0 ? 1 : index + 1;
}

TKvCaptureTarget CaptureDialogTarget(const QString& chosen, const QFileDialog& dialog) {
  return ResolveCaptureTarget(PathOf(chosen), CaptureDialogTypeIndex(dialog));
}

TCaptureNameHelper::TCaptureNameHelper(QFileDialog* dialog, std::u16string baseName)
    : QObject(dialog), dialog_(dialog), baseName_(std::move(baseName)) {
  connect(dialog, &QFileDialog::directoryEntered, this, &TCaptureNameHelper::DialogChanged);
  // The signal carries the filter text and not a folder, so the current directory is passed on
  // instead.
  connect(dialog, &QFileDialog::filterSelected, this,
          [this](const QString&) { DialogChanged(dialog_->directory().absolutePath()); });
}

void TCaptureNameHelper::DialogChanged(const QString& folder) {
  const TKvCaptureTypeInfo& type = CaptureTypeInfo(CaptureTypeOfIndex(CaptureDialogTypeIndex(*dialog_)));
  // A name typed without an extension gets the one of the type chosen.
  dialog_->setDefaultSuffix(QString::fromUtf8(type.extension));
  const std::u16string name = MakeNumberedFileName(PathFromU16(folder.toStdU16String()), baseName_, type.extension);
  dialog_->selectFile(Q(name));
  // selectFile leaves a name box that has the focus as it is (a folder typed
  // there and entered); the proposal replaces what is typed all the same,
  // selected as the first one was, whether the focus came back yet or not.
  if (QLineEdit* box = FileDialogNameBox(*dialog_)) {
    box->setText(Q(name));
    box->selectAll();
  }
}

std::unique_ptr<QFileDialog> MakeCaptureSaveDialog(QWidget* owner, const TKvCaptureBase& base) {
  auto dialog = std::make_unique<TCaptureSaveDialog>(owner);
  dialog->setWindowTitle(QStringLiteral("Save snapshot or screenshot"));
  dialog->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = CaptureFilters();
  dialog->setNameFilters(filters);
  dialog->selectNameFilter(filters.first());
  dialog->setDefaultSuffix(QStringLiteral("png"));
  const QString folder = Q(PathToU16(base.folder));
  dialog->setDirectory(folder);
  // The extension here must agree with the first filter and the default suffix set above.
  dialog->selectFile(Q(MakeNumberedFileName(base.folder, base.baseName, "png")));
  // The dialog is the helper's parent and deletes it, so no pointer is kept.
  new TCaptureNameHelper(dialog.get(), base.baseName);
  ManageFileDialog(*dialog);
  return dialog;
}

}  // namespace kvl
