// The FX manager window's slots page: the 10 FX slots, their descriptions,
// and storing, loading, clearing and undoing a load.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "widgets/caption_fit.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_cells.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"
#include "project/game_project.h"

namespace kvl {

using namespace fx_manager_cells;

// Row n is slot n, with no extra first row as in the marker table.
void TFxManagerForm::FillSlotGrid() {
  if (displaySim_ == nullptr) return;
  for (int n = 0; n < kSlots; ++n) {
    SetCell(SlotGrid, n, 0, QString::number(n));
    SetCell(SlotGrid, n, 1, displaySim_->Machine.IsFxSlotEmpty(n) ? QStringLiteral("(empty)") : QStringLiteral("stored"));
    const std::u16string* d = SlotDescription(n);
    SetCell(SlotGrid, n, 2, d != nullptr ? Q(*d) : QString());
  }
  FitColumnsToCells(SlotGrid);
}

// Store needs only a selected slot, while Load and Clear need one that holds something. Undo
// depends on no selection, since the saved state is not tied to a slot. Unapplied description text
// is replaced.
void TFxManagerForm::UpdateSlotEditor() {
  const std::u16string* d = SlotDescription(selectedSlot_);
  SlotDescEdit->setText(d != nullptr ? Q(*d) : QString());
  const bool selected = selectedSlot_ >= 0 && selectedSlot_ < kSlots;
  SlotStoreCurrentButton->setEnabled(selected);
  const bool stored = selected && displaySim_ != nullptr && !displaySim_->Machine.IsFxSlotEmpty(selectedSlot_);
  SlotLoadButton->setEnabled(stored);
  SlotClearButton->setEnabled(stored);
  SlotUndoLoadButton->setEnabled(undoAvailable_);
  ShowProjectState();
}

// gridRow counts from 1, so 1 selects slot 0.
void TFxManagerForm::SlotGridSelectCell(int gridRow) {
  if (gridRow < 1) return;
  selectedSlot_ = gridRow - 1;
  UpdateSlotEditor();
}

// Changes the project's description only and sends nothing to the machine. FillCombos rebuilds
// lists used by the row editor, so a selected row has its controls set again from ed_.
void TFxManagerForm::SlotApplyButtonClick() {
  if (selectedSlot_ < 0 || project_ == nullptr) return;
  if (std::u16string* d = SlotDescription(selectedSlot_)) *d = SlotDescEdit->text().toStdU16String();
  FillSlotGrid();
  FillCombos();
  if (selectedRow_ >= 0) UpdateEditorControls();
}

// Overwrites the slot with the machine's current effects. undoState_ covers loads only, so this
// cannot be undone.
void TFxManagerForm::SlotStoreCurrentButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr) return;
  TKvFxState s{};
  displaySim_->Machine.GetFxState(s);
  displaySim_->Machine.SetFxSlot(selectedSlot_, s);
  SlotFilledOrEmptied();
}

// The markers page names the slots that hold nothing.
void TFxManagerForm::SlotFilledOrEmptied() {
  FillSlotGrid();
  FillSlotChoices();
  FillMarkerGrid();
  UpdateSlotEditor();
}

void TFxManagerForm::RefreshColourWindows() {
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
}

void TFxManagerForm::SlotLoadButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr || displaySim_->Machine.IsFxSlotEmpty(selectedSlot_)) return;
  // The state must be saved before the slot is applied. There is one level of undo: after loading
  // slot 2 and then slot 5, it returns to the effects as they were just before slot 5.
  displaySim_->Machine.GetFxState(undoState_);
  undoAvailable_ = true;
  displaySim_->Machine.ApplyFxSlot(selectedSlot_);
  displaySim_->Render();
  UpdateSlotEditor();
  RefreshColourWindows();
}

// Leaves undoState_ alone, so an earlier load from this slot can still be undone.
void TFxManagerForm::SlotClearButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr) return;
  displaySim_->Machine.ClearFxSlot(selectedSlot_);
  SlotFilledOrEmptied();
}

// Works once per load and has no redo. The whole state is put back, so effect edits made since the
// load are lost as well.
void TFxManagerForm::SlotUndoLoadButtonClick() {
  if (!undoAvailable_ || displaySim_ == nullptr) return;
  displaySim_->Machine.SetFxState(undoState_);
  undoAvailable_ = false;
  displaySim_->Render();
  UpdateSlotEditor();
  RefreshColourWindows();
}

}  // namespace kvl
