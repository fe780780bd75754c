/*
 * Shows the machine's foreground byte as a check box, a slider and an edit box, and writes it back
 * on a change. SyncFromEmulator carries the byte to the controls; the three handlers carry user
 * input to WriteByte. The slider holds the percent the others refer to, and syncing_ keeps changes
 * made by code from being taken for user input.
 */
#include "fx/fx_foreground_form.h"

#include <QCheckBox>
#include <QSlider>

#include "fx/fx_colour_editor.h"
#include "fx/fx_colour_maths.h"

namespace kvl {

namespace {
TFxWindowFrame g_frame;
}  // namespace

TFxForegroundForm::TFxForegroundForm(QWidget* owner)
    : TFxToolWindow(owner, g_frame, QStringLiteral("FX Foreground Transparency"), 280, 68) {
  EnableCheck = new QCheckBox(QStringLiteral("Enable foreground transparency"), this);
  EnableCheck->setGeometry(8, 8, 220, 17);
  PercentTrack = new QSlider(Qt::Horizontal, this);
  PercentTrack->setGeometry(8, 32, 200, 22);
  PercentTrack->setRange(0, 100);
  PercentTrack->setTickPosition(QSlider::NoTicks);
  PercentEdit = new TFxLineEdit(this);
  PercentEdit->setGeometry(216, 34, 56, 21);
  PercentEdit->setText(QStringLiteral("0"));

  connect(EnableCheck, &QCheckBox::toggled, this, [this] { EnableCheckClick(); });
  connect(PercentTrack, &QSlider::valueChanged, this, [this] { PercentTrackChanged(); });
  connect(PercentEdit, &TFxLineEdit::Exited, this, [this] { PercentEditExit(); });
}

// setChecked and setValue emit their signals at once. Without syncing_, the check box would write
// the byte with the slider's old percent before the new one is shown.
void TFxForegroundForm::SyncFromEmulator() {
  if (target_ == nullptr) return;
  syncing_ = true;
  const TFxForeground fg = ForegroundFromByte(target_->GetForegroundByte());
  EnableCheck->setChecked(fg.On);
  PercentTrack->setValue(fg.Percent);
  PercentEdit->setText(QString::number(fg.Percent));
  syncing_ = false;
}

void TFxForegroundForm::WriteByte(int percent) {
  if (target_ != nullptr) target_->SetForegroundByte(ForegroundByteFor(EnableCheck->isChecked(), percent));
}

// Switching off writes 0, but the slider keeps its percent until the next sync, so switching on
// again before that restores it.
void TFxForegroundForm::EnableCheckClick() {
  if (syncing_) return;
  WriteByte(PercentTrack->value());
}

void TFxForegroundForm::PercentTrackChanged() {
  if (syncing_) return;
  syncing_ = true;
  PercentEdit->setText(QString::number(PercentTrack->value()));
  syncing_ = false;
  WriteByte(PercentTrack->value());
}

void TFxForegroundForm::PercentEditExit() {
  if (syncing_) return;
  const int v = ReadClampedEditInt(PercentEdit, PercentTrack->value(), 0, 100);
  syncing_ = true;
  // Moving the slider would run PercentTrackChanged and write the byte there too; with the guard,
  // the single write is the one below.
  PercentTrack->setValue(v);
  syncing_ = false;
  WriteByte(v);
}

void ShowFxForegroundForm(QWidget* owner, TKvlDisplaySim* displaySim) {
  ShowFxForegroundForm(owner, MachineFxTarget(displaySim));
}

void ShowFxForegroundForm(QWidget* owner, std::unique_ptr<TKvFxEditTarget> target) {
  ShowFxToolWindow<TFxForegroundForm>(g_frame, owner, std::move(target));
}

void RefreshFxForegroundFormIfOpen() { RefreshFxToolWindow(g_frame); }
void CloseFxForegroundForm() { CloseFxToolWindow(g_frame); }
TFxWindowFrame& FxForegroundFrame() { return g_frame; }
// Gives nullptr when no window exists, as qobject_cast passes a null pointer through.
TFxForegroundForm* FxForegroundForm() { return qobject_cast<TFxForegroundForm*>(g_frame.Instance.data()); }

}  // namespace kvl
