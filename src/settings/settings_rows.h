#pragma once
// What the settings dialogs built in code share: the frame that owns the
// form, the choice and check box rows (the slider rows come from
// AddSliderRow), and the edit-once run.
#include <QPointer>
#include <QString>
#include <QStringList>

#include "widgets/kv_dialogs.h"
#include "emulator/settings_block.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QWidget;

namespace kvl {

// Owns a MakeDialogForm form (parented to the owner) and frees it with itself.
class TKvSettingsDialogFrame {
 public:
  TKvSettingsDialogFrame(const QString& caption, QWidget* owner, int clientWidth, int clientHeight)
      : form_(MakeDialogForm(caption, owner, clientWidth, clientHeight)) {}
  ~TKvSettingsDialogFrame() { delete form_.data(); }
  TKvSettingsDialogFrame(const TKvSettingsDialogFrame&) = delete;
  TKvSettingsDialogFrame& operator=(const TKvSettingsDialogFrame&) = delete;
  TKvDialogForm* Form() const { return form_; }

 protected:
  QPointer<TKvDialogForm> form_;
};

// Shows a dialog built from settings once; on OK its controls go back into
// settings through store. The dialog is freed before this returns.
template <class Dialog, class Store>
bool EditSettingsOnce(QWidget* owner, TKvSettings& settings, Store store) {
  Dialog dialog(owner, settings);
  if (dialog.Form()->exec() != QDialog::Accepted) return false;
  store(dialog.Read(), settings);
  return true;
}

inline constexpr int kRowCaptionLeft = 16;
inline constexpr int kRowCaptionWidth = 170;
inline constexpr int kChoiceLeft = 198;
inline constexpr int kChoiceWidth = 176;
inline constexpr int kCheckWidth = 360;

// Caption label and a pick-only list at top; selection = index (-1 none).
// The list keeps its right edge and grows to the left when an item would not
// fit the font in use; the caption label gives way.
QComboBox* AddChoiceRow(QDialog* dialog, const QString& caption, int top, const QStringList& items, int index,
                        QLabel** captionLabel = nullptr);
// A check box at (16, top).
QCheckBox* AddCheckRow(QDialog* dialog, const QString& caption, int top, bool checked, int width = kCheckWidth);

// After the rows: the pick lists and sliders line up in one column, a wide
// last row that reaches into the buttons' strip ends before OK, and OK and
// Cancel come last in the tab order and stay on top.
void FinishDialogRows(TKvDialogForm* form, QWidget* lastRow);

}  // namespace kvl
