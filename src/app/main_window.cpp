#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/icon_button.h"
#include "app/key_router.h"
#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "common/file_io.h"

namespace kvl {

namespace {

// The kinds of the other game dialogs, TZX included since the console plays
// it; a TZX chosen here is refused with the supported formats.
const QString kGameFilter = QStringLiteral(
    "ZX files (*.kpk *.z80 *.sna *.tap *.tzx *.trd *.scl);;Korvel game packages (*.kpk);;Z80 snapshots (*.z80);;"
    "SNA snapshots (*.sna);;TAP tapes (*.tap);;TR-DOS disks (*.trd *.scl);;All files (*)");

// The debug text's twelve lines of machine state and the loader line below them.
constexpr int kDebugPanelLines = 13;
constexpr int kDebugPanelLeastHeight = 208;  // kept where a smaller font needs less: the panel only grows

// The debug panel is as tall as its label needs for every line in the label's
// own font, however tall the system's fixed font sets its lines; the loader
// line comes last and is the only place some messages show.
void FitDebugPanelToLines(QWidget& panel, const QLabel& label) {
  QString lines = QStringLiteral("0");
  for (int i = 1; i < kDebugPanelLines; ++i) lines += QStringLiteral("\n0");
  const QRect text = label.fontMetrics().boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::AlignTop, lines);
  const QMargins margins = label.contentsMargins();
  panel.setFixedHeight(std::max(kDebugPanelLeastHeight, text.height() + margins.top() + margins.bottom()));
}

// Fits the panel again when its label gets another font.
class TDebugPanelFit final : public QObject {
 public:
  TDebugPanelFit(QWidget& panel, QLabel& label) : QObject(&label), panel_(panel), label_(label) {
    label.installEventFilter(this);
    FitDebugPanelToLines(panel_, label_);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &label_ && event->type() == QEvent::FontChange) FitDebugPanelToLines(panel_, label_);
    return false;
  }

 private:
  QWidget& panel_;
  QLabel& label_;
};

}  // namespace

TForm4::TForm4(TForm4Options options, QWidget* parent)
    : QMainWindow(parent),
      displaySim_(std::make_unique<TKvlDisplaySim>(options.executableFolder)),
      projects_(displaySim_->Machine),
      ProjectOpen(projects_.ProjectOpen),
      ProjectActivated(projects_.ProjectActivated),
      WorkingProject(projects_.WorkingProject),
      OpenProjects(projects_.OpenProjects),
      CurrentProjectIndex(projects_.CurrentProjectIndex),
      options_(std::move(options)),
      frameClock_(options_.clock) {
  resize(1180, 720);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));

  // Slot 0 settings; on failure the factory settings stay and nothing is said.
  std::string message;
  if (displaySim_->LoadDefaultSettings(message)) LastOperationMessage = message;

  FxInUse = displaySim_->Machine.IsAnyFxActive();
  LastSlotApplyCount = displaySim_->Machine.GetFxSlotApplyCount();

  soundOutput_ = std::make_unique<TWaveSoundOutput>(options_.withSound ? MakeSdlWaveDevice() : nullptr);
  soundOutput_->Open();  // no device: the program runs silent

  frameClock_.Restart();
  BuildMainWindow();
  SetKvMainWindow(this);
  InstallKeyRouter();
  UpdateStatus();
}

TForm4::~TForm4() {
  keyRouter_.reset();
  frameTimer_.stop();
  startupTimer_.stop();
  if (KvMainWindow() == this) SetKvMainWindow(nullptr);
  if (soundOutput_) soundOutput_->Close();
  soundOutput_.reset();
  displaySim_.reset();
}

