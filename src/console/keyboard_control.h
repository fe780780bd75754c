#pragma once
// The ZX Spectrum keyboard, with an optional row of the six Kempston keys
// below it, that reports the key the user clicks (a left press and release
// on the same key). It never selects a key itself: the dialog that owns it
// calls SetSelectedKey.
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace kvl {

class TKvKeyboardControl : public QWidget {
 public:
  static constexpr int kWidth = 586;
  static constexpr int kHeightWithJoystick = 258;
  static constexpr int kHeightWithoutJoystick = 196;

  explicit TKvKeyboardControl(QWidget* owner = nullptr);
  ~TKvKeyboardControl() override;

  void SetShowJoystick(bool show);  // hiding also drops a selected Kempston key
  void SetDisabled(bool disabled);  // disabling also drops the press in progress
  void SetSelectedKey(int32_t keyIndex);  // no range check: others draw no frame

  bool ShowJoystick() const { return showJoystick_; }
  bool Disabled() const { return disabled_; }
  int32_t SelectedKey() const { return selectedKey_; }
  int32_t PressedKey() const { return pressedKey_; }

  // Key under a point of the control, -1 for none.
  int32_t HitTest(int x, int y) const;
  // The mouse handlers, also callable directly.
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

  std::function<void(TKvKeyboardControl* sender, int32_t keyIndex)> OnKeyClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool Visible(int32_t k) const { return k >= 0 && (k < 40 || (k < 46 && showJoystick_)); }

  int32_t selectedKey_ = -1;
  int32_t pressedKey_ = -1;
  bool showJoystick_ = true;
  bool disabled_ = false;
  QImage background_;
  std::array<QImage, 46> normal_;
  std::array<QImage, 46> pressed_;
};

}  // namespace kvl
