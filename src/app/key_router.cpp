/*
 * Takes the emulated machine's keys out of Qt's event stream and reports them as virtual-key codes
 * with a down or up flag. An application-wide filter first checks that the event belongs to the
 * active main window, then translates the key and consumes it if the emulator uses it. Other keys
 * travel on to the widgets. Codes are remembered per physical key from press to release, so both
 * reports carry the same code.
 */
#include "app/key_router.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "console/host_input.h"

namespace kvl {

// Returns 0 for a key without a mapping. The keypad is tested before the main block because Qt
// gives both the same key value: an asterisk is Multiply on the keypad but the 8 key elsewhere.
uint16_t VirtualKeyFor(int key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  // Qt's letter values are the capital ASCII codes, which are also the virtual-key codes.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>(key);
  // A 7 gives 0x37 on the main block and Numpad0 + 7 on the keypad.
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<uint16_t>((keypad ? vk::Numpad0 : 0x30) + (key - Qt::Key_0));
  // The codes are consecutive: F1 is 112, F5 is 116 and F24 is 135.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(112 + (key - Qt::Key_F1));
  // Keypad keys not listed here, such as Enter and the arrows, fall through to the general table.
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk: return vk::Multiply;
      case Qt::Key_Plus: return vk::Add;
      case Qt::Key_Minus: return vk::Subtract;
      case Qt::Key_Period:
      case Qt::Key_Comma: return vk::Decimal;
      case Qt::Key_Slash: return vk::Divide;
      default: break;
    }
  }
  switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    // Qt reports Shift+Tab as Backtab, though it is the same physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return vk::Menu;
    case Qt::Key_AltGr: return vk::RMenu;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Shifted digits on the main block (US layout) are their digit keys.
    case Qt::Key_ParenRight: return 0x30;
    case Qt::Key_Exclam: return 0x31;
    case Qt::Key_At: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_AsciiCircum: return 0x36;
    case Qt::Key_Ampersand: return 0x37;
    case Qt::Key_Asterisk: return 0x38;
    case Qt::Key_ParenLeft: return 0x39;
    // Punctuation keys, shifted or not.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return vk::Oem1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vk::OemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return vk::OemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vk::OemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return vk::OemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vk::Oem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return vk::Oem7;
    default: return 0;
  }
}

namespace {

// The scan code names the key whatever the modifiers. Without one, the Qt key value is used with
// bit 32 set, so it cannot collide with a 32-bit scan code.
uint64_t PhysicalKeyOf(const QKeyEvent& e) {
  return e.nativeScanCode() != 0 ? e.nativeScanCode() : (uint64_t{1} << 32) | static_cast<uint32_t>(e.key());
}

}  // namespace

TKvKeyRouter::TKvKeyRouter(QWidget* window, std::function<void(uint16_t, bool)> recordKey)
    : window_(window), recordKey_(std::move(recordKey)) {
  // Installed on the application, the filter sees events for every object in the GUI thread, which
  // is why Routes has to narrow them down.
  qApp->installEventFilter(this);
}

TKvKeyRouter::~TKvKeyRouter() {
  // qApp is null once the application object is gone.
  if (qApp) qApp->removeEventFilter(this);
}

// Remembers the code for the release. Where Shift+2 types a quote, the press gives Oem7; if Shift
// is let go first, the release reads as 2, and translating it afresh would leave Oem7 held down.
uint16_t TKvKeyRouter::PressCode(const QKeyEvent& e) {
  const uint16_t code = VirtualKeyFor(e.key(), e.modifiers());
  if (code != 0) pressed_[PhysicalKeyOf(e)] = code;
  return code;
}

bool TKvKeyRouter::Routes(QObject* watched) const {
  if (window_ == nullptr || QApplication::activeWindow() != window_) return false;
  // Qt delivers a key to the native window before the focused widget, so consuming it here keeps
  // the widget from seeing it.
  if (watched == window_->windowHandle()) return true;
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  return w == window_ || window_->isAncestorOf(w);  // same window only: dialogs are left alone
}

bool TKvKeyRouter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  if (!Routes(watched)) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  if (type == QEvent::ShortcutOverride) {
    if (!IsEmulatorKey(VirtualKeyFor(e->key(), e->modifiers()))) return false;
    e->accept();  // no menu shortcut fires; the press follows as a key event
    return true;
  }
  if (type == QEvent::KeyPress) {
    const uint16_t code = PressCode(*e);
    if (!IsEmulatorKey(code)) {
      // PressCode stored the code before the test; dropping it leaves only emulator keys in the
      // map.
      pressed_.erase(PhysicalKeyOf(*e));
      return false;
    }
    // Auto-repeated presses also arrive here and report the key as down again.
    recordKey_(code, true);
    return true;
  }
  // A release: auto-repeat sends release and press pairs while a key is held.
  if (e->isAutoRepeat()) return IsEmulatorKey(VirtualKeyFor(e->key(), e->modifiers()));
  // A release without a remembered press, for example of a key pressed while another window was
  // active, is translated from the event itself.
  const auto it = pressed_.find(PhysicalKeyOf(*e));
  const uint16_t code = it != pressed_.end() ? it->second : VirtualKeyFor(e->key(), e->modifiers());
  if (!IsEmulatorKey(code)) return false;
  if (it != pressed_.end()) pressed_.erase(it);
  recordKey_(code, false);
  return true;
}

}  // namespace kvl
