#include "settings/settings_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/kv_dialogs.h"

namespace kvl {

QComboBox* AddChoiceRow(QDialog* dialog, const QString& caption, int top, const QStringList& items, int index,
                        QLabel** captionLabel) {
  auto* label = new QLabel(caption, dialog);
  if (captionLabel) *captionLabel = label;
  auto* combo = new QComboBox(dialog);  // not editable: pick only
  combo->addItems(items);
  combo->setCurrentIndex(index);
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
  QWidget::setTabOrder(lastRow, form->OkButton());
  QWidget::setTabOrder(form->OkButton(), form->CancelButton());
  form->OkButton()->raise();
  form->CancelButton()->raise();
}

}  // namespace kvl
