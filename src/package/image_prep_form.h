#pragma once
// The image preparation dialog: the image as the console will get it, at the
// console's size, with a byte-budget slider for the images stored as baseline
// JPEG. OK hands back the chosen budget; no file is written.
#include <QDialog>
#include <QImage>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/jpeg_codec.h"

class QLabel;
class QPushButton;
class QSlider;

namespace kvl {

// The picture the dialog shows, drawn unscaled at its top left.
class TImagePrepPreview : public QWidget {
 public:
  using QWidget::QWidget;
  QImage Image;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// How the image dialogs name an image.
struct TKvImageNames {
  // The kind of image, one of the role words of file_roles.h (kTitleImageRole,
  // kInfoImageRole, kBackgroundImageRole). Its caption titles the dialog and
  // opens what is said about the file: "Background image rejected: ...",
  // "Info image will be converted ...".
  std::string_view kind;
  // The file's own part, as its failures name it: "info image", "background B02".
  std::string part;
  // What the conversion question calls the image, when not by its kind: the
  // backgrounds window asks about "This image".
  QString asked = QString();
};

class TImagePrepForm : public QDialog {
 public:
  // role names the image in its failures ("Could not read the background B03 ...").
  TImagePrepForm(QWidget* owner, std::string_view role);

  // False when the image cannot be loaded (the user has been told).
  bool Setup(const QString& path, int32_t wantWidth, int32_t wantHeight, int32_t previewWidth, int32_t previewHeight,
             bool tunable, int32_t budgetKb);
  // Recomputes the preview and the result line.
  void UpdatePreview();

  int32_t SelectedBudgetKb() const { return selectedBudgetKb_; }
  int EncodeCount() const { return encodeCount_; }
  QLabel* FileLabel() const { return fileLabel_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QLabel* BudgetLabel() const { return budgetLabel_; }
  QLabel* ResultLabel() const { return resultLabel_; }
  QSlider* BudgetBar() const { return budgetBar_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  TImagePrepPreview* PreviewBox() const { return previewBox_; }
  QTimer* DebounceTimer() { return &debounceTimer_; }

 private:
  void BudgetBarChange(int position);
  void ShowStatus(bool unchanged);
  void ShowSource();

  std::string role_;
  QString path_;
  int32_t wantWidth_ = 0, wantHeight_ = 0;
  int32_t previewWidth_ = 0, previewHeight_ = 0;
  bool tunable_ = false;
  int32_t selectedBudgetKb_ = 0;
  int encodeCount_ = 0;
  RgbImage source_;
  QLabel* fileLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  TImagePrepPreview* previewBox_ = nullptr;
  QLabel* budgetLabel_ = nullptr;
  QSlider* budgetBar_ = nullptr;
  QLabel* resultLabel_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QTimer debounceTimer_;
};

// The budget in KB the dialog opens with for a stored one: the package
// writer's default for 0 or less, then held in the slider's range. A check
// that warns before the dialog uses the same, so both tell the same story.
int32_t PrepDialogBudgetKb(int32_t budgetKb, int32_t defaultKb);

// The common body: true when the user pressed OK, with the budget then set.
bool RunImagePrepDialog(const QString& path, QWidget* owner, int32_t wantWidth, int32_t wantHeight,
                        int32_t previewWidth, int32_t previewHeight, bool tunable, int32_t& budgetKb,
                        const TKvImageNames& names);
// The title image (144x208, raw pixels, no budget).
bool RunTitleImagePrep(QWidget* owner, const QString& path);
// The info image (796x600 within the budget).
bool RunInfoImagePrep(QWidget* owner, const QString& path, int32_t& budgetKb);
// A background at the console size its pixel size gives: the dialog the
// backgrounds window and the project tree open on the background at index.
bool RunBackgroundImagePrep(QWidget* owner, const QString& path, std::size_t index, int32_t& budgetKb);

// A file the user has just chosen for an image, before its preparation
// dialog. It is read whole first, so a file that cannot be read (also one cut
// short after a sound header) is refused at once, in the wording a bad header
// gets: "<Kind> rejected: Could not read the <part> <path>: <reason>". A file
// the package writer will convert is asked about: "<Kind or asked> will be
// converted when the KPK is written, because <reason>. ... Continue?". True to
// go on to the preparation dialog.
bool AcceptChosenImage(const QString& path, int32_t wantWidth, int32_t wantHeight, int64_t budgetBytes,
                       const TKvImageNames& names);

}  // namespace kvl
