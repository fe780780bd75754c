/*
 * Exports small dashboard projects into a temporary folder and reads the result back from disk:
 * the dashboard files, the packages in LIBRARY, the result structure and the error text. The
 * fixture writes source packages under src and exports to dest, and tests compare the name in a
 * dashboard's slot with the file LIBRARY holds, since the two must agree. Failures are provoked
 * with a rename hook, a limit on file size, read-only files, blocking files and a small memory
 * file system. The hook and the limit act on the whole process, so a test must lift them before
 * its next export.
 */
#include "dashboard/dash_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "dash_test_util.h"
#include "support/small_kpk.h"
#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "dashboard/dsh_writer.h"

using namespace kvl;
using kvl::test::ReadFileToString;
using kvl::test::SmallKpk;
using kvl::test::U16;
using kvl::test::TempDir;
using kvl::test::WriteStringToFile;
namespace fs = std::filesystem;

namespace {

const std::string kMissing = "No longer where the project says it is.";

// Each test gets a fresh object and so a fresh temporary folder. dest is not created up front:
// several tests take its absence after a refusal as proof that nothing was written.
struct ExportFixture : ::testing::Test {
  TempDir dir;
  fs::path src() const { return dir.path() / "src"; }
  fs::path dest() const { return dir.path() / "dest"; }
  // A package that opens, told apart from others by its content.
  std::u16string Pkg(const std::string& rel, const std::string& content = "") {
    // Without a content argument the relative path itself becomes the content, so packages made
    // from different paths differ in their bytes and a mix-up in LIBRARY shows.
    return Raw(rel, SmallKpk(content.empty() ? rel : content));
  }
  std::u16string Raw(const std::string& rel, const std::string& bytes) {
    WriteStringToFile(src() / rel, bytes);
    return U16(dir / ("src/" + rel));
  }
  static std::u16string U(const fs::path& p) { return Utf8ToUtf16(p.string()); }
  // The file name stored in slot i of a .dsh file.
  static std::string Slot(const std::string& dsh, int i) { return std::string(dsh.c_str() + 256 + 256 * i); }
};

}  // namespace

// Five different packages on three dashboards. elite stands on two of them but is copied and
// counted once, hence a gameCount of 5 for six entries. Game.kpk and game.KPK count as the same
// name although their case differs, and so do the two files without an extension, so the later one
// of each pair is renamed.
TEST_F(ExportFixture, TreeSharedLibraryAndRenames) {
  TKvDashProject p;
  p.projectName = u"  My Games ";
  std::u16string elite = Pkg("A/Elite.kpk", "elite");
  std::u16string gameA = Pkg("A/Game.kpk", "gameA");
  std::u16string gameB = Pkg("B/game.KPK", "gameB");
  std::u16string noExt = Pkg("C/Game", "noext");
  std::u16string noExt2 = Pkg("D/Game", "noext2");
  p.dashboards.push_back({u"One", true, {{elite, u""}, {gameA, u""}}});
  p.dashboards.push_back({u"Two", false, {{elite, u""}, {gameB, u""}, {noExt, u""}, {noExt2, u""}}});
  p.dashboards.push_back({u"Empty", true, {}});

  TKvDashExportResult r;
  // Old content in the result must be cleared by the run, while err is left alone on success,
  // which is why both start with something in them.
  r.removed.push_back(u"stale");
  std::string err = "untouched";
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(err, "untouched");
  fs::path root = dest() / "My Games_KVL_SYSTEM";
  EXPECT_EQ(r.exportFolder, U(root));
  EXPECT_EQ(r.dashboardCount, 3);
  EXPECT_EQ(r.gameCount, 5);
  // The number goes before the extension and the name keeps its own case: game.KPK becomes
  // game_2.KPK. Without an extension it goes at the end, so Game becomes Game_2.
  EXPECT_EQ(r.renameLines, (std::vector<std::u16string>{u"game.KPK -> game_2.KPK   (" + gameB + u")",
                                                         u"Game -> Game_2   (" + noExt2 + u")"}));
  EXPECT_TRUE(r.removed.empty());
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/Elite.kpk"), SmallKpk("elite"));
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/Game.kpk"), SmallKpk("gameA"));
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/game_2.KPK"), SmallKpk("gameB"));
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/Game"), SmallKpk("noext"));
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/Game_2"), SmallKpk("noext2"));
  std::string d2 = ReadFileToString(root / "DASHBOARDS/dashboard2.dsh");
  ASSERT_EQ(d2.size(), kDshFileSize);
  // Slot reads from byte 256 + 256 * i up to the first zero byte, so slot 1 starts at 512. The
  // slot has to carry the name after renaming, or it would point at another package in LIBRARY.
  EXPECT_EQ(Slot(d2, 0), "Elite.kpk");
  EXPECT_EQ(Slot(d2, 1), "game_2.KPK");
  EXPECT_EQ(Slot(d2, 3), "Game_2");
  EXPECT_EQ(static_cast<uint8_t>(d2[50]), 0x00);
  std::string d3 = ReadFileToString(root / "DASHBOARDS/dashboard3.dsh");
  EXPECT_EQ(static_cast<uint8_t>(d3[0]), 0xFF);
  EXPECT_EQ(Slot(d3, 0), "");
}

