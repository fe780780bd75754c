// Editing rules of the dashboards section: moving dashboards and games, the
// console's limits, names and the texts the commands show.
#include "dashboard/dash_edit.h"

#include <gtest/gtest.h>

#include "common/text_codec.h"

namespace kvl {
namespace {

// Entry d of the counts gives a dashboard named "D" plus its index, with that many lettered games:
// {2, 1} gives D0 with /g/D0_a.kpk and /g/D0_b.kpk, and D1 with /g/D1_a.kpk. Titles, project name
// and file path stay empty.
TKvDashProject ProjectWith(std::vector<int> gameCounts) {
  TKvDashProject p;
  for (std::size_t d = 0; d < gameCounts.size(); ++d) {
    TKvDashboard b;
    b.name = u"D" + std::u16string(1, static_cast<char16_t>(u'0' + d));
    for (int g = 0; g < gameCounts[d]; ++g)
      b.games.push_back({u"/g/" + b.name + u"_" + std::u16string(1, static_cast<char16_t>(u'a' + g)) + u".kpk", u""});
    p.dashboards.push_back(b);
  }
  return p;
}

TEST(DashEditTest, MovingADashboardTakesTheViewAlong) {
  TKvDashProject p = ProjectWith({0, 0, 0, 0});
  TKvDashViewPlaces places{1, 3, {10, 20}};
  ASSERT_TRUE(MoveDashboardTo(p, 0, 2, places));
  // The target is an index in the finished order: D0 lands at 2, giving D1, D2, D0, D3. The
  // dashboards it passed slide forward, which turns current 1 into 0.
  EXPECT_EQ(p.dashboards[0].name, u"D1");
  EXPECT_EQ(p.dashboards[2].name, u"D0");
  EXPECT_EQ(places.current, 0);  // dashboard 1 still shown, now at index 0
  EXPECT_EQ(places.returnTo, 3);
  // A scroll list shorter than the dashboards counts as padded with zeros: {10, 20} is read as
  // {10, 20, 0, 0} and reordered with them. Without the padding, 10 could not sit at index 2.
  EXPECT_EQ(places.scrolls, (std::vector<int32_t>{20, 0, 10, 0}));

  places = {0, -1, {}};
  ASSERT_TRUE(MoveDashboardTo(p, 0, 3, places));
  EXPECT_EQ(places.current, 3);
  EXPECT_EQ(places.returnTo, -1);  // none stays none

  const TKvDashProject before = p;
  // With four dashboards the valid indexes are 0 to 3. The last pair is valid on both sides but
  // moves nothing, and that returns false too.
  for (auto [from, to] : std::vector<std::pair<int, int>>{{0, -1}, {-1, 0}, {3, 4}, {4, 0}, {2, 2}}) {
    EXPECT_FALSE(MoveDashboardTo(p, from, to, places)) << from << "->" << to;
    EXPECT_EQ(p.dashboards, before.dashboards);
  }
}

// Removing a dashboard: what the view shows, returns to and remembers keeps
// naming the same dashboards; a place that named the removed one is gone.
TEST(DashEditTest, RemovingADashboardTakesTheViewAlong) {
  struct Case {
    const char* what;
    int32_t index;
    TKvDashViewPlaces before, after;
  };
  // The places list current, returnTo, scrolls and infoGame, with -1 for none. Removing index 0
  // lowers the places above it, 1 to 0, and drops scroll 10. Removing the shown dashboard also
  // clears infoGame, which is a game of that dashboard, while a return place of 2 merely becomes
  // 1.
  const std::vector<Case> cases = {
      {"one before the shown", 0, {1, 1, {10, 20, 30}, 2}, {0, 0, {20, 30}, 2}},
      {"one after the shown", 2, {1, 1, {10, 20, 30}, 2}, {1, 1, {10, 20}, 2}},
      {"the shown one", 1, {1, 1, {10, 20, 30}, 2}, {-1, -1, {10, 30}, -1}},
      {"the shown one, the return elsewhere", 1, {1, 2, {}, -1}, {-1, 1, {}, -1}},
      {"past the remembered scrolls", 2, {0, -1, {10}, 0}, {0, -1, {10}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKvDashProject p = ProjectWith({1, 2, 3});
    TKvDashViewPlaces places = c.before;
    ASSERT_TRUE(RemoveDashboardAt(p, c.index, places));
    ASSERT_EQ(p.dashboards.size(), 2u);
    const std::u16string removed = u"D" + std::u16string(1, static_cast<char16_t>(u'0' + c.index));
    for (const TKvDashboard& d : p.dashboards) EXPECT_NE(d.name, removed);
    EXPECT_EQ(places.current, c.after.current);
    EXPECT_EQ(places.returnTo, c.after.returnTo);
    EXPECT_EQ(places.scrolls, c.after.scrolls);
    EXPECT_EQ(places.infoGame, c.after.infoGame);
  }
  TKvDashProject p = ProjectWith({1, 2});
  const TKvDashProject before = p;
  TKvDashViewPlaces places{1, 1, {5, 6}, 0};
  for (int32_t index : {-1, 2}) {
    EXPECT_FALSE(RemoveDashboardAt(p, index, places)) << index;
    EXPECT_EQ(p.dashboards, before.dashboards);
    EXPECT_EQ(places.current, 1);
    EXPECT_EQ(places.scrolls, (std::vector<int32_t>{5, 6}));
  }
}

// The info page shows game 2 of dashboard 0: it follows that game through
// every move and removal of others, and is gone when the game leaves.
TEST(DashEditTest, TheInfoPagesGameFollowsIt) {
  // A toDashboard and toGame of -1 mean the game was removed. FollowDashGame gets no project, so
  // it works from these four numbers alone.
  struct Case {
    const char* what;
    int32_t fromDashboard, fromGame, toDashboard, toGame;
    int32_t infoGame;
  };
  // toGame is the index after the move. Moving game 1 to 2 takes it out before the page's game and
  // puts it back behind, so 2 becomes 1; moving 4 to 0 makes it 3. A game arriving from dashboard
  // 1 at index 1 also gives 3, at index 3 it changes nothing.
  const std::vector<Case> cases = {
      {"an earlier game removed", 0, 0, -1, -1, 1},
      {"a later game removed", 0, 3, -1, -1, 2},
      {"its game removed", 0, 2, -1, -1, -1},
      {"its game moved up", 0, 2, 0, 1, 1},
      {"the one before moved down past it", 0, 1, 0, 2, 1},
      {"a later one moved to the front", 0, 4, 0, 0, 3},
      {"an earlier one moved to the end", 0, 0, 0, 4, 1},
      {"its game to another dashboard", 0, 2, 1, 0, -1},
      {"another's game dropped in before it", 1, 0, 0, 1, 3},
      {"another's game dropped in after it", 1, 0, 0, 3, 2},
      {"a game of another dashboard moved", 1, 0, 1, 3, 2},
      {"a game of another dashboard removed", 1, 0, -1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKvDashViewPlaces places{0, 0, {7}, 2};
    FollowDashGame(places, c.fromDashboard, c.fromGame, c.toDashboard, c.toGame);
    EXPECT_EQ(places.infoGame, c.infoGame);
    EXPECT_EQ(places.current, 0);
    EXPECT_EQ(places.returnTo, 0);
  }
  // This drop at the front of the shown dashboard would raise a real index by one; -1 must not
  // become 0, or the places would name a game.
  TKvDashViewPlaces none{0, 0, {}, -1};
  FollowDashGame(none, 1, 0, 0, 0);
  EXPECT_EQ(none.infoGame, -1);  // no page stays no page
}

// The game at index changes places with the one at index + delta. If either lies outside the list,
// the call returns false and keeps the order: of three games, 2 by 1 would need index 3.
TEST(MoveDashboardGame, SwapsWithTheNeighbourOrRefuses) {
  const std::vector<TKvDashGame> start = {{u"a.kpk", u"A"}, {u"b.kpk", u""}, {u"c.kpk", u"C"}};
  struct Case {
    int index, delta;
    bool ok;
    std::vector<std::u16string> order;
  } cases[] = {
      {0, 1, true, {u"b.kpk", u"a.kpk", u"c.kpk"}},  {2, -1, true, {u"a.kpk", u"c.kpk", u"b.kpk"}},
      {0, -1, false, {u"a.kpk", u"b.kpk", u"c.kpk"}}, {2, 1, false, {u"a.kpk", u"b.kpk", u"c.kpk"}},
      {-1, 1, false, {u"a.kpk", u"b.kpk", u"c.kpk"}}, {3, -1, false, {u"a.kpk", u"b.kpk", u"c.kpk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " by " + std::to_string(c.delta));
    auto games = start;
    EXPECT_EQ(MoveDashboardGame(games, c.index, c.delta), c.ok);
    for (size_t i = 0; i < games.size(); ++i) EXPECT_EQ(games[i].path, c.order[i]);
    // Titles travel with their paths.
    for (const auto& g : games)
      for (const auto& s : start)
        if (s.path == g.path) {
          EXPECT_EQ(s.title, g.title);
        }
  }
}

// Drags game c, index 2 of seven. toGame is counted before the move and c goes in front of that
// game; taking c out shifts the later ones down, so a drop on f at 5 puts c at 4. A toGame of -1
// means the end. A drop on itself still counts as Moved, while game 7 and dashboard 2 do not exist
// and are Ignored.
TEST(DashEditTest, DropPositions) {
  struct Case {
    int toDashboard, toGame;
    std::vector<char16_t> expectedFirst;  // last letters of dashboard 0's games
    TKvDashDrop result;
  };
  const std::vector<Case> cases = {
      {0, 5, {'a', 'b', 'd', 'e', 'c', 'f', 'g'}, TKvDashDrop::Moved},   // third on sixth: index 4
      {0, -1, {'a', 'b', 'd', 'e', 'f', 'g', 'c'}, TKvDashDrop::Moved},  // own dashboard node: end
      {0, 2, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, TKvDashDrop::Moved},   // on itself
      {0, 0, {'c', 'a', 'b', 'd', 'e', 'f', 'g'}, TKvDashDrop::Moved},
      {0, 7, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, TKvDashDrop::Ignored},  // names no game
      {2, -1, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, TKvDashDrop::Ignored},
  };
  for (const Case& c : cases) {
    TKvDashProject p = ProjectWith({7, 1});
    int32_t placed = -1;
    EXPECT_EQ(DropDashboardGame(p, 0, 2, c.toDashboard, c.toGame, &placed), c.result) << c.toGame;
    std::vector<char16_t> letters;
    for (const auto& g : p.dashboards[0].games) letters.push_back(g.path[g.path.size() - 5]);
    EXPECT_EQ(letters, c.expectedFirst) << c.toDashboard << "/" << c.toGame;
    // placed starts at -1, so an index that was never written fails here. An ignored drop has no
    // place to check.
    if (c.result == TKvDashDrop::Moved) {
      ASSERT_GE(placed, 0);
      EXPECT_EQ(letters[static_cast<std::size_t>(placed)], u'c') << "where the game says it went";
    }
  }
  // Into another dashboard, before its game, and refused when it is full.
  TKvDashProject p = ProjectWith({2, 1, 50});
  int32_t placed = -1;
  EXPECT_EQ(DropDashboardGame(p, 0, 1, 1, 0, &placed), TKvDashDrop::Moved);
  EXPECT_EQ(placed, 0);
  EXPECT_EQ(p.dashboards[1].games[0].path, u"/g/D0_b.kpk");
  EXPECT_EQ(p.dashboards[0].games.size(), 1u);
  const TKvDashProject before = p;
  // The -1 would append a 51st game, so nothing moves and the source keeps its game. The last
  // argument may be left out.
  EXPECT_EQ(DropDashboardGame(p, 0, 0, 2, -1), TKvDashDrop::TargetFull);
  EXPECT_EQ(p.dashboards, before.dashboards);
  // A move inside one dashboard keeps the count at 50, so the limit does not stand in its way.
  EXPECT_EQ(DropDashboardGame(p, 2, 49, 2, 0), TKvDashDrop::Moved);  // within a full one works
  EXPECT_EQ(p.dashboards[2].games[0].path, u"/g/D2_" + std::u16string(1, static_cast<char16_t>(u'a' + 49)) + u".kpk");
}

// Adding fills the room there is instead of refusing the whole list: 45 games and 10 offered give
// 5 added and 5 left out. The ten paths are the same, and each repeat takes a place.
TEST(DashEditTest, AddingGamesStopsAtTheLimit) {
  std::vector<std::u16string> ten(10, u"/x.kpk");
  TKvDashboard d = ProjectWith({45}).dashboards[0];
  int32_t leftOut = -1;
  EXPECT_EQ(AddGamesToDashboard(d, ten, leftOut), 5);
  EXPECT_EQ(leftOut, 5);
  EXPECT_EQ(d.games.size(), 50u);
  const TKvDashboard full = d;
  EXPECT_EQ(AddGamesToDashboard(d, ten, leftOut), 0);
  EXPECT_EQ(leftOut, 10);
  EXPECT_EQ(d, full);
  EXPECT_EQ(DashAddGamesLeftOutText(5, 5),
            u"Added 5. The dashboard was full at 50 games, so 5 were left out.\r\n\r\nAdd another dashboard for the rest.");
}

// The return value says whether the name was cut, not whether it is usable: blank input gives an
// empty name and false. Outer blanks and tabs go first, then 49 UTF-16 units may stay.
TEST(DashEditTest, DashboardNames) {
  std::u16string name;
  EXPECT_FALSE(DashboardNameFromInput(u"  Arcade \t", name));
  EXPECT_EQ(name, u"Arcade");
  EXPECT_FALSE(DashboardNameFromInput(u"   ", name));
  EXPECT_EQ(name, u"");
  EXPECT_FALSE(DashboardNameFromInput(std::u16string(49, u'x'), name));
  EXPECT_TRUE(DashboardNameFromInput(std::u16string(60, u'x'), name));
  EXPECT_EQ(name, std::u16string(49, u'x'));
  // A character outside the basic plane at units 49 and 50 is not split.
  const std::u16string pair = u"\U0001F600";
  // 48 units and the pair make 50; a cut at 49 would leave half a character, so the whole pair
  // goes. With 47 in front, the pair ends exactly at 49 and stays, and just yz is lost.
  EXPECT_TRUE(DashboardNameFromInput(std::u16string(48, u'x') + pair + u"yz", name));
  EXPECT_EQ(name, std::u16string(48, u'x'));
  EXPECT_TRUE(DashboardNameFromInput(std::u16string(47, u'x') + pair + u"yz", name));
  EXPECT_EQ(name, std::u16string(47, u'x') + pair);
  EXPECT_EQ(DashNameShortenedText(u"ab"),
            u"The console allows 49 characters, so the name was shortened to:\r\n\r\nab");
}

// Ids count from 1 and targets from 0: kind 24 resolves to a dashboard, kind 25 to a game, so (25,
// 1, 2) is dashboard 0, game 1. A number past the end or another kind gives -1 for both.
TEST(DashEditTest, NodesNameOnlyWhatExists) {
  const TKvDashProject p = ProjectWith({2, 0});
  // Past 255 entries (no count is enforced on a project file).
  std::vector<int> longCounts(300, 0);
  // 300 is 256 + 44, so ids that kept eight bits of a number would mix up games 300 and 44. Both
  // are looked up below and must stay apart.
  longCounts[0] = 300;
  const TKvDashProject big = ProjectWith(longCounts);
  struct Case {
    const TKvDashProject* project;
    int64_t id;
    int32_t dashboard, game;
  };
  for (const Case& c : std::vector<Case>{{&p, DashNodeId(24, 1, 0), 0, -1},
                                          {&p, DashNodeId(25, 1, 2), 0, 1},
                                          {&p, DashNodeId(25, 1, 3), -1, -1},
                                          {&p, DashNodeId(24, 3, 0), -1, -1},
                                          {&p, DashNodeId(23, 0, 0), -1, -1},
                                          {&p, DashNodeId(13, 1, 0), -1, -1},
                                          {&big, DashNodeId(24, 300, 0), 299, -1},
                                          {&big, DashNodeId(25, 1, 300), 0, 299},
                                          {&big, DashNodeId(25, 1, 44), 0, 43},
                                          {&big, DashNodeId(25, 1, 301), -1, -1},
                                          {&big, DashNodeId(24, 301, 0), -1, -1},
                                          {&big, DashNodeId(25, 2, 1), -1, -1}}) {
    const TKvDashNodeTarget t = DashNodeTarget(*c.project, c.id);
    EXPECT_EQ(t.dashboard, c.dashboard) << c.id;
    EXPECT_EQ(t.game, c.game) << c.id;
  }
  // The two ids alone decide, without a project. A dashboard goes on another dashboard, not on
  // itself or a game. A game goes on a dashboard or a game, itself included, which agrees with the
  // Moved that DropDashboardGame returns for such a drop.
  EXPECT_TRUE(DashDropAccepted(DashNodeId(24, 1, 0), DashNodeId(24, 2, 0)));
  EXPECT_TRUE(DashDropAccepted(DashNodeId(24, 300, 0), DashNodeId(24, 44, 0)));
  EXPECT_FALSE(DashDropAccepted(DashNodeId(24, 1, 0), DashNodeId(24, 1, 0)));
  EXPECT_FALSE(DashDropAccepted(DashNodeId(24, 1, 0), DashNodeId(25, 2, 1)));
  EXPECT_TRUE(DashDropAccepted(DashNodeId(25, 1, 1), DashNodeId(25, 1, 1)));
  EXPECT_TRUE(DashDropAccepted(DashNodeId(25, 1, 1), DashNodeId(24, 2, 0)));
  EXPECT_FALSE(DashDropAccepted(DashNodeId(25, 1, 1), DashNodeId(23, 0, 0)));
  EXPECT_FALSE(DashDropAccepted(DashNodeId(23, 0, 0), DashNodeId(24, 1, 0)));
}

// What is offered depends on the project, a flag and the node. Without a project, adding and
// removing are off. Kind 23 offers a new dashboard, a dashboard node also renaming and the first
// icon, a game node neither of those two. With the flag false, a game node loses the adding of
// games.
TEST(DashEditTest, PopupItemsPerNode) {
  TKvDashProject p = ProjectWith({1});
  p.dashboards[0].showFirstIcon = false;
  TKvDashPopupState s = DashPopupState(nullptr, true, DashNodeId(24, 1, 0));
  EXPECT_FALSE(s.addDashboard || s.addGames || s.remove);
  s = DashPopupState(&p, true, DashNodeId(23, 0, 0));
  EXPECT_TRUE(s.addDashboard);
  EXPECT_FALSE(s.addGames || s.rename || s.showFirstIcon || s.move || s.remove);
  s = DashPopupState(&p, true, DashNodeId(24, 1, 0));
  EXPECT_TRUE(s.addGames && s.rename && s.showFirstIcon && s.move && s.remove);
  EXPECT_FALSE(s.firstIconChecked);
  EXPECT_EQ(s.removeCaption, u"Remove dashboard");
  s = DashPopupState(&p, true, DashNodeId(25, 1, 1));
  EXPECT_TRUE(s.addGames && s.move && s.remove);
  EXPECT_FALSE(s.rename || s.showFirstIcon);
  EXPECT_EQ(s.removeCaption, u"Remove game");
  s = DashPopupState(&p, false, DashNodeId(25, 1, 1));
  EXPECT_TRUE(s.addDashboard);
  EXPECT_FALSE(s.addGames);
}

TEST(DashEditTest, Captions) {
  TKvDashProject p = ProjectWith({12});
  // The second argument is false in both calls, so the (unsaved) mark does not hang on it: the
  // project without a file path carries the mark.
  EXPECT_EQ(DashSectionCaption(TKvDashProject{}, false, false),
            u"Dashboards: (unnamed) (inactive - double-click to activate) (unsaved)");
  p.projectName = u"Mine";
  p.filePath = u"/a/m.kvldash";
  EXPECT_EQ(DashSectionCaption(p, false, true), u"Dashboards: Mine (active)");
  p.dashboards[0].name = u"Arcade";
  p.dashboards[0].showFirstIcon = false;
  EXPECT_EQ(DashboardCaption(p.dashboards[0], 2), u"Dashboard 3 - Arcade  (12/50)  [no first icon]");
  // With no title, the caption falls back on the file name at the end of the path.
  EXPECT_EQ(DashGameCaption({u"/games/Jet Set.kpk", u""}, false), u"Jet Set.kpk   (missing)");
}

TEST(DashEditTest, MessageTexts) {
  TKvDashExportResult r;
  r.dashboardCount = 2;
  r.gameCount = 3;
  r.exportFolder = u"/out/A_KVL_SYSTEM";
  EXPECT_EQ(DashExportReport(r),
            u"Exported 2 dashboards and 3 games to:\r\n\r\n/out/A_KVL_SYSTEM\r\n\r\n"
            u"Copy DASHBOARDS and LIBRARY into KVL_SYSTEM on the SD card.");
  // Eleven lines are one more than a paragraph shows: r1 to r10 are listed and the last is counted
  // as "... and 1 more". After the pop_back the ten fit and that closing line is gone.
  for (int i = 1; i <= 11; ++i) r.renameLines.push_back(u"r" + Utf8ToUtf16(std::to_string(i)));
  r.removed = {u"x", u"y"};
  const std::u16string report = DashExportReport(r);
  EXPECT_NE(report.find(u"\r\n\r\nRenamed, because the library cannot hold two files of the same name:\r\n    r1"),
            std::u16string::npos);
  EXPECT_NE(report.find(u"    r10\r\n    ... and 1 more\r\n\r\nCleared 2 leftover files from a previous export.\r\n\r\n"),
            std::u16string::npos);
  EXPECT_EQ(report.find(u"r11"), std::u16string::npos);
  r.renameLines.pop_back();
  EXPECT_EQ(DashExportReport(r).find(u"more"), std::u16string::npos);

  EXPECT_EQ(DashRemoveQuestion(1, 3),
            u"Remove dashboard 2 and the 3 games on it?\r\n\r\nThe .kpk files themselves are not touched.");
  EXPECT_EQ(DashSavePrompt(u""), u"Save changes to the dashboard project?");
  // The folder's trailing slash is not doubled, the project name is trimmed, and a blank name
  // falls back on Dashboards.
  EXPECT_EQ(DashExportFolderPath(u"/out/", u"  Arcade  "), u"/out/Arcade_KVL_SYSTEM");
  EXPECT_EQ(DashExportFolderPath(u"/out", u"  "), u"/out/Dashboards_KVL_SYSTEM");
}

// A name the console cannot show or store is not reported as a name taken:
// each reason has its own paragraph of at most ten lines.
TEST(DashEditTest, ExportReportGivesEachRenamingItsOwnReason) {
  const std::u16string start = u"Exported 1 dashboards and 2 games to:\r\n\r\n/out/A_KVL_SYSTEM\r\n\r\n";
  const std::u16string taken = u"Renamed, because the library cannot hold two files of the same name:";
  const std::u16string console = u"Renamed, because the console cannot show or store these names as they are:";
  const std::u16string end = u"\r\n\r\nCopy DASHBOARDS and LIBRARY into KVL_SYSTEM on the SD card.";
  const std::u16string lost = u"\u00F1and\u00FA_\u03B6\u03AE\u03C4\u03B1.kpk -> \u00F1and\u00FA_____.kpk   (/g/a.kpk)";
  const std::u16string numbered = u"game.kpk -> game_2.kpk   (/h/game.kpk)";
  TKvDashExportResult r;
  r.dashboardCount = 1;
  r.gameCount = 2;
  r.exportFolder = u"/out/A_KVL_SYSTEM";
  r.consoleNameLines = {lost};
  EXPECT_EQ(DashExportReport(r), start + console + u"\r\n    " + lost + end);
  r.renameLines = {numbered};
  EXPECT_EQ(DashExportReport(r),
            start + taken + u"\r\n    " + numbered + u"\r\n\r\n" + console + u"\r\n    " + lost + end);
  r.renameLines.clear();
  // Equal lines are not merged: ten are shown and the eleventh is counted. With renameLines empty,
  // its heading is left out altogether.
  r.consoleNameLines = std::vector<std::u16string>(11, lost);
  r.removed = {u"x"};
  const std::u16string eleven = DashExportReport(r);
  EXPECT_NE(eleven.find(lost + u"\r\n    ... and 1 more\r\n\r\nCleared 1 leftover files"), std::u16string::npos);
  EXPECT_EQ(eleven.find(taken), std::u16string::npos);
}

}  // namespace
}  // namespace kvl
