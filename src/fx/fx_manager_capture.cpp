// The FX manager window's capture: a marker's cell pattern read from the
// paused picture, the cell chosen on the picture or typed, and a pending
// capture dropped when its cell moves away.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "widgets/kv_dialogs.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_manager_cells.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_project_rules.h"

namespace kvl {

using namespace fx_manager_cells;

namespace {

const char* const kCaptureDroppedText = "capture dropped - the cell changed";

}  // namespace

// The dropped notice comes first and hides the shape until captureDropped_ is cleared. Row 0 is
// the At Start row, which has no marker and so no shape.
QString TFxManagerForm::ShapeValueText() const {
  if (captureDropped_) return QString::fromUtf8(kCaptureDroppedText);
  if (selectedRow_ == 0 || !ed_.Defined) return QStringLiteral("-");
  const QString name = QString::fromUtf8(FxShapeName(ed_.Shape));
  return ed_.CapturePending ? name + QStringLiteral(" (not applied yet)") : name;
}

int TFxManagerForm::ReadCellEdit(QLineEdit* edit, int fallback) const {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok);
  return ok ? v : fallback;
}

// Column and Row in ed_ stay as they are, so SetCaptureCell can store the new cell after this
// call.
void TFxManagerForm::DropPendingCapture() {
  // The captured pattern belongs to the old cell: go back to what the
  // machine holds for this marker and say so.
  if (!ed_.CapturePending || displaySim_ == nullptr || selectedRow_ < 1) return;
  TKvFxMarkerInfo info;
  // Table row 0 is At Start, so row 1 is marker 0.
  displaySim_->Machine.GetFxMarker(selectedRow_ - 1, info);
  ed_.CapturePending = false;
  ed_.Defined = info.Defined;
  ed_.Shape = info.Defined ? info.Shape : 0;
  // 16 bytes are two cells of eight lines, the most a shape uses.
  std::memcpy(ed_.Pixels, info.Pixels, 16);
  std::memcpy(ed_.Attributes, info.Attributes, 16);
  captureDropped_ = true;
  ShapeValueLabel->setText(ShapeValueText());
  DetectModeCombo->setEnabled(ed_.Defined);
  MarkerCopyButton->setEnabled(ed_.Defined);
  MarkerCopyToEdit->setEnabled(ed_.Defined);
  MarkerDeleteButton->setEnabled(ed_.Defined);
  MarkerPreviewBox->update();
}

// Text that is no number reads as the captured cell, so a cleared box does not drop the capture.
void TFxManagerForm::CellTyped() {
  if (!ed_.CapturePending) return;
  if (ReadCellEdit(MarkerXEdit, ed_.Column) != ed_.Column || ReadCellEdit(MarkerYEdit, ed_.Row) != ed_.Row)
    DropPendingCapture();
}

// Reads the machine and fills only ed_ and the controls; CapturePending marks that the machine
// does not hold this pattern yet.
void TFxManagerForm::MarkerCaptureButtonClick() {
  if (selectedRow_ < 1 || displaySim_ == nullptr) return;
  if (!paused_) {
    KvShowMessage(QStringLiteral(
        "Pause the emulator first (toolbar Pause button) - Capture reads whatever frame is currently on screen."));
    return;
  }
  const int shape = std::max(ShapeCombo->currentIndex(), 0);
  const int x = ReadCellEdit(MarkerXEdit, ed_.Column), y = ReadCellEdit(MarkerYEdit, ed_.Row);
  const TKorvelEmulator& m = displaySim_->Machine;
  const TFxCapture c = ExtractFxCapture(m.GetPixelBuffer(), m.GetRowAttrBuffer(), shape, x, y);
  // The cell and shape come from the result, not from the request, and the edit boxes are set to
  // match it below. CellTyped compares the boxes with ed_, so a difference would drop the capture.
  ed_.Column = c.Column;
  ed_.Row = c.Row;
  ed_.Shape = c.Shape;
  std::memcpy(ed_.Pixels, c.Pixels, 16);
  std::memcpy(ed_.Attributes, c.Attributes, 16);
  ed_.Defined = true;
  ed_.CapturePending = true;
  captureDropped_ = false;
  MarkerXEdit->setText(QString::number(c.Column));
  MarkerYEdit->setText(QString::number(c.Row));
  for (QWidget* w : {static_cast<QWidget*>(MarkerXEdit), static_cast<QWidget*>(MarkerYEdit),
                     static_cast<QWidget*>(DetectModeCombo), static_cast<QWidget*>(MarkerCopyButton),
                     static_cast<QWidget*>(MarkerCopyToEdit)})
    w->setEnabled(true);
  // Index 2 is "Both"; a mode already picked is kept.
  if (DetectModeCombo->currentIndex() < 0) DetectModeCombo->setCurrentIndex(2);
  ShapeValueLabel->setText(ShapeValueText());
  MarkerPreviewBox->update();
}

// On false the three outputs are left untouched, so the caller must test the result first.
bool TFxManagerForm::GetCaptureCell(int& column, int& row, int& shape) const {
  if (selectedRow_ < 1 || !paused_) return false;
  column = ed_.Column;
  row = ed_.Row;
  shape = std::max(ShapeCombo->currentIndex(), 0);
  return true;
}

void TFxManagerForm::SetCaptureCell(int column, int row) {
  if (selectedRow_ < 1) return;
  captureDropped_ = false;  // a new act: an older drop is no longer news
  // Must run before ed_ takes the new cell, or the comparison would find no change. It may set
  // captureDropped_ again, which is why the flag is cleared above and the label is set below.
  // Choosing the captured cell again keeps the capture.
  if (ed_.CapturePending && (column != ed_.Column || row != ed_.Row)) DropPendingCapture();
  ShapeValueLabel->setText(ShapeValueText());
  ed_.Column = column;
  ed_.Row = row;
  // setText emits neither textEdited nor editingFinished, so the notice just shown is not wiped.
  MarkerXEdit->setText(QString::number(column));
  MarkerYEdit->setText(QString::number(row));
}

}  // namespace kvl