TEST_F(ExportFixture, FolderNames) {
  struct Case {
    std::u16string projectName;
    std::u16string folder;
  };
  // Slashes, backslashes and control characters each become an underscore. Dots stay, because
  // without a separator ".." is just part of one folder name: "../../etc" gives .._.._etc.
  const Case cases[] = {{u"", u"Dashboards_KVL_SYSTEM"},
                        {u"   ", u"Dashboards_KVL_SYSTEM"},
                        {u" My Games ", u"My Games_KVL_SYSTEM"},
                        {u"../../etc", u".._.._etc_KVL_SYSTEM"},
                        {u"a/b\\c\x01z", u"a_b_c_z_KVL_SYSTEM"}};
  for (const Case& c : cases) EXPECT_EQ(DashExportFolderName(c.projectName), c.folder);

  // The export stays inside the chosen folder whatever the name holds.
  TKvDashProject p;
  // If the slash survived, the tree would land beside dest as escape_KVL_SYSTEM, which the last
  // check looks for. The destination is passed with a trailing slash to show that it is not
  // doubled.
  p.projectName = u"../escape";
  p.dashboards.push_back({u"", true, {}});
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()) + u"/", true, r, err)) << err;
  EXPECT_EQ(r.exportFolder, U(dest()) + u"/.._escape_KVL_SYSTEM");
  EXPECT_TRUE(fs::exists(dest() / ".._escape_KVL_SYSTEM/DASHBOARDS/dashboard1.dsh"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape_KVL_SYSTEM"));
}

TEST_F(ExportFixture, RefusalsBeforeAnythingIsWritten) {
  TKvDashProject empty;
  TKvDashExportResult r;
  std::string err;
  EXPECT_FALSE(ExportDashboardsAndLibrary(empty, U(dest()), true, r, err));
  EXPECT_EQ(err, "There are no dashboards to export.");

  // Ten refused games are listed in full; with eleven, the last one is replaced by the count. Its
  // path would end in ':' as '0' + 10, but it is not printed, so the loop over ten digits builds
  // the whole expected text.
  for (int count : {10, 11}) {
    TKvDashProject p;
    p.dashboards.push_back({});
    for (int i = 0; i < count; ++i) p.dashboards[0].games.push_back({u"/nowhere/g" + std::u16string(1, u'0' + i), u""});
    EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
    std::string want = "These games cannot be opened, so they cannot be exported:";
    for (int i = 0; i < 10; ++i) want += "\r\n    /nowhere/g" + std::to_string(i) + ": " + kMissing;
    if (count == 11) want += "\r\n    ... and 1 more";
    EXPECT_EQ(err, want);
    EXPECT_FALSE(fs::exists(dest()));
  }
}

// Told before anything is written, also when the dashboards before it are fine.
TEST_F(ExportFixture, TooManyGamesIsRefusedBeforeAnythingIsWritten) {
  TKvDashProject p;
  std::u16string g = Pkg("g.kpk");
  // The same package fills all fifty places, so the limit counts entries on a dashboard, not
  // different packages. The message counts dashboards from 1, so index 2 is named as 3.
  p.dashboards.push_back({u"", true, std::vector<TKvDashGame>(50, TKvDashGame{g, u""})});
  p.dashboards.push_back({u"", true, {{g, u""}}});
  p.dashboards.push_back({u"", true, std::vector<TKvDashGame>(51, TKvDashGame{g, u""})});
  TKvDashExportResult r;
  std::string err;
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
  EXPECT_EQ(err, "Dashboard 3 has 51 games; the console allows 50.");
  EXPECT_EQ(r.dashboardCount, 0);
  EXPECT_EQ(r.gameCount, 0);
  EXPECT_FALSE(fs::exists(dest()));

  p.dashboards.pop_back();  // 50 games pass
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(r.dashboardCount, 2);
}

TEST_F(ExportFixture, PruneRemovesOnlyLeftoversOfTheTree) {
  fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  WriteStringToFile(root / "DASHBOARDS/DASHBOARD1.DSH", "old1");
  WriteStringToFile(root / "DASHBOARDS/dashboard7.dsh", "old7");
  WriteStringToFile(root / "DASHBOARDS/readme.txt", "keep");
  fs::create_directories(root / "DASHBOARDS/sub.dsh");
  WriteStringToFile(root / "LIBRARY/Old.kpk", "old");
  WriteStringToFile(root / "LIBRARY/picture.png", "keep");
  WriteStringToFile(dest() / "outside.kpk", "keep");
  TKvDashProject p;
  // Keep.kpk and the one dashboard are what this export writes. Of the rest, just files with the
  // tree's own extensions count as leftovers: the text file, the picture, the folder named sub.dsh
  // and the file outside the tree stay.
  p.dashboards.push_back({u"", true, {{Pkg("Keep.kpk"), u""}}});
  TKvDashExportResult r;
  std::string err;
  // The third argument turns the clearing on. With false, the leftovers stay on disk and none are
  // reported.
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), false, r, err));
  EXPECT_TRUE(r.removed.empty());
  EXPECT_TRUE(fs::exists(root / "DASHBOARDS/dashboard7.dsh"));

  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
  // Leftovers are listed with those of DASHBOARDS first, then those of LIBRARY.
  EXPECT_EQ(r.removed, (std::vector<std::u16string>{u"dashboard7.dsh", u"Old.kpk"}));
  EXPECT_TRUE(fs::exists(root / "DASHBOARDS/DASHBOARD1.DSH"));  // same name without case: overwritten, kept
  EXPECT_TRUE(fs::exists(root / "DASHBOARDS/readme.txt"));
  EXPECT_TRUE(fs::is_directory(root / "DASHBOARDS/sub.dsh"));
  EXPECT_TRUE(fs::exists(root / "LIBRARY/picture.png"));
  EXPECT_TRUE(fs::exists(root / "LIBRARY/Keep.kpk"));
  EXPECT_TRUE(fs::exists(dest() / "outside.kpk"));
}

