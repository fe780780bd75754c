// The dashboard project in the main window: the File > Dashboards commands
// with their save prompt, the tree's dashboards section with its popup menu
// and drag and drop, and the export of the dashboards and game library.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/file_io.h"
#include "common/text_codec.h"
#include "dashboard/dash_edit.h"
#include "dashboard/dash_export.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

const QString kDashProjectOpenFilter = QStringLiteral("Dashboard projects (*.kvldash);;All files (*)");
const QString kDashProjectSaveFilter = QStringLiteral("Dashboard projects (*.kvldash)");
const QString kKpkFilter = QStringLiteral("Korvel games (*.kpk)");

// The hourglass for the length of a long operation, whatever way it ends.
class TWaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy of this
  // object would restore twice, which is why copying is deleted.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// ---- commands of File > Dashboards ----

bool TForm4::ConfirmSaveDashboardProject() {
  // True means the caller may go on and drop the open project, and with nothing unsaved no
  // question is asked.
  if (!DashProjectOpen || !DashProjectChanged) return true;
  const int answer = KvMessageDlg(Q(DashSavePrompt(DashProject.projectName)), TKvMsgDlgType::Confirmation,
                                  mbYes | mbNo | mbCancel);
  if (answer == mrYes) {
    SaveDashboardProjectClick();
    // The save may fail, or the user may cancel the file dialog it leads to. The flag then stays
    // set, and the false returned here stops the caller before the edits are lost.
    return !DashProjectChanged;
  }
  // No goes on without saving. Cancel stops the caller's command.
  return answer == mrNo;
}

void TForm4::NewDashboardProjectClick() {
  // Both this question and the name dialog can end the command, and both come before the open
  // project is touched.
  if (!ConfirmSaveDashboardProject()) return;
  QString name = QStringLiteral("My Dashboards");
  if (!AskProjectName(name, this, QStringLiteral("New Dashboard Project"))) return;
  DashProject.Clear();
  DashProject.projectName = name.toStdU16String();
  // A new project starts with one dashboard, since ShowDashboard returns without drawing when
  // there is none.
  DashProject.dashboards.push_back(TKvDashboard{});
  DashProjectOpen = true;
  // Marked as changed until a save succeeds, so cancelling the file dialog below leaves the
  // project open and still asked about on closing.
  DashProjectChanged = true;
  // Has to come before the view is entered, or ShowDashboard would store the old project's scroll
  // as one of the new project's.
  ForgetDashboardPlaces();
  EnterDashboardView(0);
  SaveDashboardProjectAsClick();
}

void TForm4::OpenDashboardProjectClick() {
  if (!ConfirmSaveDashboardProject()) return;
  TKvFileDialogRequest request;
  request.owner = this;
  request.filter = kDashProjectOpenFilter;
  request.defaultSuffix = QStringLiteral("kvldash");
  QString path;
  if (!KvDialogs().OpenFile(request, path) || path.isEmpty()) return;
  OpenDashboardProjectFile(PathFromU16(path.toStdU16String()));
}

void TForm4::OpenDashboardProjectFile(const std::filesystem::path& path) {
  // Loaded into a local project first, so a file that can't be read leaves the open project as it
  // was.
  TKvDashProject loaded;
  std::string error;
  if (!loaded.LoadFromFile(PathToU16(path), error)) {
    KvShowMessage(error);
    return;
  }
  DashProject.projectName = loaded.projectName;
  DashProject.filePath = PathToU16(path);
  DashProject.dashboards = std::move(loaded.dashboards);
  DashProjectOpen = true;
  DashProjectChanged = false;
  ForgetDashboardPlaces();
  EnterDashboardView(0);
  // Looked for once the dashboard is set up. Missing games are only reported and stay in the
  // project, and OpenDashboardTile names the file again when such a tile is opened.
  std::vector<std::u16string> missing;
  DashProject.FindMissingGames(missing);
  if (!missing.empty()) KvShowMessage(Q(DashOpenMissingText(missing.size())));
}

