#include "fx/fx_manager_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cstring>

#include "app/caption_fit.h"
#include "app/kv_dialogs.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_cells.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_project_rules.h"
#include "fx/fx_shader_form.h"
#include "project/game_project.h"

namespace kvl {

using namespace fx_manager_cells;

namespace {

TFxWindowFrame g_frame;

const char* const kCaptureDroppedText = "capture dropped - the cell changed";

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, h);
  return l;
}

QPushButton* Button(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setGeometry(x, y, w, h);
  return b;
}

QComboBox* Combo(QWidget* parent, int x, int y, int w, int h) {
  auto* c = new QComboBox(parent);
  c->setGeometry(x, y, w, h);
  return c;
}

QLineEdit* Edit(QWidget* parent, int x, int y, int w, int h) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  return e;
}

QTableWidget* Grid(QWidget* parent, int columns, int rows, const QStringList& headers, const std::vector<int>& widths,
                   int rowHeight) {
  auto* g = new QTableWidget(rows, columns, parent);
  g->setHorizontalHeaderLabels(headers);
  g->verticalHeader()->setVisible(false);
  g->verticalHeader()->setDefaultSectionSize(rowHeight);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < columns; ++c) g->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) g->setItem(r, c, new QTableWidgetItem);
  return g;
}

// Paints the miniature of column 1 of the marker table.
class TMarkerCellDelegate : public QStyledItemDelegate {
 public:
  TMarkerCellDelegate(TFxManagerForm* form) : QStyledItemDelegate(form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != 1 || index.row() < 1 || !form_->Bound()) return;
    TKvFxMarkerInfo m;
    if (!form_->MarkerInfo(index.row() - 1, m) || !m.Defined) return;
    PaintFxMarkerCell(*painter, option.rect, true, m.Shape, m.Pixels, m.Attributes, form_->CellColours());
  }

 private:
  TFxManagerForm* form_;
};

class TMarkerPreview : public QWidget {
 public:
  TMarkerPreview(TFxManagerForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const auto& e = form_->Editor();
    if (form_->SelectedRow() >= 1 && e.Defined && form_->Bound())
      PaintFxMarkerCell(p, rect(), true, e.Shape, e.Pixels, e.Attributes, form_->CellColours());
  }

 private:
  TFxManagerForm* form_;
};

}  // namespace

TFxCellColours FxCellColoursOf(const TKorvelEmulator& machine) {
  TFxCellColours c{};
  for (int colour = 0; colour < 8; ++colour)
    for (int level = 0; level < 2; ++level)
      c[static_cast<size_t>(colour * 2 + level)] =
          qRgb(machine.GetPaletteComponent(colour, level, 0), machine.GetPaletteComponent(colour, level, 1),
               machine.GetPaletteComponent(colour, level, 2));
  return c;
}

void PaintFxMarkerCell(QPainter& painter, const QRect& rect, bool defined, int shape, const uint8_t* pixels,
                       const uint8_t* attributes, const TFxCellColours& colours) {
  if (!defined || shape < 0 || shape > 2) return;
  const int w = shape == 1 ? 16 : 8, h = shape == 2 ? 16 : 8;
  const int W = rect.width(), H = rect.height();
  const int s = std::max(1, std::min((W - 2) / w, (H - 2) / h));
  const int x0 = rect.left() + (W - w * s) / 2, y0 = rect.top() + (H - h * s) / 2;
  const int cells = shape == 0 ? 1 : 2;
  for (int c = 0; c < cells; ++c) {
    const int dx = shape == 1 ? 8 * c : 0, dy = shape == 2 ? 8 * c : 0;
    for (int k = 0; k < 8; ++k) {
      const uint8_t a = attributes[8 * c + k], p = pixels[8 * c + k];
      const int level = (a & 0x40) ? 0 : 1;
      for (int b = 0; b < 8; ++b) {
        const int colour = (p >> (7 - b)) & 1 ? (a & 7) : ((a >> 3) & 7);
        painter.fillRect(x0 + (dx + b) * s, y0 + (dy + k) * s, s, s, QColor(colours[static_cast<size_t>(colour * 2 + level)]));
      }
    }
  }
}

