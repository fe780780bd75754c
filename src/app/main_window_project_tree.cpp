// The project tree: filled whole from the open projects (its expanded nodes
// kept by id), the effect captions refreshed in place, and what a
// double-click on each node does.
#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>

#include "app/image_slot_editor.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "common/text_codec.h"
#include "package/file_roles.h"
#include "package/image_prep_form.h"
#include "project/project_tree.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

constexpr int kGameTitleMaxLength = 50;

const QString kProjectGameFilter = QStringLiteral("ZX game files (*.tap *.tzx *.z80 *.sna *.trd *.scl);;All files (*)");
const QString kPokeFilter = QStringLiteral("POKE files (*.pok);;All files (*)");
const QString kJpegFilter = QStringLiteral("JPEG images (*.jpg)");
const QString kTextFilter = QStringLiteral("Text files (*.txt);;All files (*)");

// Every item, parents before their children, roots in order.
template <typename F>
void ForEachItem(QTreeWidget* tree, F&& visit) {
  // An explicit stack replaces recursion. Roots and children are pushed last to first, so they pop
  // first to last: with roots A (children A1, A2) and B, the visits run A, A1, A2, B. The item's
  // children are read after the visit, so a visitor must not delete the item.
  std::vector<QTreeWidgetItem*> stack;
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(tree->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    visit(item);
    for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
  }
}

// Builds the item and its whole subtree recursively. The id goes into column 0 under UserRole,
// where TreeNodeId reads it back. The returned item belongs to nobody until the caller adds it to
// a parent or the tree.
QTreeWidgetItem* MakeItem(const TKvTreeNode& node) {
  auto* item = new QTreeWidgetItem(QStringList{Q(node.caption)});
  item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(node.id));
  for (const TKvTreeNode& child : node.children) item->addChild(MakeItem(child));
  return item;
}

// Walks items and nodes side by side by position, which works because MakeItem adds children in
// the order of node.children. It only expands, never collapses.
void ApplyExpansion(QTreeWidgetItem* item, const TKvTreeNode& node) {
  if (node.expand) item->setExpanded(true);
  for (int i = 0; i < item->childCount() && i < static_cast<int>(node.children.size()); ++i)
    ApplyExpansion(item->child(i), node.children[static_cast<std::size_t>(i)]);
}

// The values are matched to the fields of TKvFxFlags by position, so their order here must follow
// that type.
TKvFxFlags LiveFxFlags(const TKorvelEmulator& m) {
  const TKvSettings& s = m.Settings;
  return {s.PaletteOn, s.EdgeShaderOn, s.ForegroundOn, s.BackgroundsOn, s.FxManagerOn, s.SideKeyboards};
}

}  // namespace

// A null item, or one without a stored id, gives 0.
int64_t TForm4::TreeNodeId(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toLongLong() : 0;
}

// Replaces every item, so a QTreeWidgetItem pointer taken before this call is dangling afterwards.
// Callers must read what they need from an item first.
void TForm4::RebuildProjectTree() {
  ApplyConsoleButtonRule();
  if (!ProjectTree) return;

  // The expanded nodes with children, recorded by id.
  ExpandedNodeIds.clear();
  // The skip works for one rebuild only. CloseProjectClick sets it because the items still in the
  // tree carry ids from before the indexes shifted; the list then stays empty instead of matching
  // the wrong projects.
  if (SkipExpandedCapture) {
    SkipExpandedCapture = false;
  } else {
    ForEachItem(ProjectTree, [this](QTreeWidgetItem* item) {
      if (item->childCount() > 0 && item->isExpanded()) ExpandedNodeIds.push_back(TreeNodeId(item));
    });
  }

  TKvProjectTreeState state;
  state.openProjects = &OpenProjects;
  state.currentIndex = CurrentProjectIndex;
  state.working = &WorkingProject;
  state.projectLoaded = ProjectOpen;
  state.projectActivated = ProjectActivated;
  state.fx = LiveFxFlags(displaySim_->Machine);
  state.dashProject = DashProjectOpen ? &DashProject : nullptr;
  state.dashProjectChanged = DashProjectChanged;
  state.consoleViewShown = ConsoleViewOn;
  std::vector<TKvTreeNode> roots = BuildProjectTreeNodes(state);
  const bool projects = ProjectOpen && !OpenProjects.empty();
  // Runs on the plain nodes before any item exists; ApplyExpansion later reads their expand flags.
  // Without an open project there is no current node id to pass.
  ApplyExpansionRules(roots, ExpandedNodeIds, SeenProjectNodeIds,
                      projects ? std::optional<int64_t>(CurrentProjectNodeId(CurrentProjectIndex)) : std::nullopt);

  // Deletes the old items, so the expanded ids must have been collected by now.
  ProjectTree->clear();
  for (const TKvTreeNode& node : roots) ProjectTree->addTopLevelItem(MakeItem(node));
  // A separate pass after the items are in the tree, because setExpanded has no effect on an item
  // that belongs to no tree widget.
  for (int i = 0; i < ProjectTree->topLevelItemCount(); ++i)
    ApplyExpansion(ProjectTree->topLevelItem(i), roots[static_cast<std::size_t>(i)]);
}

