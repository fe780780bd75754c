#pragma once
// The Joystick dialog: which key each direction of the gamepad's left stick
// sends, whether the stick repeats the D-pad, whether it may press two
// directions at once and how far it must be pushed, with a live dial.
#include <QImage>
#include <array>

#include "settings/key_mapping_dialog.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QTimer;

namespace kvl {

class TKvKeyMapBox;
class TKvKeyboardControl;

class TKvJoystickDialog : public TKvKeyMappingDialog {
 public:
  // Builds the dialog over a copy of settings, the radius held to 15..40.
  TKvJoystickDialog(QWidget* owner, const TKvSettings& settings);
  TKvSettings Result() const { return Working; }

  void RefreshDirections();
  void ApplySameAsDpad();
  void SelectDirection(int n);
  void BoxClick(TKvKeyMapBox* sender);
  void KeyboardKeyClick(TKvKeyboardControl* sender, int32_t key);
  void SameAsDpadCheckClick();
  void AllDirectionsCheckClick();
  void RadiusTrackChange();
  void PresetComboChange();
  void LiveTimerTimer();
  void DialBoxPaint(QWidget* box);

  QLabel* PresetLabel = nullptr;
  QWidget* DialHostPanel = nullptr;
  QWidget* DialBox = nullptr;
  QLabel* RadiusLabel = nullptr;
  QLabel* RadiusValueLabel = nullptr;
  QSlider* RadiusTrack = nullptr;
  QCheckBox* SameAsDpadCheck = nullptr;
  QCheckBox* AllDirectionsCheck = nullptr;
  QComboBox* PresetCombo = nullptr;
  QWidget* KeyboardHostPanel = nullptr;
  QTimer* LiveTimer = nullptr;
  std::array<TKvKeyMapBox*, 4> Boxes{};
  TKvKeyboardControl* Keyboard = nullptr;
  QImage DialAll;
  QImage DialFour;
  QImage Knob;
  int Selected = 3;
};

// True on OK with settings replaced by the edited copy.
bool EditJoystick(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