TFxManagerForm::TFxManagerForm(QWidget* owner) : TFxToolWindow(owner, g_frame, QStringLiteral("FX Manager"), 640, 650) {
  // A sizeable window, unlike the other FX windows.
  setMinimumSize(640, 650);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  PageControl = new QTabWidget(this);
  PageControl->setGeometry(0, 0, 640, 650);
  auto* markersPage = new QWidget;
  auto* slotsPage = new QWidget;
  PageControl->addTab(markersPage, QStringLiteral("At Start && Markers"));
  PageControl->addTab(slotsPage, QStringLiteral("Slots"));

  EnableCheck = new QCheckBox(QStringLiteral("FX Manager enabled"), markersPage);
  EnableCheck->setGeometry(8, 8, 300, 21);
  MarkerGrid = Grid(markersPage, 9, kMarkers + 1,
                    {QStringLiteral("#"), QString(), QStringLiteral("X,Y"), QStringLiteral("Type"), QStringLiteral("BG"),
                     QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Slot"), QStringLiteral("Description")},
                    {28, 40, 55, 90, 46, 60, 60, 55, 150}, 26);
  MarkerGrid->setGeometry(8, 34, 612, 196);
  MarkerGrid->setItemDelegate(new TMarkerCellDelegate(this));
  Label(markersPage, "Preview", 8, 236, 60, 15);
  MarkerPreviewBox = new TMarkerPreview(this, markersPage);
  MarkerPreviewBox->setGeometry(8, 254, 120, 120);
  Label(markersPage, "Detect mode:", 144, 257, 80, 15);
  DetectModeCombo = Combo(markersPage, 224, 254, 120, 23);
  DetectModeCombo->addItems({QStringLiteral("Pixel only"), QStringLiteral("Attribute only"), QStringLiteral("Both")});
  Label(markersPage, "X:", 144, 293, 16, 15);
  MarkerXEdit = Edit(markersPage, 164, 290, 50, 23);
  Label(markersPage, "Y:", 226, 293, 16, 15);
  MarkerYEdit = Edit(markersPage, 246, 290, 50, 23);
  Label(markersPage, "Background:", 360, 257, 72, 15);
  MarkerBgCombo = Combo(markersPage, 434, 254, 180, 23);
  Label(markersPage, "Colour A:", 360, 293, 70, 15);
  MarkerColorACombo = Combo(markersPage, 434, 290, 180, 23);
  Label(markersPage, "Colour B:", 360, 329, 70, 15);
  MarkerColorBCombo = Combo(markersPage, 434, 326, 180, 23);
  for (int c = 0; c < 8; ++c) {
    MarkerColorACombo->addItem(QString::fromUtf8(SpectrumColourName(c)));
    MarkerColorBCombo->addItem(c == 0 ? QStringLiteral("None") : QString::fromUtf8(SpectrumColourName(c)));
  }
  Label(markersPage, "Slot:", 360, 365, 40, 15);
  MarkerSlotCombo = Combo(markersPage, 434, 362, 180, 23);
  Label(markersPage, "Shape:", 8, 379, 48, 15);
  ShapeValueLabel = Label(markersPage, "-", 60, 379, 290, 15);
  Label(markersPage, "Description:", 144, 396, 80, 15);
  MarkerDescEdit = Edit(markersPage, 144, 414, 466, 23);
  Label(markersPage, "Capture as:", 8, 451, 70, 15);
  ShapeCombo = Combo(markersPage, 80, 447, 90, 23);
  ShapeCombo->addItems({QStringLiteral("8x8"), QStringLiteral("16x8"), QStringLiteral("8x16")});
  MarkerCaptureButton = Button(markersPage, "Capture", 180, 447, 90, 25);
  MarkerApplyButton = Button(markersPage, "Apply", 8, 480, 90, 25);
  MarkerDeleteButton = Button(markersPage, "Delete", 104, 480, 90, 25);
  MarkerMoveUpButton = Button(markersPage, "Move up", 200, 480, 90, 25);
  MarkerMoveDownButton = Button(markersPage, "Move down", 296, 480, 90, 25);
  Label(markersPage, "Copy to row:", 8, 517, 72, 15);
  MarkerCopyToEdit = Edit(markersPage, 80, 513, 40, 23);
  MarkerCopyButton = Button(markersPage, "Copy", 126, 513, 90, 25);
  QLabel* hint = Label(markersPage,
                       "Capture reads whatever frame is currently on screen - pause the emulator first (toolbar Pause "
                       "button). Apply commits the fields above into the table below.",
                       8, 546, 600, 30);
  hint->setWordWrap(true);

  SlotGrid = Grid(slotsPage, 3, kSlots, {QStringLiteral("#"), QStringLiteral("Status"), QStringLiteral("Description")},
                  {40, 100, 452}, 24);
  SlotGrid->setGeometry(8, 8, 612, 280);
  SlotGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SlotGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Label(slotsPage, "Description:", 8, 296, 80, 15);
  SlotDescEdit = Edit(slotsPage, 8, 314, 600, 23);
  SlotApplyButton = Button(slotsPage, "Apply", 8, 346, 100, 25);
  SlotStoreCurrentButton = Button(slotsPage, "Store current -> slot", 116, 346, 140, 25);
  SlotLoadButton = Button(slotsPage, "Load slot -> current", 264, 346, 140, 25);
  SlotClearButton = Button(slotsPage, "Clear slot", 412, 346, 90, 25);
  SlotUndoLoadButton = Button(slotsPage, "Undo load", 510, 346, 100, 25);
  SlotUndoLoadButton->setEnabled(false);
  // In the tab bar's corner, so both pages show it.
  NoProjectLabel = new QLabel(QStringLiteral("No game project open - descriptions cannot be stored"));
  NoProjectLabel->setContentsMargins(0, 0, 8, 0);
  PageControl->setCornerWidget(NoProjectLabel, Qt::TopRightCorner);

  connect(EnableCheck, &QCheckBox::toggled, this, [this] { EnableCheckClick(); });
  // Another cell of the row being edited keeps the edit: only a new row loads.
  connect(MarkerGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!gridFilling_ && row >= 0 && row != selectedRow_) MarkerGridSelectCell(row + 1);
  });
  connect(SlotGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!gridFilling_ && row >= 0 && row != selectedSlot_) SlotGridSelectCell(row + 1);
  });
  // The cell is checked once typed in full: "31" passes through "3".
  for (QLineEdit* e : {MarkerXEdit, MarkerYEdit}) {
    connect(e, &QLineEdit::editingFinished, this, [this] { CellTyped(); });
    connect(e, &QLineEdit::textEdited, this, [this] {
      if (!captureDropped_) return;
      captureDropped_ = false;
      ShapeValueLabel->setText(ShapeValueText());
    });
  }
  connect(MarkerCaptureButton, &QPushButton::clicked, this, [this] { MarkerCaptureButtonClick(); });
  connect(MarkerApplyButton, &QPushButton::clicked, this, [this] { MarkerApplyButtonClick(); });
  connect(MarkerDeleteButton, &QPushButton::clicked, this, [this] { MarkerDeleteButtonClick(); });
  connect(MarkerMoveUpButton, &QPushButton::clicked, this, [this] { MarkerMoveUpButtonClick(); });
  connect(MarkerMoveDownButton, &QPushButton::clicked, this, [this] { MarkerMoveDownButtonClick(); });
  connect(MarkerCopyButton, &QPushButton::clicked, this, [this] { MarkerCopyButtonClick(); });
  connect(SlotApplyButton, &QPushButton::clicked, this, [this] { SlotApplyButtonClick(); });
  connect(SlotStoreCurrentButton, &QPushButton::clicked, this, [this] { SlotStoreCurrentButtonClick(); });
  connect(SlotLoadButton, &QPushButton::clicked, this, [this] { SlotLoadButtonClick(); });
  connect(SlotClearButton, &QPushButton::clicked, this, [this] { SlotClearButtonClick(); });
  connect(SlotUndoLoadButton, &QPushButton::clicked, this, [this] { SlotUndoLoadButtonClick(); });
}

