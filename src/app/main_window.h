#pragma once
// The main window: the simulated console screen in a letterboxed viewport,
// the 5 ms frame timer that runs the machine at 50 frames per second with
// its sound, the debug panel, the status bar and the start-up file.
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRegion>
#include <QWindow>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_clock.h"
#include "app/view_blitter.h"
#include "app/wave_sound_output.h"
#include "console/console_view_logic.h"
#include "console/dashboard_view.h"
#include "console/host_input.h"
#include "console/info_view.h"
#include "console/kvl_display_sim.h"
#include "dashboard/dash_project.h"
#include "project/project_controller.h"

class QLabel;
class QPushButton;
class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvl {

class TForm4;
class TIconButton;
class TKvImageList;
class TKvKeyRouter;
struct TKvDashNodeTarget;
struct TKvDashViewPlaces;
namespace test {
struct TForm4Probe;
}

// The five FX tool windows, in toolbar order.
enum class TKvFxWindow { Palette, Shader, Foreground, Backgrounds, Manager };

// The console picture; everything in it is painted by the display simulator.
class TKvViewport : public QWidget {
  Q_OBJECT
 public:
  explicit TKvViewport(TForm4* form);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TForm4* form_;
};

// Panel 2 of the status bar: the disk light.
class TKvDiskLight : public QWidget {
  Q_OBJECT
 public:
  explicit TKvDiskLight(TForm4* form);
  QSize sizeHint() const override { return {28, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TForm4* form_;
};

struct TForm4Options {
  std::filesystem::path executableFolder;   // panel texture, settings
  std::vector<std::string> arguments;       // command-line arguments after the program name
  bool withSound = true;                    // false: no audio device is opened
  TFrameClock::CounterSource clock = TFrameClock::SteadyCounter;
  std::filesystem::path executablePath;     // the program file associations open; empty: this process
};

// The window's state is its own: the menus, toolbar, tree, viewport and the
// other windows reach it through the commands and operations below; tests
// read it through one probe of theirs (tests/app/main_window_fixture.h).
class TForm4 : public QMainWindow {
  Q_OBJECT
  friend class TKvViewport;
  friend class TKvDiskLight;
  friend class TForm4SettingsHost;  // the settings dialogs' commit (main_window_settings.cpp)
  friend struct test::TForm4Probe;

  // First: the project fields below refer into the project controller, which
  // works on the display simulator's machine.
  std::unique_ptr<TKvlDisplaySim> displaySim_;
  TKvProjectController projects_;

 public:
  explicit TForm4(TForm4Options options, QWidget* parent = nullptr);
  ~TForm4() override;

 private:
  // ---- state of the window's parts ----
  bool Paused = false;
  bool FxInUse = false;
  int32_t PressedFaceButton = -1;
  bool Muted = false;
  // Game projects (main_window_projects.cpp): the controller holds them;
  // these name its state for the rest of the window.
  bool& ProjectOpen;
  bool& ProjectActivated;
  TKvGameProject& WorkingProject;
  std::vector<TKvGameProject>& OpenProjects;
  int32_t& CurrentProjectIndex;
  bool ConsoleViewOn = false;
  int32_t ConsoleMode = 0;
  std::filesystem::path LastGameFile;
  std::string LastOperationMessage;
  uint32_t LastSlotApplyCount = 0;
  bool FirstShowDone = false;
  // PC keys, touched side keys, the game controller and the disk light.
  TKvHostInput HostInput;
  // The six FX settings flags the project tree's captions were last built for.
  uint32_t FxFlagMask = 0;
  bool FxFlagMaskValid = false;

  // Hooks the FX manager window fills in.
  std::function<bool(int& column, int& row, int& shape)> GetFxManagerCaptureCellHook;
  std::function<void(int column, int row)> SetFxManagerCaptureCellHook;

  TKvlDisplaySim& DisplaySim() { return *displaySim_; }
  TKvProjectController& Projects() { return projects_; }
  TWaveSoundOutput& SoundOutput() { return *soundOutput_; }
  TFrameClock& FrameClock() { return frameClock_; }
  TKvViewport* Viewport() const { return viewport_; }
  QWidget* DebugPanel() const { return debugPanel_; }
  QLabel* DebugLabel() const { return debugLabel_; }
  // The debug panel's current text, as its label shows it once visible.
  QString DebugText() const;
  QPushButton* DebugOpenButton() const { return debugOpenButton_; }
  QPushButton* Debug48Button() const { return debug48Button_; }
  QPushButton* Debug128Button() const { return debug128Button_; }
  QTimer* FrameTimer() { return &frameTimer_; }
  QTimer* StartupTimer() { return &startupTimer_; }
  QString StatusText(int panel) const;
  int FramesRun() const { return framesRun_; }

 public:
  // ---- handlers of the timers, the viewport, the tree and the debug panel ----
  void FrameTimerTimer();
  void StartupTimerTimer();
  void ViewportPaint(QPainter& painter);
  // The toolkit painted this part of the view into the window's backing store.
  void ViewportPainted(const QRegion& region) { directOnly_ -= region; }
  // Where small changes of the view go; none sends every change the toolkit's way.
  void SetViewBlitter(std::unique_ptr<TKvViewBlitter> blitter) { viewBlitter_ = std::move(blitter); }
  void ViewportMouseDown(Qt::MouseButton button, int x, int y);
  void ViewportMouseMove(int x, int y);
  void ViewportMouseUp(Qt::MouseButton button, int x, int y);
  // The window's wheel: true when the console view took it.
  bool FormMouseWheel(int wheelDelta, const QPoint& globalPos);
  void HandleFaceButton(int32_t button);
  void Reset48Click();
  void Reset128Click();
  void OpenFileClick();
  void ExitClick() { close(); }
  void ShowDebugPanel(bool show);

  // ---- commands of the menu, toolbar and project tree ----
  // Each is defined in the file of its role (main_window_<role>.cpp).
  // Game projects
  void NewProjectClick();
  void OpenProjectClick();
  void SaveProjectClick();
  void SaveProjectAsClick();
  void CloseProjectClick();
  // Packages
  void CreateProjectFromKpkClick();
  void ExportProjectAsKpkClick();
  void SaveKpkWithoutGameClick();
  void SendProjectToConsoleClick();
  // Dashboards
  void NewDashboardProjectClick();
  void OpenDashboardProjectClick();
  void SaveDashboardProjectClick();
  void SaveDashboardProjectAsClick();
  void CloseDashboardProjectClick();
  void ExportDashboardsAndLibraryClick();
  // Settings dialogs
  void ShowDisplaySettings();
  void ShowSoundSettings();
  void ShowSideLights();
  void ShowMiscSettings();
  void ShowSaveLoadSettings();
  // Makes an edited settings record live and brings sound, frame clock,
  // status and picture up to date (every settings dialog commits through it).
  void ApplySettings(const TKvSettings& settings, const std::string& message);
  // Key-mapping dialogs
  void ShowPhysicalKeys();
  void ShowSideKeyboards();
  void ShowJoystickSettings();
  // FX windows: show creates the single window or raises it; close closes it
  // (the toolbar toggles use both). A window that closes itself reports it
  // with FxWindowClosed so its toggle pops up.
  void ShowFxWindow(TKvFxWindow kind);
  void CloseFxWindow(TKvFxWindow kind);
  void FxWindowClosed(TKvFxWindow kind);
  // Re-reads the machine's FX state into every open FX window (after settings
  // load).
  void RefreshFxWindows();
  // The one refresh after every change of what the machine holds (a project
  // activated or let go, a game or package opened, the project's game
  // started, a reset): the open FX windows show what is loaded now and keep
  // nothing of the old one (a highlighted background, an undo of a slot
  // load). Closing the last project closes the two windows that show one.
  void RefreshFxWindowsAfterSwitch();
  // The palette, shader and foreground windows, after the machine applied an
  // FX slot (the frame timer watches the slot-apply count).
  void RefreshFxSlotWindows();
  // The backgrounds window, on every frame tick that runs frames.
  void RefreshFxFrameWindows();
  // The FX manager window learns the pause state (its capture needs it).
  void TellFxManagerPaused();
  // The project's game and backgrounds
  void StartGameClick();
  // Every change of the project's background list, from the backgrounds
  // window or the tree, goes through here: the machine takes the list, and
  // the FX manager names the backgrounds in its choices.
  void BackgroundsChanged();
  // Tools
  void OpenConsoleConnection();
  // True (and the send window shown) while a file is being sent to the
  // console: the window may not close then (main_window_link.cpp).
  bool ConsoleSendBlocksClose();
  void PokeToolClick();
  // An open POKE tool reads its trainers again (main_window_poke.cpp).
  void RetargetPokeTool();
  QString PokeToolPath() const;  // the activated project's POK file, else empty
  void SaveSnapshotOrScreenshotClick();
  void AssociateFileTypes();
  // Project tree: contents and node commands (game projects, dashboards)
  void ProjectTreeDblClick();
  void EditGameTitle();
  void ShowMachineTypeMenu();
  void MachineTypeChosen(QAction* item);
  void ProjectTreeMouseDown(Qt::MouseButton button, int x, int y);
  bool ProjectTreeDragOver(QTreeWidgetItem* dragged, int x, int y);
  void ProjectTreeDragDrop(QTreeWidgetItem* dragged, int x, int y);

  // ---- menu bar, toolbar and side panel (main_window_menu.cpp,
  // main_window_toolbar.cpp, main_window_tree_panel.cpp) ----
  void FileMenuClick();
  void OpenPaletteForm();
  void OpenShaderForm();
  void OpenForegroundForm();
  void OpenBackgroundsForm();
  void OpenFxManagerForm();
  void ToggleDebugPanel();
  void ResetComputerClick();
  void PauseClick();
  void FxSystemClick();
  void FxPaletteButtonClick();
  void FxShaderButtonClick();
  void FxForegroundButtonClick();
  void FxBackgroundsButtonClick();
  void FxManagerButtonClick();
  void NotImplementedToolClick(QWidget* sender);
  static constexpr int kToolbarButtonCount = 23;
  // The buttons a narrow window cannot show, as a menu under ToolbarMoreButton.
  void ShowToolbarOverflow();

  // ---- operations ----
  void OpenCommandLineFile();
  void OpenGameOrKpkFile(const std::filesystem::path& path);
  void OpenProjectFile(const std::filesystem::path& path);
  bool FormCloseQuery();              // the unsaved-changes check; true: may close
  void OpenDashboardProjectFile(const std::filesystem::path& path);
  void SetPaused(bool paused);
  // Game projects (main_window_projects.cpp).
  void AddOpenProject(const TKvGameProject& project);
  void SwitchToProject(int32_t index);

  // ---- the dashboard project: commands, tree section and popup (main_window_dashboards.cpp) ----
  void DashboardPopupOpening();
  void AddDashboardClick();
  void AddDashboardGamesClick();
  void RenameDashboardClick();
  void ShowFirstIconClick();
  void DashboardMoveUpClick();
  void DashboardMoveDownClick();
  void DashboardRemoveClick();

 private:
  // ---- helpers of the commands ----
  // No project: false, silent; not captured yet: false with the message.
  bool ProjectReadyForPackage();
  void RebuildProjectTree();
  TIconButton* FxToggle(TKvFxWindow kind) const;
  TKvGameProject* FxManagerProject();  // the active project, else none
  void FollowFxToggle(TKvFxWindow kind);  // opens or closes the window as its toggle stands
  TIconButton* ToolbarButtonAt(int index) const;  // left to right, 0..22
  QAction* DebugPanelItem() const { return debugPanelItem_; }

  // ---- menus, toolbar and side panel ----
  QMenu* FileMenu = nullptr;
  QMenu* MachineMenu = nullptr;
  QMenu* SettingsMenu = nullptr;
  QMenu* FxMenu = nullptr;
  QMenu* ToolsMenu = nullptr;
  QAction* SaveProjectItem = nullptr;
  QAction* SaveProjectAsItem = nullptr;
  QAction* CloseProjectItem = nullptr;
  QAction* ExportProjectItem = nullptr;
  QAction* SaveKpkWithoutGameItem = nullptr;
  QAction* SendProjectItem = nullptr;

  std::unique_ptr<TKvImageList> ToolbarImages;
  QWidget* ToolbarPanel = nullptr;
  TIconButton* ResetComputerButton = nullptr;
  TIconButton* PauseButton = nullptr;
  TIconButton* StartGameButton = nullptr;
  TIconButton* FxSystemButton = nullptr;
  TIconButton* FxPaletteButton = nullptr;
  TIconButton* FxShaderButton = nullptr;
  TIconButton* FxForegroundButton = nullptr;
  TIconButton* FxBackgroundsButton = nullptr;
  TIconButton* FxManagerButton = nullptr;
  TIconButton* DisplaySettingsButton = nullptr;
  TIconButton* SoundSettingsButton = nullptr;
  TIconButton* PhysicalKeysButton = nullptr;
  TIconButton* SideKeyboardsButton = nullptr;
  TIconButton* TapePlayerButton = nullptr;
  TIconButton* JoystickSettingsButton = nullptr;
  TIconButton* SideLightsButton = nullptr;
  TIconButton* MiscSettingsButton = nullptr;
  TIconButton* SaveLoadButton = nullptr;
  TIconButton* SnapshotButton = nullptr;
  TIconButton* PokeToolButton = nullptr;
  TIconButton* ExportKpkButton = nullptr;
  TIconButton* SendToConsoleButton = nullptr;
  TIconButton* OneToOneButton = nullptr;
  TIconButton* ToolbarMoreButton = nullptr;  // shown only while some buttons do not fit
  QMenu* ToolbarOverflowMenu = nullptr;

  QWidget* SidePanel = nullptr;
  QSplitter* TreeSplitter = nullptr;
  QTreeWidget* ProjectTree = nullptr;
  // A tree node's id as the tree was built with it; 0 for no node.
  static int64_t TreeNodeId(const QTreeWidgetItem* item);
  // The tree's expanded nodes by id (main_window_project_tree.cpp).
  std::vector<int64_t> ExpandedNodeIds;
  std::vector<int64_t> SeenProjectNodeIds;
  bool SkipExpandedCapture = false;
  QMenu* MachineTypePopup = nullptr;

  // ---- operations of the window's parts ----
  bool SaveProjectAt(int32_t index);  // false: save dialog cancelled or write failed
  // The one way a project reaches the machine: leaves the console view,
  // applies the project, then brings the window up to date.
  void ActivateProject();
  void CaptureEmulatorStateIntoProject() { projects_.CaptureEmulatorState(); }
  void ResetProjectModified() { projects_.ResetProjectModified(); }
  void SyncBackgroundsToEmulator();
  bool OfferToAddGameToKpk(const std::filesystem::path& path);
  void RestartFrameClock() { frameClock_.Restart(); }
  // Debug panel, status bar, FX button, "1:1" alert and the tree's FX captions.
  void UpdateStatus();
  // "1:1" turns red while the picture is not drawn unscaled; also on every
  // resize of the viewport, paused or not.
  void ShowOneToOneAlert();
  void RefreshFxNodeCaptions();
  void ResizeToOneToOne();
  // Selects the tree node of a dashboard (game -1) or of one of its games.
  bool SelectDashboardNode(int32_t dashboard, int32_t game);

  // ---- the console's own screens: dashboard, game info, story (main_window_console_view.cpp) ----
  TKvDashProject DashProject;
  bool DashProjectOpen = false;
  bool DashProjectChanged = false;
  QMenu* DashboardPopup = nullptr;  // the dashboards' tree menu, shown also over the dashboard screen
  int32_t CurrentDashboard = 0;
  int32_t ReturnDashboard = -1;
  int32_t InfoTile = -1;
  int32_t ModeBeforeGame = 0;
  std::vector<TKvDashTile> DashTiles;
  std::vector<int32_t> DashScrolls;
  std::unique_ptr<TKvDashView> DashView;
  std::unique_ptr<TKvInfoView> InfoView;
  bool TilePressPending = false;
  int32_t PressedTile = -1;
  int32_t PressX = 0;
  int32_t PressY = 0;

  // The dashboard project's own steps (main_window_dashboards.cpp).
  bool ConfirmSaveDashboardProject();  // true: the caller may replace or drop the project
  void BuildDashboardPopup();
  bool DashboardNodeDblClick(int64_t nodeId);  // false: not a dashboards node
  void MoveDashboard(int32_t from, int32_t to);
  void DashboardRefresh();  // after every edit: changed flag, console screen, tree
  // The same after an edit that moved or removed entries: the console view's
  // places as the edit left them.
  void DashboardRefresh(TKvDashViewPlaces places);
  TKvDashViewPlaces DashViewPlaces() const;
  // A game taken out of one place and put in at another, or removed (toDashboard -1).
  void DashGameMoved(int32_t fromDashboard, int32_t fromGame, int32_t toDashboard, int32_t toGame);
  void ForgetDashboardPlaces();  // a new, opened or closed project
  TKvDashNodeTarget SelectedDashTarget() const;  // what the tree's selected node names
  void MoveSelectedDashNode(int32_t step);
  QAction* AddDashboardItem = nullptr;
  QAction* AddDashboardGamesItem = nullptr;
  QAction* RenameDashboardItem = nullptr;
  QAction* ShowFirstIconItem = nullptr;
  QAction* DashboardMoveUpItem = nullptr;
  QAction* DashboardMoveDownItem = nullptr;
  QAction* DashboardRemoveItem = nullptr;

  void EnterDashboardView(int32_t dashboard);
  void ShowDashboard(int32_t dashboard);
  void LoadDashViewContent();  // CurrentDashboard at its remembered scroll
  void SetDashViewContent();   // CurrentDashboard's header and tiles into the dashboard screen
  void LeaveConsoleView();
  void BuildDashboardTiles();
  void RedrawConsoleView();
  void RedrawInfoView();
  void OpenDashboardTile(int32_t tile);
  void ShowGameInfo(int32_t tile);
  void RunDashboardTile(int32_t tile);
  // A game opened outside the tiles shows: the console leaves its dashboard or
  // info page for the game screen, and Home goes back to the dashboard.
  void ShowOpenedGameScreen();
  bool InfoViewClick(int32_t x, int32_t y);
  bool ToggleConsoleHome();
  bool ConsoleViewClick(int x, int y);
  bool ConsoleViewContextMenu(int x, int y);
  void ApplyConsoleButtonRule();

  // ---- input (main_window_keys.cpp) ----
  void PollInput();
  void ApplyKeysToEmulator();
  void PressPhysicalControl(int32_t control);
  void UpdateDiskIndicator();
  void FormDeactivate();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMainWindow();
  void BuildMainMenu();
  void BuildToolbar();
  void LayOutToolbar();
  void BuildProjectTree();
  void ShowPauseLook();
  void FileShortcut(QAction* item);
  void OneToOneStep();
  void ResetMachineAs(int32_t model);
  void InstallKeyRouter();
  void RouteKey(uint16_t code, bool down);

  void ShowStartGameState();  // enabled and hint from the project state
  void ChooseProjectFile(std::u16string& field, const QString& filter);
  void EditProjectImage(int32_t kind);
  void PressFxSystemButton();
  void FxAutoOn();
  void FinishTilePress(int x, int y);
  void StepDashboardMotion();
  // Captures the current project, loads a game or package that is not the
  // project's and, on success, lets the project go; false with the reason.
  bool LoadOutsideGame(const std::filesystem::path& path, std::string& message);
  void ScheduleNextTick(bool machineRuns);
  void UpdateChangedViewport();
  bool PutViewDirect(const QRect& area);
  void PutDebugLabelText();
  void ShowConsoleOverlay(const uint32_t* pixels);
  void CaptureProjectBeforeDashboards();

  static constexpr int kFrameTickMs = 5;
  // A changed part of the view up to this size goes straight to the window;
  // above it the toolkit's shared memory is cheaper than sending the pixels.
  static constexpr int kDirectViewMostPixels = 32768;

  TForm4Options options_;
  std::unique_ptr<TWaveSoundOutput> soundOutput_;
  TFrameClock frameClock_;
  QTimer frameTimer_;
  TTimerBeat timerBeat_;
  QTimer startupTimer_;
  TKvViewport* viewport_ = nullptr;
  // Small changes of the view go straight to the window (view_blitter.h).
  // The window's backing store misses those parts until they are painted
  // the toolkit's way; an expose of the window paints them first.
  std::unique_ptr<TKvViewBlitter> viewBlitter_;
  QImage directCanvas_;
  std::vector<uint32_t> directRows_;
  QRegion directOnly_;
  QPointer<QWindow> exposeWatched_;
  QWidget* debugPanel_ = nullptr;
  QLabel* debugLabel_ = nullptr;
  std::string debugText_;  // the panel's text; its storage is reused every tick
  // The label's text, written in turn into one of two strings: the one the
  // label let go of last tick is no longer shared, so its storage is reused.
  std::array<QString, 2> debugLabelTexts_;
  size_t debugLabelNext_ = 0;
  QPushButton* debugOpenButton_ = nullptr;
  QPushButton* debug48Button_ = nullptr;
  QPushButton* debug128Button_ = nullptr;
  QAction* debugPanelItem_ = nullptr;
  std::array<QLabel*, 4> statusPanels_{};
  std::array<std::string, 2> statusPanelTexts_;  // what panels 0 and 1 were last given
  TKvDiskLight* diskLight_ = nullptr;
  std::array<int16_t, 4096> ayBuffer_{};
  std::array<uint16_t, 2048> beeperBuffer_{};
  int framesRun_ = 0;
  int oneToOneAgain_ = 0;  // "1:1" measures again when a late resize arrives
  std::unique_ptr<TKvKeyRouter> keyRouter_;
  int32_t wheelRemainder_ = 0;  // wheel units short of a whole notch
};

}  // namespace kvl
