#pragma once
// The main window on a hand-moved clock, without sound: the test drives the
// frame timer's ticks itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "qt_test_app.h"

namespace kvl::test {

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    KvResetProcessStateForTests();
    TForm4Options o;
    o.withSound = false;
    o.arguments = args;
    o.clock = [this] { return TPerfCounter{1000000, now}; };
    AdjustOptions(o);
    form = std::make_unique<TForm4>(std::move(o));
    form->FrameTimer()->stop();
  }
  // What a test changes in the window's start options.
  virtual void AdjustOptions(TForm4Options&) {}
  // The window goes before anything a test fixture keeps for it (folders, dialogs).
  void TearDown() override { form.reset(); }
  // n timer ticks, micros apart.
  void Ticks(int n, int64_t micros = 5000) {
    for (int i = 0; i < n; ++i) {
      now += micros;
      form->FrameTimerTimer();
    }
  }
  int64_t now = 1000000;
  std::vector<std::string> args;  // the command line the window starts with
  std::unique_ptr<TForm4> form;
};

}  // namespace kvl::test