void TForm4::SaveDashboardProjectClick() {
  if (!DashProjectOpen) return;
  // A project that has no file yet goes through the file dialog instead.
  if (DashProject.filePath.empty()) {
    SaveDashboardProjectAsClick();
    return;
  }
  std::string error;
  // A copy, so the path handed over isn't a reference into the very project being saved.
  const std::u16string path = DashProject.filePath;
  // On failure DashProjectChanged stays set, which is how ConfirmSaveDashboardProject learns that
  // the save didn't happen.
  if (!DashProject.SaveToFile(path, error)) {
    KvShowMessage(error);
    return;
  }
  DashProjectChanged = false;
  RebuildProjectTree();
}

void TForm4::SaveDashboardProjectAsClick() {
  if (!DashProjectOpen) return;
  TKvFileDialogRequest request;
  request.owner = this;
  request.filter = kDashProjectSaveFilter;
  request.defaultSuffix = QStringLiteral("kvldash");
  request.confirmOverwrite = true;
  request.folder = ExistingFolderOf(Q(DashProject.filePath));
  // The suggested name comes from the project's: "My Dashboards" gives "My Dashboards.kvldash".
  request.fileName = DashProject.projectName.empty() ? QStringLiteral("dashboards.kvldash")
                                                     : Q(DashProject.projectName) + QStringLiteral(".kvldash");
  QString path;
  if (!KvDialogs().SaveFile(request, path) || path.isEmpty()) return;
  std::string error;
  if (!DashProject.SaveToFile(path.toStdU16String(), error)) {
    KvShowMessage(error);
    return;
  }
  DashProjectChanged = false;
  RebuildProjectTree();
}

void TForm4::CloseDashboardProjectClick() {
  if (!DashProjectOpen) return;
  if (!ConfirmSaveDashboardProject()) return;
  DashProject.Clear();
  DashProjectOpen = false;
  DashProjectChanged = false;
  // With the places forgotten first, nothing of the closed project's view is left to come back to
  // when another one is opened.
  ForgetDashboardPlaces();
  LeaveConsoleView();
  // The dashboards had put the game project aside. If one is still open and its index is valid it
  // is applied again, otherwise the machine is reset.
  if (ProjectOpen && CurrentProjectIndex >= 0 && CurrentProjectIndex < static_cast<int32_t>(OpenProjects.size()))
    ActivateProject();
  else
    Reset128Click();
  RebuildProjectTree();
}

void TForm4::ExportDashboardsAndLibraryClick() {
  if (!DashProjectOpen) {
    KvShowMessage(QStringLiteral("Open or create a dashboard project first."));
    return;
  }
  std::vector<TKvRefusedPackage> refused;
  {
    // The inner block ends the wait cursor before a message box can open.
    TWaitCursor wait;  // every package is read
    FindRefusedPackages(DashProject, refused);
  }
  // One refused package stops the whole export, before a folder is even asked for.
  if (!refused.empty()) {
    KvShowMessage(Q(DashRefusedGamesText(refused)));
    return;
  }
  TKvFileDialogRequest request;
  request.owner = this;
  request.caption = QStringLiteral("Where should the export folder be created?");
  request.folder = ExistingFolderOf(Q(DashProject.filePath));
  std::u16string destination;
  // Goes round until a folder is settled: a break goes on to the export, cancelling the chooser
  // ends the command, and turning down the replacement asks again.
  for (;;) {
    QString chosen;
    if (!KvDialogs().ChooseFolder(request, chosen) || chosen.isEmpty()) return;
    destination = chosen.toStdU16String();
    // The export goes into a folder of its own below the chosen one, its path made from the
    // project name. This path, not the chosen folder, is what the tests below look at.
    const std::u16string exportFolder = DashExportFolderPath(destination, DashProject.projectName);
    const std::filesystem::path folder = PathFromU16(exportFolder);
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
      // Enter keeps the earlier export: OK deletes its leftovers; Cancel goes
      // back to the chooser, where the user was, for another folder.
      if (KvMessageDlg(Q(DashReplaceQuestion(exportFolder)), TKvMsgDlgType::Confirmation, mbOK | mbCancel,
                       mbCancel) == mrOk)
        break;
      request.folder = chosen;
      continue;
    }
    // A file (or a link to none) where the folder goes: no folder can be
    // made there, and the question would be about a folder that is not.
    if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found && !ec) {
      KvShowMessage(Q(DashExportFailedText(FileErrorText("Could not create", folder, std::strerror(EEXIST)))));
      return;
    }
    break;
  }

  TKvDashExportResult result;
  std::string error;
  bool ok = false;
  {
    TWaitCursor wait;
    ok = ExportDashboardsAndLibrary(DashProject, destination, true, result, error);
  }
  KvShowMessage(Q(ok ? DashExportReport(result) : DashExportFailedText(error)));
}