void TFxManagerForm::resizeEvent(QResizeEvent* event) {
  TFxToolWindow::resizeEvent(event);
  PageControl->setGeometry(rect());
}

bool TFxManagerForm::MarkerInfo(int marker, TKvFxMarkerInfo& info) const {
  return displaySim_ != nullptr && displaySim_->Machine.GetFxMarker(marker, info);
}

TFxCellColours TFxManagerForm::CellColours() const {
  return displaySim_ != nullptr ? FxCellColoursOf(displaySim_->Machine) : TFxCellColours{};
}

void TFxManagerForm::ResetSelection() {
  selectedRow_ = -1;
  selectedSlot_ = -1;
  undoAvailable_ = false;
  gridFilling_ = true;
  MarkerGrid->setCurrentCell(-1, -1);
  SlotGrid->setCurrentCell(-1, -1);
  gridFilling_ = false;
}

void TFxManagerForm::BindManager(TKvlDisplaySim* displaySim, TKvGameProject* project, bool paused) {
  displaySim_ = displaySim;
  paused_ = paused;
  SetProject(project);
}

void TFxManagerForm::SetProject(TKvGameProject* project) {
  project_ = project;
  ShowProjectState();
}

// Without a project the descriptions have nowhere to go: their controls are
// off and the line in the tab bar says why.
void TFxManagerForm::ShowProjectState() {
  const bool project = project_ != nullptr;
  NoProjectLabel->setVisible(!project);
  MarkerDescEdit->setEnabled(project && selectedRow_ >= 0);
  const bool slot = project && selectedSlot_ >= 0 && selectedSlot_ < kSlots;
  SlotDescEdit->setEnabled(slot);
  SlotApplyButton->setEnabled(slot);
}

