// The main window's side of the FX tool windows: opening and closing them
// for the menu, toolbar and project tree, and re-syncing the open ones.
#include <QPointer>

#include "app/kv_dialogs.h"
#include "app/main_window.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"

namespace kvl {

namespace {

TFxWindowFrame* FrameOf(TKvFxWindow kind) {
  switch (kind) {
    case TKvFxWindow::Palette: return &FxPaletteFrame();
    case TKvFxWindow::Shader: return &FxShaderFrame();
    case TKvFxWindow::Foreground: return &FxForegroundFrame();
    default: return nullptr;
  }
}

}  // namespace

void TForm4::ShowFxWindow(TKvFxWindow kind) {
  TFxWindowFrame* frame = FrameOf(kind);
  if (frame == nullptr) {
    KvShowMessage(QString::fromLatin1(kind == TKvFxWindow::Backgrounds ? "In-game Backgrounds" : "FX Manager") +
                  QStringLiteral(" is not available in this build."));
    return;
  }
  // However the window closes, its toolbar toggle pops up.
  frame->ClosedHook = [form = QPointer<TForm4>(this), kind] {
    if (form) form->FxWindowClosed(kind);
  };
  switch (kind) {
    case TKvFxWindow::Palette: ShowFxPaletteForm(this, displaySim_.get()); break;
    case TKvFxWindow::Shader: ShowFxShaderForm(this, displaySim_.get()); break;
    default: ShowFxForegroundForm(this, displaySim_.get()); break;
  }
}

void TForm4::CloseFxWindow(TKvFxWindow kind) {
  if (TFxWindowFrame* frame = FrameOf(kind)) CloseFxToolWindow(*frame);
}

void TForm4::RefreshFxSlotWindows() {
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
}

void TForm4::RefreshFxWindows() { RefreshFxSlotWindows(); }

}  // namespace kvl
