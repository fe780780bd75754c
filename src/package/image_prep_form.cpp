/*
 * Shows one image as the console will get it and lets the user tune its byte budget. The Run
 * functions choose the target size, names and opening budget, and RunImagePrepDialog builds the
 * form, which needs a successful Setup before it is shown. Setup decodes the file once into
 * source_, and UpdatePreview works from that copy and the file's own header. Slider moves pass
 * through BudgetBarChange and a short timer to UpdatePreview, which encodes, decodes the result
 * and displays it with its size. AcceptChosenImage stands apart from the form and vets a newly
 * chosen file before any dialog opens.
 */
#include "package/image_prep_form.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <memory>

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "common/text_codec.h"
#include "package/file_roles.h"
#include "package/jpeg_header.h"
#include "package/jpeg_prep.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

// These limits serve both the slider's range and PrepDialogBudgetKb, so a budget prepared there is
// one the slider can show unchanged.
constexpr int kMinBudgetKb = 40;
constexpr int kMaxBudgetKb = 500;

QString BudgetText(int kb) { return QStringLiteral("Budget %1 KB").arg(kb); }

QString ImageFailure(std::string_view role, const QString& path, const std::string& reason) {
  return Q(RoleFileErrorText(role, PathOf(path), reason));
}

// Nearest-pixel stretch of an RGB picture into a 24-bit image.
QImage StretchToImage(const RgbImage& src, int w, int h) {
  // Format_RGB888 keeps the same red, green, blue byte order as RgbImage, so pixels copy over
  // without swapping. An invalid source gives a black picture of the asked size.
  QImage out(w, h, QImage::Format_RGB888);
  if (!src.IsValid() || w <= 0 || h <= 0) {
    out.fill(Qt::black);
    return out;
  }
  for (int y = 0; y < h; ++y) {
    // Multiplying before dividing keeps the ratio exact, and the 64-bit product cannot overflow.
    // The result rounds down and stays below src.height: with 4 source rows stretched to 8, row 5
    // takes 5 * 4 / 8 = 2.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
    // QImage pads each row to a multiple of 4 bytes (145 pixels use 435 bytes but occupy 436), so
    // the row start must come from scanLine and not from y * w * 3.
    uchar* row = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * src.width / w);
      const uint8_t* p = src.pixels.data() + (static_cast<size_t>(sy) * static_cast<size_t>(src.width) + static_cast<size_t>(sx)) * 3;
      row[x * 3] = p[0];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[2];
    }
  }
  return out;
}

// For sizes shown to the user: 1024 bytes give 1 KB, 1025 give 2, so a file just over a budget is
// not shown as fitting it.
int64_t KbRoundedUp(int64_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

void TImagePrepPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!Image.isNull()) painter.drawImage(0, 0, Image);
}

// Creates and connects the controls but places none of them: positions and the window size depend
// on the preview size, which only Setup knows.
TImagePrepForm::TImagePrepForm(QWidget* owner, std::string_view role)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      role_(role) {
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  fileLabel_ = new QLabel(this);
  statusLabel_ = new QLabel(this);
  previewBox_ = new TImagePrepPreview(this);
  budgetLabel_ = new QLabel(QStringLiteral("Size budget"), this);
  budgetBar_ = new QSlider(Qt::Horizontal, this);
  budgetBar_->setRange(kMinBudgetKb, kMaxBudgetKb);
  budgetBar_->setTickInterval(20);
  budgetBar_->setTickPosition(QSlider::TicksBelow);
  budgetBar_->setPageStep(10);
  resultLabel_ = new QLabel(this);
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  // Single shot with a restart on every slider move: a drag leads to one encoding, 150 ms after
  // the last change, instead of one per step.
  debounceTimer_.setSingleShot(true);
  debounceTimer_.setInterval(150);
  connect(&debounceTimer_, &QTimer::timeout, this, [this] { UpdatePreview(); });
  connect(budgetBar_, &QSlider::valueChanged, this, [this](int v) { BudgetBarChange(v); });
}