TEST_F(ExportFixture, PackageAlreadyInLibraryIsNeverOverwrittenOrPruned) {
  fs::path lib = dest() / "Dashboards_KVL_SYSTEM/LIBRARY";
  WriteStringToFile(lib / "Game.kpk", SmallKpk("inside"));
  TKvDashProject p;
  // Another package of the same name comes first: it must not land on the one in LIBRARY.
  p.dashboards.push_back({u"", true, {{Pkg("Game.kpk", "outside"), u""}, {U(lib / "Game.kpk"), u""}}});
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(ReadFileToString(lib / "Game.kpk"), SmallKpk("inside"));
  // Names of project packages that already lie in LIBRARY are taken before others are handed out.
  // So the outside package moves aside to Game_2.kpk although it comes first on the dashboard, and
  // the inside one keeps its name and its bytes.
  EXPECT_EQ(ReadFileToString(lib / "Game_2.kpk"), SmallKpk("outside"));
  EXPECT_EQ(r.gameCount, 2);
  EXPECT_TRUE(r.removed.empty());
  std::string d1 = ReadFileToString(dest() / "Dashboards_KVL_SYSTEM/DASHBOARDS/dashboard1.dsh");
  EXPECT_EQ(Slot(d1, 0), "Game_2.kpk");
  EXPECT_EQ(Slot(d1, 1), "Game.kpk");
  // Exported again, both stay.
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(ReadFileToString(lib / "Game.kpk"), SmallKpk("inside"));
}

TEST_F(ExportFixture, PackageInLibraryUnderAnUnrepresentableNameIsNotPruned) {
  // Its slot needs a representable copy, but the user's own file stays.
  fs::path lib = dest() / "Dashboards_KVL_SYSTEM/LIBRARY";
  WriteStringToFile(lib / "\xD0\x96.kpk", SmallKpk("inside"));  // Ж.kpk
  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{U(lib / "\xD0\x96.kpk"), u""}}});
  TKvDashExportResult r;
  std::string err;
  // Pruning is on, and the file's own name is not among the slot names, since the slot holds
  // "_.kpk". It must be spared because the project uses it as a source; otherwise the next export
  // would find it missing.
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(ReadFileToString(lib / "\xD0\x96.kpk"), SmallKpk("inside"));
  EXPECT_EQ(ReadFileToString(lib / "_.kpk"), SmallKpk("inside"));
  EXPECT_TRUE(r.removed.empty());
}

TEST_F(ExportFixture, UnrepresentableNamesAreTheSameInSlotAndLibrary) {
  TKvDashProject p;
  // The name is six bytes of UTF-8 but three letters, and it becomes three underscores: the
  // replacement works on characters, not on bytes.
  std::u16string cyr = Pkg("\xD0\x96\xD1\x83\xD0\xBA.kpk", "cyr");  // Жук.kpk
  p.dashboards.push_back({u"", true, {{cyr, u""}}});
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/___.kpk"), SmallKpk("cyr"));
  EXPECT_EQ(Slot(ReadFileToString(root / "DASHBOARDS/dashboard1.dsh"), 0), "___.kpk");
  EXPECT_EQ(r.consoleNameLines, (std::vector<std::u16string>{u"\u0416\u0443\u043A.kpk -> ___.kpk   (" + cyr + u")"}));
  EXPECT_TRUE(r.renameLines.empty());
}

