/*
 * Lets the user give a key to each of the eight physical controls, by picking a box and then a key
 * on the drawn keyboard, or by applying a whole preset. Edits go to Working, and the boxes, the
 * keyboard highlight, the preset list and the hint are brought in line with it. Selected links the
 * two halves: a click on a box sets it, and a click on the keyboard or on Clear acts on it. A
 * timer separately shows which controls are pressed at the moment, without changing the mapping.
 */
#include "settings/physical_keys_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "console/host_input.h"
#include "console/key_map_box.h"
#include "console/keyboard_control.h"
#include "settings/key_mapping_art.h"
#include "settings/key_mapping_rules.h"

namespace kvl {

namespace {
// Left and top of each box inside ConsoleHostPanel, in the order of kPhysicalBoxNames; the first
// pair places "Right".
constexpr int kBoxPlaces[kPhysicalBoxCount][2] = {{115, 79}, {13, 79},  {64, 148},  {63, 11},
                                                  {708, 79}, {657, 11}, {657, 148}, {607, 79}};
}  // namespace

TKvPhysicalKeysDialog::TKvPhysicalKeysDialog(QWidget* owner, const TKvSettings& settings)
    : TKvKeyMappingDialog(owner, QStringLiteral("Physical keys"), 800, 620, 612, 556) {
  ConsoleHostPanel = AddPanel(0, 8, 800, 234);
  PresetLabel = AddLabel(this, QStringLiteral("Preset:"), 16, 254, 38, 15);
  PresetCombo = new QComboBox(this);
  PresetCombo->setGeometry(62, 250, 230, 23);
  HintLabel = AddLabel(this, QString::fromUtf8(kPhysicalStartHint), 320, 254, 464, 15);
  KeyboardHostPanel = AddPanel(107, 286, 586, 258);
  ClearButton = new QPushButton(QStringLiteral("Clear selected box"), this);
  ClearButton->setGeometry(16, 556, 150, 26);
  ClearButton->setAutoDefault(false);
  LiveTimer = new QTimer(this);
  LiveTimer->setInterval(40);

  ConsolePicture = new QLabel(ConsoleHostPanel);
  ConsolePicture->setPixmap(QPixmap::fromImage(ConsolePictureBitmap()));
  ConsolePicture->setGeometry(199, 22, kConsolePictureWidth, kConsolePictureHeight);
  // The picture is there to be looked at, so mouse events pass through it to whatever lies
  // beneath.
  ConsolePicture->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (int n = 0; n < kPhysicalBoxCount; ++n) {
    // The box number n goes in as the tag, and BoxClick reads it back to learn which box was
    // pressed. The same n indexes Boxes, Working.PhysicalKeys and the live bits.
    Boxes[static_cast<size_t>(n)] = AddKeyBox(ConsoleHostPanel, kBoxPlaces[n][0], kBoxPlaces[n][1], n,
                                              kPhysicalBoxNames[static_cast<size_t>(n)],
                                              [this](TKvKeyMapBox* b) { BoxClick(b); });
  }
  Keyboard = AddKeyboard(KeyboardHostPanel, [this](TKvKeyboardControl* s, int32_t k) { KeyboardKeyClick(s, k); });
  // This extra entry shifts the presets by one: combo index 1 is kPhysicalPresets[0]. Filling the
  // list before the signal is connected keeps PresetComboChange from running during construction.
  PresetCombo->addItem(QStringLiteral("(custom)"));
  for (const TKvPhysicalPreset& p : kPhysicalPresets) PresetCombo->addItem(QString::fromUtf8(p.name));
  PresetCombo->setCurrentIndex(0);

  connect(PresetCombo, &QComboBox::currentIndexChanged, this, [this] { PresetComboChange(); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
  connect(LiveTimer, &QTimer::timeout, this, [this] { LiveTimerTimer(); });

  // The boxes and the keyboard must exist by now, and Working must be filled before RefreshBoxes
  // reads it. SelectBox then replaces the start hint with the one for "Up".
  Working = settings;
  RefreshBoxes();
  SelectBox(Selected);
  LiveTimer->start();
}

void TKvPhysicalKeysDialog::RefreshBoxes() {
  for (int n = 0; n < kPhysicalBoxCount; ++n)
    Boxes[static_cast<size_t>(n)]->SetKey(KeyMapBoxKey(Working.PhysicalKeys[static_cast<size_t>(n)]));
  // A preset can change the key of the selected box, so the keyboard highlight has to be set again
  // too.
  if (Selected >= 0 && Selected < kPhysicalBoxCount) Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(Selected)]->Key());
}

void TKvPhysicalKeysDialog::SelectBox(int n) {
  if (n < 0 || n >= kPhysicalBoxCount) return;
  Selected = n;
  for (int i = 0; i < kPhysicalBoxCount; ++i) Boxes[static_cast<size_t>(i)]->SetSelected(i == n);
  Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(n)]->Key());
  SetHint(PhysicalSelectedHint(kPhysicalBoxNames[static_cast<size_t>(n)]));
}

