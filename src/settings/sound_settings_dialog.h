#pragma once
// The Sound settings dialog: master volume, the AY channel, noise and beeper
// levels and the software AY option, edited on a copy of the settings record.
#include <QPointer>

#include "app/kv_dialogs.h"
#include "emulator/settings_block.h"
#include "settings/settings_rules.h"

class QCheckBox;

namespace kvl {

class TKvSoundSettingsDialog {
 public:
  TKvSoundSettingsDialog(QWidget* owner, const TKvSettings& settings);
  ~TKvSoundSettingsDialog();
  TKvSoundSettingsDialog(const TKvSoundSettingsDialog&) = delete;
  TKvSoundSettingsDialog& operator=(const TKvSoundSettingsDialog&) = delete;

  TKvDialogForm* Form() const { return form_; }
  TKvSoundForm Read() const;

  QSlider* MasterVolume = nullptr;
  QSlider* AyA = nullptr;
  QSlider* AyB = nullptr;
  QSlider* AyC = nullptr;
  QSlider* Noise = nullptr;
  QSlider* Beeper = nullptr;
  QCheckBox* SoftwareAy = nullptr;

 private:
  QPointer<TKvDialogForm> form_;
};

// Shows the dialog modally over settings; true on OK with settings updated.
bool EditSoundSettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
