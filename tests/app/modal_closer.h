#pragma once
// Drives the next modal dialog a test opens: action runs once the dialog is
// up and must close it (accept, reject, done).
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace kvl::testing {

inline void OnNextModal(std::function<void(QDialog*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(2);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Visible is set part way through showing; a busy machine can run this
    // before the box has its size. The user sees it once it is exposed.
    if (d == nullptr || !d->isVisible() || d->windowHandle() == nullptr || !d->windowHandle()->isExposed()) return;
    timer->stop();
    timer->deleteLater();
    action(d);
  });
  timer->start();
}

}  // namespace kvl::testing
