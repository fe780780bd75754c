// Tools: the snapshot and screenshot command and the file associations.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <optional>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/text_codec.h"
#include "tools/capture_names.h"
#include "tools/capture_save_dialog.h"
#include "tools/document_icons.h"
#include "tools/file_associations.h"
#include "tools/screenshot_files.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// Where captures go when nothing loaded names a folder: the user's pictures
// folder, else home (the program's own folder is usually not writable).
fs::path CaptureFallbackFolder() {
  // Qt may name a pictures folder that does not exist, or none, so both are tested before it is
  // used.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return PathOf(pictures);
  return PathOf(QDir::homePath());
}

}  // namespace

// Gathers what is loaded, lets ChooseCaptureBase propose a folder and name, asks the user, then
// writes the kind of file the dialog settled on.
void TForm4::SaveSnapshotOrScreenshotClick() {
  if (!displaySim_) return;
  TKvCaptureSource source;
  source.projectLoaded = ProjectOpen;
  source.projectActivated = ProjectActivated;
  source.projectName = WorkingProject.projectName;
  source.projectPath = PathFromU16(WorkingProject.projectPath);
  source.lastGameFile = LastGameFile;
  const TKvCaptureBase base = ChooseCaptureBase(source, CaptureFallbackFolder());

  std::optional<TKvCaptureTarget> target;
  {
    // The block destroys the dialog before anything is written; the target is read out while the
    // dialog still exists. A cancelled dialog, an empty selection or a path without a file name
    // leaves target empty, and nothing is saved.
    std::unique_ptr<QFileDialog> dialog = MakeCaptureSaveDialog(this, base);
    // The dialog has asked about replacing the file that target names.
    if (KvDialogs().RunFileDialog(*dialog) && !dialog->selectedFiles().isEmpty() &&
        !PathOf(dialog->selectedFiles().first()).filename().empty())
      target = CaptureDialogTarget(dialog->selectedFiles().first(), *dialog);
  }
  if (target) {
    std::string message;
    bool ok = false;
    switch (target->type) {
      case TKvCaptureType::Png:
        // PNG takes the Spectrum picture with its colour table, while JPEG takes the whole output
        // picture.
        ok = SaveForegroundPng(target->path, displaySim_->SpectrumPicture(), displaySim_->Colours().data(), message);
        break;
      case TKvCaptureType::Jpeg: ok = SaveWholeScreenJpeg(target->path, displaySim_->Output(), message); break;
      case TKvCaptureType::Z80: ok = displaySim_->Machine.SaveZ80Snapshot(target->path, message); break;
      case TKvCaptureType::Sna: ok = displaySim_->Machine.SaveSnaSnapshot(target->path, message); break;
    }
    if (ok) {
      // Success is told quietly: UpdateStatus puts this text in the diagnostic panel. A failure
      // opens a message box and leaves the panel's last message as it was.
      LastOperationMessage = message;
      UpdateStatus();
    } else {
      KvShowMessage(message);
    }
  }
  // Keys go to the picture again after the dialog, also when it was cancelled.
  if (isVisible() && isEnabled() && viewport_) viewport_->setFocus();
}

void TForm4::AssociateFileTypes() {
  // A path given in the options wins over the path of the running program.
  const fs::path executable = options_.executablePath.empty()
                                  ? PathOf(QCoreApplication::applicationFilePath())
                                  : options_.executablePath;
  const TKvAssocPlaces places = AssociationPlacesFromEnvironment(executable);
  const QString program = QString::fromStdU16String(PathToU16(executable));
  // A path the desktop entry cannot name is refused before the question.
  std::string exec, refusal;
  // Called as a test: the command it builds in exec is not used here, only the refusal is shown.
  if (!AssociationOpenCommand(executable, exec, refusal)) {
    KvShowMessage(Q(refusal));
    return;
  }
  // With the associations already pointing at this executable there is nothing to change, so the
  // question is not asked.
  if (AreFileAssociationsCurrent(places)) {
    KvShowMessage(QStringLiteral(".kpk, .kvlproj and .kvldash already open in this copy of the tool.\r\n\r\n") +
                  program);
    return;
  }
  const QString question =
      QStringLiteral("Make .kpk, .kvlproj and .kvldash files open in this tool when you double-click them?"
                     "\r\n\r\nThis affects your account only - no administrator rights are needed and "
                     "nothing is installed system-wide.\r\n\r\nIt will point at:\r\n") +
      program;
  // Any answer but Yes, closing the box included, leaves the associations untouched.
  if (KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
  std::string message;
  // The user is shown whatever text the registration leaves in message.
  RegisterFileAssociations(places, MakeDocumentIconPng, message);
  KvShowMessage(Q(message));
}

}  // namespace kvl
