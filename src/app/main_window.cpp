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
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/icon_button.h"
#include "app/key_router.h"
#include "app/kv_dialogs.h"
#include "common/file_io.h"

namespace kvl {

namespace {

const QString kGameFilter = QStringLiteral(
    "ZX files (*.kpk *.z80 *.sna *.tap *.trd *.scl);;Korvel game packages (*.kpk);;Z80 snapshots (*.z80);;"
    "SNA snapshots (*.sna);;TAP tapes (*.tap);;TR-DOS disks (*.trd *.scl);;All files (*)");

}  // namespace

TKvViewport::TKvViewport(TForm4* form) : QWidget(form), form_(form) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
}

void TKvViewport::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  form_->ViewportPaint(p);
  form_->ViewportPainted(event->region());
}

void TKvViewport::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseDown(e->button(), pt.x(), pt.y());
}

void TKvViewport::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseMove(pt.x(), pt.y());
}

void TKvViewport::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  form_->ViewportMouseUp(e->button(), pt.x(), pt.y());
}

void TKvViewport::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  form_->ShowOneToOneAlert();
}

TKvDiskLight::TKvDiskLight(TForm4* form) : QWidget(form), form_(form) { setFixedWidth(0); }  // 28 while lit

void TKvDiskLight::paintEvent(QPaintEvent*) {
  if (!form_->HostInput.DiskLightLit) return;
  QPainter p(this);
  const QRect r = rect();
  const int x0 = r.left() + (r.width() - 13) / 2;
  const int y0 = r.top() + (r.height() - 13) / 2;
  const QColor body = form_->HostInput.DiskLightRed ? QColor(200, 40, 40) : QColor(120, 120, 120);
  const QColor light = form_->HostInput.DiskLightRed ? QColor(255, 220, 220) : QColor(215, 215, 215);
  p.fillRect(x0, y0, 13, 13, body);
  p.fillRect(x0 + 4, y0 + 1, 6, 4, light);
  p.fillRect(x0 + 2, y0 + 7, 9, 5, light);
}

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
  debugPanel_->setFixedHeight(208);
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
  column->addWidget(ToolbarPanel);
  column->addWidget(debugPanel_);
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
  const std::filesystem::path path(options_.arguments.front());
  std::error_code ec;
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
  }
  if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty()) return;
  OpenGameOrKpkFile(std::filesystem::path(dlg->selectedFiles().first().toStdString()));
}

