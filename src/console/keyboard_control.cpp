/*
 * Decodes the background and both pictures of every key once, then serves painting and hit testing
 * from those images. A left press records the key under the pointer, and the matching release
 * clears it and may fire OnKeyClick. Selection is separate state, set from outside and drawn as a
 * frame. Changes to either schedule a repaint, which layers the joystick row, pressed key, frame
 * and disabled veil over the background.
 */
#include "console/keyboard_control.h"

#include <QMouseEvent>
#include <QPainter>

#include "console/key_art.h"

namespace kvl {

TKvKeyboardControl::TKvKeyboardControl(QWidget* owner) : QWidget(owner) {
  const TKvPngData bg = KeyboardBackgroundPng();
  background_ = PngToPremultipliedBitmap(bg.data, bg.size);
  for (size_t k = 0; k < normal_.size(); ++k) {
    const TKvKeyArtEntry& e = KeyArt()[k];
    normal_[k] = PngToPremultipliedBitmap(e.normal, e.normalSize);
    pressed_[k] = PngToPremultipliedBitmap(e.pressed, e.pressedSize);
  }
  resize(kWidth, kHeightWithJoystick);
}

TKvKeyboardControl::~TKvKeyboardControl() = default;

void TKvKeyboardControl::SetShowJoystick(bool show) {
  if (show == showJoystick_) return;
  showJoystick_ = show;
  // A key held down in the row needs no such reset: Visible stops it being drawn, and HitTest no
  // longer finds it on release.
  if (!show && selectedKey_ >= 40) selectedKey_ = -1;
  resize(width(), show ? kHeightWithJoystick : kHeightWithoutJoystick);
  update();
}

void TKvKeyboardControl::SetDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  // MouseUp returns early while disabled, so a press kept here would outlive its release and still
  // look held after enabling.
  if (disabled) pressedKey_ = -1;
  update();
}

void TKvKeyboardControl::SetSelectedKey(int32_t k) {
  if (k == selectedKey_) return;
  selectedKey_ = k;
  update();
}

int32_t TKvKeyboardControl::HitTest(int x, int y) const {
  const int last = showJoystick_ ? kKeyCount : kMatrixKeyCount;
  for (int k = 0; k < last; ++k) {
    const TKvKeyPosition p = KeyPositionOf(k);
    const int w = normal_[static_cast<size_t>(k)].width(), h = normal_[static_cast<size_t>(k)].height();
    // Right and bottom edges are exclusive: a 40-pixel key at x = 100 covers 100 to 139. A picture
    // that failed to decode has no size and is never hit.
    if (x >= p.x && x < p.x + w && y >= p.y && y < p.y + h) return k;
  }
  return -1;
}

void TKvKeyboardControl::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
  if (button != Qt::LeftButton || disabled_) return;
  const int32_t k = HitTest(x, y);
  if (k < 0) return;
  pressedKey_ = k;
  update();
}

void TKvKeyboardControl::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
  if (button != Qt::LeftButton || disabled_) return;
  const int32_t p = pressedKey_;
  // Cleared before the callback, which therefore sees PressedKey() as -1; the copy in p still
  // names the key.
  pressedKey_ = -1;
  update();
  if (p >= 0 && HitTest(x, y) == p && OnKeyClick) OnKeyClick(this, p);
}

void TKvKeyboardControl::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  const QPoint pt = event->position().toPoint();
  MouseDown(event->button(), event->modifiers(), pt.x(), pt.y());
}

void TKvKeyboardControl::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  const QPoint pt = event->position().toPoint();
  MouseUp(event->button(), event->modifiers(), pt.x(), pt.y());
}

void TKvKeyboardControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor face = palette().color(QPalette::Button);
  p.fillRect(rect(), face);
  p.drawImage(0, 0, background_);
  if (showJoystick_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x46, 0x46, 0x4A), 1));
    p.setBrush(QColor(0x18, 0x18, 0x1A));
    // Half-pixel coordinates put the 1-pixel outline on pixel centres, filling columns 0 to 585
    // and rows 200 to 255.
    p.drawRoundedRect(QRectF(0.5, 200.5, 585, 55), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(QColor(0xD2, 0xD2, 0xD7));
    p.drawText(QRect(14, 220, 130, 30), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Kempston Joystick"));
    p.setFont(font());
    for (int k = 40; k < kKeyCount; ++k) {
      const TKvKeyPosition pos = KeyPositionOf(k);
      p.drawImage(pos.x, pos.y, normal_[static_cast<size_t>(k)]);
    }
  }
  if (Visible(pressedKey_)) {
    const TKvKeyPosition pos = KeyPositionOf(pressedKey_);
    p.drawImage(pos.x, pos.y, pressed_[static_cast<size_t>(pressedKey_)]);
  }
  // The frame gives way while the selected key itself is held down.
  if (Visible(selectedKey_) && selectedKey_ != pressedKey_) {
    const TKvKeyPosition pos = KeyPositionOf(selectedKey_);
    const QImage& img = normal_[static_cast<size_t>(selectedKey_)];
    // Two pixels wide, just outside the key.
    p.setPen(QPen(QColor(0x00, 0x8C, 0xFF), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // The path runs one pixel out, 42x49 for a 40x47 key, so the pen's inner edge just meets the
    // picture.
    p.drawRect(QRectF(pos.x - 1, pos.y - 1, img.width() + 2, img.height() + 2));
  }
  // Drawn last so that it dims everything, the selection frame included.
  if (disabled_) {
    QColor veil = face;
    veil.setAlpha(140);
    p.fillRect(rect(), veil);
  }
}

}  // namespace kvl
