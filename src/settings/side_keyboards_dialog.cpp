/*
 * Edits the key assignments of the two side keyboards on a private copy, Working, so nothing
 * reaches the caller's record until Result is taken. A click on a box goes through BoxClick to
 * SelectSlot, and the Spectrum keyboard or the Delete button then changes the slot of the selected
 * box. Each handler updates Working, the box faces and the highlighted key of Keyboard together,
 * because none of these follows the others by itself. Selected is the state that links the two
 * halves of the window.
 */
#include "settings/side_keyboards_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "console/key_map_box.h"
#include "console/keyboard_control.h"
#include "settings/key_mapping_rules.h"

namespace kvl {

namespace {
// Left and top of each assignable box inside ClusterHostPanel, indexed by box number and not by
// slot number. Rows are 67 pixels apart and run across both keyboards, so box 4 at {28, 82} starts
// the second row. The third row has one box on the right and the fourth has none, because the
// fixed ENTER and SPACE boxes take those places.
constexpr int kBoxPlaces[kSideBoxCount][2] = {{28, 15},  {108, 15},  {614, 15},  {694, 15}, {28, 82},
                                              {108, 82}, {614, 82},  {694, 82},  {28, 149}, {108, 149},
                                              {614, 149}, {28, 216}, {108, 216}};

// The fixed ENTER box and the wide SPACE box of the right keyboard.
struct TKvFixedBoxPlace {
  int left, top, width;
  int32_t key;
};
constexpr TKvFixedBoxPlace kEnterBoxPlace{694, 149, TKvKeyMapBox::kWidth, 30};
constexpr TKvFixedBoxPlace kSpaceBoxPlace{665, 216, 104, 35};

QPushButton* AddButton(QWidget* parent, const char* text, int left, int top) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setGeometry(left, top, 95, 36);
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of
  // these and change the mapping.
  b->setAutoDefault(false);
  return b;
}
}  // namespace

TKvSideKeyboardsDialog::TKvSideKeyboardsDialog(QWidget* owner, const TKvSettings& settings)
    : TKvKeyMappingDialog(owner, QStringLiteral("Side keyboards"), 796, 572, 608, 534) {
  HintLabel = AddLabel(this, QString::fromUtf8(kSideStartHint), 105, 302, 586, 15);
  HintLabel->setAlignment(Qt::AlignCenter);
  ClusterHostPanel = AddPanel(0, 8, 796, 286);
  QFont bold = font();
  bold.setBold(true);
  LeftCaption = AddLabel(ClusterHostPanel, QStringLiteral("Left side keyboard"), 28, 0, 155, 15);
  LeftCaption->setFont(bold);
  RightCaption = AddLabel(ClusterHostPanel, QStringLiteral("Right side keyboard"), 614, 0, 155, 15);
  RightCaption->setFont(bold);
  KeyboardHostPanel = AddPanel(105, 324, 586, 196);
  DefaultButton = AddButton(this, "Default", 345, 36);
  DeleteButton = AddButton(this, "Delete", 345, 103);
  DeleteAllButton = AddButton(this, "Delete All", 345, 165);
  EnableCheck = new QCheckBox(QStringLiteral("Side keyboards"), this);
  EnableCheck->setGeometry(16, 538, 160, 17);

  for (int i = 0; i < kSideBoxCount; ++i) {
    Boxes[static_cast<size_t>(i)] =
        AddKeyBox(ClusterHostPanel, kBoxPlaces[i][0], kBoxPlaces[i][1], i, nullptr, [this](TKvKeyMapBox* b) { BoxClick(b); });
  }
  // Fixed boxes bypass AddKeyBox: they get no box number and no click handler, and they stay out
  // of Boxes, so the loops over the assignable boxes never touch them.
  auto fixedBox = [this](const TKvFixedBoxPlace& place) {
    auto* box = new TKvKeyMapBox(ClusterHostPanel);
    box->setGeometry(place.left, place.top, place.width, TKvKeyMapBox::kHeight);
    box->SetFixed(true);
    box->SetKey(place.key);
    box->setToolTip(QString::fromUtf8(kSideFixedHint));
    return box;
  };
  EnterBox = fixedBox(kEnterBoxPlace);
  SpaceBox = fixedBox(kSpaceBoxPlace);
  // Only the 40 Spectrum keys can go on a side keyboard.
  Keyboard = AddKeyboard(KeyboardHostPanel, [this](TKvKeyboardControl* s, int32_t k) { KeyboardKeyClick(s, k); });
  Keyboard->SetShowJoystick(false);

  connect(DefaultButton, &QPushButton::clicked, this, [this] { DefaultButtonClick(); });
  connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
  connect(DeleteAllButton, &QPushButton::clicked, this, [this] { DeleteAllButtonClick(); });

  // Working must be filled before ShowSlots reads it, and the boxes and Keyboard must already
  // exist, since SelectSlot takes the key to highlight from the box face.
  Working = settings;
  ShowSlots();
  if (Selected >= 0 && Selected < kSideBoxCount) Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(Selected)]->Key());
  SelectSlot(0);
  EnableCheck->setChecked(settings.SideKeyboards);
}

