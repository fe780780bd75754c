/*
 * Shared life cycle of the FX tool windows: sizing, placing, refreshing and closing, plus two
 * helpers for forms laid out in code. The TFxWindowFrame of a kind links its windows: closeEvent
 * stores the position there, and PlaceNewFxWindow uses it for the next one.
 */
#include "fx/fx_tool_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <algorithm>

#include "widgets/caption_fit.h"

namespace kvl {

TFxToolWindow::TFxToolWindow(QWidget* owner, TFxWindowFrame& frame, const QString& caption, int clientWidth,
                             int clientHeight)
    : QWidget(owner, Qt::Tool), frame_(frame) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(caption);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  // The width grows if the caption needs more room than the controls do.
  setFixedSize(std::max(clientWidth, TitleBarWidth(caption)), clientHeight);
}

void TFxToolWindow::showEvent(QShowEvent* event) {
  FitCaptions(this);
  QWidget::showEvent(event);
}

void TFxToolWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  frame_.RememberedPos = pos();
  frame_.PositionRemembered = true;
  // The window is deleted only after this event, so Instance is cleared by hand. The hook, called
  // last, then finds no open window and the position already stored.
  if (frame_.Instance == this) frame_.Instance = nullptr;
  if (frame_.ClosedHook) frame_.ClosedHook();
}

void PlaceNewFxWindow(TFxWindowFrame& frame, QWidget* window, QWidget* owner) {
  if (frame.PositionRemembered) {
    window->move(frame.RememberedPos);
    return;
  }
  QRect area = owner != nullptr ? owner->frameGeometry() : QRect();
  // Without an owner, or with one of no size, the window is centred on the screen instead.
  if (area.isEmpty()) {
    QScreen* s = owner != nullptr && owner->screen() ? owner->screen() : window->screen();
    if (s == nullptr) return;
    area = s->availableGeometry();
  }
  QRect r(QPoint(0, 0), window->frameGeometry().size());
  r.moveCenter(area.center());
  window->move(r.topLeft());
}

void RefreshFxToolWindow(TFxWindowFrame& frame) {
  // The cast gives nullptr when no window is open.
  if (auto* w = qobject_cast<TFxToolWindow*>(frame.Instance.data())) w->SyncFromEmulator();
}

void CloseFxToolWindow(TFxWindowFrame& frame) {
  if (QWidget* w = frame.Instance.data()) w->close();
}

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, int h, bool bold) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, h);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

QPushButton* Button(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setGeometry(x, y, w, h);
  return b;
}

}  // namespace kvl
