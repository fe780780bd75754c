/*
 * Builds the project tree as plain value nodes, afresh on each call, without touching a widget.
 * BuildProjectTreeNodes picks the roots: the dashboards section from BuildDashboardNodes, a
 * childless row for each other open project, then the current project with its fields, FX and
 * Settings below it. ApplyExpansionRules has to run on the finished roots, since it matches nodes
 * by id and looks at their children. The caller keeps the list of seen ids between calls.
 * AdjustBackgroundBudget stands apart from the tree and edits one entry of a project through a
 * callback.
 */
#include "project/project_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/number_text.h"
#include "common/text_codec.h"
#include "dashboard/dash_edit.h"

namespace kvl {

namespace {

std::u16string U(const std::string& ascii) { return Utf8ToUtf16(ascii); }

std::u16string OnOff(bool on) { return on ? u" - On" : u" - Off"; }

// The last component of a path; the whole text when it has no folder.
std::u16string FileNamePart(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FileOrNone(const std::u16string& path) { return path.empty() ? u"(none)" : FileNamePart(path); }

TKvTreeNode Node(std::u16string caption, int64_t id) {
  TKvTreeNode n;
  n.caption = std::move(caption);
  n.id = id;
  return n;
}

// The error_code overload turns a failing lookup into false instead of an exception, and an empty
// path is not looked up at all.
bool FileExists(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(PathFromU16(path), ec);
}

constexpr struct {
  const char16_t* caption;
  int32_t kind;
} kSettingsItems[] = {
    {u"Display", kNodeDisplay},         {u"Sound", kNodeSound},           {u"Physical keys", kNodePhysicalKeys},
    {u"Side keyboards", kNodeSideKeyboards}, {u"Joystick", kNodeJoystick}, {u"Side lights", kNodeSideLights},
    {u"Misc", kNodeMisc},               {u"Save / Load", kNodeSaveLoad},
};

// Dereferences s.working without a test, so a caller has to check it first, as
// BuildProjectTreeNodes does.
TKvTreeNode CurrentProjectNode(const TKvProjectTreeState& s) {
  const TKvGameProject& p = *s.working;
  // An index of -1 counts as 0, as in CurrentProjectNodeId. With index 3 the base is 768 and the
  // Sound node gets 784, from which NodeKind reads back 16 and NodeProjectIndex 3.
  const int32_t base = std::max(s.currentIndex, 0) * 256;
  std::u16string caption = p.projectName;  // an empty name stays empty here
  caption += s.projectActivated ? u" (active)" : u" (inactive - double-click to activate)";
  // A project without a path counts as unsaved even when IsModified says no.
  if (p.projectPath.empty() || p.IsModified()) caption += u" (unsaved)";
  TKvTreeNode root = Node(caption, base + kNodeProject);

  auto& c = root.children;
  c.push_back(Node(u"Game Title: " + (p.gameTitle.empty() ? std::u16string(u"(none)") : p.gameTitle),
                   base + kNodeGameTitle));
  c.push_back(Node(std::u16string(u"Machine Type: ") + (p.machineType != 0 ? u"128K" : u"48K"), base + kNodeMachineType));
  c.push_back(Node(u"Game: " + FileOrNone(p.gameFile), base + kNodeGame));
  c.push_back(Node(u"Poke file: " + FileOrNone(p.pokeFile), base + kNodePokeFile));
  c.push_back(Node(u"Title image: " + FileOrNone(p.titleImage), base + kNodeTitleImage));
  c.push_back(Node(u"Info image: " + FileOrNone(p.infoImage), base + kNodeInfoImage));
  c.push_back(Node(u"Info text: " + FileOrNone(p.infoTextFile), base + kNodeInfoText));

  TKvTreeNode fx = Node(u"FX", base + kNodeGroup);
  for (int32_t kind : {kNodePalette, kNodeEdgeShader, kNodeForeground, kNodeBackgrounds, kNodeFxManager}) {
    // The result is dereferenced unchecked, which holds because the five kinds in this loop all
    // have a case in FxNodeCaption. A kind added here needs a case there as well.
    TKvTreeNode n = Node(*FxNodeCaption(kind, s.fx, p.backgrounds.size()), base + kind);
    if (kind == kNodeBackgrounds) {
      for (std::size_t i = 0; i < p.backgrounds.size(); ++i) {
        const TKvBackgroundEntry& b = p.backgrounds[i];
        const std::u16string name = b.name.empty() ? FileNamePart(b.path) : b.name;
        // The number in the caption counts from zero. The id is the same for all entries of the
        // project, so it tells the kind of node but not which background it stands for.
        n.children.push_back(Node(u"B" + U(PadTwoDigits(static_cast<int>(i))) + u": " + name, base + kNodeBackground));
      }
    }
    fx.children.push_back(std::move(n));
  }
  c.push_back(std::move(fx));

  TKvTreeNode settings = Node(u"Settings", base + kNodeGroup);
  for (const auto& item : kSettingsItems) {
    std::u16string caption = item.caption;
    // The one settings item that shows a live flag. FxNodeCaption gives the same text for this
    // kind, so the two have to change together.
    if (item.kind == kNodeSideKeyboards) caption += OnOff(s.fx.sideKeyboards);
    settings.children.push_back(Node(caption, base + item.kind));
  }
  c.push_back(std::move(settings));
  return root;
}

}  // namespace

std::optional<std::u16string> FxNodeCaption(int32_t kind, const TKvFxFlags& fx, std::size_t backgroundCount) {
  switch (kind) {
    case kNodePalette: return u"Colour Palette" + OnOff(fx.palette);
    case kNodeEdgeShader: return u"Edge Colour Shader" + OnOff(fx.edgeShader);
    case kNodeForeground: return u"Foreground Transparency" + OnOff(fx.foreground);
    case kNodeBackgrounds:
      return u"Backgrounds (" + U(std::to_string(backgroundCount)) + u")" + OnOff(fx.backgrounds);
    case kNodeFxManager: return u"FX Manager" + OnOff(fx.fxManager);
    case kNodeSideKeyboards: return u"Side keyboards" + OnOff(fx.sideKeyboards);
    default: return std::nullopt;
  }
}

// Clamps as CurrentProjectNode does, so that ApplyExpansionRules can find that root by this id.
// Index 2 gives 513, while -1 and 0 both give 1.
int64_t CurrentProjectNodeId(int32_t currentIndex) { return std::max(currentIndex, 0) * 256 + kNodeProject; }

std::optional<TKvTreeNode> BuildDashboardNodes(const TKvDashProject* project, bool changed, bool consoleViewShown) {
  if (project == nullptr) return std::nullopt;
  TKvTreeNode root = Node(DashSectionCaption(*project, changed, consoleViewShown), kNodeDashboards);
  for (std::size_t k = 0; k < project->dashboards.size(); ++k) {
    const TKvDashboard& d = project->dashboards[k];
    // Ids count dashboards and games from 1, because a game number of 0 marks the dashboard's own
    // node. The caption call takes the index from 0 instead.
    const auto number = static_cast<int64_t>(k + 1);
    TKvTreeNode dash = Node(DashboardCaption(d, static_cast<int32_t>(k)), DashNodeId(kNodeDashboard, number, 0));
    // The disk is asked about each game file on each build, so the captions are as fresh as the
    // tree, at the cost of one lookup per game.
    for (std::size_t g = 0; g < d.games.size(); ++g)
      dash.children.push_back(Node(DashGameCaption(d.games[g], FileExists(d.games[g].path)),
                                   DashNodeId(kNodeDashboardGame, number, static_cast<int64_t>(g + 1))));
    root.children.push_back(std::move(dash));
  }
  return root;
}

std::vector<TKvTreeNode> BuildProjectTreeNodes(const TKvProjectTreeState& s) {
  std::vector<TKvTreeNode> roots;
  std::optional<TKvTreeNode> dashboards = BuildDashboardNodes(s.dashProject, s.dashProjectChanged, s.consoleViewShown);
  // The pointer is tested before the list behind it is read, and working is part of the condition
  // because CurrentProjectNode relies on it.
  const bool projects = s.projectLoaded && s.openProjects && !s.openProjects->empty() && s.working;
  if (projects) {
    if (dashboards) roots.push_back(std::move(*dashboards));
    for (std::size_t i = 0; i < s.openProjects->size(); ++i) {
      // With currentIndex -1 no entry is skipped, and then entry 0 and the working copy added last
      // both carry id 1.
      if (static_cast<int32_t>(i) == s.currentIndex) continue;
      const std::u16string& name = (*s.openProjects)[i].projectName;
      roots.push_back(Node((name.empty() ? std::u16string(u"(unnamed project)") : name) + u" - double-click to open",
                           static_cast<int32_t>(i) * 256 + kNodeProject));
    }
    roots.push_back(CurrentProjectNode(s));
  } else if (dashboards) {
    roots.push_back(std::move(*dashboards));
  } else {
    roots.push_back(Node(u"No project open", 0));
  }
  return roots;
}

namespace {
// Goes down the whole depth, also below nodes that stay closed, so a nested group keeps its state
// under a shut parent. It sets flags but does not clear them.
void MarkExpanded(std::vector<TKvTreeNode>& nodes, const std::vector<int64_t>& ids) {
  for (TKvTreeNode& n : nodes) {
    if (!n.children.empty() && std::find(ids.begin(), ids.end(), n.id) != ids.end()) n.expand = true;
    MarkExpanded(n.children, ids);
  }
}
}  // namespace

void ApplyExpansionRules(std::vector<TKvTreeNode>& roots, const std::vector<int64_t>& expandedIds,
                         std::vector<int64_t>& seenIds, std::optional<int64_t> currentNodeId) {
  MarkExpanded(roots, expandedIds);
  // Once an id has been seen, expandedIds alone decides, so a project node the user has closed is
  // not forced open again at the next rebuild.
  if (!currentNodeId || std::find(seenIds.begin(), seenIds.end(), *currentNodeId) != seenIds.end()) return;
  // Recorded before the search, so the id counts as seen even when no root matches or the match
  // has no children.
  seenIds.push_back(*currentNodeId);
  // The current project's node is the last root with that id.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    if (it->id == *currentNodeId && !it->children.empty()) {
      it->expand = true;
      break;
    }
  }
}

void ForEachTreeNode(const std::vector<TKvTreeNode>& roots, const std::function<void(const TKvTreeNode&)>& visit) {
  for (const TKvTreeNode& n : roots) {
    visit(n);
    ForEachTreeNode(n.children, visit);
  }
}

bool AdjustBackgroundBudget(TKvGameProject& project, int32_t index, const TKvBackgroundPrep& prep) {
  if (index < 0 || index >= static_cast<int32_t>(project.backgrounds.size())) return false;
  TKvBackgroundEntry& entry = project.backgrounds[static_cast<std::size_t>(index)];
  // The callback works on this local copy, so cancelling leaves the entry as it was. The result is
  // compared with the stored field, not with the starting value: where those two differ, accepting
  // the offered budget unchanged still counts as a change.
  int32_t budget = BudgetKbOrDefault(entry.budgetKb, kBackgroundDefaultBudgetKb);
  if (!prep(entry.path, budget)) return false;
  if (budget == entry.budgetKb) return false;
  entry.budgetKb = budget;
  return true;
}

}  // namespace kvl