// Changes texts without a rebuild, so the items, their selection and their expansion survive.
void TForm4::RefreshFxNodeCaptions() {
  if (!ProjectTree || !displaySim_ || !ProjectOpen) return;
  const TKvFxFlags fx = LiveFxFlags(displaySim_->Machine);
  ForEachItem(ProjectTree, [&](QTreeWidgetItem* item) {
    const int64_t id = TreeNodeId(item);
    // The flags come from the live machine and the count from WorkingProject, so neither applies
    // to the nodes of another project.
    if (NodeProjectIndex(id) != CurrentProjectIndex) return;
    const auto caption = FxNodeCaption(NodeKind(id), fx, WorkingProject.backgrounds.size());
    if (!caption) return;
    const QString text = Q(*caption);
    if (item->text(0) != text) item->setText(0, text);
  });
}

// The field is a reference into the working project, and is written only after a file was chosen;
// a cancelled dialog leaves both it and the tree alone.
void TForm4::ChooseProjectFile(std::u16string& field, const QString& filter) {
  QString path = Q(field);
  if (!BrowseForFile(filter, this, path, ExistingFolderOf(Q(WorkingProject.projectPath)))) return;
  field = path.toStdU16String();
  RebuildProjectTree();
}

// Any kind other than kNodeTitleImage is handled as the info image, so callers must pass one of
// these two.
void TForm4::EditProjectImage(int32_t kind) {
  const bool title = kind == kNodeTitleImage;
  std::u16string& field = title ? WorkingProject.titleImage : WorkingProject.infoImage;
  QString path = Q(field);
  const QString folder = ExistingFolderOf(Q(WorkingProject.projectPath));
  const bool changed = title ? EditImageSlot(kTitleImageRole, this, kJpegFilter, 144, 208, path, nullptr, folder)
                             : EditImageSlot(kInfoImageRole, this, kJpegFilter, 796, 600, path,
                                             &WorkingProject.infoImageBudgetKb, folder);
  if (!changed) return;
  field = path.toStdU16String();
  RebuildProjectTree();
}

