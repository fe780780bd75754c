/*
 * Builds the shader window and carries each edit from its controls through WorkingState to the
 * bound target. SyncFromEmulator goes the other way, with syncing_ raised so that the switch
 * handlers do not send back what was just read. Switch handlers change bits of ShaderFlags and end
 * in SendFlags; the level buttons end in ApplyEditedColour, and the generators write both levels
 * themselves. Since SetShaderTable is handed the whole WorkingState, that copy must be up to date
 * before each send. The free functions at the end open, refresh and close the one window held in
 * g_frame.
 */
#include "fx/fx_shader_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace kvl {

namespace {
// The window keeps a reference to this frame, so it has to outlive the window; it also carries the
// remembered position from one window to the next.
TFxWindowFrame g_frame;
const char* const kGeneratorNames[kFxGeneratorCount] = {"Safe", "Warm", "Cool", "Duo", "Metal", "Sepia"};

// Ids follow the order of the items, counting from 0, and the click handlers receive them as item
// numbers, so reordering a list changes what its buttons set.
QButtonGroup* RadioItems(QGroupBox* group, std::initializer_list<const char*> items) {
  auto* buttons = new QButtonGroup(group);
  int id = 0;
  for (const char* text : items) {
    auto* b = new QRadioButton(QString::fromLatin1(text), group);
    b->setGeometry(8, 18 + 14 * id, group->width() - 12, 14);  // one row each, no overlap
    buttons->addButton(b, id++);
  }
  // Starts the group with one item chosen. The constructor connects the group only after this
  // returns, so the initial choice sends nothing.
  buttons->button(0)->setChecked(true);
  return buttons;
}
}  // namespace

TFxShaderForm::TFxShaderForm(QWidget* owner)
    : TFxSwatchWindow(owner, g_frame, QStringLiteral("FX Edge Colour Shader"), 420, 418) {
  EnableCheck = new QCheckBox(QStringLiteral("Enable shader"), this);
  EnableCheck->setGeometry(8, 8, 140, 17);
  TypeGroup = new QGroupBox(QStringLiteral("Type"), this);
  TypeGroup->setGeometry(8, 28, 100, 64);
  TypeButtons = RadioItems(TypeGroup, {"Standard", "Lite"});
  ModeGroup = new QGroupBox(QStringLiteral("Mode"), this);
  ModeGroup->setGeometry(114, 28, 130, 64);
  ModeButtons = RadioItems(ModeGroup, {"Paper", "Ink", "Both"});
  BackPaperCheck = new QCheckBox(QStringLiteral("From back"), this);
  BackPaperCheck->setGeometry(252, 32, 160, 17);
  AutoBackCheck = new QCheckBox(QStringLiteral("Auto background"), this);
  AutoBackCheck->setGeometry(252, 54, 160, 17);

  BuildSwatchEditor(WorkingState.Shader, QStringLiteral("L1"), QStringLiteral("L2"), QPoint(10, 98), 4,
                    QPoint(10, 248));

  for (int k = 0; k < kFxGeneratorCount; ++k) {
    auto* b = new QPushButton(QString::fromLatin1(kGeneratorNames[k]), this);
    b->setGeometry(10 + 65 * k, 192, 63, 22);
    // k is captured by value, so each button keeps its own generator number after the loop has
    // moved on.
    connect(b, &QPushButton::clicked, this, [this, k] { GeneratorButtonClick(k); });
    GeneratorButtons[static_cast<size_t>(k)] = b;
  }
  L1FromBaseButton = new QPushButton(QStringLiteral("L1 <- Base"), this);
  L1FromBaseButton->setGeometry(10, 220, 120, 22);
  L2FromL1Button = new QPushButton(QStringLiteral("L2 <- L1"), this);
  L2FromL1Button->setGeometry(136, 220, 100, 22);
  SwapLevelsButton = new QPushButton(QStringLiteral("Swap L1 / L2"), this);
  SwapLevelsButton->setGeometry(242, 220, 110, 22);


  connect(EnableCheck, &QCheckBox::toggled, this, [this] { EnableCheckClick(); });
  // Changing the choice toggles two buttons, the old one off and the new one on. Acting only on
  // the one that goes on gives a single send per change.
  connect(TypeButtons, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) TypeGroupClick(id);
  });
  connect(ModeButtons, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) ModeGroupClick(id);
  });
  connect(BackPaperCheck, &QCheckBox::toggled, this, [this] { BackPaperCheckClick(); });
  connect(AutoBackCheck, &QCheckBox::toggled, this, [this] { AutoBackCheckClick(); });
  connect(L1FromBaseButton, &QPushButton::clicked, this, [this] { L1FromBaseButtonClick(); });
  connect(L2FromL1Button, &QPushButton::clicked, this, [this] { L2FromL1ButtonClick(); });
  connect(SwapLevelsButton, &QPushButton::clicked, this, [this] { SwapLevelsButtonClick(); });
  UpdateEditingLabel();
}

// Reads the palette from the target rather than from WorkingState, so a colour changed elsewhere
// since the last sync is used. Without a target the base is black.
TFxRgb TFxShaderForm::LiveBase() const {
  if (target_ == nullptr) return {0, 0, 0};
  const TKvFxState live = target_->GetFxState();
  // Each colour takes six palette bytes, of which the first three are used here: colour 2 starts
  // at byte 12 and gives bytes 12, 13 and 14.
  const uint8_t* p = live.Palette + 6 * SelectedColour;
  return {p[0], p[1], p[2]};
}

