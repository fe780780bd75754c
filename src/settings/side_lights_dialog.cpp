/*
 * Lets the user pick a side light mode, a brightness and a colour, starting from the clamped form
 * of the settings. The constructor builds the rows and hands the mode list and colour controls to
 * a watcher, which enables or greys them at each mode change. Read collects the controls into a
 * form that StoreSideLightsForm writes back.
 */
#include "settings/side_lights_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

namespace kvl {

void TSideLightModeWatcher::ModeChange(int) { UpdateEnabled(); }

void TSideLightModeWatcher::UpdateEnabled() {
  // Until the constructor has handed over the mode list there is no mode to judge by.
  if (ModeCombo == nullptr) return;
  // Index 3 is the fourth entry added by the dialog; with nothing selected the index is -1 and the
  // colour rows are greyed too.
  const bool custom = ModeCombo->currentIndex() == 3;
  for (QWidget* w : std::initializer_list<QWidget*>{RedTrack, RedCaption, GreenTrack, GreenCaption, BlueTrack, BlueCaption})
    if (w) w->setEnabled(custom);
}

TKvSideLightsDialog::TKvSideLightsDialog(QWidget* owner, const TKvSettings& settings)
    : TKvSettingsDialogFrame(QStringLiteral("Side lights"), owner, 394, 264) {
  const TKvSideLightsForm f = SideLightsFormFrom(settings);
  QDialog* d = form_;
  auto* readout = new TSliderReadout(d);
  Watcher = new TSideLightModeWatcher(d);
  Mode = AddChoiceRow(d, QStringLiteral("Mode"), 16,
                      {QStringLiteral("Random colour overflow"), QStringLiteral("ZX Spectrum border colour"),
                       QStringLiteral("AY sound tracking"), QStringLiteral("Custom fixed colour")},
                      f.mode);
  QObject::connect(Mode, &QComboBox::currentIndexChanged, Watcher, &TSideLightModeWatcher::ModeChange);
  Brightness = AddSliderRow(d, readout, QStringLiteral("Brightness"), 52, kLevelRange.min, kLevelRange.max, f.brightness);
  QLabel* redCaption = nullptr;
  QLabel* greenCaption = nullptr;
  QLabel* blueCaption = nullptr;
  Red = AddSliderRow(d, readout, QStringLiteral("Red"), 96, kLevelRange.min, kLevelRange.max, f.red, &redCaption);
  Green = AddSliderRow(d, readout, QStringLiteral("Green"), 132, kLevelRange.min, kLevelRange.max, f.green, &greenCaption);
  Blue = AddSliderRow(d, readout, QStringLiteral("Blue"), 168, kLevelRange.min, kLevelRange.max, f.blue, &blueCaption);
  // The watcher gets its pointers only once all rows exist. The explicit UpdateEnabled below is
  // needed because the initial mode was set before the signal was connected.
  Watcher->ModeCombo = Mode;
  Watcher->RedTrack = Red;
  Watcher->GreenTrack = Green;
  Watcher->BlueTrack = Blue;
  Watcher->RedCaption = redCaption;
  Watcher->GreenCaption = greenCaption;
  Watcher->BlueCaption = blueCaption;
  Watcher->UpdateEnabled();
  FinishDialogRows(form_, Blue);
  Mode->setFocus();
}

TKvSideLightsForm TKvSideLightsDialog::Read() const {
  TKvSideLightsForm f;
  f.mode = Mode->currentIndex();
  f.brightness = Brightness->value();
  // Greyed sliders still hold their values, so the colour is read in every mode.
  f.red = Red->value();
  f.green = Green->value();
  f.blue = Blue->value();
  return f;
}

bool EditSideLights(QWidget* owner, TKvSettings& settings) {
  return EditSettingsOnce<TKvSideLightsDialog>(owner, settings, StoreSideLightsForm);
}

}  // namespace kvl
