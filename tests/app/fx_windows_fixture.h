#pragma once
// The main window with every FX window (palette, shader, foreground,
// backgrounds, FX manager) opening where it would on a fresh start.
#include <QApplication>

#include "app/main_window_fixture.h"
#include "fx/fx_background_form.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"

namespace kvl::test {

class FxWindowsFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    for (TFxWindowFrame* f : {&FxPaletteFrame(), &FxShaderFrame(), &FxForegroundFrame(), &FxBackgroundFrame(), &FxManagerFrame()})
      *f = TFxWindowFrame{};
    MainWindowFixture::SetUp();
    Probe(form).RestartFrameClock();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    QApplication::processEvents();
  }
};

}  // namespace kvl::test
