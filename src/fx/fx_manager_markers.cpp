// The FX manager window's markers page: the At Start row and the 50 markers
// in the table, the row editor, and the commands that change the markers.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cstring>

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_manager_cells.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_project_rules.h"
#include "project/game_project.h"

namespace kvl {

using namespace fx_manager_cells;

// Table row 0 is At Start and marker i sits one row lower at i + 1, so marker 0 is row 1 and
// marker 49 is row 50. Descriptions come from the project, the other texts from the machine, and a
// row without a description pointer gets an empty cell.
void TFxManagerForm::FillMarkerGrid() {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  auto action = [this, &m](int row, int bg, int a, int b, int slot, const std::u16string* desc) {
    const TFxActionTexts t = FxActionTexts(bg, a, b, slot, m.IsFxSlotEmpty(slot));
    SetCell(MarkerGrid, row, 4, Q(t.Background));
    SetCell(MarkerGrid, row, 5, Q(t.ColourA));
    SetCell(MarkerGrid, row, 6, Q(t.ColourB));
    SetCell(MarkerGrid, row, 7, Q(t.Slot));
    SetCell(MarkerGrid, row, 8, desc != nullptr ? Q(*desc) : QString());
  };
  int bg = -1, a = 7, b = 7, slot = -1;
  m.GetFxAtStart(bg, a, b, slot);
  SetCell(MarkerGrid, 0, 0, QStringLiteral("Start"));
  SetCell(MarkerGrid, 0, 2, QStringLiteral("-"));
  SetCell(MarkerGrid, 0, 3, QStringLiteral("At Start"));
  action(0, bg, a, b, slot, project_ != nullptr ? &project_->atStartDescription : nullptr);
  for (int i = 0; i < kMarkers; ++i) {
    TKvFxMarkerInfo info;
    m.GetFxMarker(i, info);
    SetCell(MarkerGrid, i + 1, 0, QString::number(i));
    SetCell(MarkerGrid, i + 1, 2, Q(FxMarkerCellText(info)));
    SetCell(MarkerGrid, i + 1, 3, Q(FxMarkerTypeText(info)));
    action(i + 1, info.Background, info.ColourA, info.ColourB, info.Slot, MarkerDescription(i));
  }
  // Column 1 gets no text from this fill, so a changed cell pattern need not alter any item; the
  // explicit viewport update repaints it anyway.
  FitColumnsToCells(MarkerGrid);
  MarkerGrid->viewport()->update();
}

// Takes the zero-based table row: 0 is At Start, row n is marker n - 1, and a negative row leaves
// the defaults. The whole of ed_ is rebuilt from the machine and the project, so unapplied choices
// and a pending capture are lost.
void TFxManagerForm::LoadRowEditor(int row) {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  // Reloading the same row, as Apply does, keeps the note about a dropped capture; only a move to
  // another row clears it here.
  if (row != selectedRow_) captureDropped_ = false;
  selectedRow_ = row;
  ed_ = TEditor{};
  syncing_ = true;
  if (row >= 1) {
    TKvFxMarkerInfo info;
    m.GetFxMarker(row - 1, info);
    ed_.Defined = info.Defined;
    // An undefined marker keeps the TEditor defaults for cell, shape and detect mode, but its
    // action is loaded below all the same, since an action can be set without a pattern.
    if (info.Defined) {
      ed_.Column = info.Column;
      ed_.Row = info.Row;
      ed_.Shape = info.Shape;
      ed_.Detect = info.Detect;
    }
    ed_.Background = info.Background;
    ed_.ColourA = info.ColourA;
    ed_.ColourB = info.ColourB;
    ed_.Slot = info.Slot;
    if (const std::u16string* d = MarkerDescription(row - 1)) ed_.Description = *d;
    std::memcpy(ed_.Pixels, info.Pixels, 16);
    std::memcpy(ed_.Attributes, info.Attributes, 16);
  } else if (row == 0) {
    m.GetFxAtStart(ed_.Background, ed_.ColourA, ed_.ColourB, ed_.Slot);
    if (project_ != nullptr) ed_.Description = project_->atStartDescription;
  }
  syncing_ = false;
  UpdateEditorControls();
}

// Copies ed_ into the controls and enables them for the kind of row selected. It reads the machine
// for nothing itself, so ed_ must be current before the call.
void TFxManagerForm::UpdateEditorControls() {
  const int r = selectedRow_;
  const bool markerRow = r >= 1;
  const bool any = r >= 0;
  const bool shapeKnown = ed_.Shape >= 0 && ed_.Shape <= 2;
  ShapeValueLabel->setText(ShapeValueText());
  ShapeCombo->setCurrentIndex(r != 0 && ed_.Defined && shapeKnown ? ed_.Shape : 0);
  ShapeCombo->setEnabled(markerRow);
  // Index -1 leaves the detect list blank for At Start and for no selection, neither of which has
  // a detect mode.
  DetectModeCombo->setCurrentIndex(r != 0 && r >= 0 ? std::clamp(ed_.Detect, 0, 2) : -1);
  DetectModeCombo->setEnabled(markerRow && ed_.Defined);
  MarkerXEdit->setText(markerRow ? QString::number(ed_.Column) : QString());
  MarkerYEdit->setText(markerRow ? QString::number(ed_.Row) : QString());
  MarkerXEdit->setEnabled(markerRow);
  MarkerYEdit->setEnabled(markerRow);
  MarkerCaptureButton->setEnabled(markerRow);

  // A background the list does not name (beyond the project's list) gets an
  // item of its own, so Apply keeps it.
  if (ed_.Background >= 0 && MarkerBgCombo->findData(ed_.Background) < 0)
    MarkerBgCombo->addItem(Q(BackgroundNumber(ed_.Background)), ed_.Background);
  SelectByData(MarkerBgCombo, ed_.Background, 0);
  SelectByData(MarkerSlotCombo, ed_.Slot >= 0 && ed_.Slot <= 9 ? ed_.Slot : -1, 0);
  MarkerColorACombo->setCurrentIndex(ed_.ColourA >= 0 && ed_.ColourA <= 7 ? ed_.ColourA : 0);
  // Item 0 of this list means no colour B, and Apply turns it back into -1. In the colour A list
  // item 0 is colour 0 itself, hence the different lower bounds.
  MarkerColorBCombo->setCurrentIndex(ed_.ColourB >= 1 && ed_.ColourB <= 7 ? ed_.ColourB : 0);
  MarkerDescEdit->setText(Q(ed_.Description));
  for (QWidget* w : {static_cast<QWidget*>(MarkerBgCombo), static_cast<QWidget*>(MarkerSlotCombo),
                     static_cast<QWidget*>(MarkerColorACombo), static_cast<QWidget*>(MarkerColorBCombo),
                     static_cast<QWidget*>(MarkerApplyButton)})
    w->setEnabled(any);
  // At Start can be cleared at any time, while a marker must have a pattern.
  MarkerDeleteButton->setEnabled(r == 0 || (markerRow && ed_.Defined));
  // Row 2 is marker 1, the first with a marker above it. Row 1 would have to swap with At Start,
  // which is not a marker.
  MarkerMoveUpButton->setEnabled(r >= 2);
  MarkerMoveDownButton->setEnabled(r >= 1 && r <= kMarkers - 1);
  MarkerCopyButton->setEnabled(markerRow && ed_.Defined);
  MarkerCopyToEdit->setEnabled(markerRow && ed_.Defined);
  ShowProjectState();
  MarkerPreviewBox->update();
}

// gridRow counts from 1 here, one more than the table's own row: 1 is At Start and 2 is marker 0.
// Zero is ignored, so the current editor stays.
void TFxManagerForm::MarkerGridSelectCell(int gridRow) {
  if (gridRow >= 1) LoadRowEditor(gridRow - 1);
}

// Uses the same count from 1 as MarkerGridSelectCell. gridFilling_ marks the change of current
// cell as the window's own, and the row is then loaded explicitly.
void TFxManagerForm::SelectMarkerGridRow(int gridRow) {
  gridFilling_ = true;
  MarkerGrid->setCurrentCell(gridRow - 1, 0);
  gridFilling_ = false;
  LoadRowEditor(gridRow - 1);
}

// Sends the controls' values to the machine and the description to the project, then refills the
// table and reloads the row, so the editor ends up showing what was really stored.
void TFxManagerForm::MarkerApplyButtonClick() {
  if (selectedRow_ < 0 || displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const int background = DataOr(MarkerBgCombo, -1);
  const int colourA = std::max(MarkerColorACombo->currentIndex(), 0);
  // Both item 0 and an empty selection (-1) become -1, no colour B.
  const int colourB = MarkerColorBCombo->currentIndex() > 0 ? MarkerColorBCombo->currentIndex() : -1;
  const int slot = DataOr(MarkerSlotCombo, -1);
  const std::u16string description = MarkerDescEdit->text().toStdU16String();
  const int r = selectedRow_;
  if (r == 0) {
    m.SetFxAtStart(background, colourA, colourB, slot);
    if (project_ != nullptr) project_->atStartDescription = description;
  } else {
    const int marker = r - 1;
    const int detect = std::max(DetectModeCombo->currentIndex(), 0);
    // A typed cell is held to the picture as Capture holds it.
    int x = ReadCellEdit(MarkerXEdit, ed_.Column), y = ReadCellEdit(MarkerYEdit, ed_.Row);
    // Captured pixels belong to the cell they were taken from. If the typed cell, once clamped,
    // differs from it, the capture is dropped; the flag is therefore tested again below before
    // anything is defined.
    if (ed_.CapturePending) {
      ClampCaptureCell(ed_.Shape, x, y);
      if (x != ed_.Column || y != ed_.Row) DropPendingCapture();
    }
    if (ed_.CapturePending) {
      m.DefineFxMarker(marker, ed_.Column, ed_.Row, ed_.Shape, detect, ed_.Pixels, ed_.Attributes);
    } else if (ed_.Defined) {
      // Against the stored cell: a click on the picture has already set the
      // editor's own cell.
      TKvFxMarkerInfo stored;
      m.GetFxMarker(marker, stored);
      ClampCaptureCell(ed_.Shape, x, y);
      // The comparison comes after clamping, so a typed value that is clamped back to the stored
      // cell sends no move.
      if (x != stored.Column || y != stored.Row) m.MoveFxMarker(marker, x, y);
      m.SetFxMarkerDetect(marker, detect);
    }
    // Sent for undefined markers too, so an action can be prepared before a pattern is captured.
    m.SetFxMarkerAction(marker, background, colourA, colourB, slot);
    if (std::u16string* d = MarkerDescription(marker)) *d = description;
  }
  FillMarkerGrid();
  LoadRowEditor(r);
}

void TFxManagerForm::MarkerDeleteButtonClick() {
  if (selectedRow_ < 0 || displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const int r = selectedRow_;
  // The reload below is for the same row and would not clear this flag.
  captureDropped_ = false;
  if (r >= 1) {
    m.ClearFxMarker(r - 1);
    if (std::u16string* d = MarkerDescription(r - 1)) d->clear();
  } else {
    // Resets At Start to no background, colour A 0, no colour B and no slot.
    m.SetFxAtStart(-1, 0, -1, -1);
    if (project_ != nullptr) project_->atStartDescription.clear();
  }
  FillMarkerGrid();
  LoadRowEditor(r);
}

// Row r holds marker r - 1, which swaps with marker r - 2. From row 5, markers 4 and 3 change
// places and the selection follows the moved marker to row 4, because SelectMarkerGridRow counts
// from 1.
void TFxManagerForm::MarkerMoveUpButtonClick() {
  const int r = selectedRow_;
  if (r < 2 || displaySim_ == nullptr) return;
  displaySim_->Machine.SwapFxMarkers(r - 1, r - 2);
  std::u16string* a = MarkerDescription(r - 1);
  std::u16string* b = MarkerDescription(r - 2);
  // The descriptions live in the project, so the machine's swap does not carry them along; they
  // must be swapped here to stay with their markers.
  if (a != nullptr && b != nullptr) std::swap(*a, *b);
  FillMarkerGrid();
  SelectMarkerGridRow(r);
}

void TFxManagerForm::MarkerMoveDownButtonClick() {
  const int r = selectedRow_;
  if (r < 1 || r > kMarkers - 1 || displaySim_ == nullptr) return;
  displaySim_->Machine.SwapFxMarkers(r - 1, r);
  std::u16string* a = MarkerDescription(r - 1);
  std::u16string* b = MarkerDescription(r);
  if (a != nullptr && b != nullptr) std::swap(*a, *b);
  FillMarkerGrid();
  // From row 5, marker 4 becomes marker 5, and the value 7 selects table row 6, where it now
  // stands.
  SelectMarkerGridRow(r + 2);
}

// The target is a marker number from 0 to 49, not a table row. Pattern and description at the
// target are overwritten.
void TFxManagerForm::MarkerCopyButtonClick() {
  if (selectedRow_ < 1 || displaySim_ == nullptr) return;
  bool ok = false;
  int target = MarkerCopyToEdit->text().trimmed().toInt(&ok);
  // A failed toInt returns 0, which is a valid marker, so empty or non-numeric text is turned into
  // -1 to be rejected below.
  if (!ok) target = -1;
  if (target < 0 || target > kMarkers - 1) {
    KvShowMessage(QStringLiteral("Enter a target marker index 0-") + QString::number(kMarkers - 1) + QStringLiteral("."));
    return;
  }
  const int source = selectedRow_ - 1;
  if (target == source) return;
  displaySim_->Machine.CopyFxMarker(source, target);
  std::u16string* from = MarkerDescription(source);
  std::u16string* to = MarkerDescription(target);
  if (from != nullptr && to != nullptr) *to = *from;
  // The editor stays on the source marker and is not reloaded, so choices not yet applied there
  // survive the copy.
  FillMarkerGrid();
}

}  // namespace kvl
