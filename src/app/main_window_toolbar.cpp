// The toolbar: reset, pause and Start Game; the FX system switch and the five
// FX window toggles; the settings dialogs and tools; "1:1".
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include "app/icon_button.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "app/toolbar_icons.h"

namespace kvl {

namespace {

// BuildToolbar makes the buttons once, at fixed positions in ToolbarPanel, and ties them to
// TForm4's handlers. When the panel is resized, LayOutToolbar hides the buttons that do not fit,
// and ShowToolbarOverflow offers the hidden ones in a menu whose entries click the real button.
// For the FX windows a button's Down state is the request: FollowFxToggle opens or closes the
// window to match, and FxWindowClosed raises the button when the window goes by another way.
// ResizeToOneToOne measures the viewport and corrects the window by the difference.
constexpr int kButtonTop = 4;
constexpr int kButtonSize = 34;
constexpr int kToolbarHeight = 42;
// The viewport size ResizeToOneToOne aims for; the window itself ends up larger by whatever
// surrounds the viewport.
constexpr int kOneToOneWidth = 1024;
constexpr int kOneToOneHeight = 610;
// Indexes into ToolbarImages, which follow the order of kDraw in toolbar_icons.cpp: reordering
// that table changes the picture shown here.
constexpr int kPlayImage = 5;
constexpr int kPauseImage = 6;

// Lays the window out now, so the viewport's size is current.
void SettleLayout(QMainWindow& w) {
  // The window's layout goes first, because it sets the size of the central widget that the second
  // layout then divides.
  if (w.layout()) w.layout()->activate();
  if (w.centralWidget() && w.centralWidget()->layout()) w.centralWidget()->layout()->activate();
}

// Runs a function whenever the watched widget is resized: the toolbar's
// layout, and the second "1:1" measurement when a window manager applies the
// resize later than asked.
class TKvResizeHook : public QObject {
 public:
  // The hook is a child of the widget it watches and is deleted with it, so callers need not keep
  // the pointer.
  TKvResizeHook(QWidget* watched, std::function<void()> onResize) : QObject(watched), onResize_(std::move(onResize)) {
    watched->installEventFilter(this);
  }
  // The widget already reports its new size here, although its own resizeEvent has not run yet.
  // Returning false lets the event go on to it.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

// Needs displaySim_ to exist, since the FX switch takes its first state from the machine.
void TForm4::BuildToolbar() {
  // The buttons hold a plain pointer to this list, so it is filled before them and must stay alive
  // while they can paint.
  ToolbarImages = std::make_unique<TKvImageList>();
  for (const QImage& icon : MakeToolbarIcons()) ToolbarImages->Add(icon);

  ToolbarPanel = new QWidget(this);
  ToolbarPanel->setFixedHeight(kToolbarHeight);
  ToolbarPanel->setPalette(KvDesktopPalette());
  ToolbarPanel->setBackgroundRole(QPalette::Button);
  ToolbarPanel->setAutoFillBackground(true);

  // The new button belongs to ToolbarPanel. An image of -1 means no picture; such buttons get a
  // Caption instead.
  auto add = [this](int left, int image, const char* hint, bool toggle, std::function<void()> onClick) {
    auto* b = new TIconButton(ToolbarPanel);
    b->setGeometry(left, kButtonTop, kButtonSize, kButtonSize);
    b->Images = ToolbarImages.get();
    b->ImageIndex = image;
    b->Toggle = toggle;
    b->setToolTip(QString::fromUtf8(hint));
    b->OnClick = std::move(onClick);
    return b;
  };
  auto call = [this](void (TForm4::*handler)()) { return [this, handler] { (this->*handler)(); }; };

  ResetComputerButton = add(6, 7, "Reset computer", false, call(&TForm4::ResetComputerClick));
  PauseButton = add(42, kPauseImage, "Pause", false, call(&TForm4::PauseClick));
  StartGameButton = add(78, 8, "Start Game (project not active)", false, call(&TForm4::StartGameClick));
  StartGameButton->setEnabled(false);
  FxSystemButton = add(124, 9, "FX system on/off (console: Fn+Left)", true, call(&TForm4::FxSystemClick));
  // Here the button copies the machine; from then on FxSystemClick copies the button to the
  // machine.
  FxSystemButton->Down = displaySim_->Machine.IsFxOn();
  FxPaletteButton = add(170, 0, "FX Colour Palette", true, call(&TForm4::FxPaletteButtonClick));
  FxShaderButton = add(206, 1, "FX Edge Colour Shader", true, call(&TForm4::FxShaderButtonClick));
  FxForegroundButton = add(242, 2, "FX Foreground Transparency", true, call(&TForm4::FxForegroundButtonClick));
  FxBackgroundsButton = add(278, 3, "In-game Backgrounds", true, call(&TForm4::FxBackgroundsButtonClick));
  FxManagerButton = add(314, 4, "FX Manager", true, call(&TForm4::FxManagerButtonClick));

  // One row of the tool table. The pointer to member lets the loop below store each new button in
  // its own named field.
  struct Tool {
    TIconButton* TForm4::*field;
    const char* hint;
    void (TForm4::*handler)();
  };
  static const Tool kTools[] = {
      {&TForm4::DisplaySettingsButton, "Display settings", &TForm4::ShowDisplaySettings},
      {&TForm4::SoundSettingsButton, "Sound settings", &TForm4::ShowSoundSettings},
      {&TForm4::PhysicalKeysButton, "Physical keys", &TForm4::ShowPhysicalKeys},
      {&TForm4::SideKeyboardsButton, "Side keyboards", &TForm4::ShowSideKeyboards},
      {&TForm4::TapePlayerButton, "Tape player", nullptr},
      {&TForm4::JoystickSettingsButton, "Joystick settings", &TForm4::ShowJoystickSettings},
      {&TForm4::SideLightsButton, "Side lights", &TForm4::ShowSideLights},
      {&TForm4::MiscSettingsButton, "Misc settings", &TForm4::ShowMiscSettings},
      {&TForm4::SaveLoadButton, "Save / Load", &TForm4::ShowSaveLoadSettings},
      {&TForm4::SnapshotButton, "Snapshot / screenshot", &TForm4::SaveSnapshotOrScreenshotClick},
      {&TForm4::PokeToolButton, "POKE tool", &TForm4::PokeToolClick},
      {&TForm4::ExportKpkButton, "Export project as KPK file", &TForm4::ExportProjectAsKpkClick},
      {&TForm4::SendToConsoleButton, "Send project to the console", &TForm4::SendProjectToConsoleClick},
  };
  int position = 0;
  for (const Tool& t : kTools) {
    // The row number gives both the place and the picture: row 0 sits at 360 with image 10, and
    // the last, row 12, at 360 + 432 = 792 with image 22. A row inserted in the middle therefore
    // needs its icon inserted at the same place in kDraw.
    TIconButton* b = add(360 + 36 * position, 10 + position, t.hint, false, {});
    // Set after add() returns, because the fallback for a row without a handler needs the button
    // itself, to name it in the message.
    b->OnClick = t.handler ? call(t.handler) : std::function<void()>([this, b] { NotImplementedToolClick(b); });
    this->*t.field = b;
    ++position;
  }

  OneToOneButton = add(840, -1, "Resize the window so the screen renders 1:1 (no pixel distortion)", false,
                       call(&TForm4::ResizeToOneToOne));
  OneToOneButton->Caption = QStringLiteral("1:1");

  // In a window too narrow for the strip, the buttons that do not fit are
  // offered in a menu behind a button at its right end.
  ToolbarMoreButton = add(0, -1, "More buttons", false, call(&TForm4::ShowToolbarOverflow));
  ToolbarMoreButton->Caption = QStringLiteral("\u00BB");
  ToolbarMoreButton->hide();
  ToolbarOverflowMenu = new QMenu(this);
  // Installed last: LayOutToolbar uses the buttons without checking them, so they must exist
  // before a resize can reach it.
  new TKvResizeHook(ToolbarPanel, [this] { LayOutToolbar(); });
}

void TForm4::LayOutToolbar() {
  const int width = ToolbarPanel->width();
  TIconButton* last = ToolbarButtonAt(kToolbarButtonCount - 1);
  // A last button at 840 needs 840 + 34 + 4 = 878 pixels, so a panel of 878 shows the whole strip
  // and one of 877 overflows.
  const bool overflows = last->x() + kButtonSize + kButtonTop > width;
  // The menu button keeps the strip's margin at the right end.
  const int room = overflows ? width - 2 * kButtonTop - kButtonSize : width;
  if (overflows) ToolbarMoreButton->move(width - kButtonTop - kButtonSize, kButtonTop);
  ToolbarMoreButton->setVisible(overflows);
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    TIconButton* b = ToolbarButtonAt(i);
    // At a width of 800 the room is 800 - 8 - 34 = 758: the button at 720 ends at 754 and stays,
    // the one at 756 ends at 790 and is hidden. Hidden buttons keep their position, so a wider
    // panel brings them back.
    b->setVisible(b->x() + kButtonSize <= room);
  }
}

void TForm4::ShowToolbarOverflow() {
  QMenu* menu = ToolbarOverflowMenu;
  // Rebuilt on every opening, so the entries take the buttons' present hints, enabled states and
  // check marks.
  menu->clear();
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    TIconButton* b = ToolbarButtonAt(i);
    // Visibility as LayOutToolbar left it is the record of what did not fit.
    if (b->isVisible()) continue;
    QAction* a = menu->addAction(b->toolTip());
    // The 1:1 button has image -1 and so gets an entry without an icon.
    if (b->Images && b->ImageIndex >= 0 && b->ImageIndex < b->Images->Count())
      a->setIcon(QIcon(QPixmap::fromImage(b->Images->Image(b->ImageIndex))));
    a->setEnabled(b->isEnabled());
    a->setCheckable(b->Toggle);
    a->setChecked(b->Down);
    // Going through Click() keeps one path for the strip and the menu. With the button as context,
    // the connection ends if the button is destroyed.
    connect(a, &QAction::triggered, b, [b] { b->Click(); });
  }
  // popup() returns at once, so the menu and its actions have to outlive this call; the member
  // keeps them.
  menu->popup(ToolbarMoreButton->mapToGlobal(QPoint(0, ToolbarMoreButton->height())));
}

TIconButton* TForm4::ToolbarButtonAt(int index) const {
  // Ordered from left to right: LayOutToolbar takes the last entry as the strip's right end, and
  // the menu lists its entries in this order.
  TIconButton* const buttons[] = {
      ResetComputerButton, PauseButton,         StartGameButton,       FxSystemButton,     FxPaletteButton,
      FxShaderButton,      FxForegroundButton,  FxBackgroundsButton,   FxManagerButton,    DisplaySettingsButton,
      SoundSettingsButton, PhysicalKeysButton,  SideKeyboardsButton,   TapePlayerButton,   JoystickSettingsButton,
      SideLightsButton,    MiscSettingsButton,  SaveLoadButton,        SnapshotButton,     PokeToolButton,
      ExportKpkButton,     SendToConsoleButton, OneToOneButton};
  return index >= 0 && index < kToolbarButtonCount ? buttons[index] : nullptr;
}

TIconButton* TForm4::FxToggle(TKvFxWindow kind) const {
  switch (kind) {
    case TKvFxWindow::Palette: return FxPaletteButton;
    case TKvFxWindow::Shader: return FxShaderButton;
    case TKvFxWindow::Foreground: return FxForegroundButton;
    case TKvFxWindow::Backgrounds: return FxBackgroundsButton;
    case TKvFxWindow::Manager: return FxManagerButton;
  }
  // Reached for a value outside the cases above; both callers test for null.
  return nullptr;
}

void TForm4::ResetComputerClick() { ResetMachineAs(displaySim_->Machine.Model); }

void TForm4::PauseClick() {
  // While the console view is on, the click does nothing unless a game is being shown there.
  if (!ConsoleViewOn || ConsoleMode == kConsoleGame) SetPaused(!Paused);
}

void TForm4::ShowPauseLook() {
  if (!PauseButton) return;
  // The button shows what a click will do, not the present state: the play picture while paused.
  const int image = Paused ? kPlayImage : kPauseImage;
  PauseButton->setToolTip(Paused ? QStringLiteral("Play") : QStringLiteral("Pause"));
  if (PauseButton->ImageIndex == image) return;
  PauseButton->ImageIndex = image;
  PauseButton->update();
}

void TForm4::FxSystemClick() {
  displaySim_->Machine.SetFxOn(FxSystemButton->Down);
  viewport_->update();
  UpdateStatus();
}

void TForm4::FollowFxToggle(TKvFxWindow kind) {
  TIconButton* toggle = FxToggle(kind);
  // A missing button counts as raised, so the window is closed.
  if (toggle && toggle->Down) ShowFxWindow(kind);
  else CloseFxWindow(kind);
}

void TForm4::FxPaletteButtonClick() { FollowFxToggle(TKvFxWindow::Palette); }
void TForm4::FxShaderButtonClick() { FollowFxToggle(TKvFxWindow::Shader); }
void TForm4::FxForegroundButtonClick() { FollowFxToggle(TKvFxWindow::Foreground); }
void TForm4::FxBackgroundsButtonClick() { FollowFxToggle(TKvFxWindow::Backgrounds); }
void TForm4::FxManagerButtonClick() { FollowFxToggle(TKvFxWindow::Manager); }

void TForm4::FxWindowClosed(TKvFxWindow kind) {
  TIconButton* toggle = FxToggle(kind);
  if (toggle == nullptr || !toggle->Down) return;
  // Written directly rather than by a click, so the handler does not ask to close a window that
  // has just closed.
  toggle->Down = false;
  toggle->update();
}

void TForm4::NotImplementedToolClick(QWidget* sender) {
  QString hint = sender ? sender->toolTip() : QString();
  if (hint.isEmpty()) hint = QStringLiteral("This tool");
  KvShowMessage(hint + QStringLiteral(" is not implemented yet."));
}

void TForm4::ResizeToOneToOne() {
  if (!viewport_) return;
  // Restored first, since a maximized or full-screen window does not keep a size asked of it.
  const bool restoring = isMaximized() || isFullScreen();
  if (restoring) showNormal();
  SettleLayout(*this);
  if (viewport_->size() == QSize(kOneToOneWidth, kOneToOneHeight)) return;
  // The second step measures again and corrects what the first left over; with no difference it
  // asks for nothing.
  OneToOneStep();
  OneToOneStep();
  if (restoring) {
    // Under a window manager the restore arrives later and may undo the size
    // asked for: measure again when it comes (for a short while only, so a
    // later resize by the user stays as it is).
    if (!findChild<QObject*>(QStringLiteral("OneToOneWatch"), Qt::FindDirectChildrenOnly)) {
      // Made once and found again by its name. It stays installed, but does nothing while
      // oneToOneAgain_ is 0.
      auto* watch = new TKvResizeHook(this, [this] {
        if (oneToOneAgain_ <= 0) return;
        // Put off to a later turn of the event loop, because OneToOneStep resizes the window and
        // would otherwise do so from inside its resize event. The count is tested again there:
        // several resizes may have queued a step, or the time may have run out.
        QTimer::singleShot(0, this, [this] {
          if (oneToOneAgain_ <= 0) return;
          --oneToOneAgain_;
          OneToOneStep();
        });
      });
      watch->setObjectName(QStringLiteral("OneToOneWatch"));
    }
    oneToOneAgain_ = 2;
    QTimer::singleShot(1500, this, [this] { oneToOneAgain_ = 0; });
  }
  viewport_->update();
}

void TForm4::OneToOneStep() {
  SettleLayout(*this);
  // A viewport of 1000 x 600 gives 24 and 10, and the window grows by just that; a viewport that
  // is too large gives negative values and shrinks it. This relies on the viewport taking up the
  // window's change in size.
  const int dw = kOneToOneWidth - viewport_->width();
  const int dh = kOneToOneHeight - viewport_->height();
  if (dw != 0 || dh != 0) resize(size() + QSize(dw, dh));
  SettleLayout(*this);
}

}  // namespace kvl
