// The File menu's game project commands (new, open, save, save as, close),
// saving one open project by index, and the unsaved-changes check when the
// window closes.
#include <QString>
#include <system_error>

#include "app/icon_button.h"
#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/text_codec.h"
#include "project/exit_check.h"
#include "project/part_files.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

const QString kQuote = QStringLiteral("\"");

const QString kProjectOpenFilter = QStringLiteral("KVL PC Tool project (*.kvlproj);;All files (*)");
const QString kProjectSaveFilter = QStringLiteral("KVL PC Tool project (*.kvlproj)");

// The save dialog of the open project at index, the name proposed. Another
// existing file is replaced only when the user says so; the project's own file
// is simply saved again, as Save does. Refused, with the dialog open for
// another name: a file the project is made of (its game, images, texts),
// which the project's JSON would replace, and the file of another open
// project: two projects open on one file would each save over the other.
TKvFileDialogRequest ProjectSaveRequest(QWidget* owner, const TKvProjectController& projects, int32_t index,
                                        const TKvGameProject& project, const QString& caption) {
  TKvFileDialogRequest r;
  r.owner = owner;
  r.caption = caption;
  r.filter = kProjectSaveFilter;
  r.fileName = Q(project.projectName) + QStringLiteral(".kvlproj");
  r.folder = ExistingFolderOf(Q(project.projectPath));
  r.defaultSuffix = QStringLiteral("kvlproj");
  r.ownFile = Q(project.projectPath);
  r.refusal = [&projects, index, parts = ProjectPartFiles(project)](const QString& chosen) {
    if (const std::u16string own = PartFileRefusal(parts, PathOf(chosen)); !own.empty()) return Q(own);
    const int32_t other = projects.FindOpenProject(U16(chosen));
    if (other < 0 || other == index) return QString();
    return chosen + QStringLiteral(" is the file of the open project ") + kQuote +
           Q(projects.OpenProjectNow(other).projectName) + kQuote + QStringLiteral(".") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Close that project first, or choose a different name.");
  };
  return r;
}

}  // namespace

void TForm4::NewProjectClick() {
  QString name = QStringLiteral("New Project");
  if (!AskProjectName(name, this, QStringLiteral("New Project"))) return;
  TKvGameProject project;
  project.Clear();
  project.projectName = name.toStdU16String();
  AddOpenProject(project);
  SaveProjectAsClick();
}

void TForm4::OpenProjectClick() {
  TKvFileDialogRequest r;
  r.owner = this;
  r.filter = kProjectOpenFilter;
  QString path;
  if (!KvDialogs().OpenFile(r, path) || path.isEmpty()) return;
  OpenProjectFile(std::filesystem::path(path.toStdString()));
}

void TForm4::OpenProjectFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  const std::u16string path16 = PathToU16(path);
  TKvGameProject loaded;
  std::string message;
  if (!loaded.LoadFromFile(path16, message)) {
    KvShowMessage("Could not open project: " + message);
    return;
  }
  const int32_t match = projects_.FindOpenProject(path16);
  if (match < 0) {
    AddOpenProject(loaded);
    ResetProjectModified();
    return;
  }
  const QString question = kQuote + Q(loaded.projectName) + kQuote + QStringLiteral(" is already open.") +
                           QStringLiteral("\r\n\r\n") +
                           QStringLiteral("Yes - reload it from disk, discarding unsaved changes") +
                           QStringLiteral("\r\n") + QStringLiteral("No - just switch to the copy already open");
  // Enter changes nothing: Yes would discard the open copy's changes.
  const int answer = KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo | mbCancel, mbCancel);
  if (answer == mrCancel) return;
  if (answer != mrYes) {
    // The copy already open, active again when a game or package runs over
    // it, as a double-click on its node does.
    SwitchToProject(match);
    return;
  }
  projects_.ReloadOpenProject(match, loaded);
  ActivateProject();
  ResetProjectModified();
  LastOperationMessage = "Reloaded project: " + Utf16ToUtf8(WorkingProject.projectName);
}

void TForm4::SaveProjectClick() {
  if (!ProjectOpen) return;
  CaptureEmulatorStateIntoProject();
  if (WorkingProject.projectPath.empty()) {
    SaveProjectAsClick();
    return;
  }
  std::string message;
  if (!WorkingProject.SaveToFile(WorkingProject.projectPath, message)) {
    KvShowMessage("Could not save project: " + message);
    return;
  }
  // The tree drops its " (unsaved)" at once.
  RebuildProjectTree();
}

