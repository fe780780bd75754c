/*
 * Builds the FX manager window, draws marker patterns and keeps the controls in step with the
 * machine and the game project. BindManager supplies the simulator, project and pause state; the
 * fill methods then read them, so binding comes first. User signals go to the click handlers,
 * while gridFilling_ and syncing_ mute the signals that code causes. The marker table shows what
 * the machine holds, the preview what is being edited. The free functions at the end reach the
 * single window through g_frame, and those that refresh or change it do nothing when it is closed.
 */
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

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_manager_cells.h"
#include "fx/fx_project_rules.h"
#include "project/game_project.h"
#include "widgets/qt_text.h"

namespace kvl {

using namespace fx_manager_cells;

namespace {

// One frame for the whole program: the form hands it to its base, and the functions at the end
// find the open window in it.
TFxWindowFrame g_frame;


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

// widths needs at least one entry per column. Each cell gets an item here because SetCell uses the
// item without a null test.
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
  // The form is also the QObject parent and deletes the delegate; setItemDelegate does not take
  // ownership.
  TMarkerCellDelegate(TFxManagerForm* form) : QStyledItemDelegate(form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // Row 0 is At Start and has no pattern; from row 1 on, the marker number is the row less one.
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
    // Takes the pattern from the editor, not from the machine, so a capture not yet applied is
    // visible here while the table still shows the old one.
    const auto& e = form_->Editor();
    if (form_->SelectedRow() >= 1 && e.Defined && form_->Bound())
      PaintFxMarkerCell(p, rect(), true, e.Shape, e.Pixels, e.Attributes, form_->CellColours());
  }

 private:
  TFxManagerForm* form_;
};

}  // namespace

// Two entries per colour, at colour * 2 + level. Level 0 is the bright one, as PaintFxMarkerCell
// picks it when bit 6 of the attribute is set: bright colour 6 is entry 12, the normal one 13.
TFxCellColours FxCellColoursOf(const TKorvelEmulator& machine) {
  TFxCellColours c{};
  for (int colour = 0; colour < 8; ++colour)
    for (int level = 0; level < 2; ++level)
      c[static_cast<size_t>(colour * 2 + level)] =
          qRgb(machine.GetPaletteComponent(colour, level, 0), machine.GetPaletteComponent(colour, level, 1),
               machine.GetPaletteComponent(colour, level, 2));
  return c;
}

// Draws the pattern centred at the largest whole scale that leaves a pixel free on each side.
// pixels and attributes hold eight bytes per cell, one for each line, so shapes 1 and 2 read 16
// bytes and shape 0 reads 8.
void PaintFxMarkerCell(QPainter& painter, const QRect& rect, bool defined, int shape, const uint8_t* pixels,
                       const uint8_t* attributes, const TFxCellColours& colours) {
  if (!defined || shape < 0 || shape > 2) return;
  const int w = shape == 1 ? 16 : 8, h = shape == 2 ? 16 : 8;
  const int W = rect.width(), H = rect.height();
  // In the 120 by 120 preview an 8x8 shape gets scale 14, 112 pixels with 4 free around it; 16x8
  // gets scale 7. The lower bound of 1 keeps a tiny rectangle from giving a scale of 0.
  const int s = std::max(1, std::min((W - 2) / w, (H - 2) / h));
  const int x0 = rect.left() + (W - w * s) / 2, y0 = rect.top() + (H - h * s) / 2;
  const int cells = shape == 0 ? 1 : 2;
  for (int c = 0; c < cells; ++c) {
    // The second cell lies to the right for 16x8 and below for 8x16.
    const int dx = shape == 1 ? 8 * c : 0, dy = shape == 2 ? 8 * c : 0;
    for (int k = 0; k < 8; ++k) {
      const uint8_t a = attributes[8 * c + k], p = pixels[8 * c + k];
      const int level = (a & 0x40) ? 0 : 1;
      for (int b = 0; b < 8; ++b) {
        // Bit 7 is the leftmost pixel. A set bit takes the ink from attribute bits 0-2, a clear
        // one the paper from bits 3-5: with attribute 0x46 and pixels 0x80, the first pixel is
        // bright colour 6 and the other seven are bright colour 0.
        const int colour = (p >> (7 - b)) & 1 ? (a & 7) : ((a >> 3) & 7);
        painter.fillRect(x0 + (dx + b) * s, y0 + (dy + k) * s, s, s, QColor(colours[static_cast<size_t>(colour * 2 + level)]));
      }
    }
  }
}

