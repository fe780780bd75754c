/*
 * Shows the sound levels as sliders and the software AY option as a check box, all filled from the
 * clamped form of the settings. Read turns the controls back into the same form, which
 * StoreSoundForm puts into the record.
 */
#include "settings/sound_settings_dialog.h"

#include <QCheckBox>
#include <QSlider>

namespace kvl {

TKvSoundSettingsDialog::TKvSoundSettingsDialog(QWidget* owner, const TKvSettings& settings)
    : TKvSettingsDialogFrame(QStringLiteral("Sound settings"), owner, 394, 312) {
  const TKvSoundForm f = SoundFormFrom(settings);
  QDialog* d = form_;
  auto* readout = new TSliderReadout(d);
  const auto level = [&](const char* caption, int top, int value) {
    return AddSliderRow(d, readout, QString::fromUtf8(caption), top, kLevelRange.min, kLevelRange.max, value);
  };
  // Master volume has its own range, 48 to 127, so it cannot use the level helper, which is bound
  // to 0 to 100.
  MasterVolume = AddSliderRow(d, readout, QStringLiteral("Master volume"), 16, kMasterVolumeRange.min,
                              kMasterVolumeRange.max, f.masterVolume);
  AyA = level("AY channel A", 52, f.ayA);
  AyB = level("AY channel B", 88, f.ayB);
  AyC = level("AY channel C", 124, f.ayC);
  Noise = level("Noise", 160, f.noise);
  Beeper = level("Beeper", 196, f.beeper);
  SoftwareAy = AddCheckRow(d, QStringLiteral("SW AY"), 240, f.softwareAy, 200);
  FinishDialogRows(form_, SoftwareAy);
  MasterVolume->setFocus();
}

// Each slider keeps its value within the range it was built with, so the form needs no further
// clamping here.
TKvSoundForm TKvSoundSettingsDialog::Read() const {
  TKvSoundForm f;
  f.masterVolume = MasterVolume->value();
  f.ayA = AyA->value();
  f.ayB = AyB->value();
  f.ayC = AyC->value();
  f.noise = Noise->value();
  f.beeper = Beeper->value();
  f.softwareAy = SoftwareAy->isChecked();
  return f;
}

bool EditSoundSettings(QWidget* owner, TKvSettings& settings) {
  return EditSettingsOnce<TKvSoundSettingsDialog>(owner, settings, StoreSoundForm);
}

}  // namespace kvl
