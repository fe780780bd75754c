#pragma once
// Table and list helpers shared by the FX manager window's files.
#include <QComboBox>
#include <QString>
#include <QTableWidget>
#include <string>

#include "emulator/fx_types.h"
#include "widgets/qt_text.h"

namespace kvl::fx_manager_cells {

inline constexpr int kMarkers = kFxMarkerCount;
inline constexpr int kSlots = kFxSlotCount;

inline void SetCell(QTableWidget* g, int row, int column, const QString& text) {
  QTableWidgetItem* it = g->item(row, column);
  if (it->text() != text) it->setText(text);
}

// Selects the combo item whose data is value; the fallback item when none.
inline void SelectByData(QComboBox* c, int value, int fallbackIndex) {
  const int i = c->findData(value);
  c->setCurrentIndex(i >= 0 ? i : fallbackIndex);
}

inline int DataOr(const QComboBox* c, int fallback) {
  return c->currentIndex() >= 0 ? c->currentData().toInt() : fallback;
}

}  // namespace kvl::fx_manager_cells