bool TImagePrepForm::Setup(const QString& path, int32_t wantWidth, int32_t wantHeight, int32_t previewWidth,
                           int32_t previewHeight, bool tunable, int32_t budgetKb) {
  path_ = path;
  wantWidth_ = wantWidth;
  wantHeight_ = wantHeight;
  previewWidth_ = previewWidth;
  previewHeight_ = previewHeight;
  tunable_ = tunable;
  selectedBudgetKb_ = budgetKb;

  std::string error;
  if (!LoadJpegScaled(PathOf(path), wantWidth, wantHeight, source_, error)) {
    KvShowMessage(ImageFailure(role_, path, error));
    return false;
  }
  // The black picture also makes Image non-null, which UpdatePreview requires before it does any
  // work. It stays visible if the first encoding fails.
  previewBox_->Image = QImage(previewWidth, previewHeight, QImage::Format_RGB888);
  previewBox_->Image.fill(Qt::black);

  // At least 420 wide, so that the texts and buttons fit beside a narrow preview. The title image
  // (144x208, not tunable) gets w = 420 and b = 208 + 88 = 296, hence a window of 444x330; a
  // tunable image adds 40 for the slider row.
  const int w = std::max(previewWidth, 420);
  const int h = previewHeight;
  const int b = tunable ? h + 128 : h + 88;
  fileLabel_->setGeometry(12, 10, w, fileLabel_->sizeHint().height());
  statusLabel_->setGeometry(12, 28, w, statusLabel_->sizeHint().height());
  previewBox_->setGeometry(12, 50, previewWidth, previewHeight);
  // The budget label holds its longest text; the slider starts after it.
  const int budgetWidth =
      std::max(76, WidestText(budgetLabel_, {BudgetText(kMinBudgetKb), BudgetText(kMaxBudgetKb)}) + 2);
  budgetLabel_->setGeometry(12, h + 62, budgetWidth, budgetLabel_->sizeHint().height());
  budgetBar_->setGeometry(14 + budgetWidth, h + 56, w - 2 - budgetWidth, 30);
  resultLabel_->setGeometry(12, tunable ? h + 102 : h + 62, w, resultLabel_->sizeHint().height());
  okButton_->setGeometry(w - 164, b, 84, 27);
  cancelButton_->setGeometry(w - 72, b, 84, 27);
  budgetLabel_->setVisible(tunable);
  budgetBar_->setVisible(tunable);
  setFixedSize(w + 24, b + 34);
  if (tunable) {
    const int clamped = std::clamp(budgetKb, kMinBudgetKb, kMaxBudgetKb);
    // With signals blocked, BudgetBarChange is called by hand, so it runs exactly once even when
    // the slider already stands at this value. It also replaces the budget stored above with the
    // clamped one. The timer it starts is stopped because Setup ends with its own UpdatePreview.
    const QSignalBlocker block(budgetBar_);
    budgetBar_->setValue(clamped);
    BudgetBarChange(clamped);
    debounceTimer_.stop();
  }

  int32_t hw = 0, hh = 0;
  bool baseline = false;
  std::string headerMessage;
  // A header that cannot be read does not fail Setup: the label then shows the file name alone and
  // the status line announces a conversion.
  const bool header = ReadJpegHeader(PathOf(path), hw, hh, baseline, headerMessage);
  QString file = QFileInfo(path).fileName();
  if (header)
    file += QStringLiteral("   -   %1x%2, %3").arg(hw).arg(hh).arg(baseline ? QStringLiteral("baseline")
                                                                              : QStringLiteral("progressive"));
  fileLabel_->setText(file);
  fileLabel_->adjustSize();
  // Judged by size and coding alone. For a tunable image UpdatePreview sets this line again with
  // the budget taken into account.
  ShowStatus(header && hw == wantWidth && hh == wantHeight && baseline);
  UpdatePreview();
  return true;
}