std::u16string* TFxManagerForm::MarkerDescription(int marker) {
  if (project_ == nullptr || marker < 0 || marker >= static_cast<int>(project_->markerDescriptions.size())) return nullptr;
  return &project_->markerDescriptions[static_cast<size_t>(marker)];
}

std::u16string* TFxManagerForm::SlotDescription(int slot) {
  if (project_ == nullptr || slot < 0 || slot >= static_cast<int>(project_->slotDescriptions.size())) return nullptr;
  return &project_->slotDescriptions[static_cast<size_t>(slot)];
}

void TFxManagerForm::SyncFromEmulator() {
  FillCombos();
  FillMarkerGrid();
  FillSlotGrid();
  if (selectedRow_ >= 0) LoadRowEditor(selectedRow_);
  UpdateSlotEditor();
  SyncEnableCheck();
}

void TFxManagerForm::SyncEnableCheck() {
  if (displaySim_ == nullptr) return;
  const bool on = displaySim_->Machine.Settings.FxManagerOn != 0;
  if (EnableCheck->isChecked() == on) return;
  syncing_ = true;
  EnableCheck->setChecked(on);
  syncing_ = false;
}

void TFxManagerForm::FillCombos() {
  MarkerBgCombo->clear();
  MarkerBgCombo->addItem(QStringLiteral("OFF"), -1);
  if (project_ != nullptr) {
    const auto& list = project_->backgrounds;
    for (size_t i = 0; i < list.size(); ++i)
      MarkerBgCombo->addItem(Q(BackgroundLine(static_cast<int32_t>(i), list[i].name, list[i].path)), static_cast<int>(i));
  } else if (displaySim_ != nullptr) {
    const int n = displaySim_->Machine.GetBackgroundCount();
    for (int i = 0; i < n; ++i) MarkerBgCombo->addItem(Q(BackgroundNumber(i)), i);
  }
  MarkerSlotCombo->clear();
  MarkerSlotCombo->addItem(QStringLiteral("None"), -1);
  for (int n = 0; n < kSlots; ++n) {
    QString text = QStringLiteral("Slot ") + QString::number(n);
    if (const std::u16string* d = SlotDescription(n); d != nullptr && !d->empty()) text += QStringLiteral(": ") + Q(*d);
    MarkerSlotCombo->addItem(text, n);
  }
}

