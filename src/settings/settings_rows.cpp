/*
 * Lays out the rows of the settings dialogs in two columns, captions on the left and pick lists on
 * the right. AddChoiceRow sizes each list by itself, so lists may start at different places.
 * FinishDialogRows runs once after the last row and evens this out, then arranges the last row,
 * the tab order and the stacking around OK and Cancel.
 */
#include "settings/settings_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"

namespace kvl {

QComboBox* AddChoiceRow(QDialog* dialog, const QString& caption, int top, const QStringList& items, int index,
                        QLabel** captionLabel) {
  auto* label = new QLabel(caption, dialog);
  if (captionLabel) *captionLabel = label;
  auto* combo = new QComboBox(dialog);  // not editable: pick only
  combo->addItems(items);
  combo->setCurrentIndex(index);
  // Measured after the items are added, since the size hint depends on them. For a hint of 220 the
  // list starts at 198 + 176 - 220 = 154 and still ends at 374. The caption then gets 154 - 8 - 16
  // = 130 instead of 170.
  const int width = std::max(kChoiceWidth, combo->sizeHint().width());
  const int left = kChoiceLeft + kChoiceWidth - width;
  combo->setGeometry(left, top, width, combo->sizeHint().height());
  label->setGeometry(kRowCaptionLeft, top + 4, std::min(kRowCaptionWidth, left - 8 - kRowCaptionLeft),
                     label->sizeHint().height());
  label->setBuddy(combo);
  return combo;
}

QCheckBox* AddCheckRow(QDialog* dialog, const QString& caption, int top, bool checked, int width) {
  auto* box = new QCheckBox(caption, dialog);
  box->setChecked(checked);
  box->setGeometry(kRowCaptionLeft, top, width, box->sizeHint().height());
  return box;
}

void FinishDialogRows(TKvDialogForm* form, QWidget* lastRow) {
  // One straight right-hand column: every pick list starts where the one
  // that grew most does, and the sliders start there too.
  const QList<QComboBox*> combos = form->findChildren<QComboBox*>();
  int left = kChoiceLeft;
  for (QComboBox* combo : combos) left = std::min(left, combo->x());
  // False when no list outgrew the standard width; the column is then straight already. Otherwise
  // the smallest left wins: at 154, every list becomes 198 + 176 - 154 = 220 wide.
  if (left < kChoiceLeft) {
    for (QComboBox* combo : combos)
      combo->setGeometry(left, combo->y(), kChoiceLeft + kChoiceWidth - left, combo->height());
    // Labels starting at the caption column are shortened to keep the gap of 8 before the lists;
    // labels placed elsewhere are not touched.
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->x() == kRowCaptionLeft)
        label->resize(std::min(label->width(), left - 8 - kRowCaptionLeft), label->height());
    // QRect::right() is left + width - 1, so the added 1 keeps the slider's right edge where it
    // was.
    for (QSlider* slider : form->findChildren<QSlider*>())
      if (slider->x() > left) slider->setGeometry(left, slider->y(), slider->geometry().right() + 1 - left, slider->height());
  }
  // A wide last row that reaches into the buttons' strip ends before OK
  // when its caption fits there.
  const QRect ok = form->OkButton()->geometry();
  // Width left for the last row if it ends 8 before OK. The row is cut to this only when it
  // overlaps OK in both directions and its caption still fits.
  const int before = ok.left() - 8 - lastRow->x();
  if (lastRow->geometry().bottom() >= ok.top() && lastRow->geometry().right() >= ok.left() &&
      caption_fit::NeededWidth(lastRow) <= before)
    lastRow->resize(before, lastRow->height());
  QWidget::setTabOrder(lastRow, form->OkButton());
  QWidget::setTabOrder(form->OkButton(), form->CancelButton());
  // Raised above the rows so that a last row still reaching into the strip cannot cover the
  // buttons or take their clicks.
  form->OkButton()->raise();
  form->CancelButton()->raise();
}

}  // namespace kvl
