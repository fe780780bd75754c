// The File menu's package commands: a new project from a package, export of
// the current project as a package, sending it to the console, and a copy of
// the open package without its game.
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <memory>
#include <system_error>
#include <vector>

#include "app/console_send.h"
#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "link/console_settings.h"
#include "package/kpk_edit.h"
#include "package/kpk_writer.h"
#include "project/package_commands.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

namespace fs = std::filesystem;

const QString kKpkFilter = QStringLiteral("KVL game package (*.kpk)");
const QString kProjectFilter = QStringLiteral("KVL PC Tool project (*.kvlproj)");

// Frees a dialog built in code when the command ends, however it ends.
struct TDialogOwner {
  QPointer<TKvDialogForm> form;
  explicit TDialogOwner(TKvDialogForm* f) : form(f) {}
  ~TDialogOwner() { delete form.data(); }
  TDialogOwner(const TDialogOwner&) = delete;
  TDialogOwner& operator=(const TDialogOwner&) = delete;
};

QLabel* GreyNote(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPointSize(8);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(90, 90, 90));
  l->setPalette(pal);
  return l;
}

// Removes the temporary package whatever the send's outcome.
struct TTempFile {
  fs::path path;
  ~TTempFile() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// While an upload runs the window refuses to close: the send still runs
// inside one of its commands.
class TCloseBlocker : public QObject {
 public:
  explicit TCloseBlocker(QWidget* window) : window_(window) { window_->installEventFilter(this); }
  ~TCloseBlocker() override {
    if (window_) window_->removeEventFilter(this);
  }
  TCloseBlocker(const TCloseBlocker&) = delete;
  TCloseBlocker& operator=(const TCloseBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void TForm4::CreateProjectFromKpkClick() {
  TKvFileDialogRequest open;
  open.owner = this;
  open.filter = kKpkFilter;
  QString chosen;
  if (!KvDialogs().OpenFile(open, chosen) || chosen.isEmpty()) return;
  const fs::path package = PathOf(chosen);

  // The files the import would write are known from the package's bytes, so
  // the question comes before the package is loaded: No leaves the machine
  // as it was. A package that cannot be read asks nothing; its load fails.
  ByteBuffer packageBytes;
  std::string unread;
  ReadWholeFileLimited(package, packageBytes, unread, kPackageFileLimit);

  // The open projects as they stand now, so that the question about the
  // file of one with unsaved changes says so.
  CaptureEmulatorStateIntoProject();

  TKvFileDialogRequest save;
  save.owner = this;
  save.filter = kProjectFilter;
  save.defaultSuffix = QStringLiteral("kvlproj");
  save.fileName = QPath(package.stem()) + QStringLiteral(".kvlproj");
  save.folder = QPath(package.parent_path());
  // A file that cannot be written is found before the package replaces the
  // running game, and so is a project file named like a file the import
  // writes (B.tap, B.pok): the dialog says why and stays open.
  save.refusal = [&packageBytes](const QString& chosen) {
    const fs::path file = PathOf(chosen);
    return Q(ImportTargetRefusal(PlanPackageImport(packageBytes, file), file));
  };
  // The project of that file is replaced by the import: its unsaved changes
  // would go without a word.
  save.replaceNote = [this](const QString& chosen) {
    const int32_t open = projects_.FindOpenProject(U16(chosen));
    if (open < 0 || !projects_.OpenProjectNow(open).IsModified()) return QString();
    return QStringLiteral("The open project \"") + Q(projects_.OpenProjectNow(open).projectName) +
           QStringLiteral("\" has unsaved changes, which would be lost.");
  };
  fs::path projectFile;
  for (;;) {
    QString projectChosen;
    if (!KvDialogs().SaveFile(save, projectChosen) || projectChosen.isEmpty()) return;
    projectFile = PathOf(projectChosen);
    const std::vector<TKvImportFile> plan = PlanPackageImport(packageBytes, projectFile);
    const std::vector<fs::path> replaced = ImportFilesToReplace(plan);
    // Enter keeps the user's files: No goes back to the dialog for another
    // name or folder.
    if (replaced.empty() || KvMessageDlg(Q(ReplaceImportFilesQuestion(plan, replaced)), TKvMsgDlgType::Confirmation,
                                         mbYes | mbNo, mbNo) == mrYes)
      break;
    save.fileName = QPath(projectFile.filename());
    save.folder = QPath(projectFile.parent_path());
  }

  std::string message;
  if (!LoadOutsideGame(package, message)) {
    KvShowMessage("Could not load KPK: " + message);
    SyncBackgroundsToEmulator();
    soundOutput_->Reset();
    RestartFrameClock();
    UpdateStatus();
    return;
  }

  TKvGameProject project;
  std::vector<fs::path> written;
  std::string failure;
  // A file that still cannot be written ends the import: no project is made
  // of part of the package.
  if (!UnpackLoadedPackage(displaySim_->Machine, projectFile, project, written, failure) ||
      !project.SaveToFile(PathToU16(projectFile), failure)) {
    KvShowMessage(Q(ImportFailedText(failure, written)));
    FxAutoOn();
    soundOutput_->Reset();
    RestartFrameClock();
    UpdateStatus();
    viewport_->update();
    return;
  }
  AddOpenProject(project);
  ResetProjectModified();
  QString folder = QPath(projectFile.parent_path());
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  KvShowMessage(QStringLiteral("Imported \"") + Q(project.projectName) + QStringLiteral("\" into ") + folder);
}

bool TForm4::ProjectReadyForPackage() {
  if (!ProjectOpen) return false;
  CaptureEmulatorStateIntoProject();
  if (!ProjectReadyForExport(WorkingProject)) {
    KvShowMessage(std::string(kActivateBeforeExport));
    return false;
  }
  return true;
}

void TForm4::ExportProjectAsKpkClick() {
  if (!ProjectReadyForPackage()) return;
  bool includeGame = false;
  if (ProjectGamePresent(WorkingProject)) {
    TDialogOwner dlg(MakeDialogForm(QStringLiteral("Export KPK"), this, 380, 90));
    auto* box = new QCheckBox(Q(IncludeGameCaption(WorkingProject)), dlg.form);
    box->setGeometry(16, 20, 348, box->sizeHint().height());
    box->setChecked(true);
    if (dlg.form->exec() != QDialog::Accepted) return;
    includeGame = box->isChecked();
  }

  TKvFileDialogRequest save;
  save.owner = this;
  save.filter = kKpkFilter;
  save.defaultSuffix = QStringLiteral("kpk");
  save.fileName = Q(WorkingProject.projectName) + QStringLiteral("_export.kpk");
  save.folder = ExistingFolderOf(Q(WorkingProject.projectPath));
  QString chosen;
  if (!KvDialogs().SaveFile(save, chosen) || chosen.isEmpty()) return;

  TKvKpkExportRequest request;
  std::string message;
  if (!BuildKpkExportRequest(WorkingProject, includeGame, request, message)) {
    KvShowMessage("Export failed: " + message);
    return;
  }
  if (ExportKpkPackage(U16(chosen), request, message))
    KvShowMessage(message);
  else
    KvShowMessage("Export failed: " + message);
}

void TForm4::SendProjectToConsoleClick() {
  // One upload at a time: the running one still uses its package.
  if (KvConsoleSendRunning()) {
    ConsoleSendBlocksClose();  // brings the running send's window into view
    return;
  }
  if (!ProjectReadyForPackage()) return;
  const bool gamePresent = ProjectGamePresent(WorkingProject);
  const TConsoleSettings console = LoadConsoleSettings();

  bool includeGame = false;
  QString edited;
  {
    TDialogOwner dlg(MakeDialogForm(QStringLiteral("Send KPK to console"), this, 400, 200));
    auto* label = new QLabel(QStringLiteral("File name on the console"), dlg.form);
    label->setGeometry(16, 20, 360, label->sizeHint().height());
    auto* edit = new QLineEdit(Q(WorkingProject.projectName) + QStringLiteral(".kpk"), dlg.form);
    edit->setObjectName(QStringLiteral("ConsoleFileName"));
    edit->setGeometry(16, 40, 368, edit->sizeHint().height());
    auto* box = new QCheckBox(Q(IncludeGameCaption(WorkingProject)), dlg.form);
    box->setObjectName(QStringLiteral("IncludeGame"));
    box->setGeometry(16, 76, 368, box->sizeHint().height());
    box->setChecked(gamePresent);
    box->setEnabled(gamePresent);
    QLabel* destination = GreyNote(dlg.form, Q(SendDestinationLine(console.Host, console.RemoteDir)));
    destination->setObjectName(QStringLiteral("Destination"));
    destination->setWordWrap(true);
    destination->setGeometry(16, 108, 368, 30);
    QLabel* hint = GreyNote(dlg.form, QStringLiteral("Change it under Tools > Korvel console connection..."));
    hint->setGeometry(16, 140, 368, hint->sizeHint().height());
    if (dlg.form->exec() != QDialog::Accepted) return;
    includeGame = box->isEnabled() && box->isChecked();
    edited = edit->text();
  }

  const std::u16string remoteName = ConsoleFileNameFor(U16(edited));
  if (remoteName.empty()) {
    KvShowMessage(QStringLiteral("Give the file a name."));
    return;
  }

  TKvKpkExportRequest request;
  std::string message;
  if (!BuildKpkExportRequest(WorkingProject, includeGame, request, message)) {
    KvShowMessage("Could not build the package: " + message);
    return;
  }
  TTempFile temp;
  std::string error;
  temp.path = CreateSendTempPackage(PathOf(QDir::tempPath()), error);
  if (temp.path.empty()) {
    KvShowMessage("Could not build the package: " + error);
    return;
  }
  if (!ExportKpkPackage(PathToU16(temp.path), request, message)) {
    KvShowMessage("Could not build the package: " + message);
    return;
  }
  std::string sendMessage;
  bool sent = false;
  {
    TCloseBlocker blocker(this);
    sent = KvSendFileToConsole(this, temp.path, remoteName, sendMessage);
  }
  std::error_code ec;
  fs::remove(temp.path, ec);
  temp.path.clear();
  if (sent) {
    LastOperationMessage = sendMessage;
    KvShowMessage(sendMessage);
  } else {
    KvShowMessage("Not sent.\r\n\r\n" + sendMessage);
  }
}

void TForm4::SaveKpkWithoutGameClick() {
  TKorvelEmulator& m = displaySim_->Machine;
  if (!m.IsPackageLoaded()) return;
  const fs::path open = m.GamePath;

  TKvFileDialogRequest save;
  save.owner = this;
  save.caption = QStringLiteral("Save KPK without the game");
  save.filter = kKpkFilter;
  save.defaultSuffix = QStringLiteral("kpk");
  save.fileName = QPath(open.stem()) + QStringLiteral("_noGame.kpk");
  if (!open.empty()) save.folder = QPath(open.parent_path());
  // The open package's own file, by any path to it, is refused: the copy
  // would replace the only file that holds the game. A name that differs only
  // in case is another file here.
  if (!open.empty())
    save.refusal = [open](const QString& chosen) {
      if (!IsSameFile(PathOf(chosen), open)) return QString();
      return QStringLiteral("That would overwrite the package you have open, losing the game it contains.") +
             QStringLiteral("\r\n\r\n") + QStringLiteral("Choose a different name.");
    };
  QString chosen;
  if (!KvDialogs().SaveFile(save, chosen) || chosen.isEmpty()) return;
  const fs::path target = PathOf(chosen);

  std::string message;
  if (SaveKpkBytesWithoutGame(ByteView(m.PackageBytes.data(), m.PackageBytes.size()), target, message)) {
    LastOperationMessage = message;
    UpdateStatus();
  } else {
    KvShowMessage("Could not save: " + message);
  }
}

}  // namespace kvl
