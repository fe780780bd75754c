/*
 * Runs the tool window that lists a project's background pictures, edits that list and shows a
 * live preview of the background in the emulated machine. Edits change the project's own list and
 * then go through ProjectChanged, which refills the list box, tells the owner and redraws the
 * preview. While backgrounds are enabled the machine decides which one is current, and the window
 * follows it; while they are off, the window keeps its own index. Refreshes compare before they
 * act, so a tick with nothing new costs little. Two flags, listFilling_ and syncing_, separate
 * changes made by code from choices made by the user.
 */
#include "fx/fx_background_form.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "common/text_codec.h"
#include "console/kvl_display_sim.h"
#include "fx/fx_project_rules.h"
#include "package/file_roles.h"
#include "package/image_prep_form.h"
#include "package/jpeg_header.h"
#include "package/jpeg_prep.h"
#include "project/game_project.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

// Shared by the form, which is built on it, and the free functions at the end, which find the open
// window through its Instance pointer.
TFxWindowFrame g_frame;

const char* const kNoPathText = "Select a background to see its file path";
const char* const kPackageHint = "No active project - this .kpk's own embedded backgrounds are shown below instead.";

}  // namespace

// The filter sits on the popup's item view, because its show and hide events tell when the
// drop-down list is open.
TFxDropDownCombo::TFxDropDownCombo(QWidget* parent) : QComboBox(parent) { view()->installEventFilter(this); }

// Only watches: each event still goes on to QComboBox, so the popup behaves as usual.
bool TFxDropDownCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view()) {
    if (event->type() == QEvent::Show) open_ = true;
    else if (event->type() == QEvent::Hide) open_ = false;
  }
  return QComboBox::eventFilter(watched, event);
}

// A null image is allowed and blanks the preview.
void TFxPreviewImage::SetImage(const QImage& image) {
  image_ = image;
  update();
}

