// The FX windows inside the real main window and machine: opening and
// closing through the window's commands, the slot-apply refresh of the frame
// timer, and a palette edit seen in the composed console picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "app/fx_windows_fixture.h"
#include "common/file_io.h"
#include "fx/fx_background_form.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

using FxMainWindowTest = test::FxWindowsFixture;

// Opened through their toolbar toggles, as a user does; closing one kind pops
// its own toggle only, and closing a kind that is not open touches nothing.
TEST_F(FxMainWindowTest, CommandsOpenOneWindowPerKindAndCloseIt) {
  TIconButton* const palette = Probe(form).FxPaletteButton();
  TIconButton* const shader = Probe(form).FxShaderButton();
  TIconButton* const foreground = Probe(form).FxForegroundButton();
  for (TIconButton* toggle : {palette, shader, foreground}) toggle->Click();
  form->OpenPaletteForm();  // again from the menu: the same window
  ASSERT_NE(FxPaletteForm(), nullptr);
  EXPECT_EQ(FxPaletteForm()->parentWidget(), form.get());
  EXPECT_EQ(form->findChildren<TFxPaletteForm*>().size(), 1);
  ASSERT_NE(FxShaderForm(), nullptr);
  ASSERT_NE(FxForegroundForm(), nullptr);
  for (TIconButton* toggle : {palette, shader, foreground}) EXPECT_TRUE(toggle->Down);

  form->CloseFxWindow(TKvFxWindow::Shader);
  EXPECT_EQ(FxShaderForm(), nullptr);
  EXPECT_FALSE(shader->Down);
  EXPECT_TRUE(palette->Down);
  EXPECT_TRUE(foreground->Down);

  // Nothing open: nothing happens, to that kind or the others.
  TFxPaletteForm* paletteForm = FxPaletteForm();
  TFxForegroundForm* foregroundForm = FxForegroundForm();
  form->CloseFxWindow(TKvFxWindow::Shader);
  QApplication::processEvents();
  EXPECT_EQ(FxShaderForm(), nullptr);
  EXPECT_TRUE(form->findChildren<TFxShaderForm*>().isEmpty());
  EXPECT_FALSE(shader->Down);
  EXPECT_EQ(FxPaletteForm(), paletteForm);
  EXPECT_EQ(FxForegroundForm(), foregroundForm);
  EXPECT_TRUE(paletteForm->isVisible());
  EXPECT_TRUE(foregroundForm->isVisible());
  EXPECT_TRUE(palette->Down);
  EXPECT_TRUE(foreground->Down);

  // The other two close the same way, each popping its own toggle.
  form->CloseFxWindow(TKvFxWindow::Foreground);
  EXPECT_FALSE(foreground->Down);
  EXPECT_TRUE(palette->Down);
  form->CloseFxWindow(TKvFxWindow::Palette);
  EXPECT_FALSE(palette->Down);
  EXPECT_EQ(FxPaletteForm(), nullptr);
}

TEST_F(FxMainWindowTest, TheToolbarTogglesFollowTheWindows) {
  // The toggle opens and closes the window; closing it so leaves the toggle up.
  Probe(form).FxShaderButton()->Click();
  ASSERT_TRUE(Probe(form).FxShaderButton()->Down);
  ASSERT_NE(FxShaderForm(), nullptr);
  Probe(form).FxShaderButton()->Click();
  EXPECT_FALSE(Probe(form).FxShaderButton()->Down);
  EXPECT_EQ(FxShaderForm(), nullptr);

  // Opened from the menu, closed by its own close box: the toggle pops up.
  form->OpenPaletteForm();
  EXPECT_TRUE(Probe(form).FxPaletteButton()->Down);
  FxPaletteForm()->close();
  EXPECT_FALSE(Probe(form).FxPaletteButton()->Down);
  form->OpenForegroundForm();
  form->CloseFxWindow(TKvFxWindow::Foreground);
  EXPECT_FALSE(Probe(form).FxForegroundButton()->Down);
}

TEST_F(FxMainWindowTest, BackgroundsAndManagerOpenAndTheirTogglesPopUpOnClose) {
  test::ScriptedDialogs dialogs;
  Probe(form).FxBackgroundsButton()->Click();
  Probe(form).FxManagerButton()->Click();
  ASSERT_NE(FxBackgroundForm(), nullptr);
  ASSERT_NE(FxManagerForm(), nullptr);
  EXPECT_TRUE(dialogs.messages.empty());
  FxManagerForm()->close();
  EXPECT_EQ(FxManagerForm(), nullptr);
  EXPECT_FALSE(Probe(form).FxManagerButton()->Down);
  Probe(form).FxBackgroundsButton()->Click();
  EXPECT_EQ(FxBackgroundForm(), nullptr);
}

