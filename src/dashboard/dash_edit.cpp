/*
 * Turns tree node ids into project indexes, applies edits to the project's dashboard and game
 * lists, and builds the captions, questions and reports that go with them. An id goes through
 * DashNodeTarget first; the resulting indexes feed the move, drop and remove functions, which
 * check their ranges before changing anything. The functions keep no state of their own: the
 * project and the view's places are passed in. Edits to the dashboard list update the places
 * themselves, while after a game edit the caller has to pass the positions to FollowDashGame.
 */
#include "dashboard/dash_edit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/short_list.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

// The digits and minus sign are ASCII, so widening char by char gives valid UTF-16.
std::u16string Num(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

constexpr std::u16string_view kParagraph = u"\r\n\r\n";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The index i of a list follows an entry taken out at from and put in at to
// (its index afterwards); -1 for either means none taken out or none put in.
// The index of the entry taken out becomes to, so -1 when it is gone.
int32_t FollowMove(int32_t i, int32_t from, int32_t to) {
  // Example with from 1 and to 3: index 1 becomes 3, 2 becomes 1, 3 becomes 2, and 4 drops to 3
  // and is pushed back to 4.
  if (i < 0) return i;
  if (from >= 0) {
    if (i == from) return to;
    if (i > from) --i;
  }
  // to counts positions after the removal, so it must be compared with the i already shifted
  // above.
  if (to >= 0 && i >= to) ++i;
  return i;
}

}  // namespace

TKvDashNodeTarget DashNodeTarget(const TKvDashProject& project, int64_t id) {
  TKvDashNodeTarget none;
  if (!IsDashSectionKind(id)) return none;
  const int32_t d = DashNodeDashboard(id) - 1;
  const int32_t g = DashNodeGame(id) - 1;
  // The numbers in an id are one-based, so the section node's 0 arrives here as -1 and names
  // nothing.
  if (d < 0 || d >= static_cast<int32_t>(project.dashboards.size())) return none;
  // A dashboard node has g = -1 and passes. A game number past the end gives no target at all
  // instead of falling back to its dashboard, so a command meant for a game cannot hit the whole
  // dashboard.
  if (g >= static_cast<int32_t>(project.dashboards[static_cast<std::size_t>(d)].games.size())) return none;
  return {d, g};
}

std::u16string DashSectionCaption(const TKvDashProject& project, bool changed, bool consoleViewShown) {
  std::u16string caption = u"Dashboards: ";
  caption += project.projectName.empty() ? std::u16string(u"(unnamed)") : project.projectName;
  caption += consoleViewShown ? u" (active)" : u" (inactive - double-click to activate)";
  if (project.filePath.empty() || changed) caption += u" (unsaved)";
  return caption;
}

// index is zero-based: index 2 with 12 games and the name Arcade reads "Dashboard 3 - Arcade
// (12/50)".
std::u16string DashboardCaption(const TKvDashboard& dashboard, int32_t index) {
  std::u16string text = u"Dashboard " + Num(index + 1);
  if (!dashboard.name.empty()) text += u" - " + dashboard.name;
  text += u"  (" + Num(static_cast<long long>(dashboard.games.size())) + u"/" + Num(kDashboardGameLimit) + u")";
  if (!dashboard.showFirstIcon) text += u"  [no first icon]";
  return text;
}

std::u16string DashGameCaption(const TKvDashGame& game, bool exists) {
  const std::size_t slash = game.path.rfind(u'/');
  std::u16string text = slash == std::u16string::npos ? game.path : game.path.substr(slash + 1);
  if (!exists) text += u"   (missing)";
  return text;
}

TKvDashPopupState DashPopupState(const TKvDashProject* project, bool hasSelection, int64_t selectedId) {
  TKvDashPopupState s;
  if (project == nullptr) return s;
  s.addDashboard = true;
  // No selection and an id that no longer names an entry both end as an empty target, which leaves
  // just adding a dashboard enabled.
  const TKvDashNodeTarget t = hasSelection ? DashNodeTarget(*project, selectedId) : TKvDashNodeTarget{};
  const bool dashboard = t.IsDashboard();
  const bool game = t.IsGame();
  s.addGames = dashboard || game;
  s.rename = dashboard;
  s.showFirstIcon = dashboard;
  // The dashboard test has to come first: it keeps an index of -1 away from the list.
  s.firstIconChecked = dashboard && project->dashboards[static_cast<std::size_t>(t.dashboard)].showFirstIcon;
  s.move = dashboard || game;
  s.remove = dashboard || game;
  s.removeCaption = game ? u"Remove game" : u"Remove dashboard";
  return s;
}