// ---- the tree's dashboards section ----

bool TForm4::DashboardNodeDblClick(int64_t id) {
  // False means the node belongs to another part of the tree and is the caller's to handle. For a
  // node of this section the answer is true even when nothing can be opened.
  if (!IsDashSectionKind(id)) return false;
  if (!DashProjectOpen) return true;
  if (DashNodeKind(id) == kDashNodeSection) {
    // CurrentDashboard may be -1 when no dashboard has been shown yet, and ShowDashboard clamps
    // that to the first one.
    EnterDashboardView(CurrentDashboard);
    return true;
  }
  const TKvDashNodeTarget t = DashNodeTarget(DashProject, id);
  if (t.dashboard < 0) return true;
  // The dashboard is entered first because this rebuilds DashTiles, which OpenDashboardTile then
  // indexes with the game's number in that dashboard.
  EnterDashboardView(t.dashboard);
  if (t.IsGame()) OpenDashboardTile(t.game);
  return true;
}

// A negative game asks for the dashboard's own node. Returns false, with the selection unchanged,
// if no node matches.
bool TForm4::SelectDashboardNode(int32_t dashboard, int32_t game) {
  if (!ProjectTree) return false;
  const int32_t kind = game < 0 ? kDashNodeDashboard : kDashNodeGame;
  QTreeWidgetItemIterator it(ProjectTree);
  for (; *it; ++it) {
    const int64_t id = TreeNodeId(*it);
    // Node ids count dashboards and games from 1 while the project counts from 0, hence the minus
    // one: dashboard 0 is found under number 1.
    if (DashNodeKind(id) != kind || DashNodeDashboard(id) - 1 != dashboard) continue;
    if (kind == kDashNodeGame && DashNodeGame(id) - 1 != game) continue;
    // The parents are opened first, as a node inside a closed branch has no row to scroll to.
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) p->setExpanded(true);
    ProjectTree->scrollToItem(*it);
    ProjectTree->setCurrentItem(*it);
    return true;
  }
  return false;
}

void TForm4::ForgetDashboardPlaces() {
  // The scroll the dashboard screen holds belongs to no dashboard of the
  // project that comes next, nor does any other place of the view.
  DashScrolls.clear();
  // The -1 also keeps ShowDashboard from saving the scroll of a dashboard that is no longer there.
  CurrentDashboard = -1;
  ReturnDashboard = -1;
  InfoTile = -1;
}

// A snapshot of the indices the view remembers. Edits that renumber dashboards or games adjust the
// snapshot and hand it to DashboardRefresh, which puts it back into the fields.
TKvDashViewPlaces TForm4::DashViewPlaces() const {
  return {CurrentDashboard, ReturnDashboard, DashScrolls, InfoTile};
}

// For edits that leave the numbering alone, such as a rename or a dashboard added at the end.
void TForm4::DashboardRefresh() { DashboardRefresh(DashViewPlaces()); }

// The common end of every edit: marks the project as changed, takes over the adjusted places, then
// redraws and rebuilds the tree. Call it after the project's data has been changed.
void TForm4::DashboardRefresh(TKvDashViewPlaces places) {
  DashProjectChanged = true;
  ReturnDashboard = places.returnTo;
  DashScrolls = std::move(places.scrolls);
  InfoTile = places.infoGame;
  if (InfoTile < 0) {
    // The info page's game or its dashboard is gone: Start and Home must not
    // reach another game, so the page gives way to the dashboard.
    if (ConsoleMode == kConsoleInfo || ConsoleMode == kConsoleStory) ConsoleMode = kConsoleDashboard;
    if (ModeBeforeGame == kConsoleInfo || ModeBeforeGame == kConsoleStory) ModeBeforeGame = kConsoleDashboard;
  }
  const auto count = static_cast<int32_t>(DashProject.dashboards.size());
  const bool shownGone = places.current < 0;
  // A negative current place means the shown dashboard was removed, and its old number is then
  // clamped to what is left. Removing number 2 of three leaves a count of 2 and shows number 1,
  // while removing number 0 shows the one that moved up to 0.
  CurrentDashboard = count == 0 ? 0 : std::clamp(shownGone ? CurrentDashboard : places.current, 0, count - 1);
  // Comes before the content is loaded and drawn, since both use DashTiles.
  if (ConsoleViewOn || shownGone) BuildDashboardTiles();
  // A neighbour takes the removed dashboard's place, at the scroll it had itself.
  if (shownGone) LoadDashViewContent();
  if (ConsoleViewOn) RedrawConsoleView();
  RebuildProjectTree();
}

