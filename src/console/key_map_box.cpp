/*
 * Keeps one assigned key, its decoded picture and three state flags, and paints them as a framed
 * box. Each setter returns early when nothing changes, otherwise stores the value and schedules a
 * repaint, so painting only reads state. A left press and release inside the box leads to Click,
 * which selects the box and then notifies its owner.
 */
#include "console/key_map_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "console/key_art.h"

namespace kvl {

TKvKeyMapBox::TKvKeyMapBox(QWidget* owner) : QWidget(owner) { resize(kWidth, kHeight); }

TKvKeyMapBox::~TKvKeyMapBox() = default;

void TKvKeyMapBox::SetKey(int32_t k) {
  // Folded to -1 before the comparison, so going from 255 to 46 counts as no change.
  if (k < 0 || k >= kKeyCount) k = -1;
  if (k == key_) return;
  key_ = k;
  // The -1 case decodes nothing, so without this the previous key would stay on show.
  keyImage_ = QImage();
  if (k >= 0) {
    const TKvKeyArtEntry& e = KeyArt()[static_cast<size_t>(k)];
    keyImage_ = PngToPremultipliedBitmap(e.normal, e.normalSize);
  }
  update();
}

void TKvKeyMapBox::SetSelected(bool v) {
  if (v == selected_) return;
  selected_ = v;
  update();
}

void TKvKeyMapBox::SetLive(bool v) {
  if (v == live_) return;
  live_ = v;
  update();
}

void TKvKeyMapBox::SetFixed(bool v) {
  if (v == fixed_) return;
  fixed_ = v;
  update();
}

void TKvKeyMapBox::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TKvKeyMapBox::Click() {
  if (fixed_) return;
  SetSelected(true);
  if (OnClick) OnClick(this);
}

void TKvKeyMapBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor fill = live_ ? QColor(0xFF, 0xE8, 0xE8) : fixed_ ? QColor(0x38, 0x38, 0x38) : palette().color(QPalette::Base);
  QColor frame;
  int penWidth;
  // Live outranks fixed and fixed outranks selected, matching the order used for the fill.
  if (live_) frame = QColor(0xFF, 0, 0), penWidth = 3;
  else if (fixed_) frame = QColor(0xBD, 0xBD, 0xBD), penWidth = 2;
  else if (selected_) frame = QColor(0x00, 0x8C, 0xFF), penWidth = 3;
  else frame = QColor(0x96, 0x96, 0x9B), penWidth = 1;
  p.fillRect(rect(), fill);
  // The frame lies inside the client area.
  p.setPen(QPen(frame, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  // The pen is centred on its path: at width 3 the path starts at 1.5.
  const qreal inset = penWidth / 2.0;
  p.drawRect(QRectF(inset, inset, width() - penWidth, height() - penWidth));
  if (!keyImage_.isNull())
    p.drawImage((width() - keyImage_.width()) / 2, (height() - keyImage_.height()) / 2, keyImage_);
}

void TKvKeyMapBox::mousePressEvent(QMouseEvent* event) {
  pressInside_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void TKvKeyMapBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressInside_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressInside_ = false;
  QWidget::mouseReleaseEvent(event);
  // Comes last, so the press is already cleared when the owner's callback runs.
  if (click) Click();
}

}  // namespace kvl
