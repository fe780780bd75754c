// The console's own screens in the main window: which screen shows (the
// dashboard, a game's info and story pages, or the running game), the tiles
// of the shown dashboard, the clicks, drags, wheel and face buttons on them,
// and starting games from the dashboard.
#include <QMenu>
#include <QPoint>
#include <algorithm>
#include <filesystem>

#include "widgets/kv_dialog_provider.h"
#include "app/icon_button.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/text_codec.h"
#include "package/kpk_format.h"
#include "package/kpk_info.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

// Qt filter syntax: two semicolons part the entries, spaces part the patterns inside the brackets.
// Used by the dashboard's first icon, which opens a game from outside the project.
const QString kExternalStorageFilter = QStringLiteral(
    "Korvel games and tapes (*.kpk *.tap *.tzx *.z80 *.sna *.trd *.scl);;All files (*)");

}  // namespace

// The button states follow from just three fields, so this has to run again after a change of
// ProjectOpen, ConsoleViewOn or ConsoleMode. Export and send share one flag.
void TForm4::ApplyConsoleButtonRule() {
  const TKvConsoleButtonStates s = ConsoleButtonRule(ProjectOpen, ConsoleViewOn, ConsoleMode);
  if (PauseButton) PauseButton->setEnabled(s.pauseEnabled);
  if (ExportKpkButton) ExportKpkButton->setEnabled(s.exportSendEnabled);
  if (SendToConsoleButton) SendToConsoleButton->setEnabled(s.exportSendEnabled);
}

// A null pointer takes the overlay off, which is how the running game gets the screen back.
// Neither displaySim_ nor viewport_ is tested here, so both must exist by the time of the call.
void TForm4::ShowConsoleOverlay(const uint32_t* pixels) {
  displaySim_->SetOverlay(pixels);
  viewport_->update();
}

void TForm4::CaptureProjectBeforeDashboards() {
  // Live settings and FX edits belong to the active game project: captured
  // into it, and the working copy stored back, before the project stops being
  // applied, or they are lost and the exit check never lists the project.
  if (!ProjectActivated) return;
  CaptureEmulatorStateIntoProject();
  projects_.StoreBack();
}

void TForm4::EnterDashboardView(int32_t dashboard) {
  if (!DashProjectOpen) return;
  // Has to come before Deactivate: the capture does nothing once ProjectActivated is off.
  CaptureProjectBeforeDashboards();
  projects_.Deactivate();
  ShowStartGameState();
  // Only the way in from outside the console view resets the machine and the view's state. A call
  // while the view is already on, such as a double click on another dashboard in the tree, just
  // switches the dashboard.
  if (!ConsoleViewOn) {
    ConsoleViewOn = true;
    InfoTile = -1;
    ReturnDashboard = -1;
    ModeBeforeGame = kConsoleDashboard;
    // The reset also shows the open FX windows that no project is applied.
    Reset128Click();
  }
  ShowDashboard(dashboard);
  ApplyConsoleButtonRule();
  RebuildProjectTree();
}

void TForm4::ShowDashboard(int32_t n) {
  if (!DashProjectOpen || DashProject.dashboards.empty()) return;
  const auto count = static_cast<int32_t>(DashProject.dashboards.size());
  // The clamp lets callers pass a neighbour's number untested. With three dashboards 3 becomes 2
  // and -1 becomes 0, so stepping past either end stays on the last or first one. The empty test
  // above keeps the upper limit from falling below 0.
  n = std::clamp(n, 0, count - 1);
  // The scroll of the dashboard being left is saved while CurrentDashboard still names it.
  // DashScrolls grows only as needed: leaving dashboard 2 with one entry stored resizes it to
  // three, and the skipped dashboard 1 reads 0, the top.
  if (DashView && CurrentDashboard >= 0) {
    if (static_cast<int32_t>(DashScrolls.size()) < CurrentDashboard + 1)
      DashScrolls.resize(static_cast<std::size_t>(CurrentDashboard) + 1, 0);
    DashScrolls[static_cast<std::size_t>(CurrentDashboard)] = DashView->Scroll();
  }
  CurrentDashboard = n;
  ConsoleMode = kConsoleDashboard;
  // The info page is left for good: only a tile brings a page back, and it
  // names its game anew. Home from the dashboard never returns to a page.
  InfoTile = -1;
  ModeBeforeGame = kConsoleDashboard;
  // The order matters: the tiles are built for the new CurrentDashboard, the view takes them in
  // and gets its scroll, and only then is it drawn.
  BuildDashboardTiles();
  LoadDashViewContent();
  RedrawConsoleView();
}