void TFxShaderForm::SyncFromEmulator() {
  if (target_ == nullptr) return;
  // setChecked emits the toggled signals at once when a state changes. The flag makes the handlers
  // return early, so a sync never writes to the machine.
  syncing_ = true;
  WorkingState = target_->GetFxState();
  const uint8_t flags = WorkingState.ShaderFlags;
  EnableCheck->setChecked((flags & 0x80) != 0);
  TypeButtons->button(ShaderTypeItem(flags))->setChecked(true);
  ModeButtons->button(ShaderModeItem(flags))->setChecked(true);
  BackPaperCheck->setChecked((flags & 0x04) != 0);
  AutoBackCheck->setChecked((flags & 0x08) != 0);
  syncing_ = false;
  UpdateEditingLabel();
  SwatchesPanel->RepaintSwatches();
}

// The colour is stored under the selected colour and level first, because SetShaderTable sends
// WorkingState. Callers that mean another level must set SelectedLevel before calling.
void TFxShaderForm::ApplyEditedColour(const TFxRgb& rgb) {
  SetSwatch(SelectedColour, SelectedLevel, rgb);
  EditorPanel->SetColour(rgb);
  if (target_ != nullptr) target_->SetShaderTable(WorkingState);
  SwatchesPanel->RepaintSwatches();
  EditorPanel->SyncControls();
}

// The flags are kept in WorkingState even without a target, so the next click builds on them.
void TFxShaderForm::SendFlags(uint8_t flags) {
  WorkingState.ShaderFlags = flags;
  if (target_ != nullptr) target_->SetShaderTable(WorkingState);
}

void TFxShaderForm::EnableCheckClick() {
  if (syncing_) return;
  // The mask keeps the other seven bits: flags 0x05 become 0x85 when the box is ticked and 0x05
  // again when it is cleared.
  SendFlags(static_cast<uint8_t>((WorkingState.ShaderFlags & 0x7F) | (EnableCheck->isChecked() ? 0x80 : 0)));
}

void TFxShaderForm::TypeGroupClick(int item) {
  if (syncing_) return;
  SendFlags(WithShaderType(WorkingState.ShaderFlags, item));
}

void TFxShaderForm::ModeGroupClick(int item) {
  if (syncing_) return;
  SendFlags(WithShaderMode(WorkingState.ShaderFlags, item));
}

void TFxShaderForm::BackPaperCheckClick() {
  if (syncing_) return;
  // Clears bit 0x04 and sets it again only if the box is ticked, leaving the other switches alone:
  // 0x84 becomes 0x80 when it is unticked.
  SendFlags(static_cast<uint8_t>((WorkingState.ShaderFlags & ~0x04) | (BackPaperCheck->isChecked() ? 0x04 : 0)));
}

void TFxShaderForm::AutoBackCheckClick() {
  if (syncing_) return;
  SendFlags(static_cast<uint8_t>((WorkingState.ShaderFlags & ~0x08) | (AutoBackCheck->isChecked() ? 0x08 : 0)));
}

void TFxShaderForm::L1FromBaseButtonClick() {
  const TFxRgb base = LiveBase();
  // Level 0 is L1. It is selected before the colour is applied, so the base lands in L1 even if L2
  // was being edited.
  SelectedLevel = 0;
  EditorPanel->EditingLabel->setText(EditingText());
  ApplyEditedColour(base);
}

void TFxShaderForm::L2FromL1ButtonClick() {
  SelectedLevel = 1;
  EditorPanel->EditingLabel->setText(EditingText());
  // The source is read from level 0 whichever level was selected before, and L1 itself stays as it
  // is.
  ApplyEditedColour(SwatchColour(SelectedColour, 0));
}

void TFxShaderForm::SwapLevelsButtonClick() {
  // Both colours are read before either is written; otherwise the second write would copy the
  // first.
  const TFxRgb l1 = SwatchColour(SelectedColour, 0), l2 = SwatchColour(SelectedColour, 1);
  SetSwatch(SelectedColour, 0, l2);
  SetSwatch(SelectedColour, 1, l1);
  // Writes the selected level's new colour over itself. This brings the editor into line and sends
  // both swapped levels in one call; with L1 selected the editor now shows the former L2.
  ApplyEditedColour(SwatchColour(SelectedColour, SelectedLevel));
}

void TFxShaderForm::GeneratorButtonClick(int generator) {
  const std::optional<TFxShaderPair> pair = GenerateShaderPair(generator, LiveBase());
  // A generator that yields no pair leaves the colours and the machine untouched.
  if (!pair) return;
  SetSwatch(SelectedColour, 0, pair->L1);
  SetSwatch(SelectedColour, 1, pair->L2);
  if (target_ != nullptr) target_->SetShaderTable(WorkingState);
  SwatchesPanel->RepaintSwatches();
  UpdateEditingLabel();
}

void ShowFxShaderForm(QWidget* owner, TKvlDisplaySim* displaySim) {
  ShowFxShaderForm(owner, MachineFxTarget(displaySim));
}

void ShowFxShaderForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target) {
  // An open window is reused: it gets the new target in place of its old one and is synced from
  // it.
  ShowFxToolWindow<TFxShaderForm>(g_frame, owner, std::move(target));
}

void RefreshFxShaderFormIfOpen() { RefreshFxToolWindow(g_frame); }
void CloseFxShaderForm() { CloseFxToolWindow(g_frame); }
TFxWindowFrame& FxShaderFrame() { return g_frame; }
// Instance is cleared on close and, being a QPointer, also when the window is destroyed, so the
// cast then gives nullptr.
TFxShaderForm* FxShaderForm() { return qobject_cast<TFxShaderForm*>(g_frame.Instance.data()); }

}  // namespace kvl