void TFxManagerForm::FillMarkerGrid() {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  auto action = [this](int row, int bg, int a, int b, int slot, const std::u16string* desc) {
    const TFxActionTexts t = FxActionTexts(bg, a, b, slot);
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
  FitColumnsToCells(MarkerGrid);
  MarkerGrid->viewport()->update();
}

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

void TFxManagerForm::LoadRowEditor(int row) {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  if (row != selectedRow_) captureDropped_ = false;
  selectedRow_ = row;
  ed_ = TEditor{};
  syncing_ = true;
  if (row >= 1) {
    TKvFxMarkerInfo info;
    m.GetFxMarker(row - 1, info);
    ed_.Defined = info.Defined;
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

void TFxManagerForm::UpdateEditorControls() {
  const int r = selectedRow_;
  const bool markerRow = r >= 1;
  const bool any = r >= 0;
  const bool shapeKnown = ed_.Shape >= 0 && ed_.Shape <= 2;
  ShapeValueLabel->setText(ShapeValueText());
  ShapeCombo->setCurrentIndex(r != 0 && ed_.Defined && shapeKnown ? ed_.Shape : 0);
  ShapeCombo->setEnabled(markerRow);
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
  MarkerColorBCombo->setCurrentIndex(ed_.ColourB >= 1 && ed_.ColourB <= 7 ? ed_.ColourB : 0);
  MarkerDescEdit->setText(Q(ed_.Description));
  for (QWidget* w : {static_cast<QWidget*>(MarkerBgCombo), static_cast<QWidget*>(MarkerSlotCombo),
                     static_cast<QWidget*>(MarkerColorACombo), static_cast<QWidget*>(MarkerColorBCombo),
                     static_cast<QWidget*>(MarkerApplyButton)})
    w->setEnabled(any);
  MarkerDeleteButton->setEnabled(r == 0 || (markerRow && ed_.Defined));
  MarkerMoveUpButton->setEnabled(r >= 2);
  MarkerMoveDownButton->setEnabled(r >= 1 && r <= kMarkers - 1);
  MarkerCopyButton->setEnabled(markerRow && ed_.Defined);
  MarkerCopyToEdit->setEnabled(markerRow && ed_.Defined);
  ShowProjectState();
  MarkerPreviewBox->update();
}

QString TFxManagerForm::ShapeValueText() const {
  if (captureDropped_) return QString::fromUtf8(kCaptureDroppedText);
  if (selectedRow_ == 0 || !ed_.Defined) return QStringLiteral("-");
  const QString name = QString::fromUtf8(FxShapeName(ed_.Shape));
  return ed_.CapturePending ? name + QStringLiteral(" (not applied yet)") : name;
}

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

void TFxManagerForm::MarkerGridSelectCell(int gridRow) {
  if (gridRow >= 1) LoadRowEditor(gridRow - 1);
}

void TFxManagerForm::SelectMarkerGridRow(int gridRow) {
  gridFilling_ = true;
  MarkerGrid->setCurrentCell(gridRow - 1, 0);
  gridFilling_ = false;
  LoadRowEditor(gridRow - 1);
}

int TFxManagerForm::ReadCellEdit(QLineEdit* edit, int fallback) const {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok);
  return ok ? v : fallback;
}

void TFxManagerForm::DropPendingCapture() {
  // The captured pattern belongs to the old cell: go back to what the
  // machine holds for this marker and say so.
  if (!ed_.CapturePending || displaySim_ == nullptr || selectedRow_ < 1) return;
  TKvFxMarkerInfo info;
  displaySim_->Machine.GetFxMarker(selectedRow_ - 1, info);
  ed_.CapturePending = false;
  ed_.Defined = info.Defined;
  ed_.Shape = info.Defined ? info.Shape : 0;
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

void TFxManagerForm::CellTyped() {
  if (!ed_.CapturePending) return;
  if (ReadCellEdit(MarkerXEdit, ed_.Column) != ed_.Column || ReadCellEdit(MarkerYEdit, ed_.Row) != ed_.Row)
    DropPendingCapture();
}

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
  if (DetectModeCombo->currentIndex() < 0) DetectModeCombo->setCurrentIndex(2);
  ShapeValueLabel->setText(ShapeValueText());
  MarkerPreviewBox->update();
}

void TFxManagerForm::MarkerApplyButtonClick() {
  if (selectedRow_ < 0 || displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const int background = DataOr(MarkerBgCombo, -1);
  const int colourA = std::max(MarkerColorACombo->currentIndex(), 0);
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
      if (x != stored.Column || y != stored.Row) m.MoveFxMarker(marker, x, y);
      m.SetFxMarkerDetect(marker, detect);
    }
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
  captureDropped_ = false;
  if (r >= 1) {
    m.ClearFxMarker(r - 1);
    if (std::u16string* d = MarkerDescription(r - 1)) d->clear();
  } else {
    m.SetFxAtStart(-1, 0, -1, -1);
    if (project_ != nullptr) project_->atStartDescription.clear();
  }
  FillMarkerGrid();
  LoadRowEditor(r);
}

void TFxManagerForm::MarkerMoveUpButtonClick() {
  const int r = selectedRow_;
  if (r < 2 || displaySim_ == nullptr) return;
  displaySim_->Machine.SwapFxMarkers(r - 1, r - 2);
  std::u16string* a = MarkerDescription(r - 1);
  std::u16string* b = MarkerDescription(r - 2);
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
  SelectMarkerGridRow(r + 2);
}

void TFxManagerForm::MarkerCopyButtonClick() {
  if (selectedRow_ < 1 || displaySim_ == nullptr) return;
  bool ok = false;
  int target = MarkerCopyToEdit->text().trimmed().toInt(&ok);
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
  FillMarkerGrid();
}

void TFxManagerForm::SlotGridSelectCell(int gridRow) {
  if (gridRow < 1) return;
  selectedSlot_ = gridRow - 1;
  UpdateSlotEditor();
}

void TFxManagerForm::SlotApplyButtonClick() {
  if (selectedSlot_ < 0 || project_ == nullptr) return;
  if (std::u16string* d = SlotDescription(selectedSlot_)) *d = SlotDescEdit->text().toStdU16String();
  FillSlotGrid();
  FillCombos();
  if (selectedRow_ >= 0) UpdateEditorControls();
}

void TFxManagerForm::SlotStoreCurrentButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr) return;
  TKvFxState s{};
  displaySim_->Machine.GetFxState(s);
  displaySim_->Machine.SetFxSlot(selectedSlot_, s);
  FillSlotGrid();
  UpdateSlotEditor();
}