void TImagePrepForm::ShowStatus(bool unchanged) {
  if (unchanged)
    statusLabel_->setText(QStringLiteral("Already in the format the console wants - it goes in unchanged."));
  else
    statusLabel_->setText(QStringLiteral("Will be converted to %1x%2 baseline JPEG.").arg(wantWidth_).arg(wantHeight_));
  statusLabel_->adjustSize();
}

void TImagePrepForm::ShowSource() { previewBox_->Image = StretchToImage(source_, previewWidth_, previewHeight_); }

void TImagePrepForm::UpdatePreview() {
  if (!source_.IsValid() || previewBox_->Image.isNull()) return;
  if (!tunable_) {
    ShowSource();
    resultLabel_->setText(QStringLiteral("Stored as raw pixels, so there is no compression to tune."));
  } else {
    // Budgets are kept in KB but compared in bytes: 120 KB is 122880.
    const int64_t budgetBytes = static_cast<int64_t>(selectedBudgetKb_) * 1024;
    std::string reason, headerError;
    const bool convert = CheckJpegForConsole(PathOf(path_), wantWidth_, wantHeight_, budgetBytes, reason, headerError);
    // A file over the budget is converted too, as the writer will do.
    if (headerError.empty()) ShowStatus(!convert);
    if (!convert) {
      if (!headerError.empty()) {
        // The writer would fail on this file: say why instead of "unchanged".
        resultLabel_->setText(ImageFailure(role_, path_, headerError));
      } else {
        ShowSource();
        resultLabel_->setText(QStringLiteral("Already within budget - goes in unchanged, %1 KB.")
                                  .arg(KbRoundedUp(FileSizeOf(PathOf(path_)))));
      }
    } else {
      ByteBuffer encoded;
      int quality = 0;
      std::string error;
      // Counts attempts, including failed ones. Images shown raw or unchanged never reach this
      // line.
      ++encodeCount_;
      if (!EncodeJpegToBudget(source_, budgetBytes, encoded, quality, error)) {
        resultLabel_->setText(Q(error));
      } else {
        // The preview is decoded from the encoded bytes, not taken from source_, so the user sees
        // the losses of this quality setting. On a failure here the previous picture stays.
        RgbImage decoded;
        if (!DecodeJpegBytes(ByteView(encoded.data(), encoded.size()), decoded, error)) {
          resultLabel_->setText(QStringLiteral("Could not preview the encoded image: ") + Q(error));
        } else {
          previewBox_->Image = StretchToImage(decoded, previewWidth_, previewHeight_);
          QString text = QStringLiteral("Budget %1 KB   -   result %2 KB at quality %3")
                             .arg(selectedBudgetKb_)
                             .arg(KbRoundedUp(static_cast<int64_t>(encoded.size())))
                             .arg(quality);
          // The encoder can report success with a result above the budget, so the size is compared
          // here as well.
          if (static_cast<int64_t>(encoded.size()) > budgetBytes)
            text += QStringLiteral("   (will not fit - this is the smallest it goes)");
          resultLabel_->setText(text);
        }
      }
    }
  }
  resultLabel_->adjustSize();
  previewBox_->update();
}

// The budget and its label change at once and only the preview waits for the timer, so OK pressed
// within the delay still returns the slider's latest value.
void TImagePrepForm::BudgetBarChange(int position) {
  selectedBudgetKb_ = position;
  budgetLabel_->setText(BudgetText(position));
  debounceTimer_.start();
}

bool RunImagePrepDialog(const QString& path, QWidget* owner, int32_t wantWidth, int32_t wantHeight,
                        int32_t previewWidth, int32_t previewHeight, bool tunable, int32_t& budgetKb,
                        const TKvImageNames& names) {
  auto form = std::make_unique<TImagePrepForm>(owner, names.part);
  form->setWindowTitle(Q(RoleCaption(names.kind)));
  if (!form->Setup(path, wantWidth, wantHeight, previewWidth, previewHeight, tunable, budgetKb)) return false;
  if (form->exec() != QDialog::Accepted) return false;
  budgetKb = form->SelectedBudgetKb();
  return true;
}

