// What the project tree shows: captions and ids of every node, the
// dashboards section first, and the expanded state kept across rebuilds.
#include "project/project_tree.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text_codec.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

// Builds project tree states by hand, renders them to nodes and compares captions, ids and
// expansion. A state holds pointers to the open projects, the working copy of the current one and
// the dashboard project, so a test edits those objects and builds again without refilling the
// state. Node ids pack an index above a low byte for the node kind, and expansion is carried
// between builds by these ids. The last test covers the effect captions and the background budget,
// which need no tree.
TKvGameProject Project(const std::u16string& name) {
  TKvGameProject p;
  p.Clear();
  p.projectName = name;
  return p;
}

// "caption|id" lines, indented two blanks a level.
std::string Dump(const std::vector<TKvTreeNode>& nodes, int depth = 0) {
  std::string out;
  for (const TKvTreeNode& n : nodes) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + Utf16ToUtf8(n.caption) + "|" +
           std::to_string(n.id) + "\n";
    out += Dump(n.children, depth + 1);
  }
  return out;
}

TEST(ProjectTree, ThreeProjectsSecondCurrentWithBackgroundsAndDashboards) {
  test::TempDir dir;
  // The temporary stream closes at the end of the statement, so the file exists before the tree is
  // built; lost.kpk below has none and gets "(missing)".
  std::ofstream(dir / "here.kpk") << "x";
  std::vector<TKvGameProject> open = {Project(u"Alpha"), Project(u"Beta"), Project(u"")};
  TKvGameProject working = open[1];
  working.gameTitle = u"Beta Game";
  working.machineType = 1;
  working.gameFile = u"/games/beta.tap";
  working.infoImage = u"/img/info.jpg";
  working.backgrounds = {{u"/bg/first.jpg", u"", 120}, {u"/bg/second.jpg", u"Night", 0}};
  working.projectPath = u"/p/beta.kvlproj";
  // Taken after the last edit of the working copy; an earlier snapshot would differ from it and
  // put "(unsaved)" in the caption.
  working.savedJson = working.ToJson();

  TKvDashProject dash;
  dash.projectName = u"";
  dash.filePath = u"/p/d.kvldash";
  dash.dashboards = {{u"Arcade", false, {{PathToU16(dir / "here.kpk"), u""}, {u"/gone/lost.kpk", u""}}}, {u"", true, {}}};

  TKvProjectTreeState s;
  s.openProjects = &open;
  s.currentIndex = 1;
  s.working = &working;
  s.projectLoaded = true;
  s.projectActivated = true;
  // In order: palette, edge shader, transparency, backgrounds, FX Manager, side keyboards.
  s.fx = {true, false, false, true, false, true};
  s.dashProject = &dash;
  // Ids are index * 256 + kind: Beta at index 1 is 256 + 1 = 257 and its title 256 + 7 = 263.
  // Dashboards count from 1, so the second is 2 * 256 + 24 = 536, and a package adds its position
  // from 1 in the bits from 32 up: 4294967296 + 256 + 25 = 4294967577. The current project comes
  // after the others, whatever its index. Both backgrounds share 269, so the id alone doesn't tell
  // them apart.
  const std::string expected =
      "Dashboards: (unnamed) (inactive - double-click to activate)|23\n"
      "  Dashboard 1 - Arcade  (2/50)  [no first icon]|280\n"
      "    here.kpk|4294967577\n"
      "    lost.kpk   (missing)|8589934873\n"
      "  Dashboard 2  (0/50)|536\n"
      "Alpha - double-click to open|1\n"
      "(unnamed project) - double-click to open|513\n"
      "Beta (active)|257\n"
      "  Game Title: Beta Game|263\n"
      "  Machine Type: 128K|264\n"
      "  Game: beta.tap|258\n"
      "  Poke file: (none)|259\n"
      "  Title image: (none)|260\n"
      "  Info image: info.jpg|261\n"
      "  Info text: (none)|262\n"
      "  FX|256\n"
      "    Colour Palette - On|265\n"
      "    Edge Colour Shader - Off|266\n"
      "    Foreground Transparency - Off|267\n"
      "    Backgrounds (2) - On|268\n"
      "      B00: first.jpg|269\n"
      "      B01: Night|269\n"
      "    FX Manager - Off|270\n"
      "  Settings|256\n"
      "    Display|271\n"
      "    Sound|272\n"
      "    Physical keys|273\n"
      "    Side keyboards - On|274\n"
      "    Joystick|275\n"
      "    Side lights|276\n"
      "    Misc|277\n"
      "    Save / Load|278\n";
  EXPECT_EQ(Dump(BuildProjectTreeNodes(s)), expected);

  // Changed or never saved: both sections say so.
  s.dashProjectChanged = true;
  working.gameTitle = u"";
  const std::vector<TKvTreeNode> roots = BuildProjectTreeNodes(s);
  EXPECT_EQ(Utf16ToUtf8(roots[0].caption), "Dashboards: (unnamed) (inactive - double-click to activate) (unsaved)");
  EXPECT_EQ(Utf16ToUtf8(roots[3].caption), "Beta (active) (unsaved)");
  EXPECT_EQ(Utf16ToUtf8(roots[3].children[0].caption), "Game Title: (none)");
}