// Paints nothing for a null image, and nothing beside a picture of another shape, so the black
// panel behind shows through.
void TFxPreviewImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  // Fits the picture inside the widget without distortion and centres it. A 512 x 384 picture in
  // the 196 x 146 area becomes 194 x 146, with one pixel left free on either side.
  const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect r((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(r, image_);
}

TFxBackgroundForm::TFxBackgroundForm(QWidget* owner)
    : TFxToolWindow(owner, g_frame, QStringLiteral("In-game Backgrounds"), 360, 606) {
  BackgroundsLabel = Label(this, "Backgrounds", 12, 10, 120, 15, true);
  BackgroundList = new QListWidget(this);
  BackgroundList->setGeometry(12, 28, 336, 110);
  PathLabel = Label(this, kNoPathText, 12, 141, 336, 15);
  AddButton = Button(this, "Add...", 12, 162, 104, 25);
  RemoveButton = Button(this, "Remove", 122, 162, 104, 25);
  RenameButton = Button(this, "Rename...", 232, 162, 116, 25);
  ChangeFileButton = Button(this, "Change file...", 12, 193, 164, 25);
  QualityButton = Button(this, "Size / quality...", 184, 193, 164, 25);
  MoveUpButton = Button(this, "Move up", 12, 224, 164, 25);
  MoveDownButton = Button(this, "Move down", 184, 224, 164, 25);
  EnableBackgroundsCheck = new QCheckBox(QStringLiteral("Enable backgrounds (Display Settings)"), this);
  EnableBackgroundsCheck->setGeometry(12, 260, 336, 17);
  PreviewSectionLabel = Label(this, "Live preview (current, in the running emulator)", 12, 288, 336, 15, true);
  auto* panel = new QFrame(this);
  panel->setGeometry(80, 306, 200, 150);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Without this the panel would not fill itself with the black window colour set below.
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::black);
  panel->setPalette(pal);
  PreviewPanel = panel;
  PreviewImage = new TFxPreviewImage(panel);
  // Leaves two pixels on each side for the sunken frame: 200 - 4 = 196 and 150 - 4 = 146.
  PreviewImage->setGeometry(2, 2, 196, 146);
  PrevButton = Button(this, "< Prev", 12, 369, 60, 26);
  NextButton = Button(this, "Next >", 288, 369, 60, 26);
  PreviewLabel = Label(this, "Off", 12, 462, 336, 15);
  PreviewLabel->setAlignment(Qt::AlignCenter);
  Label(this, "Settings", 12, 492, 100, 15, true);
  StartWithB00Check = new QCheckBox(QStringLiteral("Start with B00 background"), this);
  StartWithB00Check->setGeometry(12, 510, 336, 17);
  Label(this, "Transparent colour A:", 12, 537, 150, 15);
  ColorACombo = new TFxDropDownCombo(this);
  ColorACombo->setGeometry(170, 534, 178, 23);
  Label(this, "Transparent colour B:", 12, 567, 150, 15);
  ColorBCombo = new TFxDropDownCombo(this);
  ColorBCombo->setGeometry(170, 564, 178, 23);
  // The item index is the colour number in both boxes, except that index 0 of box B means no
  // second colour. ColorComboChange and SyncSettingsControls rely on this order.
  for (int c = 0; c < 8; ++c) {
    ColorACombo->addItem(QString::fromUtf8(SpectrumColourName(c)));
    ColorBCombo->addItem(c == 0 ? QStringLiteral("None") : QString::fromUtf8(SpectrumColourName(c)));
  }
  // Set before the signals are connected, so no handler takes these starting values for a choice.
  ColorACombo->setCurrentIndex(0);
  ColorBCombo->setCurrentIndex(0);

  // A row the user highlights (a click, the arrow keys) is a choice; the
  // current row alone is not: Qt makes one current, not highlighted, when the
  // list takes the focus. On a click the row turns current before it is
  // highlighted, so only the highlight tells.
  connect(BackgroundList, &QListWidget::itemSelectionChanged, this, [this] {
    // Rows changed by FillList or SetListRow raise the same signal; the flag keeps them from being
    // taken as clicks.
    if (!listFilling_) BackgroundListClick();
  });
  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(RenameButton, &QPushButton::clicked, this, [this] { RenameButtonClick(); });
  connect(ChangeFileButton, &QPushButton::clicked, this, [this] { ChangeFileButtonClick(); });
  connect(QualityButton, &QPushButton::clicked, this, [this] { QualityButtonClick(); });
  connect(MoveUpButton, &QPushButton::clicked, this, [this] { MoveUpButtonClick(); });
  connect(MoveDownButton, &QPushButton::clicked, this, [this] { MoveDownButtonClick(); });
  connect(EnableBackgroundsCheck, &QCheckBox::toggled, this, [this] { EnableBackgroundsCheckClick(); });
  connect(StartWithB00Check, &QCheckBox::toggled, this, [this] { StartWithB00CheckClick(); });
  connect(ColorACombo, &QComboBox::currentIndexChanged, this, [this] { ColorComboChange(ColorACombo); });
  connect(ColorBCombo, &QComboBox::currentIndexChanged, this, [this] { ColorComboChange(ColorBCombo); });
  connect(PrevButton, &QPushButton::clicked, this, [this] { PrevButtonClick(); });
  connect(NextButton, &QPushButton::clicked, this, [this] { NextButtonClick(); });
  ShowEditButtons();
}

// Keeps plain pointers that later ticks and clicks use, so both objects must live as long as they
// are bound. Either may be null; the methods check. Nothing is redrawn here, so the caller has to
// fill and refresh the window afterwards.
void TFxBackgroundForm::BindProject(TKvlDisplaySim* displaySim, TKvGameProject* project,
                                    std::function<void()> changed) {
  displaySim_ = displaySim;
  project_ = project;
  changed_ = std::move(changed);
}

// The list comes first, since the preview may move its highlight. After a refill the same index
// can name another picture, so the preview is marked stale even if the index stays the same.
void TFxBackgroundForm::SyncFromEmulator() {
  if (ListOutOfDate()) {
    FillList();
    previewValid_ = false;
  }
  SyncSettingsControls();
  UpdatePreview(false);
}

