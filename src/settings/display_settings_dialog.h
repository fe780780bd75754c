#pragma once
// The Display settings dialog: display size, scanlines, interlacing, ULA Plus
// and the side-panel options, edited on a copy of the settings record.
#include <QPointer>

#include "app/kv_dialogs.h"
#include "emulator/settings_block.h"
#include "settings/settings_rules.h"

class QCheckBox;
class QComboBox;

namespace kvl {

class TKvDisplaySettingsDialog {
 public:
  TKvDisplaySettingsDialog(QWidget* owner, const TKvSettings& settings);
  ~TKvDisplaySettingsDialog();
  TKvDisplaySettingsDialog(const TKvDisplaySettingsDialog&) = delete;
  TKvDisplaySettingsDialog& operator=(const TKvDisplaySettingsDialog&) = delete;

  TKvDialogForm* Form() const { return form_; }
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

 private:
  QPointer<TKvDialogForm> form_;
};

// Shows the dialog modally over settings; true on OK with settings updated.
// Switching ULA Plus on while an FX feature is on is refused with a message
// and the same dialog comes back with the other edits kept.
bool EditDisplaySettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
