#pragma once
// The edge colour shader window: two shader colours (L1, L2) for each of the
// eight Spectrum colours, the shader's switches, three level buttons and six
// generators that derive an L1 / L2 pair from the colour's bright palette
// colour. Every change goes to the machine at once.
#include <array>
#include <memory>

#include "emulator/fx_types.h"
#include "fx/fx_colour_editor.h"
#include "fx/fx_tool_window.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kvl {

class TKvlDisplaySim;

class TFxShaderForm : public TFxSwatchWindow {
  Q_OBJECT
 public:
  explicit TFxShaderForm(QWidget* owner);

  void SyncFromEmulator() override;
  void ApplyEditedColour(const TFxRgb& rgb) override;

  QCheckBox* EnableCheck = nullptr;
  QGroupBox* TypeGroup = nullptr;
  QButtonGroup* TypeButtons = nullptr;  // ids 0 "Standard", 1 "Lite"
  QGroupBox* ModeGroup = nullptr;
  QButtonGroup* ModeButtons = nullptr;  // ids 0 "Paper", 1 "Ink", 2 "Both"
  QCheckBox* BackPaperCheck = nullptr;
  QCheckBox* AutoBackCheck = nullptr;
  std::array<QPushButton*, kFxGeneratorCount> GeneratorButtons{};
  QPushButton* L1FromBaseButton = nullptr;
  QPushButton* L2FromL1Button = nullptr;
  QPushButton* SwapLevelsButton = nullptr;

  void EnableCheckClick();
  void TypeGroupClick(int item);
  void ModeGroupClick(int item);
  void BackPaperCheckClick();
  void AutoBackCheckClick();
  void L1FromBaseButtonClick();
  void L2FromL1ButtonClick();
  void SwapLevelsButtonClick();
  void GeneratorButtonClick(int generator);

 private:
  TFxRgb LiveBase() const;
  void SendFlags(uint8_t flags);
};

void ShowFxShaderForm(QWidget* owner, TKvlDisplaySim* displaySim);
void ShowFxShaderForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target);
void RefreshFxShaderFormIfOpen();
void CloseFxShaderForm();
TFxWindowFrame& FxShaderFrame();
TFxShaderForm* FxShaderForm();  // the open window, or nullptr

}  // namespace kvl