namespace {

// A limit on the size of the files this process writes, as a full card
// would stop them: a write past it fails with "File too large".
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG so that the
  // export can report it. Just the soft limit is lowered, as a process without privileges could
  // not raise a lowered hard limit again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_{};
};

}  // namespace

// An export that fails part way leaves the destination as it found it: what
// the run made goes (packages, dashboard files, the folders), what it
// replaced comes back, an earlier export's files stay; only the reason is told.
TEST_F(ExportFixture, AFailedRunLeavesTheDestinationAsItWas) {
  const fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  // The package wraps these 40000 bytes and is therefore a little larger, so a file limit of
  // exactly 40000 stops bad.kpk while the small packages before it get through.
  const std::string big(40000, 'b');
  const std::u16string bad = Pkg("bad.kpk", big);
  const fs::path badCopy = root / "LIBRARY/bad.kpk";
  const struct {
    const char* name;
    bool earlierExport;
    int failing;  // 0: bad.kpk's copy is refused, 1: its copy is too large, 2: dashboard2.dsh cannot be written
    std::string error;
  } cases[] = {
      {"copy refused, fresh", false, 0,
       "Could not copy " + Utf16ToUtf8(bad) + " into " + badCopy.string() + ": " + std::strerror(EACCES)},
      {"copy refused, over an earlier export", true, 0,
       "Could not copy " + Utf16ToUtf8(bad) + " into " + badCopy.string() + ": " + std::strerror(EACCES)},
      {"copy too large, fresh", false, 1,
       "Could not copy " + Utf16ToUtf8(bad) + " into " + badCopy.string() + ": " + std::strerror(EFBIG)},
      {"copy too large, over an earlier export", true, 1,
       "Could not copy " + Utf16ToUtf8(bad) + " into " + badCopy.string() + ": " + std::strerror(EFBIG)},
      {"dashboard file, over an earlier export", true, 2,
       "Could not write " + (root / "DASHBOARDS/dashboard2.dsh").string() + ": " + std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    fs::create_directories(dest());
    WriteStringToFile(dest() / "mine.txt", "the user's");
    if (c.earlierExport) {
      TKvDashProject earlier;
      // gone.kpk is in the earlier export but not in the project exported next, so a finished run
      // would prune it. It is part of the snapshot below, so a failing run must leave it there.
      earlier.dashboards.push_back({u"Old", true, {{Pkg("ok.kpk", "old ok"), u""}, {Pkg("gone.kpk"), u""}}});
      earlier.dashboards.push_back({u"Two", true, {{Pkg("gone.kpk"), u""}}});
      TKvDashExportResult r;
      std::string err;
      ASSERT_TRUE(ExportDashboardsAndLibrary(earlier, U(dest()), true, r, err)) << err;
      WriteStringToFile(root / "LIBRARY/readme.txt", "keep");
    }
    const auto before = test::FolderContents(dest());

    TKvDashProject p;  // ok.kpk replaces the earlier one, new.kpk is new, bad.kpk fails
    // The order matters: ok.kpk has been replaced and new.kpk created by the time bad.kpk fails,
    // so the undo has both a file to restore and one to delete.
    p.dashboards.push_back({u"New", true, {{Pkg("ok.kpk", "new ok"), u""}, {Pkg("new.kpk"), u""}}});
    p.dashboards.push_back({u"", true, {{bad, u""}}});
    TKvDashExportResult r;
    std::string err;
    bool ok = true;
    if (c.failing == 1) {
      // The limit covers this one export. It has to be gone before the run is repeated and before
      // the next case writes its sources.
      FileSizeLimit limit(big.size());
      ok = ExportDashboardsAndLibrary(p, U(dest()), true, r, err);
    } else {
      const char* refused = c.failing == 0 ? "bad.kpk" : "dashboard2.dsh";
      // The hook is asked before a file takes its final name, and false refuses that step, which
      // the export reports as EACCES. Comparing the target's file name lets the other files
      // through, so the failure comes at a chosen point of the run.
      SetRenameHookForTests([refused](const fs::path&, const fs::path& to) { return to.filename() != refused; });
      ok = ExportDashboardsAndLibrary(p, U(dest()), true, r, err);
      // The hook is shared by the whole process, so it is removed before the checks; left in
      // place, it would make the repeated run fail as well.
      SetRenameHookForTests(nullptr);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(test::FolderContents(dest()), before);
    EXPECT_EQ(r.dashboardCount, 0);
    EXPECT_EQ(r.gameCount, 0);
    EXPECT_EQ(r.exportFolder, u"");
    EXPECT_TRUE(r.removed.empty());

    // Nothing in the way, the same run succeeds and leaves nothing of its own.
    ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
    std::set<std::string> names;
    // The walk collects each path below dest, so a temporary or set-aside file left behind would
    // show up as an extra name. gone.kpk is missing from the expected set because this run
    // succeeds and prunes it.
    for (const auto& e : fs::recursive_directory_iterator(dest()))
      names.insert(fs::relative(e.path(), dest()).string());
    std::set<std::string> want = {"mine.txt",
                                  "Dashboards_KVL_SYSTEM",
                                  "Dashboards_KVL_SYSTEM/DASHBOARDS",
                                  "Dashboards_KVL_SYSTEM/DASHBOARDS/dashboard1.dsh",
                                  "Dashboards_KVL_SYSTEM/DASHBOARDS/dashboard2.dsh",
                                  "Dashboards_KVL_SYSTEM/LIBRARY",
                                  "Dashboards_KVL_SYSTEM/LIBRARY/ok.kpk",
                                  "Dashboards_KVL_SYSTEM/LIBRARY/new.kpk",
                                  "Dashboards_KVL_SYSTEM/LIBRARY/bad.kpk"};
    if (c.earlierExport) want.insert("Dashboards_KVL_SYSTEM/LIBRARY/readme.txt");
    EXPECT_EQ(names, want);
    EXPECT_EQ(ReadFileToString(root / "LIBRARY/ok.kpk"), SmallKpk("new ok"));
  }
}

// What the undo cannot put right is named, and the earlier file is kept.
TEST_F(ExportFixture, WhatCannotBePutBackIsNamed) {
  const fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{Pkg("ok.kpk", "old"), u""}}});
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;

  // While the second run writes its dashboard file, something takes the
  // place of the package it replaced, so the earlier one cannot come back.
  p.dashboards[0].games[0].path = Pkg("ok.kpk", "new");
  // By the time dashboard1.dsh is due, the new ok.kpk is in place and the old one is set aside.
  // The hook swaps the new one for a folder with something in it, which a file cannot be renamed
  // over, and then fails the run, so the undo starts and cannot finish.
  SetRenameHookForTests([&](const fs::path&, const fs::path& to) {
    if (to.filename() != "dashboard1.dsh") return true;
    fs::remove(root / "LIBRARY/ok.kpk");
    fs::create_directories(root / "LIBRARY/ok.kpk/in the way");
    return false;
  });
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
  SetRenameHookForTests(nullptr);
  // The name of the set-aside file is not known beforehand, so it is found as whatever else lies
  // in LIBRARY. The error must give that same name, as it is how the user finds the old file.
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(root / "LIBRARY"))
    if (e.path().filename() != "ok.kpk") kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFileToString(kept[0]), SmallKpk("old"));
  EXPECT_EQ(err, "Could not write " + (root / "DASHBOARDS/dashboard1.dsh").string() + ": " + std::strerror(EACCES) +
                     "\r\n\r\nThese could not be put back as they were:\r\n    " +
                     (root / "LIBRARY/ok.kpk").string() + " (its earlier file is " + kept[0].filename().string() +
                     ")");
  EXPECT_EQ(ReadFileToString(root / "DASHBOARDS/dashboard1.dsh").size(), kDshFileSize);
}

