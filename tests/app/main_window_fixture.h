#pragma once
// The main window on a hand-moved clock, without sound: the test drives the
// frame timer's ticks itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "qt_test_app.h"

namespace kvl::test {

// The tests' one way into the main window's private state: what they read,
// and the few things they arrange. Probe(form).Paused() reads the flag.
#define KVL_PROBE_READ(name) \
  const auto& name() const { return f.name; }
#define KVL_PROBE_EDIT(name) \
  auto& name() const { return f.name; }
#define KVL_PROBE_CALL(name) \
  template <class... A>      \
  decltype(auto) name(A&&... a) const { return f.name(std::forward<A>(a)...); }
struct TForm4Probe {
  TForm4& f;
  // The window's state, read-only.
  KVL_PROBE_READ(AddDashboardGamesItem) KVL_PROBE_READ(AddDashboardItem) KVL_PROBE_READ(CloseProjectItem)
  KVL_PROBE_READ(ConsoleMode) KVL_PROBE_READ(ConsoleViewOn) KVL_PROBE_READ(CurrentDashboard)
  KVL_PROBE_READ(CurrentProjectIndex) KVL_PROBE_READ(DashProjectOpen) KVL_PROBE_READ(DashTiles)
  KVL_PROBE_READ(DashView) KVL_PROBE_READ(DashboardMoveUpItem) KVL_PROBE_READ(DashboardPopup)
  KVL_PROBE_READ(DashboardRemoveItem) KVL_PROBE_READ(ExportKpkButton) KVL_PROBE_READ(ExportProjectItem)
  KVL_PROBE_READ(FileMenu) KVL_PROBE_READ(FirstShowDone) KVL_PROBE_READ(FxBackgroundsButton)
  KVL_PROBE_READ(FxFlagMask) KVL_PROBE_READ(FxFlagMaskValid) KVL_PROBE_READ(FxForegroundButton)
  KVL_PROBE_READ(FxInUse) KVL_PROBE_READ(FxManagerButton) KVL_PROBE_READ(FxMenu) KVL_PROBE_READ(FxPaletteButton)
  KVL_PROBE_READ(FxShaderButton) KVL_PROBE_READ(FxSystemButton) KVL_PROBE_READ(HostInput) KVL_PROBE_READ(InfoTile)
  KVL_PROBE_READ(InfoView) KVL_PROBE_READ(LastSlotApplyCount) KVL_PROBE_READ(MachineMenu)
  KVL_PROBE_READ(MachineTypePopup) KVL_PROBE_READ(ModeBeforeGame) KVL_PROBE_READ(Muted)
  KVL_PROBE_READ(OneToOneButton) KVL_PROBE_READ(PauseButton) KVL_PROBE_READ(Paused)
  KVL_PROBE_READ(PokeToolButton) KVL_PROBE_READ(PressedFaceButton) KVL_PROBE_READ(ProjectActivated)
  KVL_PROBE_READ(ProjectOpen) KVL_PROBE_READ(ProjectTree) KVL_PROBE_READ(RenameDashboardItem)
  KVL_PROBE_READ(ResetComputerButton) KVL_PROBE_READ(ReturnDashboard) KVL_PROBE_READ(SaveKpkWithoutGameItem)
  KVL_PROBE_READ(SaveProjectAsItem) KVL_PROBE_READ(SaveProjectItem) KVL_PROBE_READ(SendProjectItem)
  KVL_PROBE_READ(SendToConsoleButton) KVL_PROBE_READ(SettingsMenu) KVL_PROBE_READ(ShowFirstIconItem)
  KVL_PROBE_READ(SidePanel) KVL_PROBE_READ(StartGameButton) KVL_PROBE_READ(TapePlayerButton)
  KVL_PROBE_READ(TilePressPending) KVL_PROBE_READ(ToolbarImages) KVL_PROBE_READ(ToolbarMoreButton)
  KVL_PROBE_READ(ToolbarPanel) KVL_PROBE_READ(ToolsMenu) KVL_PROBE_READ(TreeSplitter)
  // What a test arranges before it acts: messages, the projects' contents,
  // the last game file and the FX manager's capture hooks.
  KVL_PROBE_EDIT(DashProject) KVL_PROBE_EDIT(DashProjectChanged) KVL_PROBE_EDIT(LastGameFile)
  KVL_PROBE_EDIT(LastOperationMessage) KVL_PROBE_EDIT(WorkingProject) KVL_PROBE_EDIT(GetFxManagerCaptureCellHook)
  KVL_PROBE_EDIT(SetFxManagerCaptureCellHook) KVL_PROBE_EDIT(OpenProjects)
  // States a few tests set up without the commands that lead there: a
  // dashboard project built in memory, and one of the console's screens.
  void MarkDashProjectOpen() const { f.DashProjectOpen = true; }
  void ShowConsoleScreen(bool on, int32_t mode) const {
    f.ConsoleViewOn = on;
    f.ConsoleMode = mode;
  }
  // The window's own steps and views, as its commands use them.
  KVL_PROBE_CALL(CaptureEmulatorStateIntoProject)
  KVL_PROBE_CALL(ConsoleViewContextMenu) KVL_PROBE_CALL(Debug128Button) KVL_PROBE_CALL(Debug48Button)
  KVL_PROBE_CALL(DebugLabel) KVL_PROBE_CALL(DebugOpenButton) KVL_PROBE_CALL(DebugPanel)
  KVL_PROBE_CALL(DebugPanelItem) KVL_PROBE_CALL(DebugText) KVL_PROBE_CALL(DisplaySim)
  KVL_PROBE_CALL(EnterDashboardView) KVL_PROBE_CALL(FrameClock) KVL_PROBE_CALL(FrameTimer) KVL_PROBE_CALL(FramesRun)
  KVL_PROBE_CALL(FxToggle) KVL_PROBE_CALL(LeaveConsoleView) KVL_PROBE_CALL(Projects)
  KVL_PROBE_CALL(RebuildProjectTree) KVL_PROBE_CALL(RedrawConsoleView) KVL_PROBE_CALL(RedrawInfoView)
  KVL_PROBE_CALL(RefreshFxNodeCaptions) KVL_PROBE_CALL(RestartFrameClock) KVL_PROBE_CALL(SaveProjectAt)
  KVL_PROBE_CALL(SelectDashboardNode) KVL_PROBE_CALL(SoundOutput) KVL_PROBE_CALL(StartupTimer)
  KVL_PROBE_CALL(StatusText) KVL_PROBE_CALL(ToolbarButtonAt) KVL_PROBE_CALL(UpdateStatus) KVL_PROBE_CALL(Viewport)
};
#undef KVL_PROBE_READ
#undef KVL_PROBE_EDIT
#undef KVL_PROBE_CALL

}  // namespace kvl::test

namespace kvl {
// Beside the window, so a test in any namespace finds it.
inline test::TForm4Probe Probe(TForm4& form) { return {form}; }
inline test::TForm4Probe Probe(const std::unique_ptr<TForm4>& form) { return {*form}; }
}  // namespace kvl

namespace kvl::test {

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    KvResetProcessStateForTests();
    TForm4Options o;
    o.withSound = false;
    o.arguments = args;
    o.clock = [this] { return TPerfCounter{1000000, now}; };
    AdjustOptions(o);
    form = std::make_unique<TForm4>(std::move(o));
    Probe(form).FrameTimer()->stop();
  }
  // What a test changes in the window's start options.
  virtual void AdjustOptions(TForm4Options&) {}
  // The window goes before anything a test fixture keeps for it (folders, dialogs).
  void TearDown() override { form.reset(); }
  // n timer ticks, micros apart.
  void Ticks(int n, int64_t micros = 5000) {
    for (int i = 0; i < n; ++i) {
      now += micros;
      form->FrameTimerTimer();
    }
  }
  int64_t now = 1000000;
  std::vector<std::string> args;  // the command line the window starts with
  std::unique_ptr<TForm4> form;
};

}  // namespace kvl::test
