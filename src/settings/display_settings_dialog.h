#pragma once
// The Display settings dialog: display size, scanlines, interlacing, ULA Plus
// and the side-panel options, edited on a copy of the settings record.
#include "settings/settings_rows.h"
#include "settings/settings_rules.h"

class QCheckBox;
class QComboBox;

namespace kvl {

class TKvDisplaySettingsDialog : public TKvSettingsDialogFrame {
 public:
  TKvDisplaySettingsDialog(QWidget* owner, const TKvSettings& settings);
  TKvDisplayForm Read() const;

  QComboBox* SizeCombo = nullptr;
  QCheckBox* Scanlines = nullptr;
  QCheckBox* Interlaced = nullptr;
  QCheckBox* UlaPlus = nullptr;
  QCheckBox* SideKeyboards = nullptr;
  QCheckBox* SoftJoystick = nullptr;
  QCheckBox* SoftJoystickOpposite = nullptr;
  QCheckBox* BigKeyboard = nullptr;
  QCheckBox* HideSideSection = nullptr;
  QCheckBox* AutoHideSideSection = nullptr;
};

// Shows the dialog modally over settings; true on OK with settings updated.
// Switching ULA Plus on while an FX feature is on is refused with a message
// and the same dialog comes back with the other edits kept.
bool EditDisplaySettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
