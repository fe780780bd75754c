#pragma once
// The choice and check box rows of the settings dialogs built in code (the
// slider rows come from AddSliderRow).
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QWidget;

namespace kvl {

class TKvDialogForm;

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

// After the rows: OK and Cancel come last in the tab order and stay above a
// wide last row that reaches into their strip.
void FinishDialogRows(TKvDialogForm* form, QWidget* lastRow);

}  // namespace kvl