// Call it after the game list has changed, with the old position first. A target of -1, -1 says
// that the game was removed.
void TForm4::DashGameMoved(int32_t fromDashboard, int32_t fromGame, int32_t toDashboard, int32_t toGame) {
  TKvDashViewPlaces places = DashViewPlaces();
  FollowDashGame(places, fromDashboard, fromGame, toDashboard, toGame);
  DashboardRefresh(std::move(places));
}

void TForm4::MoveDashboard(int32_t from, int32_t to) {
  TKvDashViewPlaces places = DashViewPlaces();
  // Changes the project and the snapshot together. When it returns false the project isn't marked
  // as changed and nothing is redrawn.
  if (!MoveDashboardTo(DashProject, from, to, places)) return;
  DashboardRefresh(std::move(places));
  // Selected last, because the refresh rebuilds the tree. The dashboard is now found under its new
  // number.
  SelectDashboardNode(to, -1);
}

// ---- the popup menu ----

void TForm4::BuildDashboardPopup() {
  // Built once, since a second run would make another menu and connect it as well.
  if (DashboardPopup) return;
  DashboardPopup = new QMenu(this);
  auto item = [this](const QString& caption, void (TForm4::*handler)()) {
    QAction* a = DashboardPopup->addAction(caption);
    // The handler is captured by value because the connection outlives this call.
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  AddDashboardItem = item(QStringLiteral("Add dashboard"), &TForm4::AddDashboardClick);
  AddDashboardGamesItem = item(QStringLiteral("Add games..."), &TForm4::AddDashboardGamesClick);
  DashboardPopup->addSeparator();
  RenameDashboardItem = item(QStringLiteral("Rename..."), &TForm4::RenameDashboardClick);
  ShowFirstIconItem = item(QStringLiteral("Show first icon"), &TForm4::ShowFirstIconClick);
  ShowFirstIconItem->setCheckable(true);
  DashboardPopup->addSeparator();
  DashboardMoveUpItem = item(QStringLiteral("Move up"), &TForm4::DashboardMoveUpClick);
  DashboardMoveDownItem = item(QStringLiteral("Move down"), &TForm4::DashboardMoveDownClick);
  DashboardPopup->addSeparator();
  DashboardRemoveItem = item(QStringLiteral("Remove"), &TForm4::DashboardRemoveClick);
  // What the menu shows depends on the selected node, so it is worked out anew at each opening.
  connect(DashboardPopup, &QMenu::aboutToShow, this, [this] { DashboardPopupOpening(); });
}

void TForm4::DashboardPopupOpening() {
  if (!DashboardPopup) return;
  QTreeWidgetItem* selected = ProjectTree ? ProjectTree->currentItem() : nullptr;
  // A null project stands for none being open. The items are then shown or hidden by the kind of
  // node selected.
  const TKvDashPopupState s =
      DashPopupState(DashProjectOpen ? &DashProject : nullptr, selected != nullptr, TreeNodeId(selected));
  AddDashboardItem->setVisible(s.addDashboard);
  AddDashboardGamesItem->setVisible(s.addGames);
  RenameDashboardItem->setVisible(s.rename);
  ShowFirstIconItem->setVisible(s.showFirstIcon);
  // Set from the project each time, so the tick doesn't depend on Qt's own toggling of a checkable
  // item when it is clicked.
  ShowFirstIconItem->setChecked(s.firstIconChecked);
  DashboardMoveUpItem->setVisible(s.move);
  DashboardMoveDownItem->setVisible(s.move);
  DashboardRemoveItem->setVisible(s.remove);
  DashboardRemoveItem->setText(Q(s.removeCaption));
}

// What the tree's selected node names in the open project.
TKvDashNodeTarget TForm4::SelectedDashTarget() const {
  // With no project or no tree there is nothing to point at. Callers test the returned target
  // before they use its numbers as indices.
  if (!DashProjectOpen || !ProjectTree) return {};
  return DashNodeTarget(DashProject, TreeNodeId(ProjectTree->currentItem()));
}

void TForm4::AddDashboardClick() {
  if (!DashProjectOpen) return;
  // Added at the end, so the numbers of the other dashboards stay valid and the plain refresh is
  // enough.
  DashProject.dashboards.push_back(TKvDashboard{});
  DashboardRefresh();
}

void TForm4::AddDashboardGamesClick() {
  const TKvDashNodeTarget t = SelectedDashTarget();
  // Only the dashboard is asked for, so with a game selected the new games go to the dashboard
  // that holds it.
  if (t.dashboard < 0) return;
  TKvFileDialogRequest request;
  request.owner = this;
  request.filter = kKpkFilter;
  request.defaultSuffix = QStringLiteral("kpk");
  QStringList files;
  if (!KvDialogs().OpenFiles(request, files) || files.isEmpty()) return;
  // Tested again because the dialog has run since the target was read, and the index must still
  // fit the list.
  if (t.dashboard >= static_cast<int32_t>(DashProject.dashboards.size())) return;
  std::vector<std::u16string> paths;
  for (const QString& f : files) paths.push_back(f.toStdU16String());
  int32_t leftOut = 0;
  const int32_t added =
      AddGamesToDashboard(DashProject.dashboards[static_cast<std::size_t>(t.dashboard)], paths, leftOut);
  if (leftOut > 0) KvShowMessage(Q(DashAddGamesLeftOutText(added, leftOut)));
  // If every file was left out the project hasn't changed and must not be marked so.
  if (added > 0) DashboardRefresh();
}

void TForm4::RenameDashboardClick() {
  const TKvDashNodeTarget t = SelectedDashTarget();
  if (!t.IsDashboard()) return;
  QString text = Q(DashProject.dashboards[static_cast<std::size_t>(t.dashboard)].name);
  // Cancel gives back the name as it was, and the rename goes on with it.
  KvDialogs().InputText(this, QStringLiteral("Dashboard name"),
                        QStringLiteral("Shown at the top of the dashboard. Leave empty for none."), text);
  // The index is tested again after the dialog, as in AddDashboardGamesClick.
  if (t.dashboard >= static_cast<int32_t>(DashProject.dashboards.size())) return;
  std::u16string name;
  // A true result means the name had to be shortened. The name to store is in the second argument
  // either way.
  if (DashboardNameFromInput(text.toStdU16String(), name)) KvShowMessage(Q(DashNameShortenedText(name)));
  DashProject.dashboards[static_cast<std::size_t>(t.dashboard)].name = name;
  DashboardRefresh();
}

void TForm4::ShowFirstIconClick() {
  const TKvDashNodeTarget t = SelectedDashTarget();
  if (!t.IsDashboard()) return;
  TKvDashboard& d = DashProject.dashboards[static_cast<std::size_t>(t.dashboard)];
  d.showFirstIcon = !d.showFirstIcon;
  DashboardRefresh();
}

// The step is -1 for up and +1 for down: game 2 moved up ends at 1, which is t.game + step. If
// MoveDashboardGame returns false nothing moved, so no places are adjusted.
void TForm4::MoveSelectedDashNode(int32_t step) {
  const TKvDashNodeTarget t = SelectedDashTarget();
  if (t.IsGame()) {
    if (MoveDashboardGame(DashProject.dashboards[static_cast<std::size_t>(t.dashboard)].games, t.game, step))
      DashGameMoved(t.dashboard, t.game, t.dashboard, t.game + step);
  } else if (t.IsDashboard()) {
    // The new number may lie outside the list here. It is left to MoveDashboardTo to accept or
    // refuse the move.
    MoveDashboard(t.dashboard, t.dashboard + step);
  }
}

void TForm4::DashboardMoveUpClick() { MoveSelectedDashNode(-1); }
void TForm4::DashboardMoveDownClick() { MoveSelectedDashNode(+1); }

void TForm4::DashboardRemoveClick() {
  const TKvDashNodeTarget t = SelectedDashTarget();
  auto& boards = DashProject.dashboards;
  if (t.IsGame()) {
    auto& games = boards[static_cast<std::size_t>(t.dashboard)].games;
    games.erase(games.begin() + t.game);
    // The game has no new position. An info page that showed it gives way to the dashboard in
    // DashboardRefresh, so its Start can't run the game that took over the number.
    DashGameMoved(t.dashboard, t.game, -1, -1);
    return;
  }
  if (!t.IsDashboard()) return;
  // Only a dashboard that holds games is asked about. An empty one goes at once, and so does a
  // single game above.
  const std::size_t count = boards[static_cast<std::size_t>(t.dashboard)].games.size();
  // Enter keeps the dashboard and its games.
  if (count > 0 && KvMessageDlg(Q(DashRemoveQuestion(t.dashboard, count)), TKvMsgDlgType::Confirmation,
                                mbYes | mbNo, mbNo) != mrYes)
    return;
  // Taken while the numbers still match the project, then adjusted by the removal itself.
  TKvDashViewPlaces places = DashViewPlaces();
  RemoveDashboardAt(DashProject, t.dashboard, places);
  DashboardRefresh(std::move(places));
}

// ---- mouse and drag and drop in the tree ----

void TForm4::ProjectTreeMouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton || !ProjectTree) return;
  QTreeWidgetItem* item = ProjectTree->itemAt(x, y);
  if (!item) return;
  // A right click selects the node first, because the popup and its commands act on the current
  // item. Nodes outside the dashboards section are selected too but get no menu here.
  ProjectTree->setCurrentItem(item);
  if (IsDashSectionKind(TreeNodeId(item)) && DashboardPopup)
    DashboardPopup->popup(ProjectTree->viewport()->mapToGlobal(QPoint(x, y)));
}

