#pragma once
// The Physical keys dialog: which key each of the console's eight physical
// controls (D-pad and four fire buttons) sends, with presets and a live view
// of the connected gamepad.
#include <array>

#include "settings/key_mapping_dialog.h"

class QComboBox;
class QTimer;

namespace kvl {

class TKvKeyMapBox;
class TKvKeyboardControl;

class TKvPhysicalKeysDialog : public TKvKeyMappingDialog {
 public:
  // Builds the dialog over a copy of settings, "Up" selected.
  TKvPhysicalKeysDialog(QWidget* owner, const TKvSettings& settings);
  TKvSettings Result() const { return Working; }

  void RefreshBoxes();
  void SelectBox(int n);
  void BoxClick(TKvKeyMapBox* sender);
  void KeyboardKeyClick(TKvKeyboardControl* sender, int32_t key);
  void ClearButtonClick();
  void PresetComboChange();
  void LiveTimerTimer();

  QWidget* ConsoleHostPanel = nullptr;
  QLabel* ConsolePicture = nullptr;
  QLabel* PresetLabel = nullptr;
  QComboBox* PresetCombo = nullptr;
  QWidget* KeyboardHostPanel = nullptr;
  QPushButton* ClearButton = nullptr;
  QTimer* LiveTimer = nullptr;
  std::array<TKvKeyMapBox*, 8> Boxes{};
  TKvKeyboardControl* Keyboard = nullptr;
  int Selected = 3;
};

// True on OK with settings replaced by the edited copy.
bool EditPhysicalKeys(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
