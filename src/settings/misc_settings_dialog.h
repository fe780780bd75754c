#pragma once
// The Misc settings dialog: ROM source, turbo mode and the autoload options.
#include "settings/settings_rows.h"
#include "settings/settings_rules.h"

class QCheckBox;

namespace kvl {

class TKvMiscSettingsDialog : public TKvSettingsDialogFrame {
 public:
  TKvMiscSettingsDialog(QWidget* owner, const TKvSettings& settings);
  TKvMiscForm Read() const;

  QComboBox* Rom = nullptr;
  QComboBox* Turbo = nullptr;
  QCheckBox* AutoloadTape = nullptr;
  QCheckBox* AutoloadUsr0 = nullptr;
  QCheckBox* AutoloadPok = nullptr;
};

// Shows the dialog modally over settings; true on OK with settings updated.
bool EditMiscSettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