// DashView must exist. The header comes from CurrentDashboard but the tiles from DashTiles, so
// BuildDashboardTiles has to have run for the same dashboard, or the name and the tiles disagree.
void TForm4::SetDashViewContent() {
  const TKvDashHeader h = DashHeaderOf(DashProject, CurrentDashboard);
  DashView->SetContent(h.name, h.showFirstIcon, DashTiles, h.page, h.pageCount);
}

void TForm4::LoadDashViewContent() {
  // The view is null until RedrawConsoleView first needs it and creates it.
  if (!DashView) return;
  // The content first: the scroll is limited to its height.
  SetDashViewContent();
  const auto n = static_cast<std::size_t>(CurrentDashboard);
  // A dashboard with no stored scroll yet starts at the top.
  DashView->SetScroll(CurrentDashboard >= 0 && n < DashScrolls.size() ? DashScrolls[n] : 0);
}

// Ends the console screens but keeps CurrentDashboard and DashScrolls, so the same dashboard can
// be entered again at its place. A held tile press is dropped too, so later mouse moves have
// nothing to drag.
void TForm4::LeaveConsoleView() {
  if (!ConsoleViewOn) return;
  ConsoleViewOn = false;
  ConsoleMode = kConsoleDashboard;
  InfoTile = -1;
  ReturnDashboard = -1;
  ModeBeforeGame = kConsoleDashboard;
  TilePressPending = false;
  PressedTile = -1;
  ApplyConsoleButtonRule();
  ShowConsoleOverlay(nullptr);
}

void TForm4::BuildDashboardTiles() {
  // Cleared before the project test, so a closed project leaves no tiles and the bounds tests in
  // OpenDashboardTile, ShowGameInfo and RunDashboardTile turn down every index.
  DashTiles.clear();
  if (!DashProjectOpen) return;
  DashTiles = BuildDashTiles(DashProject, CurrentDashboard);
}

// Picks what to draw from ConsoleViewOn and ConsoleMode alone, so callers set these first and then
// call it. With the view off or a game running it draws nothing and takes the overlay away.
void TForm4::RedrawConsoleView() {
  if (!displaySim_) return;
  if (ConsoleViewOn && (ConsoleMode == kConsoleInfo || ConsoleMode == kConsoleStory)) {
    RedrawInfoView();
    return;
  }
  if (!ConsoleViewOn || ConsoleMode == kConsoleGame) {
    // A game started from the dashboard or the info page must get its Pause back.
    ApplyConsoleButtonRule();
    ShowConsoleOverlay(nullptr);
    return;
  }
  if (!DashView) DashView = std::make_unique<TKvDashView>();
  SetDashViewContent();
  DashView->Render();
  ApplyConsoleButtonRule();
  ShowConsoleOverlay(DashView->Pixels());
}

// The info page and the story page are one view, and ConsoleMode decides which of the two it
// shows.
void TForm4::RedrawInfoView() {
  if (!InfoView || !displaySim_) return;
  InfoView->ShowStory(ConsoleMode == kConsoleStory);
  InfoView->Render();
  ApplyConsoleButtonRule();
  ShowConsoleOverlay(InfoView->Pixels());
}

