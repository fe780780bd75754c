#pragma once
// The Side lights dialog: the mode of the console's side lights, their
// brightness and a custom colour whose rows are live only in the custom mode.
#include <QObject>

#include "settings/settings_rows.h"
#include "settings/settings_rules.h"

namespace kvl {

// Greys the Side lights dialog's colour rows unless the mode is the fourth,
// "Custom fixed colour". It owns none of the controls it watches.
class TSideLightModeWatcher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QComboBox* ModeCombo = nullptr;
  QSlider* RedTrack = nullptr;
  QSlider* GreenTrack = nullptr;
  QSlider* BlueTrack = nullptr;
  QLabel* RedCaption = nullptr;
  QLabel* GreenCaption = nullptr;
  QLabel* BlueCaption = nullptr;
 public slots:
  void ModeChange(int index);
  void UpdateEnabled();
};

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
