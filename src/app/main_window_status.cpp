// The main window's diagnostic views, refreshed in one pass after the machine changed.
#include <QLabel>
#include <QPainter>
#include <QString>
#include <string>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "diagnostics/debug_text.h"

namespace kvl {

namespace {

// The panel's text as the label shows it: line breaks are CR LF in the text
// and LF on the label. `out`'s storage is reused when nothing else shares it.
void ToLabelText(const std::string& text, QString& out) {
  out.resize(static_cast<qsizetype>(text.size()));
  QChar* to = out.data();
  qsizetype n = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Only a message (a file name) leaves ASCII: the whole text as UTF-8.
      std::string lf;
      lf.reserve(text.size());
      for (const char d : text)
        if (d != '\r') lf += d;
      out = QString::fromUtf8(lf.data(), static_cast<qsizetype>(lf.size()));
      return;
    }
    to[n] = QLatin1Char(c);
    n += u != '\r';
  }
  out.resize(n);
}

}  // namespace

QString TForm4::DebugText() const {
  QString text;
  ToLabelText(debugText_, text);
  return text;
}

void TForm4::PutDebugLabelText() {
  if (!debugLabel_) return;
  QString& label = debugLabelTexts_[debugLabelNext_];
  debugLabelNext_ ^= 1;
  ToLabelText(debugText_, label);
  debugLabel_->setText(label);
}

void TForm4::ShowOneToOneAlert() {
  if (!OneToOneButton || !viewport_) return;
  const bool alert = OneToOneAlert(viewport_->width(), viewport_->height());
  if (OneToOneButton->Alert == alert) return;
  OneToOneButton->Alert = alert;
  OneToOneButton->update();
}

void TForm4::UpdateStatus() {
  if (!debugLabel_ || !displaySim_) return;
  const TKorvelEmulator& m = displaySim_->Machine;

  // Rebuilt on every call, shown or not. A hidden label is handed the text
  // only when it is shown (see eventFilter): its layout work is not wasted.
  BuildDebugPanelText(debugText_, m, displaySim_->FrameCounter(), HostInput.PadActive, LastOperationMessage);
  if (debugLabel_->isVisible()) PutDebugLabelText();

  const bool anyFx = m.IsAnyFxActive();
  if (FxSystemButton && FxSystemButton->isEnabled() != anyFx) FxSystemButton->setEnabled(anyFx);

  const uint32_t mask = kvl::FxFlagMask(m.Settings);
  if (!FxFlagMaskValid || mask != FxFlagMask) {
    FxFlagMaskValid = true;
    FxFlagMask = mask;
    RefreshFxNodeCaptions();
  }

  ShowOneToOneAlert();

  // Only on change: the panels would repaint otherwise.
  if (statusPanels_[0] && statusPanels_[1]) {
    std::string texts[2] = {StatusModelText(m.Model), StatusFxText(anyFx, m.IsFxOn())};
    for (size_t i = 0; i < 2; ++i) {
      if (statusPanelTexts_[i] == texts[i] && !statusPanelTexts_[i].empty()) continue;
      statusPanels_[i]->setText(QString::fromStdString(texts[i]));
      statusPanelTexts_[i] = std::move(texts[i]);
    }
  }
}

TKvDiskLight::TKvDiskLight(TForm4* form) : QWidget(form), form_(form) { setFixedWidth(0); }  // 28 while lit

void TKvDiskLight::paintEvent(QPaintEvent*) {
  if (!form_->HostInput.DiskLightLit) return;
  QPainter p(this);
  const QRect r = rect();
  const int x0 = r.left() + (r.width() - 13) / 2;
  const int y0 = r.top() + (r.height() - 13) / 2;
  const QColor body = form_->HostInput.DiskLightRed ? QColor(200, 40, 40) : QColor(120, 120, 120);
  const QColor light = form_->HostInput.DiskLightRed ? QColor(255, 220, 220) : QColor(215, 215, 215);
  p.fillRect(x0, y0, 13, 13, body);
  p.fillRect(x0 + 4, y0 + 1, 6, 4, light);
  p.fillRect(x0 + 2, y0 + 7, 9, 5, light);
}

QString TForm4::StatusText(int panel) const {
  return panel >= 0 && panel < 4 && statusPanels_[panel] ? statusPanels_[panel]->text() : QString();
}

}  // namespace kvl