void TForm4::ResetMachineAs(int32_t model) {
  displaySim_->ResetMachine(model);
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

void TForm4::FrameTimerTimer() {
  StepDashboardMotion();
  const bool machineRuns = !Paused && (!ConsoleViewOn || ConsoleMode == 3);
  const int n = frameClock_.Tick(machineRuns);
  ScheduleNextTick(machineRuns);
  if (!machineRuns) {
    displaySim_->Render();
    UpdateChangedViewport();
    return;
  }
  if (n < 1) return;
  PollInput();
  TKorvelEmulator& m = displaySim_->Machine;
  for (int f = 0; f < n; ++f) {
    displaySim_->RunFrameAndRender();
    ++framesRun_;
    const double ay = m.GetAySampleRate(), bits = m.GetBeeperBitRate();
    if (ay >= 8000 && ay <= 240000) soundOutput_->PcmRate = ay;
    if (bits >= 8000 && bits <= 2000000) soundOutput_->BitRate = bits;
    const int volume = Muted ? 0 : std::clamp(m.Settings.MasterVolume, 0, 127);
    const int level = Muted ? 0 : std::clamp(m.Settings.BeeperVolume, 0, 100);
    soundOutput_->Volume = volume / 127.0;
    soundOutput_->BeeperScale = level / 100.0;
    const int32_t ayCount = m.ReadAySamples(ayBuffer_.data(), static_cast<int32_t>(ayBuffer_.size()));
    const int32_t wordCount = m.ReadBeeperWords(beeperBuffer_.data(), static_cast<int32_t>(beeperBuffer_.size()));
    soundOutput_->FeedFrame(ayBuffer_.data(), ayCount, beeperBuffer_.data(), wordCount);
    soundOutput_->Pump();
  }
  UpdateDiskIndicator();
  const uint32_t count = m.GetFxSlotApplyCount();
  if (count != LastSlotApplyCount) {
    LastSlotApplyCount = count;
    RefreshFxSlotWindows();
  }
  RefreshFxFrameWindows();
  UpdateStatus();
  UpdateChangedViewport();
}

// The timer wakes when the next frame is due instead of every 5 ms, since a
// tick without a frame has nothing to do; the scheduler's rules stay the
// same. The dashboard's kinetic scrolling moves once per tick, so it keeps
// its 5 ms while it moves; otherwise a stopped machine has only the picture
// to refresh, at the frame rate. A running machine's timer keeps its beat
// while that beat brings it within a millisecond or two after each frame.
void TForm4::ScheduleNextTick(bool machineRuns) {
  const double frameMs = 1000.0 / TFrameClock::kFrameRate;
  int ms = static_cast<int>(frameMs);
  const bool dashboardMoves =
      ConsoleViewOn && ConsoleMode == kConsoleDashboard && DashView && DashView->Velocity() != 0;
  if (dashboardMoves || !machineRuns) {
    if (dashboardMoves) ms = kFrameTickMs;
    timerBeat_.Forget();
    if (frameTimer_.interval() != ms) frameTimer_.setInterval(ms);
    return;
  }
  const double wait = (1.0 - frameClock_.Accumulator()) * frameMs;
  const int64_t now = frameClock_.LastCount(), perMs = frameClock_.Frequency() / 1000;
  const int64_t due = now + static_cast<int64_t>(std::ceil(wait * static_cast<double>(perMs)));
  if (frameTimer_.isActive() && timerBeat_.Keeps(now, due, 2 * perMs)) return;
  ms = std::clamp(static_cast<int>(std::ceil(wait)), 1, ms);
  if (!frameTimer_.isActive()) {
    frameTimer_.setInterval(ms);
    return;
  }
  frameTimer_.start(ms);
  timerBeat_.Started(now, ms * perMs);
}

// Only the part of the screen that changed is painted again: at 1:1 a still
// game costs nothing to show, and a moving one only where it moves. It is
// painted at once, within the tick, rather than in a later turn of the
// event loop.
void TForm4::UpdateChangedViewport() {
  TKvRect area;
  const bool changed = displaySim_->TakeChangedArea(area);
  int column = 0, row = 0, shape = 0;
  // The blinking capture frame is drawn over the picture on every paint.
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    viewport_->update();
    return;
  }
  if (!changed) return;
  const int w = viewport_->width(), h = viewport_->height();
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) return;
  // Nearest scaling may take a view pixel from either neighbour: two spare on each side.
  const int x0 = f.x + area.left * f.w / kScreenWidth - 2;
  const int x1 = f.x + (area.right * f.w + kScreenWidth - 1) / kScreenWidth + 2;
  const int y0 = f.y + area.top * f.h / kScreenHeight - 2;
  const int y1 = f.y + (area.bottom * f.h + kScreenHeight - 1) / kScreenHeight + 2;
  const QRect rect(x0, y0, x1 - x0, y1 - y0);
  if (!PutViewDirect(rect)) viewport_->repaint(rect);
}