void TKvPhysicalKeysDialog::BoxClick(TKvKeyMapBox* sender) {
  if (sender != nullptr) SelectBox(sender->property("Tag").toInt());
}

void TKvPhysicalKeysDialog::KeyboardKeyClick(TKvKeyboardControl*, int32_t key) {
  // Nothing is stored for a key outside the mapped range or without a valid selection, so the
  // index below stays within the array.
  if (!IsMappedKey(key) || Selected < 0 || Selected >= kPhysicalBoxCount) return;
  const auto n = static_cast<size_t>(Selected);
  Working.PhysicalKeys[n] = key;
  Boxes[n]->SetKey(key);
  Keyboard->SetSelectedKey(key);
  // If a preset was showing, this fires PresetComboChange, which returns at once for index 0 and
  // so leaves the new key alone. It also lets the same preset be picked again later, since the
  // combo signals only a change of index.
  PresetCombo->setCurrentIndex(0);
  SetHint(AssignedHint(kPhysicalBoxNames[n], key));
}

void TKvPhysicalKeysDialog::ClearButtonClick() {
  if (Selected < 0 || Selected >= kPhysicalBoxCount) return;
  const auto n = static_cast<size_t>(Selected);
  Working.PhysicalKeys[n] = kUnmappedKey;
  // The record stores kUnmappedKey, while the box and the keyboard take -1 to show no key.
  Boxes[n]->SetKey(-1);
  Keyboard->SetSelectedKey(-1);
  PresetCombo->setCurrentIndex(0);
  SetHint(UnmappedHint(kPhysicalBoxNames[n]));
}

void TKvPhysicalKeysDialog::PresetComboChange() {
  const int i = PresetCombo->currentIndex();
  // Index 0 is "(custom)" and stands for no row; -1, a combo without a selection, is turned away
  // as well.
  if (i < 1 || i > static_cast<int>(kPhysicalPresets.size())) return;
  const TKvPhysicalPreset& row = kPhysicalPresets[static_cast<size_t>(i - 1)];
  // Replaces all eight keys at once, so edits made by hand before are lost. The selected box stays
  // selected.
  Working.PhysicalKeys = row.keys;
  RefreshBoxes();
  SetHint(PresetAppliedHint(row.name));
}

void TKvPhysicalKeysDialog::LiveTimerTimer() {
  const uint8_t bits = GetLivePhysicalBits();
  // Bit n belongs to box n, so bits of 0x09 light "Right" (0) and "Up" (3). Boxes whose bit is
  // clear are switched off in the same pass.
  for (int n = 0; n < kPhysicalBoxCount; ++n) Boxes[static_cast<size_t>(n)]->SetLive(((bits >> n) & 1) != 0);
}

bool EditPhysicalKeys(QWidget* owner, TKvSettings& settings) {
  return RunKeyMappingDialog<TKvPhysicalKeysDialog>(owner, settings);
}

}  // namespace kvl
