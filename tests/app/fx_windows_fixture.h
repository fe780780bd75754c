#pragma once
// The main window with the project FX windows (backgrounds, FX manager)
// opening where they would on a fresh start.
#include <QApplication>

#include "app/main_window_fixture.h"
#include "fx/fx_background_form.h"
#include "fx/fx_manager_form.h"

namespace kvl::test {

class FxWindowsFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    FxBackgroundFrame() = TFxWindowFrame{};
    FxManagerFrame() = TFxWindowFrame{};
    MainWindowFixture::SetUp();
    Probe(form).RestartFrameClock();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    QApplication::processEvents();
  }
};

}  // namespace kvl::test
