// The main window's input: PC keys through the key router, the touched side
// keys and the game controller polled once per tick, the window's
// deactivation letting go of everything, and the disk light.
#include <QKeyEvent>

#include "app/key_router.h"
#include "app/main_window.h"
#include "console/sdl_gamepad.h"

namespace kvl {

void TForm4::InstallKeyRouter() {
  HostInput.SetGamepadSource(MakeSdlGamepadSource());  // brought up by the first poll
  keyRouter_ = std::make_unique<TKvKeyRouter>(this, [this](uint16_t code, bool down) { RouteKey(code, down); });
}

void TForm4::RouteKey(uint16_t code, bool down) {
  HostInput.SetHostKey(code, down);
  ApplyKeysToEmulator();
}

void TForm4::PollInput() { HostInput.PollInput(displaySim_.get()); }

void TForm4::ApplyKeysToEmulator() { HostInput.ApplyKeysToEmulator(displaySim_.get()); }

void TForm4::PressPhysicalControl(int32_t n) {
  if (displaySim_) HostInput.PressPhysicalControl(n, displaySim_->Machine.Settings);
}

void TForm4::UpdateDiskIndicator() {
  if (!displaySim_ || diskLight_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const bool active = m.IsDiskActive();
  const bool blink = m.TakeDiskBlink();  // consumes one pending blink on every pass
  if (!HostInput.UpdateDiskIndicator(active, blink)) return;
  diskLight_->setFixedWidth(HostInput.DiskLightLit ? 28 : 0);
  diskLight_->update();
}

void TForm4::FormDeactivate() {
  HostInput.ReleaseAll(displaySim_.get());
  if (keyRouter_) keyRouter_->Forget();
}

// Keys the router let through (not the emulator's) still land in the key
// state; the mapping ignores them.
void TForm4::keyPressEvent(QKeyEvent* e) {
  const uint16_t code = VirtualKeyFor(e->key(), e->modifiers());
  if (code != 0 && !e->isAutoRepeat()) RouteKey(code, true);
  if (code != 0 && IsEmulatorKey(code)) return;
  QMainWindow::keyPressEvent(e);
}

void TForm4::keyReleaseEvent(QKeyEvent* e) {
  const uint16_t code = VirtualKeyFor(e->key(), e->modifiers());
  if (code != 0 && !e->isAutoRepeat()) RouteKey(code, false);
  if (code != 0 && IsEmulatorKey(code)) return;
  QMainWindow::keyReleaseEvent(e);
}

void TForm4::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
  QMainWindow::changeEvent(e);
}

}  // namespace kvl