TEST(ProjectTree, UnnamedCurrentAndOtherProjectAndPlaceholders) {
  std::vector<TKvGameProject> open = {Project(u""), Project(u"")};
  TKvGameProject working = open[0];
  working.machineType = 7;
  TKvProjectTreeState s;
  s.openProjects = &open;
  s.currentIndex = 0;
  s.working = &working;
  s.projectLoaded = true;
  std::vector<TKvTreeNode> roots = BuildProjectTreeNodes(s);
  ASSERT_EQ(roots.size(), 2u);
  // The other project, index 1, comes first with id 257. The current one follows with id 1 and
  // gets no placeholder for its empty name.
  EXPECT_EQ(Utf16ToUtf8(roots[0].caption), "(unnamed project) - double-click to open");
  EXPECT_EQ(roots[0].id, 257);
  EXPECT_EQ(Utf16ToUtf8(roots[1].caption), " (inactive - double-click to activate) (unsaved)");
  EXPECT_EQ(roots[1].id, 1);
  EXPECT_EQ(Utf16ToUtf8(roots[1].children[1].caption), "Machine Type: 128K");

  // 101 backgrounds: the last reads B100.
  working.backgrounds.assign(101, {u"/b/x.jpg", u"", 120});
  roots = BuildProjectTreeNodes(s);
  // Child 7 of the project is FX, and child 3 of that is Backgrounds.
  const TKvTreeNode& backgrounds = roots[1].children[7].children[3];
  EXPECT_EQ(Utf16ToUtf8(backgrounds.children[10].caption), "B10: x.jpg");
  EXPECT_EQ(Utf16ToUtf8(backgrounds.children[100].caption), "B100: x.jpg");

  // No project: the placeholder; a dashboard project alone: only its section.
  s.projectLoaded = false;
  // The open list and working copy are still set; the cleared flag alone hides them.
  EXPECT_EQ(Dump(BuildProjectTreeNodes(s)), "No project open|0\n");
  TKvDashProject dash;
  dash.projectName = u"Mine";
  s.dashProject = &dash;
  s.consoleViewShown = true;
  // The dashboard project has no file path, so it reads as unsaved although dashProjectChanged is
  // false.
  EXPECT_EQ(Dump(BuildProjectTreeNodes(s)), "Dashboards: Mine (active) (unsaved)|23\n");
}

// Rebuilds the way the window does: the expanded nodes are recorded from the
// tree shown before (as the user left it), then the rules run.
class Expansion {
 public:
  std::vector<TKvTreeNode> Rebuild(TKvProjectTreeState& s) {
    std::vector<int64_t> expanded;
    // Must run before shown_ is replaced. Childless nodes are skipped, so a project listed as not
    // current leaves no id even if its expand flag is set.
    ForEachTreeNode(shown_, [&](const TKvTreeNode& n) {
      if (!n.children.empty() && n.expand) expanded.push_back(n.id);
    });
    shown_ = BuildProjectTreeNodes(s);
    ApplyExpansionRules(shown_, expanded, seen_, CurrentProjectNodeId(s.currentIndex));
    return shown_;
  }
  // A reference, so a test can flip expand flags as a user would; Rebuild returns a copy, where
  // such changes would be lost.
  std::vector<TKvTreeNode>& Shown() { return shown_; }

 private:
  std::vector<TKvTreeNode> shown_;
  std::vector<int64_t> seen_;
};

