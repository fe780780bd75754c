#pragma once
// Drives modal dialogs in a test: each time a modal window is up, the next
// scripted step runs on it (and should close it). A modal window with no step
// left is cancelled and fails the test, so a test never hangs in exec().
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <deque>
#include <functional>

namespace kvl::test {

class ModalDriver {
 public:
  using Step = std::function<void(QDialog*)>;
  explicit ModalDriver(std::deque<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  ~ModalDriver() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " dialog step(s) never ran"; }
  int Shown() const { return shown_; }

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    ++shown_;
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
      dialog->done(0);
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(dialog);
  }
  std::deque<Step> steps_;
  QTimer timer_;
  int shown_ = 0;
};

}  // namespace kvl::test