// The default is applied before the clamp. With a default of 120, a stored 0 gives 120, while 20
// gives 40 and 800 gives 500.
int32_t PrepDialogBudgetKb(int32_t budgetKb, int32_t defaultKb) {
  return std::clamp(BudgetKbOrDefault(budgetKb, defaultKb), kMinBudgetKb, kMaxBudgetKb);
}

namespace {
// A stored budget of 0 or less opens on the writer's default, not the
// slider's minimum; the caller's budget changes only on OK.
bool RunWithBudget(QWidget* owner, const QString& path, int32_t width, int32_t height, int32_t& budgetKb,
                   int64_t defaultKb, const TKvImageNames& names) {
  int32_t budget = PrepDialogBudgetKb(budgetKb, static_cast<int32_t>(defaultKb));
  // The target size doubles as the preview size, so the picture is displayed without enlarging or
  // shrinking it.
  if (!RunImagePrepDialog(path, owner, width, height, width, height, true, budget, names)) return false;
  budgetKb = budget;
  return true;
}
}  // namespace

bool RunTitleImagePrep(QWidget* owner, const QString& path) {
  // Only fills the parameter: with tunable false the budget is neither clamped nor used for
  // encoding, and the value handed back is dropped.
  int32_t budget = 0;
  return RunImagePrepDialog(path, owner, 144, 208, 144, 208, false, budget,
                            {.kind = kTitleImageRole, .part = std::string(kTitleImageRole)});
}

bool RunInfoImagePrep(QWidget* owner, const QString& path, int32_t& budgetKb) {
  return RunWithBudget(owner, path, kInfoImageWidth, kInfoImageHeight, budgetKb, kInfoImageDefaultBudgetKb,
                       {.kind = kInfoImageRole, .part = std::string(kInfoImageRole)});
}

bool RunBackgroundImagePrep(QWidget* owner, const QString& path, std::size_t index, int32_t& budgetKb) {
  int32_t w = 0, h = 0, tw = 512, th = 384;
  bool baseline = false;
  std::string ignored;
  // If the header cannot be read, the 512x384 set above stands and the message is dropped; Setup
  // loads the same file and reports its own failure.
  if (ReadJpegHeader(PathOf(path), w, h, baseline, ignored)) BackgroundTargetSize(w, h, tw, th);
  return RunWithBudget(owner, path, tw, th, budgetKb, kBackgroundDefaultBudgetKb,
                       {.kind = kBackgroundImageRole, .part = BackgroundRole(index)});
}

bool AcceptChosenImage(const QString& path, int32_t wantWidth, int32_t wantHeight, int64_t budgetBytes,
                       const TKvImageNames& names) {
  const QString kind = Q(RoleCaption(names.kind));
  std::string reason, error;
  const bool convert = CheckJpegForConsole(PathOf(path), wantWidth, wantHeight, budgetBytes, reason, error);
  if (error.empty()) {
    // A sound header passes a file cut short: read the picture before asking anything.
    RgbImage whole;
    // Only the error text matters here: the return value is not used and the decoded picture is
    // discarded. Both this failure and one from the header check end in the rejection below.
    LoadJpegScaled(PathOf(path), wantWidth, wantHeight, whole, error);
  }
  if (!error.empty()) {
    KvShowMessage(kind + QStringLiteral(" rejected: ") + ImageFailure(names.part, path, error));
    return false;
  }
  // Placed after the full read, so even a file that needs no conversion has been decoded once
  // before it is accepted without a question.
  if (!convert) return true;
  const QString asked = names.asked.isEmpty() ? kind : names.asked;
  const QString question = asked + QStringLiteral(" will be converted when the KPK is written, because ") +
                           Q(reason) + QStringLiteral(".\r\n\r\nThe file on disk is not touched. Continue?");
  return KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
}

}  // namespace kvl