// Matches by prefix and keeps the first hit of the walk, since "FX" also begins "FX Manager". The
// pointer goes into roots and dies when that vector is reassigned; it is null when nothing
// matches.
const TKvTreeNode* Find(const std::vector<TKvTreeNode>& roots, const std::string& caption) {
  const TKvTreeNode* found = nullptr;
  ForEachTreeNode(roots, [&](const TKvTreeNode& n) {
    if (Utf16ToUtf8(n.caption).rfind(caption, 0) == 0 && !found) found = &n;
  });
  return found;
}

TEST(ProjectTree, SwitchingBackShowsThePreviouslyCurrentProjectCollapsed) {
  std::vector<TKvGameProject> open = {Project(u"A"), Project(u"B")};
  TKvGameProject working = open[0];
  TKvProjectTreeState s;
  s.openProjects = &open;
  s.working = &working;
  s.projectLoaded = true;
  s.currentIndex = 0;
  Expansion e;
  auto roots = e.Rebuild(s);
  EXPECT_TRUE(Find(roots, "A (inactive")->expand);  // first time current: opened once
  EXPECT_FALSE(Find(roots, "FX")->expand);

  // The user opens FX, which shares its id with Settings: both come back open.
  for (auto& n : e.Shown().back().children) n.expand = Utf16ToUtf8(n.caption) == "FX";
  roots = e.Rebuild(s);
  EXPECT_TRUE(Find(roots, "FX")->expand);
  EXPECT_TRUE(Find(roots, "Settings")->expand);

  s.currentIndex = 1;
  working = open[1];
  roots = e.Rebuild(s);
  EXPECT_TRUE(Find(roots, "B (inactive")->expand);  // new at its index
  // Project 0 recorded id 0 for FX, while project 1 has 256 there.
  EXPECT_FALSE(Find(roots, "FX")->expand);          // the ids recorded were project 0's

  s.currentIndex = 0;
  working = open[0];
  roots = e.Rebuild(s);
  EXPECT_FALSE(Find(roots, "A (inactive")->expand);  // seen before, childless when recorded
}

TEST(ProjectTree, EffectCaptionsAndBackgroundBudget) {
  const TKvFxFlags on{true, true, true, true, true, true};
  EXPECT_EQ(Utf16ToUtf8(*FxNodeCaption(kNodeBackgrounds, on, 0)), "Backgrounds (0) - On");
  EXPECT_EQ(Utf16ToUtf8(*FxNodeCaption(kNodeSideKeyboards, {}, 0)), "Side keyboards - Off");
  // Nodes without an on/off state give no caption.
  EXPECT_FALSE(FxNodeCaption(kNodeDisplay, on, 0));
  EXPECT_FALSE(FxNodeCaption(kNodeGameTitle, on, 0));

  TKvGameProject p = Project(u"P");
  p.backgrounds = {{u"/b/a.jpg", u"", 0}, {u"/b/b.jpg", u"", 90}};
  struct Case {
    int32_t index;
    bool confirm;
    int32_t chosen;
    int32_t offered;  // -1: the dialog does not open
    bool changed;
    int32_t stored;
  } cases[] = {
      {0, true, 120, 120, true, 120},  // budget 0 opens at 120; confirming 120 stores it
      {1, true, 90, 90, false, 90},    // unchanged budget: nothing to do
      {1, false, 50, 90, false, 90},   // cancelled
      {1, true, 60, 90, true, 60},
      {2, true, 60, -1, false, 0},     // no such background
      {-1, true, 60, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Stays -1 unless the callback runs, which shows whether the dialog was offered.
    int32_t offered = -1;
    const bool changed = AdjustBackgroundBudget(p, c.index, [&](const std::u16string& path, int32_t& budget) {
      EXPECT_EQ(path, p.backgrounds[static_cast<std::size_t>(c.index)].path);
      offered = budget;
      // Written even when cancelling, so the third row proves that a refused 50 does not reach the
      // stored 90.
      budget = c.chosen;
      return c.confirm;
    });
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(changed, c.changed);
    // The last two rows have no background to look up, so their stored value is not compared.
    if (c.index >= 0 && c.index < 2) {
      EXPECT_EQ(p.backgrounds[static_cast<std::size_t>(c.index)].budgetKb, c.stored);
    }
  }
}

}  // namespace
}  // namespace kvl