// On a card that is really full (a small memory file system, where this
// test may mount one): the run that does not fit leaves the card as it was,
// and exporting again what the card holds needs no room for a second copy.
TEST_F(ExportFixture, FullCard) {
  const fs::path card = dir.path() / "card";
  fs::create_directories(card);
  if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=200k") != 0)
    GTEST_SKIP() << "no memory file system can be mounted here: " << std::strerror(errno);
  // Declared after the mount, so it unmounts on each way out of the test, a failed ASSERT
  // included, and before the fixture's temporary folder is destroyed.
  struct Unmount {
    fs::path at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{card};
  const fs::path root = card / "Dashboards_KVL_SYSTEM";
  // 200k is 204800 bytes. a and b take about 120 KiB and leave some 80 KiB, less than the 100000
  // bytes of big.kpk. The run therefore fails at the third package, with two copies already made
  // that must go again.
  const std::u16string a = Pkg("a.kpk", std::string(60000, 'a')), b = Pkg("b.kpk", std::string(60000, 'b'));
  const std::u16string big = Pkg("big.kpk", std::string(100000, 'c'));

  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{a, u""}, {b, u""}}});
  p.dashboards.push_back({u"", true, {{big, u""}}});
  TKvDashExportResult r;
  std::string err;
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(card), true, r, err));
  EXPECT_EQ(err, "Could not copy " + Utf16ToUtf8(big) + " into " + (root / "LIBRARY/big.kpk").string() + ": " +
                     std::strerror(ENOSPC));
  EXPECT_TRUE(fs::is_empty(card));

  // Without big.kpk it fits, with 64 KiB to spare (the memory file system
  // counts 4 KiB pages). A new a.kpk fits beside the old one, then the new
  // dashboard file does not: the old a.kpk comes back.
  p.dashboards.pop_back();
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(card), true, r, err)) << err;
  const auto exported = test::FolderContents(card);
  // Changed bytes call for a new copy. The card has 50 pages: a and b take 15 each and the
  // dashboard file 4, leaving 16. The new a.kpk uses 15 of them while the old one is held for the
  // undo, and the last page is too small for another dashboard file.
  WriteStringToFile(a, SmallKpk(std::string(60000, 'A')));
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(card), true, r, err));
  EXPECT_EQ(err, "Could not write " + (root / "DASHBOARDS/dashboard1.dsh").string() + ": " + std::strerror(ENOSPC));
  EXPECT_EQ(test::FolderContents(card), exported);

  // The same packages again: written over nothing, so the export fits.
  WriteStringToFile(a, SmallKpk(std::string(60000, 'a')));
  // a.kpk has its exported bytes again, so neither package is copied a second time. The new name
  // changes the dashboard file alone, and its 4 pages fit into the 16 free ones.
  p.dashboards[0].name = u"Renamed";
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(card), true, r, err)) << err;
  EXPECT_EQ(r.gameCount, 2);
  EXPECT_EQ(ReadFileToString(root / "LIBRARY/a.kpk"), SmallKpk(std::string(60000, 'a')));
}

