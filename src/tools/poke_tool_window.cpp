/*
 * Builds the POKE window by hand at a fixed design size and stretches it from there, then moves
 * data between the trainer list, the grid and the simulated machine. Loads go through ShowLoad,
 * which replaces Trainers and refills the grid. Ticks and typed values live in the grid cells, not
 * in Trainers, so the apply handler gathers them from there and passes them on with a memory
 * adapter over DisplaySim's machine. Handlers count rows from 1 while the table counts from 0.
 * g_instance holds the current window and is cleared on closing, so the next ShowPokeTool builds a
 * fresh one.
 */
#include "tools/poke_tool_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "console/kvl_display_sim.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

// Place rectangles are drawn for this client size, and resizeEvent measures its growth against it,
// so changing either number means laying out the controls again.
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 500;
const QString kTickMark = QStringLiteral("X");

// Edges a control keeps its distance to. Two opposite bits together stretch it; R or B without its
// opposite moves it; L or T alone leaves it where it was placed.
enum Anchor : unsigned { L = 1, T = 2, R = 4, B = 8 };

// One window per process; its position is kept for the run, never saved.
QPointer<TPokeToolForm> g_instance;
// Tells a remembered position from the default (0, 0) in g_pos, which is itself a valid place for
// a window.
bool g_posKnown = false;
QPoint g_pos;

// The flags are set outright because a new QTableWidgetItem is editable by default. The caller
// passes the item to setItem, which takes ownership.
QTableWidgetItem* Cell(const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable) flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  return item;
}

}  // namespace

// Writes the text of an open cell editor into its item, so that reading the item afterwards gives
// what the user typed. Does nothing when no editor is open. It sits in a subclass because state(),
// commitData() and closeEditor() are protected in the view.
void TKvPokeGrid::CommitPendingEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    // Commit comes first: closing the editor with NoHint does not store its text.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

