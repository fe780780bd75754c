#pragma once
// The foreground transparency window: switches the see-through Spectrum
// picture on and off and sets its strength in percent. It keeps no copy of
// the FX state: the machine's foreground byte is read on every sync and
// written on every change.
#include <memory>

#include "fx/fx_tool_window.h"

class QCheckBox;
class QSlider;

namespace kvl {

class TKvlDisplaySim;
class TFxLineEdit;

class TFxForegroundForm : public TFxToolWindow {
  Q_OBJECT
 public:
  explicit TFxForegroundForm(QWidget* owner);

  void SyncFromEmulator() override;

  QCheckBox* EnableCheck = nullptr;
  QSlider* PercentTrack = nullptr;
  TFxLineEdit* PercentEdit = nullptr;

  void EnableCheckClick();
  void PercentTrackChanged();
  void PercentEditExit();

 private:
  void WriteByte(int percent);
};

void ShowFxForegroundForm(QWidget* owner, TKvlDisplaySim* displaySim);
void ShowFxForegroundForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target);
void RefreshFxForegroundFormIfOpen();
void CloseFxForegroundForm();
TFxWindowFrame& FxForegroundFrame();
TFxForegroundForm* FxForegroundForm();  // the open window, or nullptr

}  // namespace kvl