bool TForm4::ProjectTreeDragOver(QTreeWidgetItem* dragged, int x, int y) {
  if (!DashProjectOpen || !ProjectTree || !dragged) return false;
  QTreeWidgetItem* target = ProjectTree->itemAt(x, y);
  // Empty space below the nodes has no item and accepts no drop.
  return target && DashDropAccepted(TreeNodeId(dragged), TreeNodeId(target));
}

void TForm4::ProjectTreeDragDrop(QTreeWidgetItem* dragged, int x, int y) {
  // The drop goes through the same test as the drag, so the two agree, and past this line both the
  // dragged and the target item are known to exist.
  if (!ProjectTreeDragOver(dragged, x, y)) return;
  const int64_t draggedId = TreeNodeId(dragged);
  const int64_t targetId = TreeNodeId(ProjectTree->itemAt(x, y));
  const TKvDashNodeTarget from = DashNodeTarget(DashProject, draggedId);
  const TKvDashNodeTarget to = DashNodeTarget(DashProject, targetId);
  if (DashNodeKind(draggedId) == kDashNodeDashboard) {
    // A dropped dashboard takes the number of the one it was dropped on.
    if (from.IsDashboard() && to.IsDashboard()) MoveDashboard(from.dashboard, to.dashboard);
    return;
  }
  if (!from.IsGame() || to.dashboard < 0) return;
  // Dropped on a game, the index of that game is passed on. Dropped on the dashboard's own node
  // there is no such index, so -1 goes instead.
  const int32_t before = to.IsGame() ? to.game : -1;
  int32_t placed = -1;
  switch (DropDashboardGame(DashProject, from.dashboard, from.game, to.dashboard, before, &placed)) {
    case TKvDashDrop::TargetFull: KvShowMessage(Q(DashTargetFullText())); break;
    // Only a real move refreshes the view and marks the project as changed. The index in placed is
    // where the game landed, which may differ from the one asked for.
    case TKvDashDrop::Moved: DashGameMoved(from.dashboard, from.game, to.dashboard, placed); break;
    case TKvDashDrop::Ignored: break;
  }
}

}  // namespace kvl