void TForm4::OpenDashboardTile(int32_t t) {
  if (t < 0 || !ConsoleViewOn || t >= static_cast<int32_t>(DashTiles.size())) return;
  const TKvDashTile& tile = DashTiles[static_cast<std::size_t>(t)];
  const std::filesystem::path path = PathOf(tile.path);
  // With an error code exists() returns false instead of throwing, so a place that can't be
  // reached ends in the same message as a deleted file.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    KvShowMessage(Q(PathToU16(path.filename())) + QStringLiteral(" is no longer where the project expects it:") +
                  QStringLiteral("\r\n\r\n") + tile.path);
    return;
  }
  if (tile.hasInfoImage) {
    ShowGameInfo(t);
    return;
  }
  // A game without an info image starts at once, so no page may stay remembered for it.
  InfoTile = -1;
  RunDashboardTile(t);
}

void TForm4::ShowGameInfo(int32_t t) {
  if (t < 0 || t >= static_cast<int32_t>(DashTiles.size())) return;
  if (!InfoView) InfoView = std::make_unique<TKvInfoView>();
  const TKvDashTile& tile = DashTiles[static_cast<std::size_t>(t)];
  const std::filesystem::path path = PathOf(tile.path);
  std::string error;
  ByteBuffer infoJpeg;
  // A failed read may leave part of the data behind, so the buffer is emptied. The page still
  // opens, with its caption and no picture from the package.
  if (!ReadKpkBlock(path, kKpkInfoImageBlock, infoJpeg, error)) infoJpeg.clear();
  std::u16string story;
  ByteBuffer text;
  if (tile.hasStory && ReadKpkBlock(path, kKpkInfoTextBlock, text, error) && !text.empty()) story = StoryFromBlock(text);
  InfoView->SetContent(tile.caption, infoJpeg, story);
  InfoView->ShowStory(false);
  InfoTile = t;
  ReturnDashboard = CurrentDashboard;
  // Set before the redraw, which chooses the info page by this mode.
  ConsoleMode = kConsoleInfo;
  RedrawConsoleView();
}

void TForm4::RunDashboardTile(int32_t t) {
  if (t < 0 || t >= static_cast<int32_t>(DashTiles.size())) return;
  const QString path = DashTiles[static_cast<std::size_t>(t)].path;  // a copy: the tiles may be rebuilt meanwhile
  ReturnDashboard = CurrentDashboard;
  // Remembers the screen Home goes back to: a game started from the story page returns to the
  // story page. A running game isn't remembered, or Home would lead from the game to the game.
  if (ConsoleMode != kConsoleGame) ModeBeforeGame = ConsoleMode;
  // Set before the file is opened, so that ShowOpenedGameScreen returns at once and can't
  // overwrite ModeBeforeGame and InfoTile.
  ConsoleMode = kConsoleGame;
  ShowConsoleOverlay(nullptr);
  OpenGameOrKpkFile(PathOf(path));
  SetPaused(false);
  RestartFrameClock();
  RedrawConsoleView();
}

// For a game opened by another way than a tile while a dashboard or page is showing, such as the
// first icon. It does nothing when RunDashboardTile has already switched to the game.
void TForm4::ShowOpenedGameScreen() {
  if (!ConsoleViewOn || ConsoleMode == kConsoleGame) return;
  ReturnDashboard = CurrentDashboard;
  InfoTile = -1;  // Home leads to the dashboard: an info page left here is left for good
  ModeBeforeGame = kConsoleDashboard;
  ConsoleMode = kConsoleGame;
  RedrawConsoleView();
}

// Takes console view coordinates, not viewport ones. Once the view exists it returns true even
// where nothing was hit, so the click goes no further.
bool TForm4::InfoViewClick(int32_t x, int32_t y) {
  if (!InfoView) return false;
  switch (InfoView->HitTest(x, y)) {
    case kInfoHitStart: RunDashboardTile(InfoTile); break;
    case kInfoHitCancel: ShowDashboard(ReturnDashboard >= 0 ? ReturnDashboard : CurrentDashboard); break;
    case kInfoHitStory:
      ConsoleMode = kConsoleStory;
      RedrawInfoView();
      break;
    case kInfoHitBack:
      ConsoleMode = kConsoleInfo;
      RedrawInfoView();
      break;
    default: break;
  }
  return true;
}

