#pragma once
// Looks at a window as the user sees it: every visible caption (labels, check
// boxes, radio and push buttons, group titles, pick lists, table headers and
// cells) must show its whole text in the part of its rectangle the window
// does not clip, with the widget's own font; no two visible controls of one
// parent may overlap; and the title must fit the window manager's title bar.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTextDocument>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/caption_fit.h"

namespace kvl::test {

namespace layout_detail {

inline std::string Name(const QWidget* w) {
  std::string s = w->metaObject()->className();
  if (!w->objectName().isEmpty()) s += " " + w->objectName().toStdString();
  return s;
}

inline std::string Quote(const QString& text) { return "\"" + text.toStdString() + "\""; }

inline std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The part of w (in w's coordinates) that its ancestors up to the window do
// not clip.
inline QRect UnclippedRect(const QWidget* w) {
  QRect r = w->rect();
  QPoint offset(0, 0);
  for (const QWidget* p = w; p != nullptr && !p->isWindow(); p = p->parentWidget()) {
    offset += p->pos();
    const QWidget* parent = p->parentWidget();
    if (parent == nullptr) break;
    r = r.intersected(parent->rect().translated(-offset));
  }
  return r;
}

using caption_fit::ShownText;

// Containers whose children are the controls a user sees side by side; the
// insides of composite widgets (scroll areas, pick lists, edits) are theirs.
inline bool LaysOutControls(const QWidget* w) {
  return !(qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QSlider*>(w));
}

// A control the user sees: everything inside it belongs to it, and it sits
// in plain containers up to the window. Bare panels that only hold other
// controls are not themselves seen.
inline bool IsSeenControl(const QWidget* w, const QWidget* window) {
  const char* cls = w->metaObject()->className();
  if (qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QStackedWidget") == 0 || qstrcmp(cls, "QSizeGrip") == 0)
    return false;
  for (const QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget())
    if (!LaysOutControls(p)) return false;
  return true;
}

inline void CheckLabel(const QLabel* label, std::vector<std::string>& faults) {
  if (label->text().isEmpty() || label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
    return;
  const QRect room = label->contentsRect()
                         .adjusted(label->margin(), label->margin(), -label->margin(), -label->margin())
                         .intersected(UnclippedRect(label));
  const QFontMetrics fm = label->fontMetrics();
  const int flags = Qt::TextExpandTabs | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
  const QRect need = fm.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000), flags,
                                     label->text());
  if (need.width() > room.width() || need.height() > room.height())
    faults.push_back(Name(label) + " " + Quote(label->text()) + " needs " + Size(need.width(), need.height()) +
                     ", has " + Size(room.width(), room.height()));
}

inline void CheckButton(QAbstractButton* button, std::vector<std::string>& faults) {
  if (button->text().isEmpty()) return;
  QStyleOptionButton opt;
  opt.initFrom(button);
  opt.text = button->text();
  opt.rect = UnclippedRect(button);
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
  QRect room = button->style()->subElementRect(element, &opt, button).intersected(opt.rect);
  const QFontMetrics fm = button->fontMetrics();
  int need = fm.horizontalAdvance(ShownText(button->text()));
  if (!button->icon().isNull()) need += button->iconSize().width() + 4;
  if (need > room.width() || fm.height() > opt.rect.height())
    faults.push_back(Name(button) + " " + Quote(button->text()) + " needs " + Size(need, fm.height()) + ", has " +
                     Size(room.width(), opt.rect.height()));
}

inline void CheckCombo(QComboBox* combo, std::vector<std::string>& faults) {
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.rect = UnclippedRect(combo);
  opt.editable = combo->isEditable();
  const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
  const QFontMetrics fm = combo->fontMetrics();
  for (int i = 0; i < combo->count(); ++i) {
    const int need = fm.horizontalAdvance(combo->itemText(i));
    if (need > room.width() || fm.height() > room.height())
      faults.push_back(Name(combo) + " item " + Quote(combo->itemText(i)) + " needs " + Size(need, fm.height()) +
                       ", has " + Size(room.width(), room.height()));
  }
}

inline void CheckGroupBox(const QGroupBox* box, std::vector<std::string>& faults) {
  if (box->title().isEmpty()) return;
  const int need = box->fontMetrics().horizontalAdvance(ShownText(box->title())) + 16;
  const int has = UnclippedRect(box).width();
  if (need > has)
    faults.push_back(Name(box) + " title " + Quote(box->title()) + " needs " + std::to_string(need) + ", has " +
                     std::to_string(has));
}

inline void CheckHeader(const QHeaderView* header, std::vector<std::string>& faults) {
  const QAbstractItemModel* model = header->model();
  if (model == nullptr) return;
  const QFontMetrics fm = header->fontMetrics();
  const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    const QString text = model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    int need = fm.horizontalAdvance(text) + margin;
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
      need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int has = header->orientation() == Qt::Horizontal ? header->sectionSize(i) : header->width();
    if (need > has)
      faults.push_back(Name(header) + " section " + Quote(text) + " needs " + std::to_string(need) + ", has " +
                       std::to_string(has));
  }
}

inline void CheckCells(const QTableView* table, std::vector<std::string>& faults) {
  const QAbstractItemModel* model = table->model();
  if (model == nullptr || table->itemDelegate() == nullptr) return;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (table->isRowHidden(row)) continue;
    for (int column = 0; column < model->columnCount(); ++column) {
      if (table->isColumnHidden(column)) continue;
      const QModelIndex index = model->index(row, column);
      const QString text = index.data(Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      QStyleOptionViewItem opt;
      opt.initFrom(table);
      opt.font = table->font();
      opt.fontMetrics = table->fontMetrics();
      opt.rect = table->visualRect(index);
      opt.features = QStyleOptionViewItem::HasDisplay;
      const QSize need = table->itemDelegate()->sizeHint(opt, index);
      const int has = table->visualRect(index).width();  // the column less its grid line
      if (need.width() > has)
        faults.push_back(Name(table) + " cell " + std::to_string(row) + "," + std::to_string(column) + " " +
                         Quote(text) + " needs " + std::to_string(need.width()) + ", has " + std::to_string(has));
    }
  }
}

}  // namespace layout_detail

// The width a title needs in the title bar of the window manager the
// program is tried under (openbox: bold 8 pt title, window icon, iconify,
// maximise and close buttons, and the bar's padding; measured: from this
// client width on the title shows whole).
inline int TitleBarWidthFor(const QString& title) {
  QFont f(QStringLiteral("DejaVu Sans"), 8);
  f.setBold(true);
  return QFontMetrics(f).horizontalAdvance(title) + 4 * 22 + 26;
}

// Every fault found in window, as "what: text needs WxH, has WxH" lines.
inline std::vector<std::string> LayoutFaults(QWidget* window) {
  using namespace layout_detail;
  std::vector<std::string> faults;
  if (!window->windowTitle().isEmpty() && TitleBarWidthFor(window->windowTitle()) > window->width())
    faults.push_back("title " + Quote(window->windowTitle()) + " needs " +
                     std::to_string(TitleBarWidthFor(window->windowTitle())) + ", window is " +
                     std::to_string(window->width()));
  std::vector<QWidget*> shown;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(window)) continue;
    shown.push_back(w);
    if (auto* label = qobject_cast<QLabel*>(w)) CheckLabel(label, faults);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) CheckButton(button, faults);
    if (auto* combo = qobject_cast<QComboBox*>(w)) CheckCombo(combo, faults);
    if (auto* box = qobject_cast<QGroupBox*>(w)) CheckGroupBox(box, faults);
    if (auto* header = qobject_cast<QHeaderView*>(w)) CheckHeader(header, faults);
    if (auto* table = qobject_cast<QTableView*>(w)) CheckCells(table, faults);
  }
  // Overlaps in window coordinates, so controls in different panels count too.
  std::vector<std::pair<QWidget*, QRect>> controls;
  for (QWidget* w : shown)
    if (IsSeenControl(w, window))
      controls.emplace_back(w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& [a, ra] = controls[i];
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const auto& [b, rb] = controls[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      const QRect overlap = ra.intersected(rb);
      if (!overlap.isEmpty())
        faults.push_back(Name(a) + " " + Quote(a->property("text").toString()) + " and " + Name(b) + " " +
                         Quote(b->property("text").toString()) + " overlap in " +
                         Size(overlap.width(), overlap.height()));
    }
  }
  return faults;
}

}  // namespace kvl::test
