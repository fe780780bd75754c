/*
 * Paints and drives a flat toolbar button from its public state fields. Mouse events set the hover
 * and pressed flags, a completed left click goes through Click, and painting picks colours from
 * the state before drawing either an image or a caption. Buttons share one image list, which
 * builds greyed pixmaps on demand. The palette helper copies the application's colours brush by
 * brush.
 */
#include "app/icon_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kvl {

void TKvImageList::Add(const QImage& image) {
  images_.push_back(image.convertToFormat(QImage::Format_ARGB32));
  // An empty pixmap keeps both vectors the same length; a null entry means the greyed look has not
  // been made yet.
  disabled_.emplace_back();
}

// The index must be in range. The reference points into the vector, so a later Add may invalidate
// it.
const QPixmap& TKvImageList::Disabled(int index, const QWidget* widget) {
  QPixmap& p = disabled_[static_cast<size_t>(index)];
  if (p.isNull()) {
    QStyleOption option;
    option.initFrom(widget);
    p = widget->style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(Image(index)), &option);
  }
  return p;
}

QPalette KvDesktopPalette() {
  const QPalette app = QApplication::palette();
  QPalette p;
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto group = static_cast<QPalette::ColorGroup>(g);
      const auto role = static_cast<QPalette::ColorRole>(r);
      // NoRole lies within the enumeration's range but stands for no colour.
      if (role == QPalette::NoRole) continue;
      p.setBrush(group, role, app.brush(group, role));
    }
  return p;
}

TKvIconButtonColours IconButtonColours(bool enabled, bool down, bool hover, bool alert) {
  if (!enabled) return {QColor(224, 224, 226), QColor(190, 190, 193)};
  if (down) return {QColor(210, 228, 245), QColor(60, 120, 190)};
  if (hover) return {QColor(235, 242, 250), QColor(100, 150, 200)};
  if (alert) return {QColor(255, 226, 226), QColor(200, 90, 90)};
  return {QColor(250, 250, 252), QColor(150, 150, 155)};
}

TIconButton::TIconButton(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);  // keys stay with the console picture
}

void TIconButton::Click() {
  if (!isEnabled()) return;
  if (Toggle) {
    Down = !Down;
    update();
  }
  // The handler runs last, here and in mouseReleaseEvent, so no member is touched after it
  // returns.
  if (OnClick) OnClick();
}

void TIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const TKvIconButtonColours c = IconButtonColours(isEnabled(), Down, Hover, Alert);
  p.fillRect(r, c.fill);
  p.setPen(QPen(c.border, 1));
  p.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height; without the
  // shrink the right and bottom edges would be cut off.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  if (Images != nullptr && ImageIndex >= 0 && ImageIndex < Images->Count()) {
    const QImage& image = Images->Image(ImageIndex);
    // Centred: a 24-pixel image in a 40-pixel button starts 8 pixels in.
    const int x = r.left() + (r.width() - image.width()) / 2;
    const int y = r.top() + (r.height() - image.height()) / 2;
    if (isEnabled()) p.drawImage(x, y, image);
    else p.drawPixmap(x, y, Images->Disabled(ImageIndex, this));
    return;
  }
  if (Caption.isEmpty()) return;
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  const QFontMetrics fm(bold);
  const int x = r.left() + (r.width() - fm.horizontalAdvance(Caption)) / 2;
  const int y = r.top() + (r.height() - fm.height()) / 2;
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(QRect(x, y, fm.horizontalAdvance(Caption), fm.height()), Qt::AlignLeft | Qt::AlignTop, Caption);
}

void TIconButton::enterEvent(QEnterEvent*) {
  Hover = true;
  update();
}

void TIconButton::leaveEvent(QEvent*) {
  Hover = false;
  update();
}

void TIconButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed_ = true;
}

// The second press of a double-click is no press of its own: the button
// clicks once for the pair, so a toggle does not open and close at once.
void TIconButton::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void TIconButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // Releasing outside the button cancels the click.
  if (rect().contains(e->position().toPoint())) Click();
}

}  // namespace kvl