// A folder of the tree that cannot be made is named with the system's reason,
// and the file in its way stays.
TEST_F(ExportFixture, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  const fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  struct Case {
    const char* name;
    fs::path blocker;  // a file where a folder should be
    fs::path folder;   // the folder named
  };
  // DASHBOARDS is made before LIBRARY: with the destination itself a file, DASHBOARDS is the
  // folder named, and with just LIBRARY blocked, the run gets past DASHBOARDS first.
  const Case cases[] = {
      {"the destination a file", dest(), root / "DASHBOARDS"},
      {"LIBRARY a file", root / "LIBRARY", root / "LIBRARY"},
  };
  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{Pkg("Game.kpk"), u""}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    WriteStringToFile(c.blocker, "in the way");
    TKvDashExportResult r;
    std::string err;
    EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
    // The reason is the library's ("Not a directory" or "File exists").
    const std::string named = "Could not create " + c.folder.string() + ": ";
    EXPECT_EQ(err.substr(0, named.size()), named);
    EXPECT_GT(err.size(), named.size()) << "no reason given";
    EXPECT_EQ(kvl::test::ReadFileToString(c.blocker), "in the way");
  }
}

TEST_F(ExportFixture, NamesTheCardCannotHoldAreRenamedAndReported) {
  TKvDashProject p;
  struct Case {
    std::string file, library;
  };
  // Each character the card refuses becomes one underscore, and so does a dot or blank at the very
  // end of the name. A blank inside stays, as in "Game_ Two_.kpk". None of these clash with one
  // another, so they belong under the console's reason, not under names taken.
  const Case cases[] = {{"Game: Two?.kpk", "Game_ Two_.kpk"}, {"a\"b\".kpk", "a_b_.kpk"}, {"x*y|z.kpk", "x_y_z.kpk"},
                        {"in<out>.kpk", "in_out_.kpk"},       {"dots.kpk.", "dots.kpk_"},    {"blank.kpk ", "blank.kpk_"}};
  TKvDashboard db{u"", true, {}};
  std::vector<std::u16string> lines;
  for (const Case& c : cases) {
    std::u16string path = Pkg(c.file, c.file);
    db.games.push_back({path, u""});
    lines.push_back(Utf8ToUtf16(c.file) + u" -> " + Utf8ToUtf16(c.library) + u"   (" + path + u")");
  }
  p.dashboards.push_back(db);
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(r.consoleNameLines, lines);
  EXPECT_TRUE(r.renameLines.empty());
  fs::path root = dest() / "Dashboards_KVL_SYSTEM";
  const std::string d1 = ReadFileToString(root / "DASHBOARDS/dashboard1.dsh");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Slot(d1, static_cast<int>(i)), cases[i].library);
    EXPECT_EQ(ReadFileToString(root / "LIBRARY" / cases[i].library), SmallKpk(cases[i].file));
  }
}

TEST_F(ExportFixture, LibraryPackagesDifferingOnlyInCaseGetTwoNames) {
  // Both already lie in LIBRARY; the card would hold only one of them.
  fs::path lib = dest() / "Dashboards_KVL_SYSTEM/LIBRARY";
  // Needs a file system that tells case apart, or the second write would replace the first file.
  // The first package on the dashboard keeps its name; the second is copied to GAME_2.kpk and
  // reported as a renaming, with its original left where it is.
  WriteStringToFile(lib / "Game.kpk", SmallKpk("first"));
  WriteStringToFile(lib / "GAME.kpk", SmallKpk("second"));
  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{U(lib / "Game.kpk"), u""}, {U(lib / "GAME.kpk"), u""}}});
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  const std::string d1 = ReadFileToString(dest() / "Dashboards_KVL_SYSTEM/DASHBOARDS/dashboard1.dsh");
  EXPECT_EQ(Slot(d1, 0), "Game.kpk");
  EXPECT_EQ(Slot(d1, 1), "GAME_2.kpk");
  EXPECT_EQ(ReadFileToString(lib / "GAME_2.kpk"), SmallKpk("second"));
  EXPECT_EQ(ReadFileToString(lib / "Game.kpk"), SmallKpk("first"));
  EXPECT_EQ(ReadFileToString(lib / "GAME.kpk"), SmallKpk("second"));  // the user's own file stays
  EXPECT_EQ(r.renameLines, (std::vector<std::u16string>{u"GAME.kpk -> GAME_2.kpk   (" + U(lib / "GAME.kpk") + u")"}));
  EXPECT_TRUE(r.removed.empty());
}

