#pragma once
// The Sound settings dialog: master volume, the AY channel, noise and beeper
// levels and the software AY option, edited on a copy of the settings record.
#include "settings/settings_rows.h"
#include "settings/settings_rules.h"

class QCheckBox;

namespace kvl {

class TKvSoundSettingsDialog : public TKvSettingsDialogFrame {
 public:
  TKvSoundSettingsDialog(QWidget* owner, const TKvSettings& settings);
  TKvSoundForm Read() const;

  QSlider* MasterVolume = nullptr;
  QSlider* AyA = nullptr;
  QSlider* AyB = nullptr;
  QSlider* AyC = nullptr;
  QSlider* Noise = nullptr;
  QSlider* Beeper = nullptr;
  QCheckBox* SoftwareAy = nullptr;
};

// Shows the dialog modally over settings; true on OK with settings updated.
bool EditSoundSettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