// Home switches between the game and the screen it was left from: from the story page one press
// shows the game and the next one the story again. False means the console view is off, and
// HandleFaceButton then opens a file instead.
bool TForm4::ToggleConsoleHome() {
  if (!ConsoleViewOn) return false;
  if (ConsoleMode == kConsoleGame) {
    if (ModeBeforeGame == kConsoleInfo || ModeBeforeGame == kConsoleStory) {
      ConsoleMode = ModeBeforeGame;
      RedrawInfoView();
    } else {
      ConsoleMode = kConsoleDashboard;
      RedrawConsoleView();
    }
    return true;
  }
  ModeBeforeGame = ConsoleMode;
  ConsoleMode = kConsoleGame;
  displaySim_->SetOverlay(nullptr);
  RestartFrameClock();
  ApplyConsoleButtonRule();
  viewport_->update();
  return true;
}

bool TForm4::ConsoleViewClick(int x, int y) {
  // False tells the caller that the click wasn't used here, as with the view off or the game on
  // screen.
  if (!ConsoleViewOn || ConsoleMode == kConsoleGame || !displaySim_ || !viewport_) return false;
  int32_t vx = 0, vy = 0;
  if (!ViewportToConsoleView(x, y, viewport_->width(), viewport_->height(), vx, vy)) return false;
  if (ConsoleMode == kConsoleInfo || ConsoleMode == kConsoleStory) return InfoViewClick(vx, vy);
  if (!DashView) return false;
  int32_t tile = -1;
  switch (DashView->HitTest(vx, vy, tile)) {
    case kDashHitTile:
      // A press only notes the tile. FinishTilePress decides on release between opening and moving
      // it, by the distance from this point, which is kept in viewport coordinates like those of
      // the later mouse events.
      TilePressPending = true;
      PressedTile = tile;
      PressX = x;
      PressY = y;
      break;
    case kDashHitFirstIcon: {
      TKvFileDialogRequest request;
      request.owner = this;
      request.filter = kExternalStorageFilter;
      QString chosen;
      if (!KvDialogs().OpenFile(request, chosen) || chosen.isEmpty()) break;
      OpenGameOrKpkFile(PathOf(chosen));  // shows the game screen once the game is in
      break;
    }
    case kDashHitPrevTab: ShowDashboard(CurrentDashboard - 1); break;
    case kDashHitNextTab: ShowDashboard(CurrentDashboard + 1); break;
    default: break;
  }
  return true;
}

bool TForm4::ConsoleViewContextMenu(int x, int y) {
  if (!ConsoleViewOn || ConsoleMode != kConsoleDashboard || !DashView || !DashboardPopup || !displaySim_ ||
      !viewport_)
    return false;
  int32_t vx = 0, vy = 0;
  if (!ViewportToConsoleView(x, y, viewport_->width(), viewport_->height(), vx, vy)) return false;
  int32_t tile = -1;
  // The tree node is selected before the menu opens, because DashboardPopupOpening and the menu
  // commands work on the tree's current item. A click beside the tiles selects the dashboard
  // itself.
  if (DashView->HitTest(vx, vy, tile) == kDashHitTile) SelectDashboardNode(CurrentDashboard, tile);
  else SelectDashboardNode(CurrentDashboard, -1);
  DashboardPopup->popup(viewport_->mapToGlobal(QPoint(x, y)));
  return true;
}

void TForm4::ViewportMouseMove(int x, int y) {
  if (!TilePressPending || !DashView || ConsoleMode != kConsoleDashboard || !displaySim_ || !viewport_) return;
  // Within the tap distance nothing is drawn, so a slightly shaky click doesn't look like a drag.
  if (IsTileTap(x - PressX, y - PressY)) return;
  int32_t vx = 0, vy = 0;
  if (!ViewportToConsoleView(x, y, viewport_->width(), viewport_->height(), vx, vy)) return;
  // Scrolls first, so that the insert index is worked out for the tiles where they now stand.
  DashView->EdgeScroll(vy);
  const int32_t insert = DashView->InsertIndexAt(vx, vy);
  DashView->SetDragState(PressedTile, insert, vx, vy);
  DashView->Render();
  ShowConsoleOverlay(DashView->Pixels());
}