TEST_F(ExportFixture, ReadOnlyLibraryCopyIsNotReplaced) {
  fs::path lib = dest() / "Dashboards_KVL_SYSTEM/LIBRARY";
  WriteStringToFile(lib / "ok.kpk", "old copy");
  ASSERT_EQ(chmod((lib / "ok.kpk").c_str(), 0444), 0);  // no write bit: refused also for root
  TKvDashProject p;
  std::u16string ok = Pkg("ok.kpk", "new");
  p.dashboards.push_back({u"", true, {{ok, u""}}});
  TKvDashExportResult r;
  std::string err;
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
  EXPECT_EQ(err, "Could not copy " + Utf16ToUtf8(ok) + " into " + (lib / "ok.kpk").string() + ": " +
                     std::strerror(EACCES));
  EXPECT_EQ(ReadFileToString(lib / "ok.kpk"), "old copy");
  // One entry means that the refused replacement also left no temporary file beside the old copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(lib), fs::directory_iterator()), 1);
}

namespace {

// A package of a header that names the game type, and a block 6 when given.
std::string KpkWithGame(uint8_t gameType, const ByteBuffer& game) {
  TKvKpkHeader header;
  header.gameFileType = gameType;
  const auto head = header.ToBytes();
  ByteBuffer bytes;
  AppendKpkBlock(bytes, kKpkHeaderBlock, ByteView(head.data(), head.size()));
  AppendKpkBlock(bytes, kKpkGameBlock, game);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Packages that opening refuses are refused before anything is made, each
// with its path and the loader's reason, and each package once; packages that
// open pass, also one without a game.
TEST_F(ExportFixture, PackagesThatDoNotOpenAreRefusedBeforeAnythingIsWritten) {
  const std::string whole = SmallKpk("story");
  // Each reason is the text expected after the path. A 48K SNA is 27 bytes of registers and 49152
  // of memory, 49179 in all, so 1000 bytes are refused and 49179 open. The placeholder tape opens
  // even though the header calls it SNA.
  const struct {
    const char* file;
    std::string bytes;
    const char* reason;  // empty: it opens
  } cases[] = {
      {"random.kpk", "\x8f\x13 not a package at all, only bytes", "Invalid KPK header block."},
      {"cut.kpk", whole.substr(0, whole.size() - 3), "KPK block stream is truncated."},
      {"empty.kpk", "", "File is empty."},
      {"short-sna.kpk", KpkWithGame(kGameFileSna, ByteBuffer(1000)),
       "Invalid SNA snapshot - too small to be a 48K snapshot."},
      {"tzx.kpk", KpkWithGame(kGameFileTzx, ByteBuffer(100, 1)), "KPK embedded game type is not supported yet: TZX."},
      {"no-game.kpk", whole, ""},
      {"sna.kpk", KpkWithGame(kGameFileSna, ByteBuffer(49179)), ""},
      {"placeholder.kpk",
       KpkWithGame(kGameFileSna, ByteBuffer(PlaceholderGameTap().begin(), PlaceholderGameTap().end())), ""},
      {"gone.kpk", "", "No longer where the project says it is."},
  };
  TKvDashProject p;
  p.dashboards.resize(2);
  std::u16string want = u"These games cannot be opened, so they cannot be exported:";
  for (const auto& c : cases) {
    const std::u16string path = Raw(c.file, c.bytes);
    // The package is written first to get its path in the project's form, then deleted, so the
    // entry points at nothing.
    if (std::string(c.file) == "gone.kpk") fs::remove(PathFromU16(path));
    p.dashboards[0].games.push_back({path, u""});
    p.dashboards[1].games.push_back({path, u""});  // listed once all the same
    if (*c.reason) want += u"\r\n    " + path + u": " + Utf8ToUtf16(c.reason);
  }
  TKvDashExportResult r;
  std::string err;
  EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
  EXPECT_EQ(Utf8ToUtf16(err), want);
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_EQ(r.dashboardCount, 0);

  std::vector<TKvRefusedPackage> refused;
  FindRefusedPackages(p, refused);
  EXPECT_EQ(refused.size(), 6u);

  // Only the packages that open: exported.
  for (TKvDashboard& d : p.dashboards) {
    // The first five packages and the last are the refused ones. Taking them off both dashboards
    // leaves no-game, sna and placeholder, which are counted once each: 3.
    d.games.erase(d.games.begin(), d.games.begin() + 5);
    d.games.pop_back();
  }
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(r.gameCount, 3);
}

// Missing packages and refused ones are one list, in dashboard and game
// order, each package once: at most ten, then how many more.
TEST_F(ExportFixture, MissingAndRefusedPackagesAreOneList) {
  // The list holds gone.kpk, the broken packages and gone2.kpk. With 8 broken ones that is exactly
  // ten lines; with 9 it is eleven, so gone2.kpk becomes "... and 1 more".
  for (const int count : {8, 9}) {
    SCOPED_TRACE(count);
    TKvDashProject p;
    p.dashboards.resize(2);
    const std::u16string gone = U(src() / "gone.kpk");
    p.dashboards[0].games.push_back({gone, u""});
    for (int i = 0; i < count; ++i)
      p.dashboards[0].games.push_back({Raw("bad" + std::to_string(i) + ".kpk", "broken"), u""});
    // A leading blank and different case still give the same package as gone.kpk, so this entry
    // adds no line.
    p.dashboards[1].games.push_back({u" " + U(src() / "GONE.kpk"), u""});  // the same package key: once
    p.dashboards[1].games.push_back({U(src() / "gone2.kpk"), u""});
    TKvDashExportResult r;
    std::string err;
    EXPECT_FALSE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err));
    std::string want = "These games cannot be opened, so they cannot be exported:\r\n    " + Utf16ToUtf8(gone) +
                       ": " + kMissing;
    for (int i = 0; i < count && i < 9; ++i)
      want += "\r\n    " + (src() / ("bad" + std::to_string(i) + ".kpk")).string() + ": Invalid KPK header block.";
    if (count == 8) want += "\r\n    " + (src() / "gone2.kpk").string() + ": " + kMissing;
    else want += "\r\n    ... and 1 more";
    EXPECT_EQ(err, want);

    std::vector<TKvRefusedPackage> refused;
    FindRefusedPackages(p, refused);
    EXPECT_EQ(Utf8ToUtf16(err), DashRefusedGamesText(refused));
    EXPECT_EQ(refused.size(), static_cast<std::size_t>(count) + 2);
  }
  EXPECT_FALSE(fs::exists(dest()));
}

