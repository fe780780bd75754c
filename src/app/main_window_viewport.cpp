// The console picture's widget and what the mouse does on it: the face
// buttons, the side keys, the FX manager's capture cell and the window's wheel.
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/main_window.h"

namespace kvl {

// Passes Qt's paint, mouse and resize events for the picture on to the form, in the widget's own
// pixel coordinates. A press is offered in a fixed order: console view, capture cell, face button,
// side key; the first that takes it ends the search. The release then finishes what the press
// began, through TilePressPending, PressedFaceButton or the touched side key.
TKvViewport::TKvViewport(TForm4* form) : QWidget(form), form_(form) {
  // Qt does not clear the widget before a paint, so ViewportPaint has to cover it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
}

void TKvViewport::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  form_->ViewportPaint(p);
  form_->ViewportPainted(event->region());
}

void TKvViewport::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseDown(e->button(), pt.x(), pt.y());
}

void TKvViewport::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseMove(pt.x(), pt.y());
}

void TKvViewport::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseUp(e->button(), pt.x(), pt.y());
}

void TKvViewport::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  form_->ShowOneToOneAlert();
}

void TForm4::wheelEvent(QWheelEvent* e) {
  // A wheel turn the form does not use goes on to the base class.
  if (FormMouseWheel(e->angleDelta().y(), e->globalPosition().toPoint())) e->accept();
  else QMainWindow::wheelEvent(e);
}

void TForm4::ViewportMouseDown(Qt::MouseButton button, int x, int y) {
  if (!displaySim_ || !viewport_) return;
  if (button == Qt::RightButton) {
    ConsoleViewContextMenu(x, y);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (ConsoleViewClick(x, y)) return;
  const int w = viewport_->width(), h = viewport_->height();
  int column = 0, row = 0, shape = 0;
  // While a cell is being captured, a left click outside the cells is swallowed too, so it cannot
  // press a console button by accident.
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    if (displaySim_->ViewToCell(x, y, w, h, column, row)) {
      if (SetFxManagerCaptureCellHook) SetFxManagerCaptureCellHook(column, row);
      viewport_->update();
    }
    return;
  }
  int32_t face = -1;
  if (displaySim_->HitTestFaceButton(x, y, w, h, face)) {
    // Only remembered and drawn as pressed; the action waits for the release.
    PressedFaceButton = face;
    displaySim_->SetPressedFaceButton(face);
    viewport_->update();
    return;
  }
  int32_t key = -1, slot = -1;
  if (displaySim_->HitTestSideKey(x, y, w, h, key, slot)) {
    HostInput.TouchSideKey(key, slot);
    displaySim_->SetHighlightedSideKey(slot);
  }
}

void TForm4::ViewportMouseUp(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  if (TilePressPending) {
    FinishTilePress(x, y);
    return;
  }
  if (PressedFaceButton >= 0) {
    const int32_t b = PressedFaceButton;
    // Cleared before HandleFaceButton runs, so the press is over by then. Letting go over another
    // place cancels it.
    PressedFaceButton = -1;
    displaySim_->SetPressedFaceButton(-1);
    int32_t under = -1;
    if (displaySim_->HitTestFaceButton(x, y, viewport_->width(), viewport_->height(), under) && under == b)
      HandleFaceButton(b);
    viewport_->update();
    return;
  }
  // Also reached when the press touched no side key.
  HostInput.ReleaseTouch();
}

}  // namespace kvl