void TForm4::FinishTilePress(int x, int y) {
  // The press is copied and cleared before anything is opened, since opening a tile may show a
  // message or change the screen, and no drag may go on meanwhile.
  const int32_t tile = PressedTile;
  const bool tap = IsTileTap(x - PressX, y - PressY);
  TilePressPending = false;
  PressedTile = -1;
  if (DashView) DashView->ClearDragState();
  if (tap) {
    OpenDashboardTile(tile);
    return;
  }
  int32_t vx = 0, vy = 0;
  if (DashView && displaySim_ && viewport_ &&
      ViewportToConsoleView(x, y, viewport_->width(), viewport_->height(), vx, vy) && CurrentDashboard >= 0 &&
      CurrentDashboard < static_cast<int32_t>(DashProject.dashboards.size())) {
    const int32_t insert = DashView->InsertIndexAt(vx, vy);
    // Receives the index the game ended up at, which DashGameMoved needs to keep the remembered
    // places on the right game.
    int32_t placed = -1;
    if (MoveDashGameForDrop(DashProject.dashboards[static_cast<std::size_t>(CurrentDashboard)].games, tile, insert,
                            &placed)) {
      DashGameMoved(CurrentDashboard, tile, CurrentDashboard, placed);  // redraws the dashboard
      return;
    }
  }
  // Nothing was moved, so the plain redraw takes the drag picture off the screen.
  RedrawConsoleView();
}

bool TForm4::FormMouseWheel(int wheelDelta, const QPoint& globalPos) {
  if (!ConsoleViewOn || !viewport_ || !displaySim_) return false;
  const bool dashboard = ConsoleMode == kConsoleDashboard && DashView;
  const bool story = ConsoleMode == kConsoleStory && InfoView;
  // Only the dashboard and the story page scroll. On the info page and in a game the wheel is left
  // to the caller.
  if (!dashboard && !story) return false;
  const QPoint p = viewport_->mapFromGlobal(globalPos);
  int32_t vx = 0, vy = 0;
  if (!ViewportToConsoleView(p.x(), p.y(), viewport_->width(), viewport_->height(), vx, vy)) return false;
  // Taken after the tests above, so turns of the wheel elsewhere don't touch wheelRemainder_.
  const int32_t notches = TakeWheelNotches(wheelRemainder_, wheelDelta);
  if (dashboard) {
    DashView->WheelScroll(notches);
    RedrawConsoleView();
  } else {
    InfoView->ScrollStory(notches * kInfoStoryScrollPerNotch);
    RedrawInfoView();
  }
  return true;
}

void TForm4::StepDashboardMotion() {
  if (!ConsoleViewOn || ConsoleMode != kConsoleDashboard || !DashView) return;
  // Draws only when StepScroll returns true, so a dashboard at rest costs no rendering. The
  // content is not set again, as a step changes only the scroll.
  if (!DashView->StepScroll()) return;
  DashView->Render();
  ShowConsoleOverlay(DashView->Pixels());
}

void TForm4::HandleFaceButton(int32_t button) {
  switch (button) {
    case kFaceSettings:
      KvShowMessage(QStringLiteral("On the console this opens the settings menu.\r\n\r\n"
                                   "Here the settings live in the Settings section of the project tree, and on the "
                                   "toolbar."));
      break;
    case kFaceMute:
      Muted = !Muted;
      displaySim_->SetFaceButtonLit(kFaceMute, Muted);
      LastOperationMessage = Muted ? "Sound muted" : "Sound unmuted";
      break;
    case kFaceKeyboard:
      KvShowMessage(QStringLiteral("The on-screen keyboard isn't implemented yet - please use the PC keyboard."));
      break;
    case kFaceHome:
      // Outside the console view there is no screen to go home to, so the button opens a file.
      if (!ToggleConsoleHome()) OpenFileClick();
      break;
    case kFaceReset:
      ResetComputerClick();
      break;
    case kFacePause:
      PauseClick();  // acts only off the console screens or on the game screen
      break;
    default:
      break;
  }
  // Repaints after any button, which the mute light needs because its case only changes
  // displaySim_.
  viewport_->update();
}

}  // namespace kvl