// Each renaming is reported under its own reason: a name the console cannot
// show or store, a name taken by another package, or both.
TEST_F(ExportFixture, RenamesAreReportedUnderTheirOwnReason) {
  // D's name turns into Ga_me.kpk, which C already took, so it becomes Ga_me_2.kpk and is reported
  // under both reasons. The literals are split after \xB1 because the a of "and" is a hex digit
  // and would be read as part of the escape.
  const struct {
    const char* file;
    const char* library;
    bool consoleName, taken;
  } cases[] = {
      {"\xC3\xB1" "and\xC3\xBA_\xCE\xB6\xCE\xAE\xCF\x84\xCE\xB1.kpk", "\xC3\xB1" "and\xC3\xBA_____.kpk", true, false},
      {"A/Game.kpk", "Game.kpk", false, false},
      {"B/GAME.kpk", "GAME_2.kpk", false, true},
      {"C/Ga\xCE\xB6me.kpk", "Ga_me.kpk", true, false},
      {"D/Ga\xCE\xB7me.kpk", "Ga_me_2.kpk", true, true},
  };
  TKvDashProject p;
  p.dashboards.resize(1);
  std::vector<std::u16string> consoleLines, takenLines;
  for (const auto& c : cases) {
    const std::u16string path = Pkg(c.file);
    p.dashboards[0].games.push_back({path, u""});
    const std::u16string line = Utf8ToUtf16(fs::path(c.file).filename().string()) + u" -> " +
                                Utf8ToUtf16(c.library) + u"   (" + path + u")";
    if (c.consoleName) consoleLines.push_back(line);
    if (c.taken) takenLines.push_back(line);
  }
  TKvDashExportResult r;
  std::string err;
  ASSERT_TRUE(ExportDashboardsAndLibrary(p, U(dest()), true, r, err)) << err;
  EXPECT_EQ(r.consoleNameLines, consoleLines);
  EXPECT_EQ(r.renameLines, takenLines);
  const std::string d1 = ReadFileToString(dest() / "Dashboards_KVL_SYSTEM/DASHBOARDS/dashboard1.dsh");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string slot = Slot(d1, static_cast<int>(i));
    // Slots hold Windows-1252, where ñ is one byte, while the table is UTF-8 with two. Both sides
    // are turned into UTF-16 before they are compared.
    EXPECT_EQ(Win1252ToUtf16(ByteBuffer(slot.begin(), slot.end())), Utf8ToUtf16(cases[i].library));
  }
}