void TForm4::SaveProjectAsClick() {
  if (!ProjectOpen) return;
  CaptureEmulatorStateIntoProject();
  QString path;
  const TKvFileDialogRequest request =
      ProjectSaveRequest(this, projects_, CurrentProjectIndex, WorkingProject, QString());
  if (!KvDialogs().SaveFile(request, path) || path.isEmpty()) return;
  std::string message;
  if (!WorkingProject.SaveToFile(path.toStdU16String(), message)) {
    KvShowMessage("Could not save project: " + message);
    return;
  }
  RebuildProjectTree();
}

void TForm4::CloseProjectClick() {
  if (CurrentProjectIndex < 0) return;
  // Not while its package is on the way to the console.
  if (ConsoleSendBlocksClose()) return;
  const std::u16string name = WorkingProject.projectName;
  const QString question = QStringLiteral("Close project ") + kQuote + Q(name) + kQuote + QStringLiteral("?") +
                           QStringLiteral("\r\n\r\n") + QStringLiteral("Any unsaved changes to it are lost.");
  // Enter keeps the project and its unsaved changes.
  if (KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo, mbNo) != mrYes) return;

  // Node ids come from project indexes, which now shift: forget the
  // expanded state so the new current project opens afresh.
  SeenProjectNodeIds.clear();
  SkipExpandedCapture = true;
  if (projects_.CloseCurrentProject()) {
    ActivateProject();
  } else {
    // The two windows that show a project go with the last one; the
    // others show the machine's effects, which stay as they were.
    CloseFxWindow(TKvFxWindow::Backgrounds);
    CloseFxWindow(TKvFxWindow::Manager);
    ShowStartGameState();
    SyncBackgroundsToEmulator();
    RebuildProjectTree();
    UpdateStatus();
    viewport_->update();
  }
  LastOperationMessage = "Project closed: " + Utf16ToUtf8(name);
}

bool TForm4::SaveProjectAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(OpenProjects.size())) return true;
  TKvGameProject& entry = OpenProjects[static_cast<std::size_t>(index)];
  std::u16string path = entry.projectPath;
  if (path.empty()) {
    const QString caption = QStringLiteral("Save project ") + kQuote + Q(entry.projectName) + kQuote;
    QString chosen;
    const TKvFileDialogRequest request = ProjectSaveRequest(this, projects_, index, entry, caption);
    if (!KvDialogs().SaveFile(request, chosen) || chosen.isEmpty()) return false;
    path = chosen.toStdU16String();
  }
  std::string message;
  if (!entry.SaveToFile(path, message)) {
    KvShowMessage(QStringLiteral("Could not save project ") + kQuote + Q(entry.projectName) + kQuote +
                  QStringLiteral(": ") + Q(message));
    return false;
  }
  if (index == CurrentProjectIndex) WorkingProject.Assign(entry);
  return true;
}

bool TForm4::FormCloseQuery() {
  CaptureEmulatorStateIntoProject();
  projects_.StoreBack();

  TKvExitDashboard dash;
  dash.open = DashProjectOpen;
  dash.changed = DashProjectChanged;
  dash.projectName = DashProject.projectName;
  dash.filePath = DashProject.filePath;
  const TKvExitCheckPlan plan = PlanExitCheck(OpenProjects, dash);

  // A dump of every modified project, for when a project counts as changed
  // and nobody knows why. Failures are of no concern to the user.
  if (!options_.executableFolder.empty()) {
    for (int32_t i : plan.modified)
      AppendDirtyDiagBlock(options_.executableFolder / kDirtyDiagFileName,
                           DirtyDiagBlock(OpenProjects[static_cast<std::size_t>(i)]));
  }
  if (plan.question.empty()) return true;

  const int answer = KvMessageDlg(Q(plan.question), TKvMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
  if (answer == mrNo) return true;
  if (answer == mrCancel) return false;
  for (int32_t i : plan.modified)
    if (!SaveProjectAt(i)) return false;
  if (!plan.dashboardCounts) return true;
  SaveDashboardProjectClick();
  return !DashProjectChanged && !DashProject.filePath.empty();
}

}  // namespace kvl
