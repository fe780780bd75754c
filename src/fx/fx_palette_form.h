#pragma once
// The colour palette window: the sixteen colours in which the console draws
// the eight Spectrum colours (Bright and Dark rows), the palette and
// greyscale switches and the twelve presets. Every change goes to the
// machine at once; a colour change also re-syncs an open shader window.
#include <array>
#include <cstdint>
#include <memory>

#include "emulator/fx_types.h"
#include "fx/fx_colour_editor.h"
#include "fx/fx_tool_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kvl {

class TKvlDisplaySim;

class TFxPaletteForm : public TFxSwatchWindow {
  Q_OBJECT
 public:
  explicit TFxPaletteForm(QWidget* owner);

  void SyncFromEmulator() override;
  void ApplyEditedColour(const TFxRgb& rgb) override;

  std::array<uint8_t, kFxComponentCount> ResetColours{};

  QCheckBox* EnableCheck = nullptr;
  QCheckBox* GrayscaleCheck = nullptr;
  QLabel* PresetLabel = nullptr;
  QComboBox* PresetCombo = nullptr;
  QPushButton* ApplyPresetButton = nullptr;
  QPushButton* ResetColorButton = nullptr;
  QPushButton* ResetToPresetButton = nullptr;

  void EnableCheckClick();
  void GrayscaleCheckClick();
  void ApplyPresetButtonClick();
  void ResetColorButtonClick();
  void ResetToPresetButtonClick();

 private:
  void SendFlags();
};

void ShowFxPaletteForm(QWidget* owner, TKvlDisplaySim* displaySim);
void ShowFxPaletteForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target);
void RefreshFxPaletteFormIfOpen();
void CloseFxPaletteForm();
TFxWindowFrame& FxPaletteFrame();
TFxPaletteForm* FxPaletteForm();  // the open window, or nullptr

}  // namespace kvl