bool DashDropAccepted(int64_t draggedId, int64_t targetId) {
  const int32_t dragged = DashNodeKind(draggedId);
  const int32_t target = DashNodeKind(targetId);
  if (dragged == kDashNodeDashboard)
    return target == kDashNodeDashboard && DashNodeDashboard(targetId) != DashNodeDashboard(draggedId);
  // A game may be dropped on its own node or dashboard too; DropDashboardGame then reorders within
  // the one list.
  if (dragged == kDashNodeGame) return target == kDashNodeDashboard || target == kDashNodeGame;
  return false;
}

bool MoveDashboardTo(TKvDashProject& project, int32_t from, int32_t to, TKvDashViewPlaces& places) {
  const auto count = static_cast<int32_t>(project.dashboards.size());
  if (from < 0 || to < 0 || from == to || from >= count || to >= count) return false;
  auto& list = project.dashboards;
  TKvDashboard moved = std::move(list[static_cast<std::size_t>(from)]);
  list.erase(list.begin() + from);
  // to is the final index, so it needs no correction after the erase: moving A of A B C D from 0
  // to 2 leaves B C D, then B C A D.
  list.insert(list.begin() + to, std::move(moved));

  auto& scrolls = places.scrolls;
  // The scroll list may be shorter than the dashboard list; padding it with zeros makes both from
  // and to valid positions in it.
  if (static_cast<int32_t>(scrolls.size()) < count) scrolls.resize(static_cast<std::size_t>(count), 0);
  const int32_t scroll = scrolls[static_cast<std::size_t>(from)];
  scrolls.erase(scrolls.begin() + from);
  scrolls.insert(scrolls.begin() + to, scroll);

  // infoGame needs no change, since it is relative to the dashboard in current, which is followed
  // here.
  places.current = FollowMove(places.current, from, to);
  places.returnTo = FollowMove(places.returnTo, from, to);
  return true;
}

bool RemoveDashboardAt(TKvDashProject& project, int32_t index, TKvDashViewPlaces& places) {
  auto& list = project.dashboards;
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return false;
  list.erase(list.begin() + index);
  if (index < static_cast<int32_t>(places.scrolls.size())) places.scrolls.erase(places.scrolls.begin() + index);
  // Must run before current is adjusted. Removing dashboard 2 while 3 is shown turns current into
  // 2, and a later test would wrongly drop the info page's game.
  if (places.current == index) places.infoGame = -1;
  places.current = FollowMove(places.current, index, -1);
  places.returnTo = FollowMove(places.returnTo, index, -1);
  return true;
}

void FollowDashGame(TKvDashViewPlaces& places, int32_t fromDashboard, int32_t fromGame, int32_t toDashboard,
                    int32_t toGame) {
  const int32_t shown = places.current;
  // A side that is not the shown dashboard is passed as -1. A game leaving the shown dashboard
  // thus counts as a removal, one arriving as an insertion, and a move between two others changes
  // nothing.
  places.infoGame = FollowMove(places.infoGame, fromDashboard == shown ? fromGame : -1,
                               toDashboard == shown ? toGame : -1);
}

bool MoveDashboardGame(std::vector<TKvDashGame>& games, int index, int delta) {
  const long long n = static_cast<long long>(games.size());
  // Added in 64 bits so that an extreme delta cannot overflow before the range check.
  const long long to = static_cast<long long>(index) + delta;
  if (index < 0 || to < 0 || index >= n || to >= n) return false;
  std::swap(games[static_cast<size_t>(index)], games[static_cast<size_t>(to)]);
  return true;
}

TKvDashDrop DropDashboardGame(TKvDashProject& project, int32_t fromDashboard, int32_t fromGame, int32_t toDashboard,
                              int32_t toGame, int32_t* placedAt) {
  const auto count = static_cast<int32_t>(project.dashboards.size());
  if (fromDashboard < 0 || fromDashboard >= count || toDashboard < 0 || toDashboard >= count)
    return TKvDashDrop::Ignored;
  auto& source = project.dashboards[static_cast<std::size_t>(fromDashboard)].games;
  auto& target = project.dashboards[static_cast<std::size_t>(toDashboard)].games;
  if (fromGame < 0 || fromGame >= static_cast<int32_t>(source.size())) return TKvDashDrop::Ignored;
  if (toGame >= static_cast<int32_t>(target.size())) return TKvDashDrop::Ignored;
  // pos is still a position in the list as it was before the game is taken out.
  int32_t pos = toGame < 0 ? static_cast<int32_t>(target.size()) : toGame;
  const bool same = fromDashboard == toDashboard;
  // Reordering inside a full dashboard stays allowed because its count does not grow.
  if (!same && static_cast<int32_t>(target.size()) >= kDashboardGameLimit) return TKvDashDrop::TargetFull;

  TKvDashGame game = source[static_cast<std::size_t>(fromGame)];
  source.erase(source.begin() + fromGame);
  // Taking the game out shifts later entries down by one. Dragging b before e in a b c d e gives
  // pos 4, then 3 in a c d e, and the result a c d b e.
  if (same && pos > fromGame) --pos;
  pos = std::min(pos, static_cast<int32_t>(target.size()));
  target.insert(target.begin() + pos, std::move(game));
  // Written just for a completed move; this is the final index that FollowDashGame expects as
  // toGame.
  if (placedAt) *placedAt = pos;
  return TKvDashDrop::Moved;
}

