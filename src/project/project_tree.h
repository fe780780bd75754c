#pragma once
// What the project tree shows: the open game projects, the current project's
// fields, its effects and settings items, and the dashboards section, as a
// plain node model the window copies into its tree widget. Every node carries
// a 64-bit id: kind in bits 0-7; for game-project nodes the project index
// above it (index * 256 + kind); for dashboard nodes the dashboard and game
// numbers of DashNodeId.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/dash_project.h"
#include "project/game_project.h"

namespace kvl {

enum TKvTreeNodeKind : int32_t {
  kNodeGroup = 0,  // FX, Settings and "No project open"
  kNodeProject = 1,
  kNodeGame = 2,
  kNodePokeFile = 3,
  kNodeTitleImage = 4,
  kNodeInfoImage = 5,
  kNodeInfoText = 6,
  kNodeGameTitle = 7,
  kNodeMachineType = 8,
  kNodePalette = 9,
  kNodeEdgeShader = 10,
  kNodeForeground = 11,
  kNodeBackgrounds = 12,
  kNodeBackground = 13,
  kNodeFxManager = 14,
  kNodeDisplay = 15,
  kNodeSound = 16,
  kNodePhysicalKeys = 17,
  kNodeSideKeyboards = 18,
  kNodeJoystick = 19,
  kNodeSideLights = 20,
  kNodeMisc = 21,
  kNodeSaveLoad = 22,
  kNodeDashboards = 23,
  kNodeDashboard = 24,
  kNodeDashboardGame = 25,
};

inline constexpr int32_t NodeKind(int64_t id) { return static_cast<int32_t>(id & 0xFF); }
inline constexpr int32_t NodeProjectIndex(int64_t id) { return static_cast<int32_t>(id >> 8); }

struct TKvTreeNode {
  std::u16string caption;
  int64_t id = 0;
  std::vector<TKvTreeNode> children;
  bool expand = false;  // set by the expansion rules
};

// The six effect flags of the live machine settings the captions show.
struct TKvFxFlags {
  bool palette = false;
  bool edgeShader = false;
  bool foreground = false;
  bool backgrounds = false;
  bool fxManager = false;
  bool sideKeyboards = false;
};

struct TKvProjectTreeState {
  const std::vector<TKvGameProject>* openProjects = nullptr;
  int32_t currentIndex = -1;
  const TKvGameProject* working = nullptr;  // the current project's newest copy
  bool projectLoaded = false;
  bool projectActivated = false;
  TKvFxFlags fx;
  // The dashboards section: null while no dashboard project is open.
  const TKvDashProject* dashProject = nullptr;
  bool dashProjectChanged = false;
  bool consoleViewShown = false;
};

// The root nodes, in order. Node captions and ids are final; the expand flags
// are left to ApplyExpansionRules.
std::vector<TKvTreeNode> BuildProjectTreeNodes(const TKvProjectTreeState& state);

// The dashboards section root with its dashboards and games; nullopt while no
// dashboard project is open.
std::optional<TKvTreeNode> BuildDashboardNodes(const TKvDashProject* project, bool changed, bool consoleViewShown);

// Caption of an effect node (kinds 9, 10, 11, 12, 14 and 18) from the live
// flags; nullopt for every other kind.
std::optional<std::u16string> FxNodeCaption(int32_t kind, const TKvFxFlags& fx, std::size_t backgroundCount);

// Id of the current project's root node: max(current index, 0) * 256 + 1.
int64_t CurrentProjectNodeId(int32_t currentIndex);

// Marks for expansion every node with children whose id is in expandedIds,
// and, when the current project's node (currentNodeId, nullopt when there is
// none) was never shown, that node too (its id then joins seenIds).
void ApplyExpansionRules(std::vector<TKvTreeNode>& roots, const std::vector<int64_t>& expandedIds,
                         std::vector<int64_t>& seenIds, std::optional<int64_t> currentNodeId);

// Visits every node, parents before children, roots in order.
void ForEachTreeNode(const std::vector<TKvTreeNode>& roots, const std::function<void(const TKvTreeNode&)>& visit);

// A background's byte budget, adjusted through the preparation dialog (prep
// gets the entry's path and the budget to start at, returns false when
// cancelled and otherwise the budget chosen). True when the entry's budget
// changed; an index outside the list does nothing.
using TKvBackgroundPrep = std::function<bool(const std::u16string& path, int32_t& budgetKb)>;
bool AdjustBackgroundBudget(TKvGameProject& project, int32_t index, const TKvBackgroundPrep& prep);

}  // namespace kvl
