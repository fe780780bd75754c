/*
 * Builds the rows for ROM, turbo and autoload from a settings record and reads them back as a
 * plain form. MiscFormFrom turns the record into control values on the way in, and StoreMiscForm
 * writes them back on the way out. Between the two, the widgets alone hold the user's edits.
 */
#include "settings/misc_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>

namespace kvl {

TKvMiscSettingsDialog::TKvMiscSettingsDialog(QWidget* owner, const TKvSettings& settings)
    : TKvSettingsDialogFrame(QStringLiteral("Misc settings"), owner, 394, 232) {
  const TKvMiscForm f = MiscFormFrom(settings);
  QDialog* d = form_;
  // The item order carries meaning: StoreMiscForm takes index 1 as custom ROMs and stores the
  // turbo index itself as the mode.
  Rom = AddChoiceRow(d, QStringLiteral("ROM"), 16,
                     {QStringLiteral("SE ROM embedded"), QStringLiteral("Custom ROMs from ROMS")}, f.romIndex);
  Turbo = AddChoiceRow(d, QStringLiteral("Turbo"), 48,
                       {QStringLiteral("Off"), QStringLiteral("CPU turbo"), QStringLiteral("Double emulation")},
                       f.turboIndex);
  AutoloadTape = AddCheckRow(d, QStringLiteral("Autoload tape"), 88, f.autoloadTape);
  AutoloadUsr0 = AddCheckRow(d, QStringLiteral("128K autoload via USR0"), 116, f.autoloadUsr0);
  AutoloadPok = AddCheckRow(d, QStringLiteral("Autoload POK file"), 144, f.autoloadPok);
  // Must follow the last Add call, because it lines up the pick lists it finds on the form and
  // puts OK after the row given here.
  FinishDialogRows(form_, AutoloadPok);
  Rom->setFocus();
}

TKvMiscForm TKvMiscSettingsDialog::Read() const {
  TKvMiscForm f;
  f.romIndex = Rom->currentIndex();
  f.turboIndex = Turbo->currentIndex();
  f.autoloadTape = AutoloadTape->isChecked();
  f.autoloadUsr0 = AutoloadUsr0->isChecked();
  f.autoloadPok = AutoloadPok->isChecked();
  return f;
}

bool EditMiscSettings(QWidget* owner, TKvSettings& settings) {
  // StoreMiscForm runs only after OK, so Cancel leaves settings untouched.
  return EditSettingsOnce<TKvMiscSettingsDialog>(owner, settings, StoreMiscForm);
}

}  // namespace kvl