int32_t AddGamesToDashboard(TKvDashboard& dashboard, const std::vector<std::u16string>& paths, int32_t& leftOut) {
  int32_t added = 0;
  for (const std::u16string& path : paths) {
    // Games already present count towards the limit: with 48 on the dashboard and 5 paths, 2 are
    // added and leftOut becomes 3. A path already listed is added again.
    if (static_cast<int32_t>(dashboard.games.size()) >= kDashboardGameLimit) break;
    dashboard.games.push_back({path, u""});
    ++added;
  }
  leftOut = static_cast<int32_t>(paths.size()) - added;
  return added;
}

bool DashboardNameFromInput(std::u16string_view typed, std::u16string& name) {
  // name receives the trimmed text even when the result is false, so the caller can use it either
  // way.
  name = TrimU16(typed);
  if (static_cast<int32_t>(name.size()) <= kDashboardNameLimit) return false;
  // Never keep the first half of a surrogate pair without its second.
  std::size_t cut = kDashboardNameLimit;
  // If the 49th unit opens a surrogate pair, the cut moves to 48 and the whole character goes.
  if (IsHighSurrogate(name[cut - 1])) --cut;
  name.resize(cut);
  return true;
}

std::u16string DashSavePrompt(const std::u16string& projectName) {
  return u"Save changes to " + (projectName.empty() ? std::u16string(u"the dashboard project") : projectName) + u"?";
}

std::u16string DashOpenMissingText(std::size_t missingCount) {
  return Num(static_cast<long long>(missingCount)) +
         u" of the games in this project are no longer where it expects them.\r\n"
         u"They are marked in the tree, and export will refuse until they are fixed.";
}

std::u16string DashAddGamesLeftOutText(int32_t added, int32_t leftOut) {
  return u"Added " + Num(added) + u". The dashboard was full at " + Num(kDashboardGameLimit) + u" games, so " +
         Num(leftOut) + u" were left out." + std::u16string(kParagraph) + u"Add another dashboard for the rest.";
}

std::u16string DashNameShortenedText(const std::u16string& name) {
  return u"The console allows " + Num(kDashboardNameLimit) + u" characters, so the name was shortened to:" +
         std::u16string(kParagraph) + name;
}

// Takes the zero-based index and shows it one-based, matching DashboardCaption.
std::u16string DashRemoveQuestion(int32_t dashboardIndex, std::size_t gameCount) {
  return u"Remove dashboard " + Num(dashboardIndex + 1) + u" and the " + Num(static_cast<long long>(gameCount)) +
         u" games on it?" + std::u16string(kParagraph) + u"The .kpk files themselves are not touched.";
}

std::u16string DashTargetFullText() {
  return u"That dashboard already holds the maximum of " + Num(kDashboardGameLimit) + u" games.";
}

std::u16string DashReplaceQuestion(const std::u16string& exportFolder) {
  return exportFolder + u" already exists." + std::u16string(kParagraph) +
         u"The export replaces it with exactly what this project holds: dashboard files and library games left over "
         u"from a previous export are deleted. Nothing outside that folder is touched.";
}

std::u16string DashExportReport(const TKvDashExportResult& r) {
  std::u16string text = u"Exported " + Num(r.dashboardCount) + u" dashboards and " + Num(r.gameCount) +
                        u" games to:" + std::u16string(kParagraph) + r.exportFolder;
  // The rename and cleanup paragraphs appear just when their lists have entries; the totals, the
  // folder and the closing copy instruction are unconditional.
  if (!r.renameLines.empty()) {
    text += kParagraph;
    text += u"Renamed, because the library cannot hold two files of the same name:";
    AppendShortList(text, r.renameLines);
  }
  if (!r.consoleNameLines.empty()) {
    text += kParagraph;
    text += u"Renamed, because the console cannot show or store these names as they are:";
    AppendShortList(text, r.consoleNameLines);
  }
  if (!r.removed.empty()) {
    text += kParagraph;
    text += u"Cleared " + Num(static_cast<long long>(r.removed.size())) + u" leftover files from a previous export.";
  }
  text += kParagraph;
  text += u"Copy DASHBOARDS and LIBRARY into KVL_SYSTEM on the SD card.";
  return text;
}

std::u16string DashExportFailedText(const std::string& errorText) {
  // The error arrives as UTF-8 and has to be converted, not widened like the digits in Num.
  return u"Export failed." + std::u16string(kParagraph) + Utf8ToUtf16(errorText);
}

}  // namespace kvl
