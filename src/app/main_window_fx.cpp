// The main window's side of the FX tool windows: opening and closing them
// for the menu, toolbar and project tree, and re-syncing the open ones.
#include <QPointer>

#include "app/main_window.h"
#include "fx/fx_background_form.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"

namespace kvl {

namespace {

TFxWindowFrame& FrameOf(TKvFxWindow kind) {
  switch (kind) {
    case TKvFxWindow::Palette: return FxPaletteFrame();
    case TKvFxWindow::Shader: return FxShaderFrame();
    case TKvFxWindow::Foreground: return FxForegroundFrame();
    case TKvFxWindow::Backgrounds: return FxBackgroundFrame();
    default: return FxManagerFrame();
  }
}

}  // namespace

void TForm4::ShowFxWindow(TKvFxWindow kind) {
  // However the window closes, its toolbar toggle pops up.
  FrameOf(kind).ClosedHook = [form = QPointer<TForm4>(this), kind] {
    if (form) form->FxWindowClosed(kind);
  };
  switch (kind) {
    case TKvFxWindow::Palette: ShowFxPaletteForm(this, displaySim_.get()); break;
    case TKvFxWindow::Shader: ShowFxShaderForm(this, displaySim_.get()); break;
    case TKvFxWindow::Foreground: ShowFxForegroundForm(this, displaySim_.get()); break;
    case TKvFxWindow::Backgrounds:
      ShowFxBackgroundForm(this, displaySim_.get(), &WorkingProject, ProjectActivated,
                           [form = QPointer<TForm4>(this)] {
                             if (form) form->BackgroundsChanged();
                           });
      break;
    case TKvFxWindow::Manager:
      // The viewport blinks the marker's cell and hands clicks on the picture
      // to the window while it captures.
      GetFxManagerCaptureCellHook = [](int& column, int& row, int& shape) {
        return GetFxManagerCaptureCell(column, row, shape);
      };
      SetFxManagerCaptureCellHook = [](int column, int row) { SetFxManagerCaptureCell(column, row); };
      ShowFxManagerForm(this, displaySim_.get(), FxManagerProject(), Paused);
      break;
  }
}

void TForm4::CloseFxWindow(TKvFxWindow kind) { CloseFxToolWindow(FrameOf(kind)); }

void TForm4::RefreshFxSlotWindows() {
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
}

// Only the project the machine runs has its descriptions and backgrounds in
// the FX manager: with a package or game loaded over an inactive project,
// its descriptions would sit beside the package's markers and edits would
// land in the project.
TKvGameProject* TForm4::FxManagerProject() { return ProjectActivated ? &WorkingProject : nullptr; }

void TForm4::RefreshFxWindows() {
  RefreshFxSlotWindows();
  RefreshFxBackgroundFormIfOpen(ProjectActivated);
  // The loaded settings replaced the effects: a slot load made before them
  // is no longer there to undo.
  RefreshFxManagerFormAfterSwitch(FxManagerProject());
}

void TForm4::RefreshFxWindowsAfterSwitch() {
  RefreshFxSlotWindows();
  RefreshFxBackgroundFormAfterSwitch(ProjectActivated);
  RefreshFxManagerFormAfterSwitch(FxManagerProject());
}

void TForm4::BackgroundsChanged() {
  SyncBackgroundsToEmulator();
  RefreshFxManagerBackgroundsIfOpen();
  RebuildProjectTree();
}

void TForm4::RefreshFxFrameWindows() { RefreshFxBackgroundFormIfOpen(ProjectActivated); }

void TForm4::TellFxManagerPaused() { SetFxManagerPaused(Paused); }

}  // namespace kvl