// Used when something else has been loaded. The mode is set before the refill because FillList
// reads it and records it for ListOutOfDate.
void TFxBackgroundForm::FollowSwitch(bool projectActive) {
  SetProjectMode(projectActive);
  // The index named a background of what was loaded before; the preview
  // takes the machine's own again.
  currentIndex_ = -1;
  // With the index at -1 the refill restores no highlight; the forced preview update below sets
  // one if the machine is showing a background.
  FillList();
  previewValid_ = false;
  SyncSettingsControls();
  UpdatePreview(true);
}

// A comparison, not a refill: this runs on every frame tick.
bool TFxBackgroundForm::ListOutOfDate() const {
  // Another project or mode makes the list stale even if the entries happen to be equal.
  if (listedProject_ != project_ || listedMode_ != projectMode_) return true;
  // Compares by value with the copy FillList took, so edits made outside this window are noticed
  // too. Without a project, only entries left over in that copy count as a difference.
  return project_ != nullptr ? project_->backgrounds != listed_ : !listed_.empty();
}

// projectModeSet_ lets the very first call through even when the mode asked for equals the field's
// starting value; later calls with the same mode return at once.
void TFxBackgroundForm::SetProjectMode(bool on) {
  if (projectModeSet_ && projectMode_ == on) return;
  projectModeSet_ = true;
  projectMode_ = on;
  BackgroundList->setEnabled(on);
  BackgroundList->setToolTip(on ? QString() : QString::fromUtf8(kPackageHint));
  ShowEditButtons();
}

// Must run whenever the mode, the highlight or the number of entries changes, as the button rules
// depend on all three. They go by the highlighted row, not by currentIndex_.
void TFxBackgroundForm::ShowEditButtons() {
  const int count = project_ != nullptr ? static_cast<int>(project_->backgrounds.size()) : 0;
  const TBackgroundEditButtons b = BackgroundEditButtons(projectMode_, HighlightedEntry(), count);
  const std::pair<QPushButton*, bool> buttons[] = {{AddButton, b.Add},         {RemoveButton, b.Remove},
                                                   {RenameButton, b.Rename},   {ChangeFileButton, b.ChangeFile},
                                                   {QualityButton, b.Quality}, {MoveUpButton, b.MoveUp},
                                                   {MoveDownButton, b.MoveDown}};
  for (const auto& [button, on] : buttons)
    if (button->isEnabled() != on) button->setEnabled(on);
}

// Highlights the row (-1: none) without taking it as the user's choice. A
// row that is current but not highlighted (the focus made it so) is
// highlighted all the same.
void TFxBackgroundForm::SetListRow(int row) {
  // Qt returns no item for row -1, so asking for no row when none is current ends at the next
  // line.
  const QListWidgetItem* item = BackgroundList->item(row);
  if (BackgroundList->currentRow() == row && (item == nullptr || item->isSelected())) return;
  // Without the flag, the selection signal would lead through BackgroundListClick back into
  // SelectBackground, which may be the caller.
  listFilling_ = true;
  BackgroundList->setCurrentRow(row);
  listFilling_ = false;
}

// Rebuilds the rows in project order, so a row number is also the index of its entry.
// HighlightedEntry and the edit buttons depend on that match.
void TFxBackgroundForm::FillList() {
  listFilling_ = true;
  BackgroundList->clear();
  int count = 0;
  if (project_ != nullptr) {
    const auto& list = project_->backgrounds;
    for (size_t i = 0; i < list.size(); ++i)
      BackgroundList->addItem(Q(BackgroundLine(static_cast<int32_t>(i), list[i].name, list[i].path)));
    count = static_cast<int>(list.size());
  }
  listFilling_ = false;
  // Remembers what the rows were built from; ListOutOfDate compares against these three fields.
  listedProject_ = project_;
  listedMode_ = projectMode_;
  if (project_ != nullptr) listed_ = project_->backgrounds;
  else listed_.clear();
  // Drops an index that no longer fits. If index 2 was current among three entries and one is
  // removed, the count is 2 and the index becomes -1.
  if (currentIndex_ >= count) currentIndex_ = -1;
  // clear() took the highlight away, so it is put back on the current background, in project mode
  // only.
  if (projectMode_ && currentIndex_ >= 0 && currentIndex_ < BackgroundList->count()) SetListRow(currentIndex_);
  ShowPath();
}

