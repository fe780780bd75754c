// The view output: the picture painted into the viewport, and the changed
// part of it sent straight to the window where that is cheaper.
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QWindow>
#include <chrono>
#include <cstring>

#include "app/main_window.h"

namespace kvl {

// Only the part of the screen that changed is painted again: at 1:1 a still
// game costs nothing to show, and a moving one only where it moves. It is
// painted at once, within the tick, rather than in a later turn of the
// event loop.
void TForm4::UpdateChangedViewport() {
  TKvRect area;
  const bool changed = displaySim_->TakeChangedArea(area);
  int column = 0, row = 0, shape = 0;
  // The blinking capture frame is drawn over the picture on every paint.
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    viewport_->update();
    return;
  }
  if (!changed) return;
  const int w = viewport_->width(), h = viewport_->height();
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) return;
  // Nearest scaling may take a view pixel from either neighbour: two spare on each side.
  const int x0 = f.x + area.left * f.w / kScreenWidth - 2;
  const int x1 = f.x + (area.right * f.w + kScreenWidth - 1) / kScreenWidth + 2;
  const int y0 = f.y + area.top * f.h / kScreenHeight - 2;
  const int y1 = f.y + (area.bottom * f.h + kScreenHeight - 1) / kScreenHeight + 2;
  const QRect rect(x0, y0, x1 - x0, y1 - y0);
  if (!PutViewDirect(rect)) viewport_->repaint(rect);
}

bool TForm4::PutViewDirect(const QRect& area) {
  if (!viewBlitter_) return false;
  const QRect r = area & viewport_->rect();
  if (r.isEmpty() || r.width() * r.height() > kDirectViewMostPixels) return false;
  QWindow* handle = windowHandle();
  if (!viewport_->isVisible() || handle == nullptr || !handle->isExposed() || viewport_->devicePixelRatio() != 1.0)
    return false;
  directRows_.resize(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()));
  // At 1:1 the paint is a copy of the picture; a painter costs more than the
  // copy. (A blinking capture marker never comes here: its view is repainted.)
  if (!displaySim_->CopyUnscaled(r, viewport_->width(), viewport_->height(), directRows_.data())) {
    if (directCanvas_.size() != viewport_->size()) directCanvas_ = QImage(viewport_->size(), QImage::Format_RGB32);
    {
      QPainter p(&directCanvas_);
      p.setClipRect(r);
      ViewportPaint(p);
    }
    const size_t rowBytes = static_cast<size_t>(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y)
      std::memcpy(directRows_.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width()),
                  directCanvas_.constScanLine(r.y() + y) + static_cast<size_t>(r.x()) * 4, rowBytes);
  }
  if (!viewBlitter_->Put(*this, directRows_.data(), r.width(), r.height(), viewport_->mapTo(this, r.topLeft())))
    return false;
  directOnly_ += r;
  if (exposeWatched_ != handle) {
    if (exposeWatched_) exposeWatched_->removeEventFilter(this);
    exposeWatched_ = handle;
    handle->installEventFilter(this);
  }
  return true;
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
  // An expose shows the window from its backing store: the parts that went
  // straight to the window are painted there first.
  if (event->type() == QEvent::Expose && watched == exposeWatched_ && viewport_ && !directOnly_.isEmpty())
    viewport_->repaint(directOnly_);
  if (event->type() == QEvent::Show && watched == debugLabel_) PutDebugLabelText();
  return QMainWindow::eventFilter(watched, event);
}

void TForm4::ViewportPaint(QPainter& painter) {
  if (!displaySim_ || !viewport_) return;
  const int w = viewport_->width(), h = viewport_->height();
  displaySim_->Paint(painter, QRect(0, 0, w, h));
  // The FX manager's marker cell being captured blinks: 400 ms on, 400 off.
  int column = 0, row = 0, shape = 0;
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count();
    if ((ms / 400) % 2 == 0) {
      const TKvRect r = displaySim_->CellToViewRect(column, row, shape, w, h);
      painter.save();
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter.setPen(QPen(Qt::white, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
      painter.restore();
    }
  }
}

}  // namespace kvl
