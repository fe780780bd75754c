/*
 * Edits the palette part of an FX state: two levels for each colour, an enable switch, a grayscale
 * switch and a list of presets. WorkingState is the window's own copy, filled from target_ by
 * SyncFromEmulator. Swatch and switch edits change that copy first, then send it to the target and
 * refresh the shader window. Applying a preset runs the other way: the target changes first and
 * the window reads the result back. The free functions at the end reach the window through
 * g_frame.
 */
#include "fx/fx_palette_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "emulator/fx_colour_table.h"
#include "fx/fx_shader_form.h"

namespace kvl {

namespace {
TFxWindowFrame g_frame;
}  // namespace

TFxPaletteForm::TFxPaletteForm(QWidget* owner)
    : TFxSwatchWindow(owner, g_frame, QStringLiteral("FX Colour Palette"), 420, 330) {
  EnableCheck = new QCheckBox(QStringLiteral("Enable colour palette"), this);
  EnableCheck->setGeometry(8, 8, 140, 17);
  GrayscaleCheck = new QCheckBox(QStringLiteral("Grayscale"), this);
  GrayscaleCheck->setGeometry(152, 8, 100, 17);
  PresetLabel = new QLabel(QStringLiteral("Preset:"), this);
  PresetLabel->setGeometry(8, 33, 40, 15);
  PresetCombo = new QComboBox(this);
  PresetCombo->setGeometry(50, 29, 220, 23);
  // The item index is passed on as the preset number, so the items must stay in the order of
  // kFxPresetNames.
  for (int p = 0; p < kFxPresetCount; ++p) PresetCombo->addItem(QString::fromLatin1(kFxPresetNames[p]));
  PresetCombo->setCurrentIndex(0);
  ApplyPresetButton = new QPushButton(QStringLiteral("Apply"), this);
  ApplyPresetButton->setGeometry(276, 28, 90, 22);

  BuildSwatchEditor(WorkingState.Palette, QStringLiteral("Bright"), QStringLiteral("Dark"), QPoint(10, 60), 2,
                    QPoint(10, 156));
  ResetColorButton = new QPushButton(QStringLiteral("Reset colour"), EditorPanel);
  ResetColorButton->setGeometry(185, 6, 88, 20);
  ResetColorButton->setFont(SmallSegoeFont());
  ResetToPresetButton = new QPushButton(QStringLiteral("Reset to preset"), EditorPanel);
  ResetToPresetButton->setGeometry(278, 6, 96, 20);
  ResetToPresetButton->setFont(SmallSegoeFont());

  connect(EnableCheck, &QCheckBox::toggled, this, [this] { EnableCheckClick(); });
  connect(GrayscaleCheck, &QCheckBox::toggled, this, [this] { GrayscaleCheckClick(); });
  connect(ApplyPresetButton, &QPushButton::clicked, this, [this] { ApplyPresetButtonClick(); });
  connect(ResetColorButton, &QPushButton::clicked, this, [this] { ResetColorButtonClick(); });
  connect(ResetToPresetButton, &QPushButton::clicked, this, [this] { ResetToPresetButtonClick(); });
  UpdateEditingLabel();
}

// syncing_ is held while the controls are set, because setChecked fires toggled and the handlers
// would otherwise send the state straight back to the target.
void TFxPaletteForm::SyncFromEmulator() {
  if (target_ == nullptr) return;
  syncing_ = true;
  WorkingState = target_->GetFxState();
  // Reset colour returns to this snapshot, the palette as last read from the target, and not to a
  // preset.
  std::copy(std::begin(WorkingState.Palette), std::end(WorkingState.Palette), ResetColours.begin());
  // Bit 0 is the enable switch and bit 1 grayscale: flags of 3 tick both boxes, 2 only Grayscale.
  EnableCheck->setChecked((WorkingState.PaletteFlags & 1) != 0);
  GrayscaleCheck->setChecked((WorkingState.PaletteFlags & 2) != 0);
  PresetCombo->setCurrentIndex(PresetItemFor(WorkingState.PaletteFlags, PresetCombo->count()));
  syncing_ = false;
  UpdateEditingLabel();
  SwatchesPanel->RepaintSwatches();
}

// The swatch is set before the table is sent, since the target receives WorkingState. ResetColours
// stays untouched, so the edit can still be reset.
void TFxPaletteForm::ApplyEditedColour(const TFxRgb& rgb) {
  SetSwatch(SelectedColour, SelectedLevel, rgb);
  EditorPanel->SetColour(rgb);
  if (target_ != nullptr) {
    target_->SetPaletteTable(WorkingState);
    RefreshFxShaderFormIfOpen();  // its generators and swatches read the palette
  }
  SwatchesPanel->RepaintSwatches();
  EditorPanel->SyncControls();
}

void TFxPaletteForm::SendFlags() {
  if (target_ == nullptr) return;
  target_->SetPaletteTable(WorkingState);
  RefreshFxShaderFormIfOpen();
}

void TFxPaletteForm::EnableCheckClick() {
  if (syncing_) return;
  // Only bit 0 is replaced: ticking the box turns flags 2 into 3 and keeps grayscale.
  WorkingState.PaletteFlags = static_cast<uint8_t>((WorkingState.PaletteFlags & ~1) | (EnableCheck->isChecked() ? 1 : 0));
  SendFlags();
}

void TFxPaletteForm::GrayscaleCheckClick() {
  if (syncing_) return;
  WorkingState.PaletteFlags =
      static_cast<uint8_t>((WorkingState.PaletteFlags & ~2) | (GrayscaleCheck->isChecked() ? 2 : 0));
  SendFlags();
}

// The two switches go along with the preset. The sync afterwards also makes the resulting palette
// the new base for Reset colour.
void TFxPaletteForm::ApplyPresetButtonClick() {
  if (syncing_ || target_ == nullptr || PresetCombo->currentIndex() < 0) return;
  target_->ApplyPalettePreset(PresetCombo->currentIndex(), EnableCheck->isChecked(), GrayscaleCheck->isChecked());
  SyncFromEmulator();
}

void TFxPaletteForm::ResetColorButtonClick() {
  if (syncing_) return;
  // Each colour takes six bytes, three per level: colour 2 at level 1 starts at 6 * 2 + 3 * 1 =
  // 15.
  const uint8_t* p = ResetColours.data() + 6 * SelectedColour + 3 * SelectedLevel;
  ApplyEditedColour({p[0], p[1], p[2]});
}

// Changes the selected swatch only, using the preset chosen in the list, which need not be the one
// last applied.
void TFxPaletteForm::ResetToPresetButtonClick() {
  if (syncing_ || target_ == nullptr || PresetCombo->currentIndex() < 0) return;
  const int preset = PresetCombo->currentIndex();
  TFxRgb rgb{};
  for (int k = 0; k < 3; ++k)
    rgb[static_cast<size_t>(k)] = target_->GetPresetComponent(preset, SelectedColour, SelectedLevel, k);
  ApplyEditedColour(rgb);
}

void ShowFxPaletteForm(QWidget* owner, TKvlDisplaySim* displaySim) {
  ShowFxPaletteForm(owner, MachineFxTarget(displaySim));
}

// Ownership of the target passes on to the tool window code; the caller's pointer is empty
// afterwards.
void ShowFxPaletteForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target) {
  ShowFxToolWindow<TFxPaletteForm>(g_frame, owner, std::move(target));
}

void RefreshFxPaletteFormIfOpen() { RefreshFxToolWindow(g_frame); }
void CloseFxPaletteForm() { CloseFxToolWindow(g_frame); }
TFxWindowFrame& FxPaletteFrame() { return g_frame; }
// Gives nullptr when no palette window exists, as qobject_cast passes null through.
TFxPaletteForm* FxPaletteForm() { return qobject_cast<TFxPaletteForm*>(g_frame.Instance.data()); }

}  // namespace kvl
