// The main window's diagnostic views, refreshed in one pass after the machine changed.
#include <QLabel>
#include <QString>
#include <algorithm>
#include <string>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "diagnostics/debug_text.h"

namespace kvl {

void TForm4::UpdateStatus() {
  if (!debugLabel_ || !displaySim_) return;
  const TKorvelEmulator& m = displaySim_->Machine;

  // Rebuilt on every call, shown or not, so showing the panel shows current values.
  BuildDebugPanelText(debugText_, m, displaySim_->FrameCounter(), HostInput.PadActive, LastOperationMessage);
  // Line breaks are CR LF in the text and LF on the label.
  std::erase(debugText_, '\r');
  QString& label = debugLabelTexts_[debugLabelNext_];
  debugLabelNext_ ^= 1;
  if (std::all_of(debugText_.begin(), debugText_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    label.resize(static_cast<qsizetype>(debugText_.size()));
    QChar* out = label.data();
    for (size_t i = 0; i < debugText_.size(); ++i) out[i] = QLatin1Char(debugText_[i]);
  } else {
    label = QString::fromUtf8(debugText_.data(), static_cast<qsizetype>(debugText_.size()));
  }
  debugLabel_->setText(label);

  const bool anyFx = m.IsAnyFxActive();
  if (FxSystemButton && FxSystemButton->isEnabled() != anyFx) FxSystemButton->setEnabled(anyFx);

  const uint32_t mask = kvl::FxFlagMask(m.Settings);
  if (!FxFlagMaskValid || mask != FxFlagMask) {
    FxFlagMaskValid = true;
    FxFlagMask = mask;
    RefreshFxNodeCaptions();
  }

  if (OneToOneButton && viewport_) {
    const bool alert = OneToOneAlert(viewport_->width(), viewport_->height());
    if (OneToOneButton->Alert != alert) {
      OneToOneButton->Alert = alert;
      OneToOneButton->update();
    }
  }

  // Only on change: the panels would repaint otherwise.
  if (statusPanels_[0] && statusPanels_[1]) {
    const QString p0 = QString::fromStdString(StatusModelText(m.Model));
    const QString p1 = QString::fromStdString(StatusFxText(anyFx, m.IsFxOn()));
    if (statusPanels_[0]->text() != p0) statusPanels_[0]->setText(p0);
    if (statusPanels_[1]->text() != p1) statusPanels_[1]->setText(p1);
  }
}

}  // namespace kvl