void TForm4::BuildMainWindow() {
  setWindowTitle(QStringLiteral("Korvel PC Tool v0.6"));
  // Dark around the picture; the menu bar keeps the desktop's colours.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(18, 18, 18));
  pal.setColor(QPalette::WindowText, QColor(210, 212, 216));

  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(100);
  connect(&startupTimer_, &QTimer::timeout, this, &TForm4::StartupTimerTimer);

  BuildMainMenu();

  auto* central = new QWidget(this);
  central->setPalette(pal);
  central->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  BuildToolbar();
  BuildProjectTree();

  // Debug panel: text on the left, the three buttons in a column on the right.
  debugPanel_ = new QWidget(central);
  debugPanel_->setAutoFillBackground(true);
  QPalette dp = debugPanel_->palette();
  dp.setColor(QPalette::Window, QColor(28, 30, 34));
  dp.setColor(QPalette::WindowText, QColor(224, 226, 230));
  debugPanel_->setPalette(dp);
  auto* debugRow = new QHBoxLayout(debugPanel_);
  debugRow->setContentsMargins(0, 0, 0, 0);
  debugRow->setSpacing(0);
  debugLabel_ = new QLabel(debugPanel_);
  debugLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  debugLabel_->setContentsMargins(12, 5, 8, 4);
  debugLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The text changes every frame: plain, unselectable text is set without
  // building a text document, and a fixed name keeps the label from telling
  // assistive tools of a new name 50 times a second.
  debugLabel_->setTextFormat(Qt::PlainText);
  debugLabel_->setAccessibleName(QStringLiteral("Debug panel"));
  debugLabel_->installEventFilter(this);  // its text is handed over when it shows
  // The text neither widens the window nor holds it wide: a narrow window
  // cuts the lines off at its edge.
  debugLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  new TDebugPanelFit(*debugPanel_, *debugLabel_);  // owned by the label
  auto* buttonPanel = new QWidget(debugPanel_);
  buttonPanel->setFixedWidth(232);
  debugOpenButton_ = new QPushButton(QStringLiteral("Open..."), buttonPanel);
  debugOpenButton_->setGeometry(140, 4, 88, 34);
  debug128Button_ = new QPushButton(QStringLiteral("128K"), buttonPanel);
  debug128Button_->setGeometry(0, 4, 68, 34);
  debug48Button_ = new QPushButton(QStringLiteral("48K"), buttonPanel);
  debug48Button_->setGeometry(70, 4, 68, 34);
  for (QPushButton* b : {debugOpenButton_, debug128Button_, debug48Button_}) b->setFocusPolicy(Qt::NoFocus);
  connect(debugOpenButton_, &QPushButton::clicked, this, &TForm4::OpenFileClick);
  connect(debug128Button_, &QPushButton::clicked, this, &TForm4::Reset128Click);
  connect(debug48Button_, &QPushButton::clicked, this, &TForm4::Reset48Click);
  debugRow->addWidget(debugLabel_, 1);
  debugRow->addWidget(buttonPanel);
  debugPanel_->hide();
  if (debugPanelItem_) debugPanelItem_->setChecked(false);

  viewport_ = new TKvViewport(this);
  TreeSplitter->addWidget(viewport_);
  TreeSplitter->setStretchFactor(1, 1);
  TreeSplitter->setSizes({240, 10000});
  // From the top: the debug panel right under the menu bar when it shows,
  // then the toolbar strip, the tree and the picture.
  column->addWidget(debugPanel_);
  column->addWidget(ToolbarPanel);
  column->addWidget(TreeSplitter, 1);
  setCentralWidget(central);

  // Status bar: model, FX, disk light, and the rest.
  QStatusBar* bar = statusBar();
  bar->setPalette(pal);
  bar->setAutoFillBackground(true);
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      diskLight_ = new TKvDiskLight(this);
      bar->addWidget(diskLight_);
      continue;
    }
    statusPanels_[i] = new QLabel(bar);
    if (i < 2) statusPanels_[i]->setFixedWidth(90);
    bar->addWidget(statusPanels_[i], i == 3 ? 1 : 0);
  }

  viewBlitter_ = MakeViewBlitter();
  directRows_.reserve(kDirectViewMostPixels);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  frameTimer_.setInterval(kFrameTickMs);
  connect(&frameTimer_, &QTimer::timeout, this, &TForm4::FrameTimerTimer);
  frameTimer_.start();
  viewport_->setFocus();
}

void TForm4::ShowDebugPanel(bool show) {
  if (debugPanel_) debugPanel_->setVisible(show);
  if (debugPanelItem_ && debugPanelItem_->isChecked() != show) debugPanelItem_->setChecked(show);
}

void TForm4::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FirstShowDone) return;
  FirstShowDone = true;
  ResizeToOneToOne();
  startupTimer_.start();
}

void TForm4::closeEvent(QCloseEvent* event) {
  if (ConsoleSendBlocksClose() || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TForm4::StartupTimerTimer() {
  startupTimer_.stop();
  repaint();
  OpenCommandLineFile();
}

void TForm4::OpenCommandLineFile() {
  if (options_.arguments.empty() || options_.arguments.front().empty()) return;
  // By its whole path: what is later written beside the file, or said about
  // it, names its folder. A "." in it goes; a ".." stays, as it may lead
  // back out of a link.
  std::error_code ec;
  const std::filesystem::path typed(options_.arguments.front());
  const std::filesystem::path whole = std::filesystem::absolute(typed, ec);
  std::filesystem::path path;
  for (const std::filesystem::path& part : ec ? typed : whole)
    if (part != ".") path /= part;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  const std::string ext = LowerExtension(path);
  if (ext == ".kvlproj") OpenProjectFile(path);
  else if (ext == ".kvldash") OpenDashboardProjectFile(path);
  else OpenGameOrKpkFile(path);
}

void TForm4::OpenFileClick() {
  QFileDialog* dlg = findChild<QFileDialog*>(QStringLiteral("GameOpenDialog"));
  if (dlg == nullptr) {
    dlg = new QFileDialog(this, QString(), QString(), kGameFilter);
    dlg->setObjectName(QStringLiteral("GameOpenDialog"));
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    ManageFileDialog(*dlg);
  }
  if (!KvDialogs().RunFileDialog(*dlg) || dlg->selectedFiles().isEmpty()) return;
  OpenGameOrKpkFile(std::filesystem::path(dlg->selectedFiles().first().toStdString()));
}

void TForm4::ResetMachineAs(int32_t model) {
  displaySim_->ResetMachine(model);
  RefreshFxWindowsAfterSwitch();
  soundOutput_->Reset();
  LastOperationMessage.clear();
  RestartFrameClock();
  UpdateStatus();
  viewport_->update();
  if (isActiveWindow()) viewport_->setFocus();
}

void TForm4::Reset128Click() { ResetMachineAs(1); }
void TForm4::Reset48Click() { ResetMachineAs(0); }

void TForm4::SetPaused(bool paused) {
  if (Paused == paused) return;
  Paused = paused;
  displaySim_->SetFaceButtonLit(kFacePause, paused);
  ShowPauseLook();
  TellFxManagerPaused();
  if (!paused) RestartFrameClock();
  viewport_->update();
}

}  // namespace kvl