// A tool window of the main window: it stays above it when that is clicked.
TPokeToolForm::TPokeToolForm(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("POKE tool"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  resize(kClientWidth, kClientHeight);
  // An outer minimum of 560 x 420 less a usual sizeable frame and caption.
  setMinimumSize(544, 381);
  // Runs after setFont, since children take the window's font and Place measures their size hints
  // with it.
  BuildControls();
}

// Covers a window destroyed without a close event, for example along with its owner. The
// comparison matters because a closed form is deleted later, and by then g_instance may already
// point to a newer form.
TPokeToolForm::~TPokeToolForm() {
  if (g_instance == this) g_instance = nullptr;
}

// Sets the control's design rectangle and records it for resizeEvent. A width or height of 0 means
// the control's own size hint: the "Poke file:" label gives 0, 0 and is sized by its text, while
// BrowseButton fixes 74 across and takes only its height from the hint.
QWidget* TPokeToolForm::Place(QWidget* w, int left, int top, int width, int height, unsigned anchors) {
  const QSize natural = w->sizeHint();
  const QRect r(left, top, width > 0 ? width : natural.width(), height > 0 ? height : natural.height());
  w->setGeometry(r);
  anchored_.push_back({w, r, anchors});
  return w;
}

void TPokeToolForm::BuildControls() {
  // Created in tab order.
  PokeFileLabel = new QLabel(QStringLiteral("Poke file:"), this);
  Place(PokeFileLabel, 12, 15, 0, 0, L | T);
  PokeFileEdit = new QLineEdit(this);
  PokeFileEdit->setReadOnly(true);
  PokeFileEdit->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  Place(PokeFileEdit, 72, 12, 400, 0, L | T | R);
  BrowseButton = new QPushButton(QStringLiteral("Browse..."), this);
  Place(BrowseButton, 480, 11, 74, 0, T | R);
  ReloadButton = new QPushButton(QStringLiteral("Reload"), this);
  Place(ReloadButton, 558, 11, 70, 0, T | R);

  PokeGrid = new TKvPokeGrid(1, 3, this);
  PokeGrid->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Poke"), QStringLiteral("Value")});
  // The three widths add up to 604, which fits the 616 of the grid's design width. Resizing the
  // window changes the grid, not these columns.
  PokeGrid->setColumnWidth(0, 34);
  PokeGrid->setColumnWidth(1, 500);
  PokeGrid->setColumnWidth(2, 70);
  PokeGrid->verticalHeader()->setVisible(false);
  PokeGrid->verticalHeader()->setDefaultSectionSize(20);
  PokeGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  PokeGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Only value cells of trainers that ask a value are editable (item flags);
  // typing into one opens its editor.
  PokeGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Key presses arrive at the table itself but mouse presses at its viewport, so eventFilter has
  // to be installed on both.
  PokeGrid->installEventFilter(this);
  PokeGrid->viewport()->installEventFilter(this);
  Place(PokeGrid, 12, 44, 616, 300, L | T | R | B);

  SelectAllButton = new QPushButton(QStringLiteral("Select all"), this);
  Place(SelectAllButton, 12, 352, 90, 0, L | B);
  SelectNoneButton = new QPushButton(QStringLiteral("Select none"), this);
  Place(SelectNoneButton, 108, 352, 90, 0, L | B);
  ApplyTickedButton = new QPushButton(QStringLiteral("Apply ticked pokes"), this);
  Place(ApplyTickedButton, 478, 352, 150, 0, R | B);

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  Place(bevel, 12, 388, 616, 2, L | R | B);

  CustomPokeLabel = new QLabel(QStringLiteral("Custom POKE"), this);
  QFont bold = CustomPokeLabel->font();
  bold.setBold(true);
  CustomPokeLabel->setFont(bold);
  Place(CustomPokeLabel, 12, 400, 0, 0, L | B);
  BankLabel = new QLabel(QStringLiteral("Bank"), this);
  Place(BankLabel, 12, 429, 0, 0, L | B);
  BankCombo = new QComboBox(this);
  // The item's index is what ApplyCustomClick passes on as the bank, so the order is part of the
  // meaning: 0 to 7 are the RAM pages and 8, the initial choice, is the memory as paged in.
  for (int i = 0; i < 8; ++i) BankCombo->addItem(QStringLiteral("RAM page ") + QString::number(i));
  BankCombo->addItem(QStringLiteral("8 - as paged in"));
  BankCombo->setCurrentIndex(8);
  Place(BankCombo, 52, 425, 130, 0, L | B);
  AddressLabel = new QLabel(QStringLiteral("Address"), this);
  Place(AddressLabel, 196, 429, 0, 0, L | B);
  AddressEdit = new QLineEdit(this);
  Place(AddressEdit, 250, 425, 80, 0, L | B);
  ValueLabel = new QLabel(QStringLiteral("Value"), this);
  Place(ValueLabel, 344, 429, 0, 0, L | B);
  ValueEdit = new QLineEdit(this);
  Place(ValueEdit, 386, 425, 60, 0, L | B);
  ApplyCustomButton = new QPushButton(QStringLiteral("Apply custom POKE"), this);
  Place(ApplyCustomButton, 478, 424, 150, 0, R | B);

  StatusLabel = new QLabel(this);
  Place(StatusLabel, 12, 464, 520, 0, L | R | B);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  Place(CloseButton, 558, 460, 70, 0, R | B);

  for (QPushButton* b : {BrowseButton, ReloadButton, SelectAllButton, SelectNoneButton, ApplyTickedButton,
                         ApplyCustomButton, CloseButton})
    b->setAutoDefault(false);
  connect(BrowseButton, &QPushButton::clicked, this, &TPokeToolForm::BrowseClick);
  connect(ReloadButton, &QPushButton::clicked, this, &TPokeToolForm::ReloadClick);
  connect(SelectAllButton, &QPushButton::clicked, this, &TPokeToolForm::SelectAllClick);
  connect(SelectNoneButton, &QPushButton::clicked, this, &TPokeToolForm::SelectNoneClick);
  connect(ApplyTickedButton, &QPushButton::clicked, this, &TPokeToolForm::ApplyTickedClick);
  connect(ApplyCustomButton, &QPushButton::clicked, this, &TPokeToolForm::ApplyCustomClick);
  connect(CloseButton, &QPushButton::clicked, this, &TPokeToolForm::CloseClick);

  // Has to come last, because FillGrid ends in UpdateButtons, which uses the grid and three of the
  // buttons made above.
  FillGrid();
}

// Works from the design rectangles, not the present ones, so repeated resizing never accumulates
// drift. At 740 x 560, dw is 100 and dh is 60: the grid goes from 616 x 300 to 716 x 360,
// BrowseButton moves from x 480 to 580, and CloseButton moves from (558, 460) to (658, 520). Below
// the design size both differences are negative and the same sums shrink the layout.
void TPokeToolForm::resizeEvent(QResizeEvent* event) {
  const int dw = width() - kClientWidth, dh = height() - kClientHeight;
  for (const Anchored& a : anchored_) {
    QRect r = a.design;
    if (a.anchors & R) {
      if (a.anchors & L) r.setWidth(r.width() + dw);
      else r.translate(dw, 0);
    }
    if (a.anchors & B) {
      if (a.anchors & T) r.setHeight(r.height() + dh);
      else r.translate(0, dh);
    }
    a.widget->setGeometry(r);
  }
  QWidget::resizeEvent(event);
}

// Trainers must be replaced before FillGrid, which reads it. The source text put into PokeFileEdit
// is also input for later: ReloadClick tries it first.
void TPokeToolForm::ShowLoad(const TKvPokeListLoad& load) {
  Trainers = load.trainers;
  PokeFileEdit->setText(Q(load.sourceText));
  FillGrid();
  StatusLabel->setText(Q(load.status));
}

void TPokeToolForm::LoadFromCallerPath() {
  ShowLoad(LoadPokeListFromFirst({PokePath.toStdU16String()}, DisplaySim ? &DisplaySim->Machine : nullptr));
}

void TPokeToolForm::LoadFromPokeFile(const QString& path) { ShowLoad(LoadPokeListFromFile(path.toStdU16String())); }

void TPokeToolForm::LoadFromPackage() { ShowLoad(LoadPokeListFromPackage(DisplaySim ? &DisplaySim->Machine : nullptr)); }

// Rebuilds the rows from Trainers with fresh cells, so earlier ticks and typed values are gone
// after each load. With no trainers one blank row remains, which is why the handlers check against
// TrainerRows() and not the table's row count.
void TPokeToolForm::FillGrid() {
  const int n = TrainerRows();
  PokeGrid->clearContents();
  PokeGrid->setRowCount(n > 0 ? n : 1);
  if (n == 0) {
    // A QTableWidget cell without an item counts as editable, so the blank row needs real, locked
    // items.
    for (int c = 0; c < 3; ++c) PokeGrid->setItem(0, c, Cell(QString(), false));
  }
  for (int i = 0; i < n; ++i) {
    const TKvPokeTrainer& t = Trainers[static_cast<std::size_t>(i)];
    QTableWidgetItem* tick = Cell(QString(), false);
    tick->setTextAlignment(Qt::AlignCenter);
    PokeGrid->setItem(i, 0, tick);
    PokeGrid->setItem(i, 1, Cell(Q(t.name), false));
    // Only a trainer that asks for a value gets an editable cell, prefilled with its userValue;
    // the others stay blank and locked.
    PokeGrid->setItem(i, 2, Cell(t.asksValue ? QString::number(t.userValue) : QString(), t.asksValue));
  }
  UpdateButtons();
}

// Takes a row counted from 1, so IsTicked(1) reads table row 0. A cell without an item counts as
// not ticked.
bool TPokeToolForm::IsTicked(int row) const {
  const QTableWidgetItem* item = PokeGrid->item(row - 1, 0);
  return item && item->text() == kTickMark;
}

void TPokeToolForm::SetTick(int row, bool ticked) {
  if (QTableWidgetItem* item = PokeGrid->item(row - 1, 0)) item->setText(ticked ? kTickMark : QString());
}

// Has to be called after each change of ticks or rows, since SetTick leaves the buttons alone. The
// search stops at the first tick found.
void TPokeToolForm::UpdateButtons() {
  const int n = TrainerRows();
  bool any = false;
  for (int r = 1; r <= n && !any; ++r) any = IsTicked(r);
  ApplyTickedButton->setEnabled(any);
  SelectAllButton->setEnabled(n > 0);
  SelectNoneButton->setEnabled(n > 0);
}

bool TPokeToolForm::GridKeyDown(int key) {
  if (key != Qt::Key_Space) return false;
  // Without a current cell currentRow() is -1, which makes r 0 and fails the range check below.
  const int r = PokeGrid->currentRow() + 1;
  if (r < 1 || r > TrainerRows()) return false;
  // Space in a value cell that takes a value belongs to the cell.
  if (PokeGrid->currentColumn() == 2 && Trainers[static_cast<std::size_t>(r - 1)].asksValue) return false;
  SetTick(r, !IsTicked(r));
  UpdateButtons();
  return true;
}

void TPokeToolForm::GridMouseDown(Qt::MouseButton button, const QPoint& viewportPos) {
  if (button != Qt::LeftButton) return;
  const QModelIndex index = PokeGrid->indexAt(viewportPos);
  // Only the tick column toggles; presses on a name or value are left to the table for selecting
  // and editing.
  if (!index.isValid() || index.column() != 0) return;
  const int r = index.row() + 1;
  if (r < 1 || r > TrainerRows()) return;
  SetTick(r, !IsTicked(r));
  UpdateButtons();
}

bool TPokeToolForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PokeGrid && event->type() == QEvent::KeyPress) {
    if (GridKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
  } else if (PokeGrid && watched == PokeGrid->viewport() &&
             (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    // Every press counts, a double click's second one too; the table still
    // moves its selection.
    auto* e = static_cast<QMouseEvent*>(event);
    GridMouseDown(e->button(), e->position().toPoint());
  }
  // Mouse presses get here even after toggling a tick, so the table still handles them; a Space
  // that GridKeyDown used does not.
  return QWidget::eventFilter(watched, event);
}

void TPokeToolForm::SelectAllClick() {
  for (int r = 1; r <= TrainerRows(); ++r) SetTick(r, true);
  UpdateButtons();
}

void TPokeToolForm::SelectNoneClick() {
  for (int r = 1; r <= TrainerRows(); ++r) SetTick(r, false);
  UpdateButtons();
}

void TPokeToolForm::BrowseClick() {
  TKvFileDialogRequest request;
  request.owner = this;
  request.caption = QStringLiteral("Open");
  request.filter = QStringLiteral("POKE files (*.pok *.POK);;All files (*)");
  // The dialog starts in the folder of the caller's path, even after another file was browsed to,
  // because PokePath is not changed here.
  if (!PokePath.isEmpty()) request.folder = QFileInfo(PokePath).absolutePath();
  QString chosen;
  if (!KvDialogs().OpenFile(request, chosen) || chosen.isEmpty()) return;
  LoadFromPokeFile(chosen);
}

void TPokeToolForm::ReloadClick() {
  // The source shown in the window is the first candidate and the caller's path the second.
  ShowLoad(LoadPokeListFromFirst({PokeFileEdit->text().toStdU16String(), PokePath.toStdU16String()},
                                 DisplaySim ? &DisplaySim->Machine : nullptr));
}

void TPokeToolForm::ApplyTickedClick() {
  if (!DisplaySim) return;
  // A value still in its cell editor counts.
  PokeGrid->CommitPendingEdit();
  const int n = TrainerRows();
  // Both vectors run parallel to Trainers from index 0. With three trainers and only row 2 ticked,
  // ticked is {false, true, false}; values holds the cell text of ticked and unticked rows alike.
  std::vector<bool> ticked(static_cast<std::size_t>(n));
  std::vector<std::u16string> values(static_cast<std::size_t>(n));
  for (int r = 1; r <= n; ++r) {
    ticked[static_cast<std::size_t>(r - 1)] = IsTicked(r);
    if (const QTableWidgetItem* item = PokeGrid->item(r - 1, 2))
      values[static_cast<std::size_t>(r - 1)] = item->text().toStdU16String();
  }
  TKvMachinePokeMemory memory(DisplaySim->Machine);
  const TKvApplyTickedResult result = ApplyTickedPokes(memory, Trainers, ticked, values);
  // A refused value returns before the ticks are cleared, so the user can correct the cell and
  // apply again.
  if (result.valueRefused) {
    KvShowMessage(result.message);
    return;
  }
  DisplaySim->ShowScreenMemory();  // a paused machine shows what a poke drew
  for (int r = 1; r <= n; ++r) SetTick(r, false);
  UpdateButtons();
  StatusLabel->setText(Q(result.message));
}

void TPokeToolForm::ApplyCustomClick() {
  if (!DisplaySim) return;
  TKvMachinePokeMemory memory(DisplaySim->Machine);
  std::string message;
  // Address and value go over as typed; ApplyCustomPoke decides whether they are acceptable and
  // supplies the message for either outcome.
  if (!ApplyCustomPoke(memory, BankCombo->currentIndex(), AddressEdit->text().toStdU16String(),
                       ValueEdit->text().toStdU16String(), message)) {
    KvShowMessage(message);
    return;
  }
  DisplaySim->ShowScreenMemory();
  StatusLabel->setText(Q(message));
}

void TPokeToolForm::keyPressEvent(QKeyEvent* event) {
  // Esc presses Close unless a control (an open cell editor, a dropped-down
  // list) used it.
  if (event->key() == Qt::Key_Escape) {
    CloseButton->click();
    // The form still exists after the click: WA_DeleteOnClose deletes it through deleteLater, once
    // control is back in the event loop.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPokeToolForm::closeEvent(QCloseEvent* event) {
  g_posKnown = true;
  g_pos = pos();
  // Cleared at once and not left to the destructor, so that a ShowPokeTool call before the
  // deferred deletion does not pick up the closing window.
  if (g_instance == this) g_instance = nullptr;
  event->accept();
}

void ShowPokeTool(QWidget* owner, TKvlDisplaySim* sim, const QString& pokePath) {
  TPokeToolForm* form = g_instance.data();
  if (!form) {
    form = new TPokeToolForm(owner);
    g_instance = form;
    // pos() and move() both count the window frame, so the window reopens exactly where it was. A
    // window that is already open is not moved.
    if (g_posKnown) form->move(g_pos);
    else CentreOnMainForm(form);
  }
  // Both are set before loading, which reads them. The form keeps sim as a plain pointer, so the
  // simulator must stay alive while the form may use it; with null, both apply handlers return
  // without doing anything.
  form->DisplaySim = sim;
  form->PokePath = pokePath;
  form->LoadFromCallerPath();
  form->show();
  form->raise();
  form->activateWindow();
}

void RetargetPokeTool(TKvlDisplaySim* sim, const QString& pokePath) {
  TPokeToolForm* form = g_instance.data();
  if (!form || !form->isVisible()) return;
  form->DisplaySim = sim;
  form->PokePath = pokePath;
  form->LoadFromCallerPath();
}

TPokeToolForm* PokeToolWindow() { return g_instance.data(); }

}  // namespace kvl
