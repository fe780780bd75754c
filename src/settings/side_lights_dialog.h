#pragma once
// The Side lights dialog: the mode of the console's side lights, their
// brightness and a custom colour whose rows are live only in the custom mode.
#include "settings/settings_rows.h"
#include "settings/settings_rules.h"

namespace kvl {

class TKvSideLightsDialog : public TKvSettingsDialogFrame {
 public:
  TKvSideLightsDialog(QWidget* owner, const TKvSettings& settings);
  TKvSideLightsForm Read() const;

  QComboBox* Mode = nullptr;
  QSlider* Brightness = nullptr;
  QSlider* Red = nullptr;
  QSlider* Green = nullptr;
  QSlider* Blue = nullptr;
  TSideLightModeWatcher* Watcher = nullptr;
};

// Shows the dialog modally over settings; true on OK with settings updated.
bool EditSideLights(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