void TForm4::ProjectTreeDblClick() {
  if (!ProjectTree) return;
  QTreeWidgetItem* selected = ProjectTree->currentItem();
  // Qt can keep a current item that is no longer selected; such an item must not trigger an
  // action.
  if (selected == nullptr || !selected->isSelected()) return;
  // Taken before the switch, since many of the actions rebuild the tree and so delete the selected
  // item.
  const int64_t id = TreeNodeId(selected);
  TKvGameProject& p = WorkingProject;
  switch (NodeKind(id)) {
    case kNodeProject: SwitchToProject(NodeProjectIndex(id)); break;
    case kNodeGame: ChooseProjectFile(p.gameFile, kProjectGameFilter); break;
    case kNodePokeFile: ChooseProjectFile(p.pokeFile, kPokeFilter); break;
    case kNodeInfoText: ChooseProjectFile(p.infoTextFile, kTextFilter); break;
    case kNodeTitleImage:
    case kNodeInfoImage: EditProjectImage(NodeKind(id)); break;
    case kNodeGameTitle: EditGameTitle(); break;
    case kNodeMachineType: ShowMachineTypeMenu(); break;
    case kNodePalette: OpenPaletteForm(); break;
    case kNodeEdgeShader: OpenShaderForm(); break;
    case kNodeForeground: OpenForegroundForm(); break;
    case kNodeBackgrounds: OpenBackgroundsForm(); break;
    case kNodeFxManager: OpenFxManagerForm(); break;
    case kNodeBackground: {
      // The background's index is its place under the Backgrounds node.
      const int32_t index = selected->parent() ? selected->parent()->indexOfChild(selected) : -1;
      const bool changed =
          AdjustBackgroundBudget(p, index, [this, index](const std::u16string& path, int32_t& budgetKb) {
            return RunBackgroundImagePrep(this, Q(path), static_cast<std::size_t>(index), budgetKb);
          });
      if (changed) BackgroundsChanged();
      break;
    }
    case kNodeDisplay: ShowDisplaySettings(); break;
    case kNodeSound: ShowSoundSettings(); break;
    case kNodePhysicalKeys: ShowPhysicalKeys(); break;
    case kNodeSideKeyboards: ShowSideKeyboards(); break;
    case kNodeJoystick: ShowJoystickSettings(); break;
    case kNodeSideLights: ShowSideLights(); break;
    case kNodeMisc: ShowMiscSettings(); break;
    case kNodeSaveLoad: ShowSaveLoadSettings(); break;
    case kNodeDashboards:
    case kNodeDashboard:
    case kNodeDashboardGame: DashboardNodeDblClick(id); break;
    default: break;  // groups and "No project open"
  }
}

void TForm4::EditGameTitle() {
  TKvDialogForm* dlg = MakeDialogForm(QStringLiteral("Game Title"), this, 420, 130);
  auto* label = new QLabel(QStringLiteral("Shown under the Title image on the dashboard"), dlg);
  label->setGeometry(16, 24, 388, label->sizeHint().height());
  auto* edit = new QLineEdit(dlg);
  edit->setObjectName(QStringLiteral("GameTitleEdit"));
  edit->setMaxLength(kGameTitleMaxLength);  // UTF-16 units, as the package counts them
  edit->setText(Q(WorkingProject.gameTitle));
  edit->setGeometry(16, 44, 388, edit->sizeHint().height());
  dlg->TypeInto(edit);
  const bool ok = dlg->exec() == QDialog::Accepted;
  const QString text = edit->text();
  // The label and the edit are children of the dialog and go with it, so the text is copied out
  // first.
  delete dlg;
  if (!ok) return;
  WorkingProject.gameTitle = text.toStdU16String();
  RebuildProjectTree();
}

void TForm4::ShowMachineTypeMenu() {
  if (MachineTypePopup == nullptr) {
    MachineTypePopup = new QMenu(this);
    auto* group = new QActionGroup(MachineTypePopup);
    for (int tag : {0, 1}) {
      QAction* a = MachineTypePopup->addAction(tag == 0 ? QStringLiteral("48K") : QStringLiteral("128K"));
      a->setData(tag);
      a->setCheckable(true);
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, a] { MachineTypeChosen(a); });
    }
    // Lets both entries be unchecked, so a machineType other than 0 or 1 shows no tick.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  }
  // Refreshed at each opening because the menu is built once and reused. setChecked does not emit
  // triggered, so this never calls MachineTypeChosen.
  for (QAction* a : MachineTypePopup->actions()) a->setChecked(WorkingProject.machineType == a->data().toInt());
  MachineTypePopup->popup(QCursor::pos());
}

void TForm4::MachineTypeChosen(QAction* item) {
  if (item == nullptr) return;
  // Uses the action's tag, not its tick: choosing the ticked entry again unticks it but still
  // gives the same type.
  WorkingProject.machineType = item->data().toInt() != 0 ? 1 : 0;
  // When the project is not activated the machine may be running an outside game, so only the
  // stored type changes. Otherwise the machine restarts as the new type, and the effect windows,
  // sound and frame clock follow it.
  if (ProjectActivated) {
    displaySim_->ResetMachine(WorkingProject.machineType);
    RefreshFxWindowsAfterSwitch();
    soundOutput_->Reset();
    RestartFrameClock();
    UpdateStatus();
    viewport_->update();
  }
  RebuildProjectTree();
}

}  // namespace kvl
