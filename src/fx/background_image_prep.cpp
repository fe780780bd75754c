#include "fx/background_image_prep.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "app/kv_dialogs.h"
#include "package/jpeg_header.h"
#include "package/jpeg_prep.h"

namespace kvl {

namespace {

TKvBackgroundPrepRunner g_runner;

QImage ToQImage(const RgbImage& rgb) {
  QImage img(rgb.width, rgb.height, QImage::Format_RGB888);
  for (int32_t y = 0; y < rgb.height; ++y)
    std::copy_n(rgb.Row(y), static_cast<size_t>(rgb.width) * 3, img.scanLine(y));
  return img;
}

class TPreviewBox : public QWidget {
 public:
  using QWidget::QWidget;
  QImage Image;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!Image.isNull()) p.drawImage(rect(), Image);
  }
};

bool RunDialog(QWidget* owner, const std::filesystem::path& path, int32_t& budgetKb) {
  int32_t w = 512, h = 384, sw = 0, sh = 0;
  bool baseline = false;
  std::string headerError;
  const bool header = ReadJpegHeader(path, sw, sh, baseline, headerError);
  if (header) BackgroundTargetSize(sw, sh, w, h);
  RgbImage source;
  std::string error;
  if (!LoadJpegScaled(path, w, h, source, error)) {
    KvShowMessage(error);
    return false;
  }

  // The preview is shown at half size so the largest background fits a screen.
  const int pw = w / 2, ph = h / 2;
  const int W = std::max(pw, 420), B = ph + 128;
  QDialog dlg(owner);
  dlg.setWindowTitle(QStringLiteral("Background image"));
  dlg.setFont(QFont(QStringLiteral("Segoe UI"), 9));
  dlg.setFixedSize(W + 24, B + 34);
  auto* file = new QLabel(&dlg);
  file->setGeometry(12, 10, W, 16);
  QString fileText = QString::fromStdU16String(path.filename().u16string());
  if (header)
    fileText += QStringLiteral("   -   %1x%2, %3").arg(sw).arg(sh).arg(baseline ? QStringLiteral("baseline") : QStringLiteral("progressive"));
  file->setText(fileText);
  auto* status = new QLabel(&dlg);
  status->setGeometry(12, 28, W, 16);
  status->setText(header && sw == w && sh == h && baseline
                      ? QStringLiteral("Already in the format the console wants - it goes in unchanged.")
                      : QStringLiteral("Will be converted to %1x%2 baseline JPEG.").arg(w).arg(h));
  auto* preview = new TPreviewBox(&dlg);
  preview->setGeometry(12, 50, pw, ph);
  auto* budgetLabel = new QLabel(QStringLiteral("Size budget"), &dlg);
  budgetLabel->setGeometry(12, ph + 62, 76, 16);
  auto* bar = new QSlider(Qt::Horizontal, &dlg);
  bar->setGeometry(90, ph + 56, W - 78, 28);
  bar->setRange(40, 500);
  bar->setTickInterval(20);
  bar->setTickPosition(QSlider::TicksBelow);
  bar->setPageStep(10);
  auto* result = new QLabel(&dlg);
  result->setGeometry(12, ph + 102, W, 16);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
  ok->setGeometry(W - 164, B, 84, 27);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
  cancel->setGeometry(W - 72, B, 84, 27);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

  QTimer debounce;
  debounce.setSingleShot(true);
  debounce.setInterval(150);
  auto update = [&] {
    ByteBuffer bytes;
    int quality = 0;
    std::string e;
    RgbImage shown;
    if (!EncodeJpegToBudget(source, static_cast<int64_t>(bar->value()) * 1024, bytes, quality, e) ||
        !DecodeJpegBytes(ByteView(bytes.data(), bytes.size()), shown, e)) {
      result->setText(QString::fromStdString(e));
      return;
    }
    preview->Image = ToQImage(shown);
    preview->update();
    result->setText(QStringLiteral("%1 KB at quality %2").arg((bytes.size() + 1023) / 1024).arg(quality));
  };
  QObject::connect(&debounce, &QTimer::timeout, &dlg, update);
  QObject::connect(bar, &QSlider::valueChanged, &dlg, [&] {
    budgetLabel->setText(QStringLiteral("Budget %1 KB").arg(bar->value()));
    debounce.start();
  });
  bar->setValue(std::clamp(budgetKb, 40, 500));
  budgetLabel->setText(QStringLiteral("Budget %1 KB").arg(bar->value()));
  update();
  CentreOnMainForm(&dlg);
  if (dlg.exec() != QDialog::Accepted) return false;
  budgetKb = bar->value();
  return true;
}

}  // namespace

bool RunBackgroundImagePrep(QWidget* owner, const std::filesystem::path& path, int32_t& budgetKb) {
  return g_runner ? g_runner(owner, path, budgetKb) : RunDialog(owner, path, budgetKb);
}

void SetBackgroundImagePrepRunner(TKvBackgroundPrepRunner runner) { g_runner = std::move(runner); }

}  // namespace kvl
