/*
 * Lets the user edit the display options in a modal dialog. The constructor turns the settings
 * record into a TKvDisplayForm and fills the rows from it, and Read gathers the rows into a new
 * form. EditDisplaySettings goes round exec, Read and the ULA Plus check until the form passes or
 * the user gives up, and hands the record to StoreDisplayForm only after the check.
 */
#include "settings/display_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>

namespace kvl {

TKvDisplaySettingsDialog::TKvDisplaySettingsDialog(QWidget* owner, const TKvSettings& settings)
    : TKvSettingsDialogFrame(QStringLiteral("Display settings"), owner, 394, 348) {
  const TKvDisplayForm f = DisplayFormFrom(settings);
  QDialog* d = form_;
  SizeCombo = AddChoiceRow(d, QStringLiteral("Display size"), 16, {QStringLiteral("2x"), QStringLiteral("3x")},
                           f.sizeIndex);
  Scanlines = AddCheckRow(d, QStringLiteral("Scanlines"), 56, f.scanlines);
  Interlaced = AddCheckRow(d, QStringLiteral("Interlaced"), 84, f.interlaced);
  UlaPlus = AddCheckRow(d, QStringLiteral("ULA Plus"), 112, f.ulaPlus);
  SideKeyboards = AddCheckRow(d, QStringLiteral("Side keyboards"), 152, f.sideKeyboards);
  SoftJoystick = AddCheckRow(d, QStringLiteral("Soft joystick"), 180, f.softJoystick);
  SoftJoystickOpposite = AddCheckRow(d, QStringLiteral("Soft joystick on opposite side"), 208, f.softJoystickOpposite);
  BigKeyboard = AddCheckRow(d, QStringLiteral("Big keyboard"), 236, f.bigKeyboard);
  HideSideSection = AddCheckRow(d, QStringLiteral("Hide side section"), 264, f.hideSideSection);
  AutoHideSideSection = AddCheckRow(d, QStringLiteral("Auto hide side section"), 292, f.autoHideSideSection);
  FinishDialogRows(form_, AutoHideSideSection);
  SizeCombo->setFocus();
}

TKvDisplayForm TKvDisplaySettingsDialog::Read() const {
  TKvDisplayForm f;
  // The form holds the row index, not the factor: 0 stands for 2x and 1 for 3x.
  f.sizeIndex = SizeCombo->currentIndex();
  f.scanlines = Scanlines->isChecked();
  f.interlaced = Interlaced->isChecked();
  f.ulaPlus = UlaPlus->isChecked();
  f.sideKeyboards = SideKeyboards->isChecked();
  f.softJoystick = SoftJoystick->isChecked();
  f.softJoystickOpposite = SoftJoystickOpposite->isChecked();
  f.bigKeyboard = BigKeyboard->isChecked();
  f.hideSideSection = HideSideSection->isChecked();
  f.autoHideSideSection = AutoHideSideSection->isChecked();
  return f;
}

bool EditDisplaySettings(QWidget* owner, TKvSettings& settings) {
  TKvDisplaySettingsDialog dialog(owner, settings);
  for (;;) {
    // A dialog without a form ends the same way as a cancelled one, before anything is stored.
    if (dialog.Form() == nullptr || dialog.Form()->exec() != QDialog::Accepted) return false;
    const TKvDisplayForm f = dialog.Read();
    if (DisplayUlaPlusRefused(settings, f)) {
      KvShowMessage(QString::fromUtf8(kUlaPlusRefusalMessage));
      // Cleared so that the next OK does not meet the same refusal. The dialog object lives
      // outside the loop, which is why the other rows survive.
      dialog.UlaPlus->setChecked(false);
      continue;
    }
    StoreDisplayForm(f, settings);
    return true;
  }
}

}  // namespace kvl
