#pragma once
// The Side keyboards dialog: which Spectrum key each slot of the console's
// two side touch keyboards sends, and whether they are shown at all.
#include <array>

#include "settings/key_mapping_dialog.h"

class QCheckBox;

namespace kvl {

class TKvKeyMapBox;
class TKvKeyboardControl;

class TKvSideKeyboardsDialog : public TKvKeyMappingDialog {
 public:
  // Builds the dialog over a copy of settings, the top left slot selected.
  TKvSideKeyboardsDialog(QWidget* owner, const TKvSettings& settings);
  // The record OK hands back: the edited copy with the enable tick applied.
  TKvSettings Result() const;

  void ShowSlots();
  void SelectSlot(int box);
  void BoxClick(TKvKeyMapBox* sender);
  void KeyboardKeyClick(TKvKeyboardControl* sender, int32_t key);
  void DeleteButtonClick();
  void DeleteAllButtonClick();
  void DefaultButtonClick();

  QWidget* ClusterHostPanel = nullptr;
  QLabel* LeftCaption = nullptr;
  QLabel* RightCaption = nullptr;
  QWidget* KeyboardHostPanel = nullptr;
  QPushButton* DefaultButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* DeleteAllButton = nullptr;
  QCheckBox* EnableCheck = nullptr;
  std::array<TKvKeyMapBox*, 13> Boxes{};
  TKvKeyMapBox* EnterBox = nullptr;
  TKvKeyMapBox* SpaceBox = nullptr;
  TKvKeyboardControl* Keyboard = nullptr;
  int Selected = 0;
};

// True on OK with settings replaced by the edited copy.
bool EditSideKeyboards(QWidget* owner, TKvSettings& settings);

}  // namespace kvl