// path_ and the tooltip keep the full path, while the label shows it shortened in the middle so
// that both the drive or root and the file name stay readable.
void TFxBackgroundForm::SetPathText(const QString& path) {
  path_ = path;
  const QString shown = path.isEmpty() ? QString::fromUtf8(kNoPathText)
                                       : QFontMetrics(PathLabel->font()).elidedText(path, Qt::ElideMiddle, PathLabel->width());
  if (PathLabel->text() != shown) PathLabel->setText(shown);
  if (PathLabel->toolTip() != path) PathLabel->setToolTip(path);
}

// An entry of 0 or more also means that project_ is set and the row is within its list, so the
// lookup needs no check of its own. The buttons depend on the same highlight and are updated along
// with it.
void TFxBackgroundForm::ShowPath() {
  const int e = HighlightedEntry();
  SetPathText(e >= 0 ? Q(project_->backgrounds[static_cast<size_t>(e)].path) : QString());
  ShowEditButtons();
}

// Gives the index of the entry the edit buttons act on, or -1. The row is checked against the
// project's list rather than the list box, because the project can shrink before the rows are
// refilled.
int TFxBackgroundForm::HighlightedEntry() const {
  const int row = BackgroundList->currentRow();
  if (project_ == nullptr || row < 0 || row >= static_cast<int>(project_->backgrounds.size())) return -1;
  if (BackgroundList->currentItem() == nullptr || !BackgroundList->currentItem()->isSelected()) return -1;
  return row;
}

// The common path for list clicks, Prev and Next, and moves. An index of -1 stands for no
// background.
void TFxBackgroundForm::SelectBackground(int index) {
  currentIndex_ = index;
  // Stepped to none, no row stays highlighted: the buttons would act on a
  // background that is not the one shown.
  if (projectMode_) SetListRow(index >= 0 && index < BackgroundList->count() ? index : -1);
  ShowPath();
  // With backgrounds off, only the window's own index and preview move. With them on, the machine
  // has to be told before UpdatePreview, which reads the machine's current background back and
  // would otherwise return to the old one.
  if (displaySim_ != nullptr && displaySim_->Machine.IsBackgroundsEnabled()) {
    displaySim_->Machine.SelectBackground(index);
    displaySim_->Render();
  }
  UpdatePreview(true);
}

void TFxBackgroundForm::BackgroundListClick() {
  const int row = HighlightedEntry();
  if (projectMode_ && row >= 0) SelectBackground(row);
  else ShowPath();  // the highlight went (a Ctrl+click): nothing is chosen
}

// Brings index, highlight, picture and caption in line with the machine. Unless forced, it stops
// early when the same background is already shown, so that ticks do not decode the JPEG again.
void TFxBackgroundForm::UpdatePreview(bool force) {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const int count = m.GetBackgroundCount();
  if (m.IsBackgroundsEnabled()) {
    int live = m.CurrentBackground;
    // An index outside the machine's list is treated as no background.
    if (live < 0 || live >= count) live = -1;
    if (live != currentIndex_) {
      currentIndex_ = live;
      // The machine can hold more backgrounds than the list has rows; the highlight then stays
      // where it is. A live value of -1 passes the test and clears the highlight.
      if (projectMode_ && live < BackgroundList->count()) SetListRow(live);
      ShowPath();
    }
  }
  // With backgrounds off, currentIndex_ may lie beyond what the machine holds. The preview then
  // shows none, but the index itself is kept.
  const int shown = currentIndex_ >= 0 && currentIndex_ < count ? currentIndex_ : -1;
  if (!force && previewValid_ && shown == shownIndex_) return;
  previewValid_ = true;
  shownIndex_ = shown;
  if (count <= 0 || shown == -1) {
    PreviewImage->SetImage(QImage());
    PreviewLabel->setText(count <= 0 ? QStringLiteral("No backgrounds") : QStringLiteral("Off"));
    return;
  }
  const uint8_t* data = nullptr;
  int32_t length = 0;
  QImage img;
  if (m.GetBackgroundJpeg(shown, data, length) && data != nullptr && length > 0) {
    // Counts attempts to decode, including those that yield no image.
    ++PreviewDecodes;
    img = QImage::fromData(data, length, "JPEG");  // a null image when it does not load
  }
  PreviewImage->SetImage(img);
  PreviewLabel->setText(Q(BackgroundNumber(shown)) + QStringLiteral(" of ") + QString::number(count));
}

