#pragma once
// The rules of editing a dashboard project in the window: the tree nodes'
// data words, moving dashboards and games, adding games up to the console's
// limit, naming a dashboard, and the texts the commands show.
#include <cstdint>
#include <string>
#include <vector>

#include "dashboard/dash_export.h"
#include "dashboard/dash_project.h"

namespace kvl {

// The console holds at most this many games on one dashboard, and this many
// characters (UTF-16 units) in a dashboard's name.
inline constexpr int32_t kDashboardGameLimit = 50;
inline constexpr int32_t kDashboardNameLimit = 49;

// Node kinds of the tree's dashboards section. A node's 64-bit data word
// holds the kind in bits 0-7, the dashboard number (index + 1) in bits 8-31
// and the game number (index + 1) in bits 32-55; 0 means none. The fields
// are wider than any list a project file that opens can hold.
enum TKvDashNodeKind : int32_t { kDashNodeSection = 23, kDashNodeDashboard = 24, kDashNodeGame = 25 };
inline constexpr int64_t kDashNodeNumberMask = 0xFFFFFF;

constexpr int64_t DashNodeId(int32_t kind, int64_t dashboardNumber, int64_t gameNumber) {
  return (kind & 0xFF) | ((dashboardNumber & kDashNodeNumberMask) << 8) | ((gameNumber & kDashNodeNumberMask) << 32);
}
constexpr int32_t DashNodeKind(int64_t id) { return static_cast<int32_t>(id & 0xFF); }
constexpr int32_t DashNodeDashboard(int64_t id) { return static_cast<int32_t>((id >> 8) & kDashNodeNumberMask); }
constexpr int32_t DashNodeGame(int64_t id) { return static_cast<int32_t>((id >> 32) & kDashNodeNumberMask); }
constexpr bool IsDashSectionKind(int64_t id) {
  return DashNodeKind(id) >= kDashNodeSection && DashNodeKind(id) <= kDashNodeGame;
}

// What a node of the section names in the project: indexes, -1 for none.
// A number that names no entry of the project gives -1, so a command never
// works on an entry its node does not name.
struct TKvDashNodeTarget {
  int32_t dashboard = -1;
  int32_t game = -1;
  bool IsDashboard() const { return dashboard >= 0 && game < 0; }
  bool IsGame() const { return dashboard >= 0 && game >= 0; }
};
TKvDashNodeTarget DashNodeTarget(const TKvDashProject& project, int64_t id);

// The section's captions.
std::u16string DashSectionCaption(const TKvDashProject& project, bool changed, bool consoleViewShown);
std::u16string DashboardCaption(const TKvDashboard& dashboard, int32_t index);
std::u16string DashGameCaption(const TKvDashGame& game, bool exists);

// The popup menu's items for the selected node.
struct TKvDashPopupState {
  bool addDashboard = false;
  bool addGames = false;
  bool rename = false;
  bool showFirstIcon = false;
  bool firstIconChecked = false;
  bool move = false;
  bool remove = false;
  std::u16string removeCaption = u"Remove dashboard";
};
TKvDashPopupState DashPopupState(const TKvDashProject* project, bool hasSelection, int64_t selectedId);

// Where a dragged node may land (both ids of nodes of the tree).
bool DashDropAccepted(int64_t draggedId, int64_t targetId);

// The console view's state that follows the dashboards and their games when
// they move or go. A place whose entry was removed becomes -1.
struct TKvDashViewPlaces {
  int32_t current = 0;           // the dashboard shown
  int32_t returnTo = -1;
  std::vector<int32_t> scrolls;  // remembered scroll offset per dashboard
  int32_t infoGame = -1;         // the game of dashboard current whose info page shows, or that runs from it
};
// Moves dashboard from to index to; the view's places follow. False, and
// nothing changed, when either index is outside the list or they are equal.
bool MoveDashboardTo(TKvDashProject& project, int32_t from, int32_t to, TKvDashViewPlaces& places);
// Removes a dashboard with its games and remembered scroll; the view's places
// follow. False, and nothing changed, when the index is outside the list.
bool RemoveDashboardAt(TKvDashProject& project, int32_t index, TKvDashViewPlaces& places);
// After a game was taken out of fromDashboard at fromGame and put in at
// toGame of toDashboard (its index there afterwards), or removed (toDashboard
// -1): the info page's game follows it within the dashboard shown, and is
// gone when it leaves that dashboard.
void FollowDashGame(TKvDashViewPlaces& places, int32_t fromDashboard, int32_t fromGame, int32_t toDashboard,
                    int32_t toGame);

// Swaps a dashboard's game with its neighbour index + delta; false (and no
// change) when either index is outside the list.
bool MoveDashboardGame(std::vector<TKvDashGame>& games, int index, int delta);

// A game dragged onto a dashboard node (targetGame -1: the end of its list)
// or onto a game node (before that game).
// placedAt, when given, receives the game's index in its new list.
enum class TKvDashDrop { Ignored, TargetFull, Moved };
TKvDashDrop DropDashboardGame(TKvDashProject& project, int32_t fromDashboard, int32_t fromGame, int32_t toDashboard,
                              int32_t toGame, int32_t* placedAt = nullptr);

// Appends the packages in order until the dashboard holds the limit; the
// number added comes back, leftOut the number that did not fit.
int32_t AddGamesToDashboard(TKvDashboard& dashboard, const std::vector<std::u16string>& paths, int32_t& leftOut);

// A dashboard name as typed: trimmed, and cut to the console's length at a
// character boundary. True when it had to be cut.
bool DashboardNameFromInput(std::u16string_view typed, std::u16string& name);

// Texts the commands show (CR LF line breaks).
std::u16string DashSavePrompt(const std::u16string& projectName);
std::u16string DashOpenMissingText(std::size_t missingCount);
std::u16string DashAddGamesLeftOutText(int32_t added, int32_t leftOut);
std::u16string DashNameShortenedText(const std::u16string& name);
std::u16string DashRemoveQuestion(int32_t dashboardIndex, std::size_t gameCount);
std::u16string DashTargetFullText();
std::u16string DashReplaceQuestion(const std::u16string& exportFolder);
std::u16string DashExportReport(const TKvDashExportResult& result);
std::u16string DashExportFailedText(const std::string& errorText);

}  // namespace kvl