TFxManagerForm::TFxManagerForm(QWidget* owner) : TFxToolWindow(owner, g_frame, QStringLiteral("FX Manager"), 640, 650) {
  // A sizeable window, unlike the other FX windows.
  setMinimumSize(640, 650);
  // QWIDGETSIZE_MAX is Qt's value for no upper limit.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  PageControl = new QTabWidget(this);
  PageControl->setGeometry(0, 0, 640, 650);
  auto* markersPage = new QWidget;
  auto* slotsPage = new QWidget;
  PageControl->addTab(markersPage, QStringLiteral("At Start && Markers"));
  PageControl->addTab(slotsPage, QStringLiteral("Slots"));

  EnableCheck = new QCheckBox(QStringLiteral("FX Manager enabled"), markersPage);
  EnableCheck->setGeometry(8, 8, 300, 21);
  // One row more than there are markers, for At Start in row 0.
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
  // The order matters: a first capture selects index 2, "Both", by number.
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
  // The item index is the colour number in both lists. In list B, number 0 reads "None", so black
  // is no choice there.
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
  NoProjectLabel = new QLabel(QStringLiteral("No active game project - descriptions cannot be stored"));
  NoProjectLabel->setContentsMargins(0, 0, 8, 0);
  // The label was made without a parent; the tab widget takes ownership here.
  PageControl->setCornerWidget(NoProjectLabel, Qt::TopRightCorner);

  // toggled also fires when code sets the box, so EnableCheckClick tests syncing_.
  connect(EnableCheck, &QCheckBox::toggled, this, [this] { EnableCheckClick(); });
  // Another cell of the row being edited keeps the edit: only a new row loads.
  connect(MarkerGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    // row is 0-based like selectedRow_, while MarkerGridSelectCell takes it plus one. A row of -1
    // means that no cell is current.
    if (!gridFilling_ && row >= 0 && row != selectedRow_) MarkerGridSelectCell(row + 1);
  });
  connect(SlotGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!gridFilling_ && row >= 0 && row != selectedSlot_) SlotGridSelectCell(row + 1);
  });
  // The cell is checked once typed in full: "31" passes through "3".
  for (QLineEdit* e : {MarkerXEdit, MarkerYEdit}) {
    // editingFinished comes on Enter or when the box loses focus, not on each key.
    connect(e, &QLineEdit::editingFinished, this, [this] { CellTyped(); });
    // textEdited comes only from the user's typing, so the dropped notice stays until the next key
    // and survives a setText.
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

// The tab widget is in no layout, so it has to follow the window's size by hand.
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

// With -1 stored, any row picked next counts as new and gets loaded; otherwise picking the row of
// the previous session would be ignored by the table's handler. gridFilling_ mutes the signals
// while the current cells are cleared.
void TFxManagerForm::ResetSelection() {
  selectedRow_ = -1;
  selectedSlot_ = -1;
  undoAvailable_ = false;
  gridFilling_ = true;
  MarkerGrid->setCurrentCell(-1, -1);
  SlotGrid->setCurrentCell(-1, -1);
  gridFilling_ = false;
}

// Only stores the bindings and updates the project-dependent controls. Lists and tables still show
// the old state until the caller fills them, as ShowFxManagerForm does.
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
  // Row 0 counts too, so At Start can have a description; -1 means no row is selected.
  MarkerDescEdit->setEnabled(project && selectedRow_ >= 0);
  const bool slot = project && selectedSlot_ >= 0 && selectedSlot_ < kSlots;
  SlotDescEdit->setEnabled(slot);
  SlotApplyButton->setEnabled(slot);
}

// Returns a pointer into the project's own list, so writing through it changes the project. Use it
// at once and do not keep it across a project switch. It is nullptr without a project or for a
// marker outside the list.
std::u16string* TFxManagerForm::MarkerDescription(int marker) {
  if (project_ == nullptr || marker < 0 || marker >= static_cast<int>(project_->markerDescriptions.size())) return nullptr;
  return &project_->markerDescriptions[static_cast<size_t>(marker)];
}

std::u16string* TFxManagerForm::SlotDescription(int slot) {
  if (project_ == nullptr || slot < 0 || slot >= static_cast<int>(project_->slotDescriptions.size())) return nullptr;
  return &project_->slotDescriptions[static_cast<size_t>(slot)];
}

// The project is set first because the sync builds the lists from it. The undo flag is dropped so
// that a load made before the switch is not offered for undo after it.
void TFxManagerForm::FollowSwitch(TKvGameProject* project) {
  SetProject(project);
  undoAvailable_ = false;
  SyncFromEmulator();
}