// Copies the machine's settings into the controls. Setting a control raises its change signal, so
// syncing_ stays on throughout; otherwise the handlers would write these values back to the
// machine as if the user had picked them.
void TFxBackgroundForm::SyncSettingsControls() {
  if (displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  syncing_ = true;
  const bool enabled = m.IsBackgroundsEnabled();
  if (EnableBackgroundsCheck->isChecked() != enabled) EnableBackgroundsCheck->setChecked(enabled);
  const bool b00 = m.GetStartWithFirstBackground();
  if (StartWithB00Check->isChecked() != b00) StartWithB00Check->setChecked(b00);
  // The machine's colours now, not those of the last refresh: while paused
  // no tick follows a load to put the boxes right.
  int a = 0, b = -1;
  m.GetTransparentColours(a, b);
  // Values outside 0 to 7 go to index 0. For B, the machine's -1 therefore shows as None.
  if (a < 0 || a > 7) a = 0;
  if (b < 0 || b > 7) b = 0;
  // An open list is left alone.
  if (!ColorACombo->ListOpen() && ColorACombo->currentIndex() != a) ColorACombo->setCurrentIndex(a);
  if (!ColorBCombo->ListOpen() && ColorBCombo->currentIndex() != b) ColorBCombo->setCurrentIndex(b);
  syncing_ = false;
}

void TFxBackgroundForm::EnableBackgroundsCheckClick() {
  if (syncing_ || displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  const bool on = EnableBackgroundsCheck->isChecked();
  // Has to come before the selection below, because SelectBackground passes an index to the
  // machine only while backgrounds are enabled.
  m.SetBackgroundsEnabled(on ? 1 : 0);
  if (on) {
    // Switching on returns to the background that was current in the window, or else takes the
    // first one, or none if the machine has none. Switching off leaves currentIndex_ alone, which
    // makes that return possible.
    if (currentIndex_ >= 0) {
      m.SelectBackground(currentIndex_);
    } else if (m.GetBackgroundCount() > 0) {
      // SelectBackground also moves the highlight, renders and updates the preview, so nothing
      // remains to be done after it.
      SelectBackground(0);
      return;
    } else {
      m.SelectBackground(-1);
    }
  }
  displaySim_->Render();
  UpdatePreview(true);
}

void TFxBackgroundForm::StartWithB00CheckClick() {
  if (syncing_ || displaySim_ == nullptr) return;
  displaySim_->Machine.SetStartWithFirstBackground(StartWithB00Check->isChecked());
}

void TFxBackgroundForm::ColorComboChange(const QComboBox* picked) {
  if (syncing_ || displaySim_ == nullptr) return;
  TKorvelEmulator& m = displaySim_->Machine;
  // Only the picked colour is the user's; the other one stays the machine's,
  // whatever the other box shows.
  int a = 0, b = -1;
  m.GetTransparentColours(a, b);
  // Index 0 of box B is sent as -1, meaning none. If the machine has A = 3 and the user picks item
  // 2 in box B, the call is (3, 2).
  if (picked == ColorACombo) a = std::max(ColorACombo->currentIndex(), 0);
  else b = ColorBCombo->currentIndex() > 0 ? ColorBCombo->currentIndex() : -1;
  m.SetTransparentColours(a, b);
  displaySim_->Render();
}

void TFxBackgroundForm::PrevButtonClick() {
  if (displaySim_ == nullptr) return;
  // Steps through the machine's count, not the project's, so the button also works on a package's
  // own backgrounds when no project is active.
  SelectBackground(PrevBackgroundIndex(currentIndex_, displaySim_->Machine.GetBackgroundCount()));
}

void TFxBackgroundForm::NextButtonClick() {
  if (displaySim_ == nullptr) return;
  SelectBackground(NextBackgroundIndex(currentIndex_, displaySim_->Machine.GetBackgroundCount()));
}

// Asks for a file, checks it, then lets the user set its size budget. Returns false if any of
// these steps is declined, and newPath is written only at the very end. The index is the place the
// picture has, or will have, in the list.
bool TFxBackgroundForm::PickBackgroundFile(std::size_t index, const std::u16string& currentPath,
                                           std::u16string& newPath, int32_t& budgetKb) {
  TKvFileDialogRequest request;
  request.owner = this;
  request.caption = Q(RoleCaption(kBackgroundImageRole));
  request.filter = QStringLiteral("JPEG images (*.jpg)");
  // Opens in the folder of the present file; when adding, the path is empty and no folder is
  // requested.
  if (!currentPath.empty()) request.folder = QFileInfo(Q(currentPath)).absolutePath();
  QString chosen;
  if (!KvDialogs().OpenFile(request, chosen) || chosen.isEmpty()) return false;
  const std::filesystem::path file = PathOf(chosen);

  // The 512 x 384 target stays in use if the header cannot be read; such a file is not turned away
  // here but goes on to AcceptChosenImage.
  int32_t w = 0, h = 0, tw = 512, th = 384;
  bool baseline = false;
  std::string headerError;
  if (ReadJpegHeader(file, w, h, baseline, headerError)) BackgroundTargetSize(w, h, tw, th);
  // The budget is widened to 64 bits before it is turned from KB into bytes: 100 KB gives 102400.
  if (!AcceptChosenImage(chosen, tw, th, static_cast<int64_t>(budgetKb) * 1024,
                         {.kind = kBackgroundImageRole,
                          .part = BackgroundRole(index),
                          .asked = QStringLiteral("This image")}))
    return false;
  if (!RunBackgroundImagePrep(this, chosen, index, budgetKb)) return false;
  newPath = U16(chosen);
  return true;
}

// Every edit of the list ends here. The rows and their remembered copy are renewed before the
// callback, so a refresh during it finds the list up to date. The preview comes last, to show what
// the machine holds once the owner has reacted.
void TFxBackgroundForm::ProjectChanged() {
  FillList();
  if (changed_) changed_();
  previewValid_ = false;
  UpdatePreview(true);
}

void TFxBackgroundForm::AddButtonClick() {
  if (project_ == nullptr) return;
  int32_t budget = kBackgroundDefaultBudgetKb;
  std::u16string path;
  // The new picture goes to the end, so its index is the present count: with three entries it is
  // 3.
  if (!PickBackgroundFile(project_->backgrounds.size(), u"", path, budget)) return;
  project_->backgrounds.push_back({path, FileStem(path), budget});
  ProjectChanged();
}

void TFxBackgroundForm::ChangeFileButtonClick() {
  const int e = HighlightedEntry();
  if (e < 0) return;
  TKvBackgroundEntry& entry = project_->backgrounds[static_cast<size_t>(e)];
  int32_t budget = BudgetKbOrDefault(entry.budgetKb, kBackgroundDefaultBudgetKb);
  std::u16string path;
  if (!PickBackgroundFile(static_cast<std::size_t>(e), entry.path, path, budget)) return;
  TKvBackgroundEntry& again = project_->backgrounds[static_cast<size_t>(e)];
  // The name is worked out while again.path still holds the old file, since the old path is one of
  // the inputs.
  again.name = NameAfterFileChange(again.name, again.path, path);
  again.path = path;
  again.budgetKb = budget;
  ProjectChanged();
}

void TFxBackgroundForm::QualityButtonClick() {
  const int e = HighlightedEntry();
  if (e < 0) return;
  // A copy, so the path and the old budget stay valid while the dialog is open, whatever happens
  // to the list.
  const TKvBackgroundEntry entry = project_->backgrounds[static_cast<size_t>(e)];
  int32_t budget = BudgetKbOrDefault(entry.budgetKb, kBackgroundDefaultBudgetKb);
  if (!RunBackgroundImagePrep(this, Q(entry.path), static_cast<std::size_t>(e), budget)) return;
  // An unchanged budget is no edit. The comparison uses the stored value, so accepting a default
  // that stood in for a different stored value does count as a change. The size is checked again
  // because the list may have become shorter during the dialog.
  if (budget == entry.budgetKb || e >= static_cast<int>(project_->backgrounds.size())) return;
  project_->backgrounds[static_cast<size_t>(e)].budgetKb = budget;
  ProjectChanged();
}

void TFxBackgroundForm::RenameButtonClick() {
  const int e = HighlightedEntry();
  if (e < 0) return;
  QString text = Q(project_->backgrounds[static_cast<size_t>(e)].name);
  if (!KvDialogs().InputText(this, QStringLiteral("Rename background"), QStringLiteral("Name"), text)) return;
  const std::u16string name = TrimU16(U16(text));
  // A name of nothing but blanks leaves the old one in place.
  if (name.empty() || e >= static_cast<int>(project_->backgrounds.size())) return;
  project_->backgrounds[static_cast<size_t>(e)].name = name;
  ProjectChanged();
}

void TFxBackgroundForm::RemoveButtonClick() {
  const int e = HighlightedEntry();
  if (e < 0) return;
  project_->backgrounds.erase(project_->backgrounds.begin() + e);
  // currentIndex_ is not changed here: the refill highlights whichever entry has moved into that
  // place, or none if the index is now past the end.
  ProjectChanged();
}

void TFxBackgroundForm::MoveUpButtonClick() { MoveHighlighted(-1); }

void TFxBackgroundForm::MoveDownButtonClick() { MoveHighlighted(1); }

void TFxBackgroundForm::MoveHighlighted(int step) {
  const int from = HighlightedEntry();
  if (from < 0) return;
  auto& list = project_->backgrounds;
  const int to = BackgroundMoveTarget(from, step, static_cast<int32_t>(list.size()));
  // A negative target means the entry cannot move that way, and the list stays untouched.
  if (to < 0) return;
  std::swap(list[static_cast<size_t>(from)], list[static_cast<size_t>(to)]);
  // The moved background stays highlighted, and shown when it was.
  SelectBackground(to);
  // Comes after the selection, so the refill finds currentIndex_ at the new place and highlights
  // that row.
  ProjectChanged();
}

// The project is bound before the mode is set and the list filled, because both steps read it.
void ShowFxBackgroundForm(QWidget* owner, TKvlDisplaySim* displaySim, TKvGameProject* project, bool projectActive,
                          std::function<void()> changed) {
  ShowFxToolWindow<TFxBackgroundForm>(g_frame, owner, [&](TFxBackgroundForm& w) {
    w.BindProject(displaySim, project, std::move(changed));
    w.SetProjectMode(projectActive);
    w.FillList();
    w.UpdatePreview(true);
    w.SyncSettingsControls();
  });
}

// Does nothing while the window is closed. The mode is set first, so that a change of mode makes
// the list count as out of date in the same refresh.
void RefreshFxBackgroundFormIfOpen(bool projectActive) {
  if (auto* w = FxBackgroundForm()) {
    w->SetProjectMode(projectActive);
    w->SyncFromEmulator();
  }
}

// For a change of project or package: unlike the ordinary refresh, it forgets the current index
// and always refills.
void RefreshFxBackgroundFormAfterSwitch(bool projectActive) {
  if (auto* w = FxBackgroundForm()) w->FollowSwitch(projectActive);
}

void CloseFxBackgroundForm() { CloseFxToolWindow(g_frame); }
TFxWindowFrame& FxBackgroundFrame() { return g_frame; }
// Gives null when no window is open, which is what the two refresh functions above test for.
TFxBackgroundForm* FxBackgroundForm() { return qobject_cast<TFxBackgroundForm*>(g_frame.Instance.data()); }

}  // namespace kvl
