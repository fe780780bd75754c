#pragma once
// Routes the PC keys the emulator understands away from the main window's
// controls and menus: an application-wide event filter that, while the main
// window is active, takes their key presses, releases and shortcut checks
// (accepting the shortcut check is what keeps Ctrl+O from opening a menu)
// and hands them to the window as Windows virtual-key codes.
#include <QObject>
#include <cstdint>
#include <functional>
#include <unordered_map>

class QKeyEvent;
class QWidget;

namespace kvl {

// The Windows virtual-key code of a Qt key (0 for keys without one). Keys
// that Shift changes in Qt (Key_Exclam, Key_Colon, ...) give the code of
// their unshifted key, as Windows does; the keypad modifier picks the
// keypad's own codes.
uint16_t VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

class TKvKeyRouter : public QObject {
 public:
  // recordKey(code, down) is called for every routed press and release.
  TKvKeyRouter(QWidget* window, std::function<void(uint16_t code, bool down)> recordKey);
  ~TKvKeyRouter() override;

  // Forgets the remembered presses (the window let go of every key).
  void Forget() { pressed_.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Routes(QObject* watched) const;
  // The code a press chose, remembered against the key's native scan code
  // (the Qt key when there is none) so that its release lets go of the same
  // code even when Shift changed in between.
  uint16_t PressCode(const QKeyEvent& event);

  QWidget* window_;
  std::function<void(uint16_t, bool)> recordKey_;
  std::unordered_map<uint64_t, uint16_t> pressed_;
};

}  // namespace kvl
