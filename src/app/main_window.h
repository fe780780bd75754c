#pragma once
// The main window: the simulated console screen in a letterboxed viewport,
// the 5 ms frame timer that runs the machine at 50 frames per second with
// its sound, the debug panel, the status bar and the start-up file.
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/frame_clock.h"
#include "app/wave_sound_output.h"
#include "console/kvl_display_sim.h"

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
  void mouseReleaseEvent(QMouseEvent* event) override;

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
};

class TForm4 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm4(TForm4Options options, QWidget* parent = nullptr);
  ~TForm4() override;

  // ---- state the other parts of the program read and set ----
  bool Paused = false;
  bool FxInUse = false;
  int32_t PressedFaceButton = -1;
  bool Muted = false;
  int32_t TouchKey = -1;
  int32_t TouchSlot = -1;
  int32_t TouchCountdown = 0;
  bool TouchHeld = false;
  bool DiskLightLit = false;
  int32_t DiskLightHold = 0;
  bool DiskLightRed = false;
  bool ProjectOpen = false;
  bool ProjectActivated = false;
  bool ConsoleViewOn = false;
  int32_t ConsoleMode = 0;
  std::filesystem::path LastGameFile;
  std::string LastOperationMessage;
  uint32_t LastSlotApplyCount = 0;
  bool FirstShowDone = false;

  // Hooks the console screens and the FX manager window fill in; empty, the
  // viewport goes straight to face buttons and side keys.
  std::function<bool(int x, int y)> ConsoleViewClickHook;
  std::function<void(int x, int y)> ConsoleViewContextMenuHook;
  std::function<bool(int& column, int& row, int& shape)> GetFxManagerCaptureCellHook;
  std::function<void(int column, int row)> SetFxManagerCaptureCellHook;

  TKvlDisplaySim& DisplaySim() { return *displaySim_; }
  TWaveSoundOutput& SoundOutput() { return *soundOutput_; }
  TFrameClock& FrameClock() { return frameClock_; }
  TKvViewport* Viewport() const { return viewport_; }
  QWidget* DebugPanel() const { return debugPanel_; }
  QLabel* DebugLabel() const { return debugLabel_; }
  QPushButton* DebugOpenButton() const { return debugOpenButton_; }
  QPushButton* Debug48Button() const { return debug48Button_; }
  QPushButton* Debug128Button() const { return debug128Button_; }
  QTimer* FrameTimer() { return &frameTimer_; }
  QTimer* StartupTimer() { return &startupTimer_; }
  QString StatusText(int panel) const;
  int FramesRun() const { return framesRun_; }

  // ---- handlers ----
  void FrameTimerTimer();
  void StartupTimerTimer();
  void ViewportPaint(QPainter& painter);
  void ViewportMouseDown(Qt::MouseButton button, int x, int y);
  void ViewportMouseUp(Qt::MouseButton button, int x, int y);
  void HandleFaceButton(int32_t button);
  void Reset48Click();
  void Reset128Click();
  void OpenFileClick();
  void ExitClick() { close(); }
  void ShowDebugPanel(bool show);

  // ---- commands of the menu, toolbar and project tree ----
  // Each is defined in the file of its role (main_window_<role>.cpp); the ones
  // whose subsystem is not built yet live in main_window_standins.cpp.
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
  // Re-reads the machine's FX state into every open FX window (after a game
  // opens, a project activates, settings load or the program applies a slot).
  void RefreshFxWindows();
  // The project's game and backgrounds
  void StartGameClick();
  void BackgroundsChanged();
  // Tools
  void OpenConsoleConnection();
  // True (and the send window shown) while a file is being sent to the
  // console: the window may not close then (main_window_link.cpp).
  bool ConsoleSendBlocksClose();
  void PokeToolClick();
  void SaveSnapshotOrScreenshotClick();
  void AssociateFileTypes();
  // Project tree: contents and node commands (game projects, dashboards)
  void RebuildProjectTree();
  void ProjectTreeDblClick();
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
  TIconButton* FxToggle(TKvFxWindow kind) const;
  TIconButton* ToolbarButtonAt(int index) const;  // left to right, 0..22
  QAction* DebugPanelItem() const { return debugPanelItem_; }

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

  QWidget* SidePanel = nullptr;
  QSplitter* TreeSplitter = nullptr;
  QTreeWidget* ProjectTree = nullptr;

  // ---- operations ----
  void OpenCommandLineFile();
  void OpenGameOrKpkFile(const std::filesystem::path& path);
  void OpenProjectFile(const std::filesystem::path& path);
  void OpenDashboardProjectFile(const std::filesystem::path& path);
  void SetPaused(bool paused);
  void RestartFrameClock() { frameClock_.Restart(); }
  void UpdateStatus();
  void PollInput();
  void ResizeToOneToOne();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMainWindow();
  void BuildMainMenu();
  void BuildToolbar();
  void BuildProjectTree();
  void ShowPauseLook();
  void FileShortcut(QAction* item);
  void OneToOneStep();
  void ResetMachineAs(int32_t model);
  bool HostKey(int qtKey, bool pressed);

  TForm4Options options_;
  std::unique_ptr<TKvlDisplaySim> displaySim_;
  std::unique_ptr<TWaveSoundOutput> soundOutput_;
  TFrameClock frameClock_;
  QTimer frameTimer_;
  QTimer startupTimer_;
  TKvViewport* viewport_ = nullptr;
  QWidget* debugPanel_ = nullptr;
  QLabel* debugLabel_ = nullptr;
  QPushButton* debugOpenButton_ = nullptr;
  QPushButton* debug48Button_ = nullptr;
  QPushButton* debug128Button_ = nullptr;
  QAction* debugPanelItem_ = nullptr;
  std::array<QLabel*, 4> statusPanels_{};
  TKvDiskLight* diskLight_ = nullptr;
  std::array<int16_t, 4096> ayBuffer_{};
  std::array<uint16_t, 2048> beeperBuffer_{};
  int framesRun_ = 0;
  int32_t touchPressedKey_ = -1;  // the touch key now held in the machine
  int oneToOneAgain_ = 0;  // "1:1" measures again when a late resize arrives
};

}  // namespace kvl