bool TForm4::PutViewDirect(const QRect& area) {
  if (!viewBlitter_) return false;
  const QRect r = area & viewport_->rect();
  if (r.isEmpty() || r.width() * r.height() > kDirectViewMostPixels) return false;
  QWindow* handle = windowHandle();
  if (!viewport_->isVisible() || handle == nullptr || !handle->isExposed() || viewport_->devicePixelRatio() != 1.0)
    return false;
  directRows_.resize(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()));
  // At 1:1 the paint is a copy of the picture; a painter costs more than the
  // copy. (A blinking capture marker never comes here: its view is repainted.)
  if (!displaySim_->CopyUnscaled(r, viewport_->width(), viewport_->height(), directRows_.data())) {
    if (directCanvas_.size() != viewport_->size()) directCanvas_ = QImage(viewport_->size(), QImage::Format_RGB32);
    {
      QPainter p(&directCanvas_);
      p.setClipRect(r);
      ViewportPaint(p);
    }
    const size_t rowBytes = static_cast<size_t>(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y)
      std::memcpy(directRows_.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width()),
                  directCanvas_.constScanLine(r.y() + y) + static_cast<size_t>(r.x()) * 4, rowBytes);
  }
  if (!viewBlitter_->Put(*this, directRows_.data(), r.width(), r.height(), viewport_->mapTo(this, r.topLeft())))
    return false;
  directOnly_ += r;
  if (exposeWatched_ != handle) {
    if (exposeWatched_) exposeWatched_->removeEventFilter(this);
    exposeWatched_ = handle;
    handle->installEventFilter(this);
  }
  return true;
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
  // An expose shows the window from its backing store: the parts that went
  // straight to the window are painted there first.
  if (event->type() == QEvent::Expose && watched == exposeWatched_ && viewport_ && !directOnly_.isEmpty())
    viewport_->repaint(directOnly_);
  if (event->type() == QEvent::Show && watched == debugLabel_) PutDebugLabelText();
  return QMainWindow::eventFilter(watched, event);
}

void TForm4::wheelEvent(QWheelEvent* e) {
  if (FormMouseWheel(e->angleDelta().y(), e->globalPosition().toPoint())) e->accept();
  else QMainWindow::wheelEvent(e);
}

void TForm4::ViewportPaint(QPainter& painter) {
  if (!displaySim_ || !viewport_) return;
  const int w = viewport_->width(), h = viewport_->height();
  displaySim_->Paint(painter, QRect(0, 0, w, h));
  // The FX manager's marker cell being captured blinks: 400 ms on, 400 off.
  int column = 0, row = 0, shape = 0;
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count();
    if ((ms / 400) % 2 == 0) {
      const TKvRect r = displaySim_->CellToViewRect(column, row, shape, w, h);
      painter.save();
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter.setPen(QPen(Qt::white, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
      painter.restore();
    }
  }
}

void TForm4::ViewportMouseDown(Qt::MouseButton button, int x, int y) {
  if (!displaySim_ || !viewport_) return;
  if (button == Qt::RightButton) {
    ConsoleViewContextMenu(x, y);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (ConsoleViewClick(x, y)) return;
  const int w = viewport_->width(), h = viewport_->height();
  int column = 0, row = 0, shape = 0;
  if (GetFxManagerCaptureCellHook && GetFxManagerCaptureCellHook(column, row, shape)) {
    if (displaySim_->ViewToCell(x, y, w, h, column, row)) {
      if (SetFxManagerCaptureCellHook) SetFxManagerCaptureCellHook(column, row);
      viewport_->update();
    }
    return;
  }
  int32_t face = -1;
  if (displaySim_->HitTestFaceButton(x, y, w, h, face)) {
    PressedFaceButton = face;
    displaySim_->SetPressedFaceButton(face);
    viewport_->update();
    return;
  }
  int32_t key = -1, slot = -1;
  if (displaySim_->HitTestSideKey(x, y, w, h, key, slot)) {
    HostInput.TouchSideKey(key, slot);
    displaySim_->SetHighlightedSideKey(slot);
  }
}

void TForm4::ViewportMouseUp(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  if (TilePressPending) {
    FinishTilePress(x, y);
    return;
  }
  if (PressedFaceButton >= 0) {
    const int32_t b = PressedFaceButton;
    PressedFaceButton = -1;
    displaySim_->SetPressedFaceButton(-1);
    int32_t under = -1;
    if (displaySim_->HitTestFaceButton(x, y, viewport_->width(), viewport_->height(), under) && under == b)
      HandleFaceButton(b);
    viewport_->update();
    return;
  }
  HostInput.ReleaseTouch();
}

QString TForm4::StatusText(int panel) const {
  return panel >= 0 && panel < 4 && statusPanels_[panel] ? statusPanels_[panel]->text() : QString();
}


}  // namespace kvl
