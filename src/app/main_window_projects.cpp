// The main window's game projects: adding, switching and activating them,
// opening a game or package outside them, and starting the project's game.
#include <QFileInfo>
#include <QString>
#include <system_error>

#include "app/icon_button.h"
#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/file_io.h"
#include "common/text_codec.h"
#include "package/kpk_edit.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

const QString kGameToPutFilter = QStringLiteral(
    "ZX games (*.tap *.z80 *.sna *.trd *.scl);;TAP tapes (*.tap);;Z80 snapshots (*.z80);;"
    "SNA snapshots (*.sna);;TR-DOS disks (*.trd *.scl);;All files (*)");

}  // namespace

void TForm4::AddOpenProject(const TKvGameProject& project) {
  projects_.AddOpenProject(project);
  ActivateProject();
}

void TForm4::SwitchToProject(int32_t index) {
  if (projects_.SwitchToProject(index)) ActivateProject();
}

void TForm4::SyncBackgroundsToEmulator() {
  projects_.SyncBackgroundsToMachine();
  // The game screen shows the new list's picture now, paused or not.
  displaySim_->Render();
  viewport_->update();
}

void TForm4::ShowStartGameState() {
  if (!StartGameButton) return;
  StartGameButton->setEnabled(projects_.StartGameEnabled());
  StartGameButton->setToolTip(QString::fromUtf8(projects_.StartGameHint()));
}

void TForm4::PressFxSystemButton() {
  if (!FxSystemButton || FxSystemButton->Down) return;
  FxSystemButton->Down = true;
  FxSystemButton->update();
}

void TForm4::FxAutoOn() {
  // After an activation or an open the FX system follows the effects in use,
  // whatever the user switched before.
  TKorvelEmulator& m = displaySim_->Machine;
  const bool any = m.IsAnyFxActive();
  if (any) {
    m.SetFxOn(true);
    PressFxSystemButton();
  }
  FxInUse = any;
}

void TForm4::ActivateProject() {
  // Every activation goes through here: the project's game runs on the game
  // screen, never behind a dashboard or an info page.
  LeaveConsoleView();
  if (!projects_.ApplyToMachine()) return;
  displaySim_->Render();
  soundOutput_->Reset();
  LastOperationMessage = "Project activated: " + Utf16ToUtf8(WorkingProject.projectName);
  RestartFrameClock();
  ShowStartGameState();
  RefreshFxWindowsAfterSwitch();
  RetargetPokeTool();
  FxAutoOn();
  UpdateStatus();
  viewport_->update();
  RebuildProjectTree();
}

bool TForm4::OfferToAddGameToKpk(const std::filesystem::path& path) {
  if (LowerExtension(path) != ".kpk") return true;
  bool hasGame = false;
  std::string ignored;
  if (!KpkHasGame(path, hasGame, ignored) || hasGame) return true;

  const QString name = QPath(path.filename());
  const QString question = QStringLiteral("\"") + name + QStringLiteral("\" has no game file in it.") +
                           QStringLiteral("\r\n\r\n") +
                           QStringLiteral("Add one now? The game will be written into this KPK, replacing it on disk.") +
                           QStringLiteral("\r\n\r\n") +
                           QStringLiteral("Choose No to open the package as it is - everything except the game still works.");
  const int answer = KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
  if (answer == mrCancel) return false;
  if (answer != mrYes) return true;

  TKvFileDialogRequest request;
  request.owner = this;
  request.caption = QStringLiteral("Game to put into ") + name;
  request.filter = kGameToPutFilter;
  request.folder = QPath(path.parent_path());
  QString game;
  if (!KvDialogs().OpenFile(request, game) || game.isEmpty()) return true;
  std::string message;
  if (AddGameToKpk(path, std::filesystem::path(game.toStdString()), message)) {
    LastOperationMessage = message;
  } else {
    KvShowMessage(QStringLiteral("Could not add the game: ") + Q(message) + QStringLiteral("\r\n\r\n") +
                  QStringLiteral("The KPK has not been changed. It will be opened as it is."));
  }
  return true;
}

void TForm4::OpenGameOrKpkFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  if (!OfferToAddGameToKpk(path)) return;

  std::string message;
  if (LoadOutsideGame(path, message)) {
    RetargetPokeTool();
    FxAutoOn();
    // However it was opened (the File menu, the command line, the console's
    // own open icon), the game is seen, not left behind a console screen. A
    // refused file leaves the screen as it was.
    ShowOpenedGameScreen();
  } else {
    LastOperationMessage = "Load failed";
    KvShowMessage(message);
    SyncBackgroundsToEmulator();
  }
  soundOutput_->Reset();
  RestartFrameClock();
  UpdateStatus();
  viewport_->update();
  if (isActiveWindow()) viewport_->setFocus();
}

bool TForm4::LoadOutsideGame(const std::filesystem::path& path, std::string& message) {
  // The project's state is taken before the open; the file is not the project's.
  CaptureEmulatorStateIntoProject();
  displaySim_->Machine.ProjectHasFxManagerBlock = false;
  if (!displaySim_->LoadGameFile(path, message, 1)) return false;
  LastOperationMessage = message;
  LastGameFile = path;
  // The machine holds the file now, not the project: no capture may write
  // the file's state into the project that was current.
  if (ProjectActivated) {
    projects_.Deactivate();
    RebuildProjectTree();
  }
  ShowStartGameState();
  SyncBackgroundsToEmulator();
  RefreshFxWindowsAfterSwitch();
  return true;
}

void TForm4::StartGameClick() {
  if (!projects_.StartGameEnabled()) return;
  const TKvGameProject& p = WorkingProject;
  displaySim_->ResetMachine(p.machineType != 0 ? 1 : 0);
  if (!p.gameFile.empty()) {
    std::string message;
    if (!displaySim_->LoadGameFile(PathFromU16(p.gameFile), message, 0))
      KvShowMessage("Could not load project game file: " + message);
  }
  SyncBackgroundsToEmulator();
  TKorvelEmulator& m = displaySim_->Machine;
  m.ApplyFxAtStart();
  RefreshFxWindowsAfterSwitch();
  SetPaused(false);
  soundOutput_->Reset();
  RestartFrameClock();
  // Unlike an activation, Start Game keeps the FX system off when the user
  // switched it off while effects were already in use.
  const bool any = m.IsAnyFxActive();
  if (any && !FxInUse) {
    m.SetFxOn(true);
    PressFxSystemButton();
  }
  FxInUse = any;
  UpdateStatus();
  viewport_->update();
  if (isActiveWindow()) viewport_->setFocus();
}

}  // namespace kvl
