#pragma once
// The save dialog of the snapshot and screenshot command. It is Qt's own
// dialog (not the platform's), because only that one reports folder and type
// changes while it is open and takes a new file name then; each change puts a
// fresh numbered name for that folder and type into the name box.
#include <QFileDialog>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "tools/capture_names.h"
#include "widgets/kv_save_file_dialog.h"

namespace kvl {

class TCaptureNameHelper : public QObject {
  Q_OBJECT
 public:
  TCaptureNameHelper(QFileDialog* dialog, std::u16string baseName);
  // Proposes base_NNNN.ext for the folder shown and the type chosen.
  void DialogChanged(const QString& folder);

 private:
  QFileDialog* dialog_;
  std::u16string baseName_;
};

// The save dialog itself: a name in a folder that does not exist is refused
// while the dialog is open, so the user can choose again, and so is an
// existing file the user does not want replaced: the one the command will
// write, with the extension of its type. A folder typed opens with a
// numbered name in it, as on a double-click (the dialog enters it).
class TCaptureSaveDialog : public TKvSaveFileDialog {
  Q_OBJECT
 public:
  using TKvSaveFileDialog::TKvSaveFileDialog;
  void accept() override;

 protected:
  QString FileToWrite(const QString& chosen) const override;
};

// The dialog's 1-based type index (1..4; 1 when no type is selected).
int CaptureDialogTypeIndex(const QFileDialog& dialog);

// The file the command writes, and its type, for a name chosen in the dialog.
TKvCaptureTarget CaptureDialogTarget(const QString& chosen, const QFileDialog& dialog);

// Title, the four types with PNG chosen, the folder, the first numbered name,
// the program's replace question on; the helper is a child of the dialog.
std::unique_ptr<QFileDialog> MakeCaptureSaveDialog(QWidget* owner, const TKvCaptureBase& base);

}  // namespace kvl
