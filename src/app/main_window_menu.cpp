// The menu bar: File (with its KPK and Dashboards submenus), Machine,
// Settings, FX and Tools.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "app/icon_button.h"
#include "app/main_window.h"

namespace kvl {

// Fills the menu bar once, at the window's construction stage or later: a second call would append
// every menu again. Actions whose enabled state changes are kept in members for FileMenuClick; the
// others stay local because nothing here touches them after they are connected.
void TForm4::BuildMainMenu() {
  QMenuBar* bar = menuBar();
  // The menu owns the action, and the window is the connection's receiver, so the connection ends
  // with either of them. Handlers take no arguments, so the checked flag that triggered carries is
  // dropped; ToggleDebugPanel reads it from the action instead.
  auto item = [this](QMenu* menu, const char* caption, void (TForm4::*handler)()) {
    return menu->addAction(QString::fromUtf8(caption), this, handler);
  };

  FileMenu = bar->addMenu(QStringLiteral("File"));
  QAction* open = item(FileMenu, "Open Game or KPK...", &TForm4::OpenFileClick);
  FileMenu->addSeparator();
  item(FileMenu, "New Project...", &TForm4::NewProjectClick);
  item(FileMenu, "Open Project...", &TForm4::OpenProjectClick);
  SaveProjectItem = item(FileMenu, "Save Project", &TForm4::SaveProjectClick);
  SaveProjectAsItem = item(FileMenu, "Save Project As...", &TForm4::SaveProjectAsClick);
  CloseProjectItem = item(FileMenu, "Close Project", &TForm4::CloseProjectClick);
  FileMenu->addSeparator();
  QMenu* kpk = FileMenu->addMenu(QStringLiteral("KPK"));
  item(kpk, "Create Project from KPK...", &TForm4::CreateProjectFromKpkClick);
  ExportProjectItem = item(kpk, "Export Project as KPK...", &TForm4::ExportProjectAsKpkClick);
  SaveKpkWithoutGameItem = item(kpk, "Save KPK without Game As...", &TForm4::SaveKpkWithoutGameClick);
  kpk->addSeparator();
  SendProjectItem = item(kpk, "Send Project to Console...", &TForm4::SendProjectToConsoleClick);
  FileMenu->addSeparator();
  QMenu* dash = FileMenu->addMenu(QStringLiteral("Dashboards"));
  item(dash, "New Dashboard Project...", &TForm4::NewDashboardProjectClick);
  item(dash, "Open Dashboard Project...", &TForm4::OpenDashboardProjectClick);
  item(dash, "Save Dashboard Project", &TForm4::SaveDashboardProjectClick);
  item(dash, "Save Dashboard Project As...", &TForm4::SaveDashboardProjectAsClick);
  item(dash, "Close Dashboard Project", &TForm4::CloseDashboardProjectClick);
  dash->addSeparator();
  item(dash, "Export Dashboards and Library...", &TForm4::ExportDashboardsAndLibraryClick);
  FileMenu->addSeparator();
  item(FileMenu, "Exit", &TForm4::ExitClick);
  // aboutToShow fires before the menu appears, so the greyed items match the project and package
  // of that moment and no other code has to update them.
  connect(FileMenu, &QMenu::aboutToShow, this, &TForm4::FileMenuClick);

  // The menu shows the shortcuts; window-wide shortcuts carry them out, so the
  // enable rule runs first and a command it disables does nothing (a disabled
  // action's own shortcut would never fire, not even once the rule would
  // enable it again).
  for (QAction* a : {open, SaveProjectItem}) {
    // For open this gives Ctrl+O, for SaveProjectItem Ctrl+S.
    a->setShortcut(QKeySequence(a == open ? Qt::CTRL | Qt::Key_O : Qt::CTRL | Qt::Key_S));
    // Narrows the action's own shortcut to its widget's focus. With window-wide scope it would
    // clash with the QShortcut on the same keys, and Qt does not emit activated for an ambiguous
    // shortcut.
    a->setShortcutContext(Qt::WidgetShortcut);
    auto* shortcut = new QShortcut(a->shortcut(), this);
    connect(shortcut, &QShortcut::activated, this, [this, a] { FileShortcut(a); });
  }

  MachineMenu = bar->addMenu(QStringLiteral("Machine"));
  item(MachineMenu, "Reset 128K", &TForm4::Reset128Click);
  item(MachineMenu, "Reset 48K", &TForm4::Reset48Click);

  SettingsMenu = bar->addMenu(QStringLiteral("Settings"));
  item(SettingsMenu, "Display...", &TForm4::ShowDisplaySettings);
  item(SettingsMenu, "Sound...", &TForm4::ShowSoundSettings);
  item(SettingsMenu, "Physical keys...", &TForm4::ShowPhysicalKeys);
  item(SettingsMenu, "Side keyboards...", &TForm4::ShowSideKeyboards);
  item(SettingsMenu, "Joystick...", &TForm4::ShowJoystickSettings);
  item(SettingsMenu, "Side lights...", &TForm4::ShowSideLights);
  item(SettingsMenu, "Misc...", &TForm4::ShowMiscSettings);
  item(SettingsMenu, "Save / Load...", &TForm4::ShowSaveLoadSettings);

  FxMenu = bar->addMenu(QStringLiteral("FX"));
  item(FxMenu, "Color palette...", &TForm4::OpenPaletteForm);
  item(FxMenu, "Shader...", &TForm4::OpenShaderForm);
  item(FxMenu, "Foreground transparency...", &TForm4::OpenForegroundForm);
  item(FxMenu, "In-game Backgrounds...", &TForm4::OpenBackgroundsForm);
  item(FxMenu, "FX Manager...", &TForm4::OpenFxManagerForm);

  ToolsMenu = bar->addMenu(QStringLiteral("Tools"));
  item(ToolsMenu, "Korvel console connection...", &TForm4::OpenConsoleConnection);
  item(ToolsMenu, "Associate .kpk, .kvlproj and .kvldash with this tool...", &TForm4::AssociateFileTypes);
  ToolsMenu->addSeparator();
  debugPanelItem_ = item(ToolsMenu, "Debug panel", &TForm4::ToggleDebugPanel);
  // Qt flips a checkable action before it emits triggered, so the handler sees the new state.
  debugPanelItem_->setCheckable(true);
  debugPanelItem_->setChecked(false);
}

// The project commands need an open project, "Save KPK without Game As..."
// the bytes of a loaded package.
void TForm4::FileMenuClick() {
  // Also false before the machine exists. SaveKpkWithoutGameClick uses displaySim_ without a test
  // of its own, so the disabled item is what keeps the command out of reach until then.
  const bool packageLoaded = displaySim_ && !displaySim_->Machine.PackageBytes.empty();
  // An open project is enough to enable export and send; ProjectReadyForPackage can still turn
  // them down when the project has to be activated first.
  for (QAction* a : {SaveProjectItem, SaveProjectAsItem, CloseProjectItem, ExportProjectItem, SendProjectItem})
    if (a) a->setEnabled(ProjectOpen);
  if (SaveKpkWithoutGameItem) SaveKpkWithoutGameItem->setEnabled(packageLoaded);
}

// With no project open, Ctrl+S first has FileMenuClick disable SaveProjectItem, then stops at the
// test. Ctrl+O passes, since the rule leaves its action alone. trigger() takes the same connection
// as a click in the menu.
void TForm4::FileShortcut(QAction* item) {
  FileMenuClick();
  if (item->isEnabled()) item->trigger();
}

namespace {
// Puts an FX toggle down after its window opened from the menu or the tree.
void PressToggle(TIconButton* toggle) {
  // A toggle already down means the window was open before the command, so there is nothing to
  // repaint.
  if (toggle == nullptr || toggle->Down) return;
  toggle->Down = true;
  toggle->update();
}
}  // namespace

// ShowFxWindow installs the hook that releases the toggle on closing, then shows the window; the
// toggle goes down last. The other four openers keep this order.
void TForm4::OpenPaletteForm() {
  ShowFxWindow(TKvFxWindow::Palette);
  PressToggle(FxPaletteButton);
}

void TForm4::OpenShaderForm() {
  ShowFxWindow(TKvFxWindow::Shader);
  PressToggle(FxShaderButton);
}

void TForm4::OpenForegroundForm() {
  ShowFxWindow(TKvFxWindow::Foreground);
  PressToggle(FxForegroundButton);
}

void TForm4::OpenBackgroundsForm() {
  ShowFxWindow(TKvFxWindow::Backgrounds);
  PressToggle(FxBackgroundsButton);
}

void TForm4::OpenFxManagerForm() {
  ShowFxWindow(TKvFxWindow::Manager);
  PressToggle(FxManagerButton);
}

// Visibility follows the item's check mark, so a direct call that does not change the mark leaves
// the panel as it is.
void TForm4::ToggleDebugPanel() {
  if (!debugPanel_ || !debugPanelItem_) return;
  debugPanel_->setVisible(debugPanelItem_->isChecked());
  if (viewport_) viewport_->update();
  // A hidden or disabled window is not activated. Otherwise the keyboard focus goes back to the
  // viewport after the menu click.
  if (isVisible() && isEnabled()) {
    activateWindow();
    if (viewport_) viewport_->setFocus();
  }
}

}  // namespace kvl