TEST_F(FxMainWindowTest, AnAppliedSlotRefreshesTheWindowsInTheNextTickThatRunsFrames) {
  TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
  form->ShowFxWindow(TKvFxWindow::Palette);
  form->ShowFxWindow(TKvFxWindow::Shader);
  form->ShowFxWindow(TKvFxWindow::Foreground);
  Ticks(4);

  TKvFxState slot{};
  m.GetFxState(slot);
  slot.Palette[0] = 0x5A;
  slot.Shader[0] = 0x6B;
  slot.ShaderFlags = 0x80;
  slot.Foreground = 61;  // on, 30 %
  ASSERT_TRUE(m.SetFxSlot(3, slot));
  ASSERT_TRUE(m.ApplyFxSlot(3));
  EXPECT_NE(FxPaletteForm()->WorkingState.Palette[0], 0x5A);

  form->SetPaused(true);
  Ticks(8);
  EXPECT_NE(FxPaletteForm()->WorkingState.Palette[0], 0x5A);
  EXPECT_NE(FxShaderForm()->WorkingState.Shader[0], 0x6B);
  EXPECT_FALSE(FxForegroundForm()->EnableCheck->isChecked());

  form->SetPaused(false);
  Ticks(8);
  EXPECT_EQ(Probe(form).LastSlotApplyCount(), m.GetFxSlotApplyCount());
  EXPECT_EQ(FxPaletteForm()->WorkingState.Palette[0], 0x5A);
  EXPECT_EQ(FxShaderForm()->WorkingState.Shader[0], 0x6B);
  EXPECT_TRUE(FxShaderForm()->EnableCheck->isChecked());
  EXPECT_TRUE(FxForegroundForm()->EnableCheck->isChecked());
  EXPECT_EQ(FxForegroundForm()->PercentTrack->value(), 30);
}

// A 48K snapshot whose whole picture is blue paper, looping with interrupts off.
ByteBuffer BluePaperSnapshot() {
  ByteBuffer sna(27 + 49152, 0);
  sna[23] = 0x00;  // SP = 0x8000, holding PC = 0x8002
  sna[24] = 0x80;
  sna[25] = 1;  // IM 1
  sna[26] = 1;  // blue border
  uint8_t* ram = sna.data() + 27;  // 0x4000
  std::fill(ram + 0x1800, ram + 0x1B00, uint8_t{0x08});  // paper 1, ink 0
  ram[0x4000] = 0x02;
  ram[0x4001] = 0x80;
  ram[0x4002] = 0x18;  // JR $
  ram[0x4003] = 0xFE;
  return sna;
}

TEST_F(FxMainWindowTest, APaletteEditChangesTheComposedPictureOfARunningGame) {
  test::TempDir dir;
  const auto path = dir.path() / "blue.sna";
  const ByteBuffer sna = BluePaperSnapshot();
  {
    std::string message;
    ASSERT_TRUE(WriteFileAtomic(path, sna, message)) << message;
  }
  form->OpenGameOrKpkFile(path);
  ASSERT_EQ(Probe(form).DisplaySim().Machine.Model, 0) << Probe(form).LastOperationMessage();
  Ticks(20);

  const uint32_t newBlue = 0x123456;
  auto count = [&](uint32_t rgb) {
    const auto& out = Probe(form).DisplaySim().Output();
    return std::count_if(out.begin(), out.end(), [rgb](uint32_t p) { return (p & 0xFFFFFF) == rgb; });
  };
  const auto blueBefore = count(0x0000E0);
  EXPECT_GT(blueBefore, 256 * 192);
  EXPECT_EQ(count(newBlue), 0);

  form->ShowFxWindow(TKvFxWindow::Palette);
  TFxPaletteForm* p = FxPaletteForm();
  ASSERT_NE(p, nullptr);
  p->PresetCombo->setCurrentIndex(0);
  if (!p->EnableCheck->isChecked()) p->EnableCheck->click();
  p->ApplyPresetButton->click();  // Classic ZX, palette on
  p->SwatchClick(1, 1);           // blue, Dark row: the paper without BRIGHT
  p->EditorPanel->HexEdit->setText(QStringLiteral("#123456"));
  emit p->EditorPanel->HexEdit->Exited();
  Ticks(4);

  EXPECT_GT(count(newBlue), 256 * 192);
  EXPECT_LT(count(0x0000E0), blueBefore);
}

}  // namespace
}  // namespace kvl
