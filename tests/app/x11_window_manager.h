#pragma once
// Tests of windows on a real X server under a window manager: run under
// xvfb-run on the xcb platform; KVL_TEST_WM names the window manager, which
// the fixture starts and stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QProcess>
#include <cstdlib>

#include "qt_test_app.h"

namespace kvl::testing {

// How long a wait for the X server or the window manager may take before it
// counts as failed; the waits end as soon as what they wait for is there.
constexpr int kSettleLimitMs = 40000;

// Lets the X server's and the window manager's answers arrive.
inline void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename Done>
bool SettleUntil(int ms, Done done) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_EQ(QApplication::platformName(), "xcb");
    const char* wm = std::getenv("KVL_TEST_WM");
    if (wm == nullptr || *wm == '\0') GTEST_SKIP() << "no window manager";
    wmPath_ = QString::fromLocal8Bit(wm);
    wm_.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(StartWindowManager());
    // The manager has taken over the screen once it frames a window mapped
    // anew: a window mapped while it was still starting may stay unframed,
    // so the probe is mapped again until one is. On a busy machine that can
    // take seconds, and a manager that gave up while the last one was still
    // leaving the screen is started again.
    QWidget probe;
    probe.setGeometry(100, 100, 80, 60);
    bool framed = false;
    int starts = 1;
    QElapsedTimer t;
    t.start();
    while (!framed && t.elapsed() < kSettleLimitMs) {
      if (wm_.state() == QProcess::NotRunning) {
        ++starts;
        ASSERT_TRUE(StartWindowManager());
      }
      probe.show();
      framed = SettleUntil(2000, [&] { return probe.frameGeometry() != probe.geometry(); });
      probe.hide();
    }
    ASSERT_TRUE(framed) << "the window manager never framed a window; started " << starts << " times, now "
                        << (wm_.state() == QProcess::NotRunning ? "not running" : "running") << "; it said: "
                        << wm_.readAll().toStdString();
    SettleUntil(2000, [&] { return !probe.isVisible(); });
  }
  void TearDown() override {
    if (wm_.state() == QProcess::NotRunning) return;
    wm_.terminate();
    if (!wm_.waitForFinished(3000)) {
      wm_.kill();
      wm_.waitForFinished(3000);
    }
  }
  bool StartWindowManager() {
    // --replace: the manager of the test before may not have left the screen yet.
    wm_.start(wmPath_, {QStringLiteral("--replace")});
    return wm_.waitForStarted(5000);
  }
  QString wmPath_;
  QProcess wm_;
};

}  // namespace kvl::testing
