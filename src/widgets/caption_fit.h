#pragma once
// Keeps every caption of a window built in code whole with the fonts the
// system really has (DejaVu Sans for "Segoe UI" on Debian is wider than the
// layouts were drawn for): a caption grows into free room beside it, or moves
// the controls of its row along; a wrapped label grows downwards. Header only,
// so every window library can use it without linking the main window's.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace kvl {

// The width a window needs so the window manager's title bar shows its whole
// title: a bold 8 pt title beside the window icon and three buttons.
inline int TitleBarWidth(const QString& title) {
  QFont f(QStringLiteral("Sans Serif"), 8);
  f.setBold(true);
  return QFontMetrics(f).horizontalAdvance(title) + 4 * 22 + 26;
}

// Lets a window that its layout sizes grow until the title bar shows its
// whole title: the control that spans the layout's width gets the room. It
// only ever widens: a set minimum replaces the control's own in the layout,
// so a short title would otherwise squeeze a row of buttons.
inline void MakeRoomForTitle(QWidget* window, QWidget* spanning) {
  const QMargins m = window->layout() != nullptr ? window->layout()->contentsMargins() : QMargins();
  spanning->setMinimumWidth(0);
  const int own = QWidgetItem(spanning).minimumSize().width();
  spanning->setMinimumWidth(std::max(own, TitleBarWidth(window->windowTitle()) - m.left() - m.right()));
}

namespace caption_fit {

// A button's text as drawn: a single '&' marks the shortcut.
inline QString ShownText(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The width w needs for its caption in its font; 0 when it has none that we
// size (pictures, rich text, wrapped labels).
inline int NeededWidth(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
      return 0;
    const int text = label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs,
                                                       label->text()).width();
    return text + label->width() - label->contentsRect().width() + 2 * label->margin();
  }
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (button == nullptr || button->text().isEmpty()) return 0;
  QStyleOptionButton opt;
  opt.initFrom(button);
  opt.text = button->text();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
  else if (!qobject_cast<QPushButton*>(button)) return 0;
  const int chrome = button->width() - button->style()->subElementRect(element, &opt, button).width();
  int text = button->fontMetrics().horizontalAdvance(ShownText(button->text()));
  if (!button->icon().isNull()) text += button->iconSize().width() + 4;
  return text + chrome;
}

// The shown controls beside w (its vertical span) to its right or left.
inline std::vector<QWidget*> RowNeighbours(QWidget* w, bool right) {
  std::vector<QWidget*> row;
  QWidget* parent = w->parentWidget();
  if (parent == nullptr) return row;
  for (QObject* o : parent->children()) {
    auto* s = qobject_cast<QWidget*>(o);
    if (s == nullptr || s == w || s->isWindow() || s->isHidden()) continue;
    if (s->y() >= w->geometry().bottom() + 1 || s->geometry().bottom() < w->y()) continue;
    if (right ? s->x() > w->x() : s->x() < w->x()) row.push_back(s);
  }
  return row;
}

}  // namespace caption_fit

// Widens w until its caption fits: into free room on its right, else into
// free room on its left (keeping a gap to what is there), else by moving the
// controls on its right along when the parent has room for them.
inline void FitCaption(QWidget* w) {
  using namespace caption_fit;
  constexpr int kGap = 4;
  constexpr int kEdge = 4;
  QWidget* parent = w->parentWidget();
  if (parent == nullptr) return;
  const int need = NeededWidth(w) - w->width();
  if (need <= 0) return;
  const std::vector<QWidget*> right = RowNeighbours(w, true);
  int freeRight = parent->width() - kEdge - (w->geometry().right() + 1);
  for (QWidget* s : right) freeRight = std::min(freeRight, s->x() - (w->geometry().right() + 1));
  if (freeRight >= need) {
    w->resize(w->width() + need, w->height());
    return;
  }
  int freeLeft = w->x() - 2 * kEdge;
  for (QWidget* s : RowNeighbours(w, false)) freeLeft = std::min(freeLeft, w->x() - kGap - (s->geometry().right() + 1));
  if (freeLeft >= need) {
    w->setGeometry(w->x() - need, w->y(), w->width() + need, w->height());
    return;
  }
  // A caption that fills its box needs clear room before the next control.
  const int shift = need - std::max(freeRight, 0) + 2 * kGap;
  int rightmost = 0;
  for (QWidget* s : right) rightmost = std::max(rightmost, s->geometry().right() + 1);
  if (rightmost + shift > parent->width() - kEdge) return;
  for (QWidget* s : right) s->move(s->x() + shift, s->y());
  w->resize(w->width() + need, w->height());
}

// FitCaption on every caption inside root, in creation order.
inline void FitCaptions(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (!w->isWindow()) FitCaption(w);
}

// The widest of texts in the label's font.
inline int WidestText(const QLabel* label, const QStringList& texts) {
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, label->fontMetrics().horizontalAdvance(t));
  return widest;
}

// A word-wrapped label as tall as its text needs at its width, and never
// lower than minHeight (-1: its present height); returns how much taller
// it became (negative when lower).
inline int GrowToWrappedText(QLabel* label, int minHeight = -1) {
  label->setWordWrap(true);
  const QRect room = label->contentsRect();
  const int need = label->fontMetrics()
                       .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text())
                       .height() +
                   label->height() - room.height();
  const int height = std::max(need, minHeight < 0 ? label->height() : minHeight);
  const int grow = height - label->height();
  label->resize(label->width(), height);
  return grow;
}

// Grows a wrapped label to its text and moves what lies below it down by as
// much, growing its fixed-size window to match.
inline void GrowToWrappedTextAndMakeRoom(QLabel* label) {
  const int oldBottom = label->geometry().bottom();
  const int grow = GrowToWrappedText(label);
  QWidget* window = label->window();
  QWidget* parent = label->parentWidget();
  if (grow <= 0 || parent != window) return;
  for (QObject* o : parent->children())
    if (auto* s = qobject_cast<QWidget*>(o); s && s != label && !s->isWindow() && s->y() > oldBottom)
      s->move(s->x(), s->y() + grow);
  window->setFixedSize(window->width(), window->height() + grow);
}

// Widens each column but the last to its widest cell and its header (never
// narrower than it is); the last column takes the rest of the view.
inline void FitColumnsToCells(QTableView* table) {
  const QAbstractItemModel* model = table->model();
  QHeaderView* header = table->horizontalHeader();
  if (model == nullptr || table->itemDelegate() == nullptr) return;
  const int grid = table->showGrid() ? 1 : 0;
  QStyleOptionViewItem opt;
  opt.initFrom(table);
  opt.font = table->font();
  opt.fontMetrics = table->fontMetrics();
  opt.features = QStyleOptionViewItem::HasDisplay;
  for (int column = 0; column + 1 < model->columnCount(); ++column) {
    int need = header->isHidden() ? 0 : header->sectionSizeHint(column);
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, column);
      if (!index.data(Qt::DisplayRole).toString().isEmpty())
        need = std::max(need, table->itemDelegate()->sizeHint(opt, index).width() + grid);
    }
    if (need > table->columnWidth(column)) table->setColumnWidth(column, need);
  }
  header->setStretchLastSection(true);
}

}  // namespace kvl