void TFxManagerForm::RefreshColourWindows() {
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
}

void TFxManagerForm::SlotLoadButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr || displaySim_->Machine.IsFxSlotEmpty(selectedSlot_)) return;
  displaySim_->Machine.GetFxState(undoState_);
  undoAvailable_ = true;
  displaySim_->Machine.ApplyFxSlot(selectedSlot_);
  displaySim_->Render();
  UpdateSlotEditor();
  RefreshColourWindows();
}

void TFxManagerForm::SlotClearButtonClick() {
  if (selectedSlot_ < 0 || displaySim_ == nullptr) return;
  displaySim_->Machine.ClearFxSlot(selectedSlot_);
  FillSlotGrid();
  UpdateSlotEditor();
}

void TFxManagerForm::SlotUndoLoadButtonClick() {
  if (!undoAvailable_ || displaySim_ == nullptr) return;
  displaySim_->Machine.SetFxState(undoState_);
  undoAvailable_ = false;
  displaySim_->Render();
  UpdateSlotEditor();
  RefreshColourWindows();
}

void TFxManagerForm::EnableCheckClick() {
  if (syncing_ || displaySim_ == nullptr) return;
  TKvSettings s = displaySim_->Machine.Settings;
  s.FxManagerOn = EnableCheck->isChecked() ? 1 : 0;
  displaySim_->ApplySettings(s);
}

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
  if (ed_.CapturePending && (column != ed_.Column || row != ed_.Row)) DropPendingCapture();
  ShapeValueLabel->setText(ShapeValueText());
  ed_.Column = column;
  ed_.Row = row;
  MarkerXEdit->setText(QString::number(column));
  MarkerYEdit->setText(QString::number(row));
}

void ShowFxManagerForm(QWidget* owner, TKvlDisplaySim* displaySim, TKvGameProject* project, bool paused) {
  ShowFxToolWindow<TFxManagerForm>(g_frame, owner, [&](TFxManagerForm& w) {
    w.BindManager(displaySim, project, paused);
    w.ResetSelection();
    w.FillCombos();
    w.FillMarkerGrid();
    w.FillSlotGrid();
    w.SelectMarkerGridRow(1);  // At Start, highlighted
    w.UpdateSlotEditor();
    w.SyncEnableCheck();
  });
}

void RefreshFxManagerFormIfOpen() {
  if (auto* w = FxManagerForm()) w->SyncFromEmulator();
}

void SetFxManagerProject(TKvGameProject* project) {
  if (auto* w = FxManagerForm()) w->SetProject(project);
}

void CloseFxManagerForm() { CloseFxToolWindow(g_frame); }

void SetFxManagerPaused(bool paused) {
  if (auto* w = FxManagerForm()) w->SetPaused(paused);
}

bool GetFxManagerCaptureCell(int& column, int& row, int& shape) {
  auto* w = FxManagerForm();
  return w != nullptr && w->GetCaptureCell(column, row, shape);
}

void SetFxManagerCaptureCell(int column, int row) {
  if (auto* w = FxManagerForm()) w->SetCaptureCell(column, row);
}

TFxWindowFrame& FxManagerFrame() { return g_frame; }
TFxManagerForm* FxManagerForm() { return qobject_cast<TFxManagerForm*>(g_frame.Instance.data()); }

}  // namespace kvl