// FillCombos empties the lists and with them the current picks, so the row editor must be loaded
// after it. With no row selected, that step is skipped.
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
  // Nothing to do when the box is already right. Otherwise syncing_ keeps the toggled signal from
  // sending the machine's own setting back through ApplySettings.
  if (EnableCheck->isChecked() == on) return;
  syncing_ = true;
  EnableCheck->setChecked(on);
  syncing_ = false;
}

// Each item carries its background index, with -1 for OFF, so background i sits at position i + 1.
// A project's list takes precedence even when empty; without a project the machine gives only a
// count, so the items are mere numbers.
void TFxManagerForm::FillBackgroundChoices() {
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
}

void TFxManagerForm::FillCombos() {
  FillBackgroundChoices();
  // Emptying the list makes the count differ from kSlots + 1, which forces FillSlotChoices to
  // build it anew.
  MarkerSlotCombo->clear();
  FillSlotChoices();
}

// The items are renamed in place, so a pick not yet applied stays.
void TFxManagerForm::FillSlotChoices() {
  if (MarkerSlotCombo->count() != kSlots + 1) {
    MarkerSlotCombo->clear();
    MarkerSlotCombo->addItem(QStringLiteral("None"), -1);
    for (int n = 0; n < kSlots; ++n) MarkerSlotCombo->addItem(QString(), n);
  }
  for (int n = 0; n < kSlots; ++n) {
    const std::u16string* d = SlotDescription(n);
    const bool empty = displaySim_ != nullptr && displaySim_->Machine.IsFxSlotEmpty(n);
    // Slot n is item n + 1, after "None". Without a project the description is passed as empty
    // text, and without a simulator the slot is not reported as empty.
    MarkerSlotCombo->setItemText(n + 1, Q(FxSlotChoiceText(n, d != nullptr ? *d : std::u16string(), empty)));
  }
}

// The item stays by its place, as Apply stores it: a background index. One
// past the shorter list shows the last item, as a loaded row does.
void TFxManagerForm::FollowBackgrounds() {
  // Read before the refill, which clears the list. With item 5 picked and only three backgrounds
  // left, the list has four items and the pick becomes item 3. OFF is present in every case, so
  // the last index is at least 0.
  const int picked = MarkerBgCombo->currentIndex();
  FillBackgroundChoices();
  if (picked >= 0) MarkerBgCombo->setCurrentIndex(std::min(picked, MarkerBgCombo->count() - 1));
}

void TFxManagerForm::EnableCheckClick() {
  if (syncing_ || displaySim_ == nullptr) return;
  // A copy of the whole settings with one field changed, since ApplySettings takes the full set.
  TKvSettings s = displaySim_->Machine.Settings;
  s.FxManagerOn = EnableCheck->isChecked() ? 1 : 0;
  displaySim_->ApplySettings(s);
}

// The order inside the callback matters. Binding comes first, as the fills read the simulator and
// project; the selection is reset before row 1, At Start, is picked, so that a reused window loads
// it again. The callback holds the arguments by reference and is valid only during this call.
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

// A full sync: it rebuilds the lists and reloads the selected row.
// RefreshFxManagerBackgroundsIfOpen is the lighter way when only the backgrounds changed, as it
// keeps the other controls.
void RefreshFxManagerFormIfOpen() {
  if (auto* w = FxManagerForm()) w->SyncFromEmulator();
}

void RefreshFxManagerFormAfterSwitch(TKvGameProject* project) {
  if (auto* w = FxManagerForm()) w->FollowSwitch(project);
}

void RefreshFxManagerBackgroundsIfOpen() {
  if (auto* w = FxManagerForm()) w->FollowBackgrounds();
}

// Changes the project and the controls that depend on it, but refills no list and keeps the undo
// flag, unlike RefreshFxManagerFormAfterSwitch.
void SetFxManagerProject(TKvGameProject* project) {
  if (auto* w = FxManagerForm()) w->SetProject(project);
}

void CloseFxManagerForm() { CloseFxToolWindow(g_frame); }

void SetFxManagerPaused(bool paused) {
  if (auto* w = FxManagerForm()) w->SetPaused(paused);
}

// False when the window is closed, no marker is selected or the emulator is not paused; the
// outputs are then unchanged.
bool GetFxManagerCaptureCell(int& column, int& row, int& shape) {
  auto* w = FxManagerForm();
  return w != nullptr && w->GetCaptureCell(column, row, shape);
}

void SetFxManagerCaptureCell(int column, int row) {
  if (auto* w = FxManagerForm()) w->SetCaptureCell(column, row);
}

TFxWindowFrame& FxManagerFrame() { return g_frame; }
// nullptr while no window is open, which the callers above rely on.
TFxManagerForm* FxManagerForm() { return qobject_cast<TFxManagerForm*>(g_frame.Instance.data()); }

}  // namespace kvl
