#pragma once
// The Misc settings dialog: ROM source, turbo mode and the autoload options.
#include <QPointer>

#include "app/kv_dialogs.h"
#include "emulator/settings_block.h"
#include "settings/settings_rules.h"

class QCheckBox;

namespace kvl {

class TKvMiscSettingsDialog {
 public:
  TKvMiscSettingsDialog(QWidget* owner, const TKvSettings& settings);
  ~TKvMiscSettingsDialog();
  TKvMiscSettingsDialog(const TKvMiscSettingsDialog&) = delete;
  TKvMiscSettingsDialog& operator=(const TKvMiscSettingsDialog&) = delete;

  TKvDialogForm* Form() const { return form_; }
  TKvMiscForm Read() const;

  QComboBox* Rom = nullptr;
  QComboBox* Turbo = nullptr;
  QCheckBox* AutoloadTape = nullptr;
  QCheckBox* AutoloadUsr0 = nullptr;
  QCheckBox* AutoloadPok = nullptr;

 private:
  QPointer<TKvDialogForm> form_;
};

// Shows the dialog modally over settings; true on OK with settings updated.
bool EditMiscSettings(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