// The tick lives only in the check box while the dialog is open and is merged with Working here.
TKvSettings TKvSideKeyboardsDialog::Result() const { return SideKeyboardsResult(Working, EnableCheck->isChecked()); }

// Boxes are numbered by place on screen and SideKeys by slot, so each access to the record goes
// through SideBoxSlot.
void TKvSideKeyboardsDialog::ShowSlots() {
  for (int i = 0; i < kSideBoxCount; ++i)
    Boxes[static_cast<size_t>(i)]->SetKey(KeyMapBoxKey(Working.SideKeys[static_cast<size_t>(SideBoxSlot(i))]));
}

void TKvSideKeyboardsDialog::SelectSlot(int box) {
  // An index outside the boxes leaves the current selection as it was.
  if (box < 0 || box >= kSideBoxCount) return;
  Selected = box;
  for (int i = 0; i < kSideBoxCount; ++i) Boxes[static_cast<size_t>(i)]->SetSelected(i == box);
  Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(box)]->Key());
}

void TKvSideKeyboardsDialog::BoxClick(TKvKeyMapBox* sender) {
  if (sender != nullptr && !sender->Fixed()) SelectSlot(sender->property("Tag").toInt());
}

void TKvSideKeyboardsDialog::KeyboardKeyClick(TKvKeyboardControl*, int32_t key) {
  // Keys that IsMappedKey rejects are ignored, leaving both the slot and the hint unchanged.
  if (!IsMappedKey(key) || Selected < 0 || Selected >= kSideBoxCount) return;
  Working.SideKeys[static_cast<size_t>(SideBoxSlot(Selected))] = key;
  Boxes[static_cast<size_t>(Selected)]->SetKey(key);
  Keyboard->SetSelectedKey(key);
  SetHint(SideAssignedHint(key));
}

void TKvSideKeyboardsDialog::DeleteButtonClick() {
  if (Selected < 0 || Selected >= kSideBoxCount) return;
  // The record marks an empty slot with kUnmappedKey, whereas the box and the keyboard are given
  // -1 for no key.
  Working.SideKeys[static_cast<size_t>(SideBoxSlot(Selected))] = kUnmappedKey;
  Boxes[static_cast<size_t>(Selected)]->SetKey(-1);
  Keyboard->SetSelectedKey(-1);
  SetHint(kSideClearedHint);
}

void TKvSideKeyboardsDialog::DeleteAllButtonClick() {
  ClearAssignableSideKeys(Working.SideKeys);
  // The bulk change touched only the record, so all faces are reloaded; the selected box stays
  // selected.
  ShowSlots();
  Keyboard->SetSelectedKey(-1);
  SetHint(kSideAllClearedHint);
}

void TKvSideKeyboardsDialog::DefaultButtonClick() {
  // Only the key array is reset; the enable tick and the other settings in Working keep their
  // values.
  Working.SideKeys = TKvSettings{}.SideKeys;  // the machine's built-in key layout
  ShowSlots();
  if (Selected >= 0 && Selected < kSideBoxCount) Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(Selected)]->Key());
  SetHint(kSideDefaultHint);
}

bool EditSideKeyboards(QWidget* owner, TKvSettings& settings) {
  return RunKeyMappingDialog<TKvSideKeyboardsDialog>(owner, settings);
}

}  // namespace kvl
