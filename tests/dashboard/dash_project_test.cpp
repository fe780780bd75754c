/*
 * Checks how a dashboard project is written to disk, read back and searched for missing game
 * packages, using real files in a temporary directory made by each test. The round-trip tests
 * build a project in memory, save it, load it into a second object and compare; several then save
 * that second object too and compare the bytes, which catches anything the reader drops or the
 * writer varies. Failure tests compare the error text and check that a refused load or save leaves
 * the project's path as it was. The rename hook outlives a single call, so the test that sets it
 * must also clear it.
 */
#include "dashboard/dash_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "dash_test_util.h"
#include "support/child_process.h"

using namespace kvl;
using kvl::test::ReadFileToString;
using kvl::test::U16;
using kvl::test::TempDir;
using kvl::test::WriteStringToFile;

namespace {

// Starts with the UTF-8 byte-order mark and ends every line with CRLF, the last one included, so
// the expected text matches the saved file byte for byte.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string s = "\xEF\xBB\xBF";
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// The exact file for one default dashboard. An empty games array still takes two lines, and
// showFirstIcon is true without being set. A change to the writer's spacing, key order or line
// ends fails the tests that compare against this.
const std::string kNewProjectText = Lines({
    "{",
    "  \"type\": true,",
    "  \"version\": true,",
    "  \"projectName\": \"My Dashboards\",",
    "  \"dashboards\": [",
    "    {",
    "      \"name\": \"\",",
    "      \"showFirstIcon\": true,",
    "      \"games\": [",
    "      ]",
    "    }",
    "  ]",
    "}",
});

// Also serves as a non-empty starting point for loads, so a test can tell a replaced dashboard
// list from one that was appended to or left alone.
TKvDashProject NewProject() {
  TKvDashProject p;
  p.projectName = u"My Dashboards";
  p.dashboards.push_back(TKvDashboard{});
  return p;
}

}  // namespace

TEST(DashProjectFile, NewProjectGoldenTextAndRoundTrip) {
  TempDir dir;
  TKvDashProject p = NewProject();
  std::string err;
  ASSERT_TRUE(p.SaveToFile(U16(dir / "a.kvldash"), err)) << err;
  EXPECT_EQ(ReadFileToString(dir.path() / "a.kvldash"), kNewProjectText);
  // A successful save makes the target the project's current path; a failed one must not, as later
  // tests check.
  EXPECT_EQ(p.filePath, U16(dir / "a.kvldash"));

  TKvDashProject q;
  ASSERT_TRUE(q.LoadFromFile(U16(dir / "a.kvldash"), err)) << err;
  ASSERT_TRUE(q.SaveToFile(U16(dir / "b.kvldash"), err));
  EXPECT_EQ(ReadFileToString(dir.path() / "b.kvldash"), kNewProjectText);
}

TEST(DashProjectFile, RichProjectLayoutEscapesAndRoundTrip) {
  TempDir dir;
  TKvDashProject p;
  p.projectName = u"Caf\u00e9 \"A/B\"\\";
  TKvDashboard d1;
  d1.name = u"Tab\tLine\nBell\x07";
  d1.showFirstIcon = false;
  d1.games.push_back({u"/g/One.kpk", u""});
  d1.games.push_back({u"/g/Two.kpk", u"Second \u20ac"});
  p.dashboards.push_back(d1);
  // Paths repeat after 26 entries (i = 0 and i = 26 both give /pa), so the reader must keep
  // duplicates.
  for (int i = 0; i < 60; ++i) p.dashboards.push_back(TKvDashboard{u"x", true, {{u"/p" + std::u16string(1, u'a' + i % 26), u""}}});
  // Index 1 is the first dashboard from the loop. Resizing keeps its /pa game and adds 59
  // identical ones.
  p.dashboards[1].games.resize(60, TKvDashGame{u"/same.kpk", u""});
  std::string err;
  ASSERT_TRUE(p.SaveToFile(U16(dir / "r.kvldash"), err));
  std::string text = ReadFileToString(dir.path() / "r.kvldash");
  EXPECT_NE(text.find("  \"projectName\": \"Caf\xC3\xA9 \\\"A\\/B\\\"\\\\\",\r\n"), std::string::npos);
  EXPECT_NE(text.find("      \"name\": \"Tab\\tLine\\nBell\\u0007\",\r\n"), std::string::npos);
  EXPECT_NE(text.find("      \"showFirstIcon\": false,\r\n"), std::string::npos);
  // An empty title is left out altogether, so path becomes the last key and carries no comma.
  // Slashes are written as \/.
  EXPECT_NE(text.find("        {\r\n          \"path\": \"\\/g\\/One.kpk\"\r\n        },\r\n"), std::string::npos);
  EXPECT_NE(text.find("          \"path\": \"\\/g\\/Two.kpk\",\r\n          \"title\": \"Second \xE2\x82\xAC\"\r\n        }\r\n"),
            std::string::npos);

  TKvDashProject q;
  ASSERT_TRUE(q.LoadFromFile(U16(dir / "r.kvldash"), err)) << err;
  EXPECT_EQ(q.projectName, p.projectName);
  EXPECT_EQ(q.dashboards, p.dashboards);  // 60 games kept: no limit in the model
  ASSERT_TRUE(q.SaveToFile(U16(dir / "r2.kvldash"), err));
  EXPECT_EQ(ReadFileToString(dir.path() / "r2.kvldash"), text);
}

TEST(DashProjectFile, NoDashboardsIsAnEmptyArray) {
  TempDir dir;
  TKvDashProject p;
  p.projectName = u"E";
  std::string err;
  ASSERT_TRUE(p.SaveToFile(U16(dir / "e.kvldash"), err));
  EXPECT_NE(ReadFileToString(dir.path() / "e.kvldash").find("  \"dashboards\": [\r\n  ]\r\n}\r\n"), std::string::npos);
  // Starts with one dashboard, so an empty result proves that loading replaces the list.
  TKvDashProject q = NewProject();
  ASSERT_TRUE(q.LoadFromFile(U16(dir / "e.kvldash"), err));
  EXPECT_TRUE(q.dashboards.empty());
}

TEST(DashProjectFile, ReaderRules) {
  struct Case {
    const char* json;
    std::vector<TKvDashboard> want;
  };
  // Pins the lenient reading. A missing showFirstIcon means true, but null means false, as do 0
  // and "yes". Entries that are not objects are skipped, and so are games whose path is missing or
  // empty. With a repeated key the first value wins, and a number read as a name keeps its
  // spelling, so 12.50 stays "12.50". A games or dashboards value of the wrong type gives an empty
  // list, and key names are case-sensitive.
  const Case cases[] = {
      {R"({"dashboards":[{"showFirstIcon":"1"},{"showFirstIcon":"True"},{"showFirstIcon":1},{}]})",
       {{u"", true, {}}, {u"", true, {}}, {u"", true, {}}, {u"", true, {}}}},
      {R"({"dashboards":[{"showFirstIcon":"yes"},{"showFirstIcon":0},{"showFirstIcon":false},{"showFirstIcon":null}]})",
       {{u"", false, {}}, {u"", false, {}}, {u"", false, {}}, {u"", false, {}}}},
      {R"({"dashboards":[{"name":"A"}, 3, "s", null, {"name":"B"}]})", {{u"A", true, {}}, {u"B", true, {}}}},
      {R"({"dashboards":[{"games":[{"title":"t"},{"path":""},{"path":"p"}, 5, {"path":"q","title":"T"}]}]})",
       {{u"", true, {{u"p", u""}, {u"q", u"T"}}}}},
      {R"({"dashboards":[{"name":12.50,"name":"second","games":"x"}]})", {{u"12.50", true, {}}}},
      {R"({"dashboards":{}})", {}},
      {R"({"Dashboards":[{}]})", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteStringToFile(dir.path() / "c.kvldash", c.json);  // no byte-order mark: read the same
    TKvDashProject p;
    std::string err;
    ASSERT_TRUE(p.LoadFromFile(U16(dir / "c.kvldash"), err)) << c.json << err;
    EXPECT_EQ(p.dashboards, c.want) << c.json;
  }
}

TEST(DashProjectFile, RefusalsLeaveProjectUnchanged) {
  struct Case {
    // Holds a std::string because the UTF-16 case contains zero bytes; built without its explicit
    // length of 8, it would end after the opening brace.
    std::string bytes;
    std::string message;
  };
  // The file's own fault comes after its path, like the system's reasons.
  const std::string notDash = "This does not look like a dashboard project file.";
  const std::string notUtf8 = "The file is not valid UTF-8 text.";
  const Case cases[] = {
      {"[1,2]", notDash},
      {"\"text\"", notDash},
      {"", notDash},
      {"{\"dashboards\": [", notDash},
      {"\xEF\xBB\xBF{\"projectName\": \"\xC3\x28\"}", notUtf8},
      {std::string("\xFF\xFE{\0\"\0}\0", 8), notUtf8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteStringToFile(dir.path() / "bad.kvldash", c.bytes);
    TKvDashProject p = NewProject();
    p.filePath = u"/old/path.kvldash";
    TKvDashProject before = p;
    std::string err;
    EXPECT_FALSE(p.LoadFromFile(U16(dir / "bad.kvldash"), err));
    EXPECT_EQ(err, "Could not open the project: " + (dir.path() / "bad.kvldash").string() + ": " + c.message);
    EXPECT_EQ(p.filePath, before.filePath);
    EXPECT_EQ(p.dashboards, before.dashboards);
  }
  TKvDashProject p;
  std::string err;
  EXPECT_FALSE(p.LoadFromFile(U16(dir / "none.kvldash"), err));
  EXPECT_EQ(err.rfind("Could not open the project: ", 0), 0u);
}

// A file that cannot be read is named in the message. The permission case
// runs as an unprivileged user (in a child when the suite runs as root).
TEST(DashProjectFile, AFileThatCannotBeReadIsNamed) {
  namespace fs = std::filesystem;
  TempDir dir;
  WriteStringToFile(dir / "locked.kvldash", "{}");
  WriteStringToFile(dir / "file", "{}");
  fs::create_directories(dir / "folder.kvldash");
  const std::string open = "Could not open the project: ";
  struct Case {
    const char* name;
    fs::path path;
    // Marks the case that depends on file mode bits, which root bypasses.
    bool permission;
    std::string reason;
  };
  const Case cases[] = {
      {"unreadable", dir / "locked.kvldash", true, std::strerror(EACCES)},
      {"missing", dir / "none.kvldash", false, std::strerror(ENOENT)},
      {"its folder a file", dir / "file" / "x.kvldash", false, std::strerror(ENOTDIR)},
      {"a folder", dir / "folder.kvldash", false, std::strerror(EISDIR)},
  };
  // Removes all access only after the file has been written.
  ASSERT_EQ(::chmod((dir / "locked.kvldash").c_str(), 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = open + c.path.string() + ": " + c.reason;
    TKvDashProject p = NewProject();
    p.filePath = u"/old/path.kvldash";
    const TKvDashProject before = p;
    auto load = [&](std::string& err) { return p.LoadFromFile(U16(c.path), err); };
    if (c.permission) {
      test::HandTreeToChild(dir.path());
      EXPECT_EQ(test::FailureMessageAsUser(load), expected);
      // A load done in a child process changes only that child's copy of p, so the checks on p
      // below would prove nothing here.
      continue;
    }
    std::string err;
    EXPECT_FALSE(load(err));
    EXPECT_EQ(err, expected);
    EXPECT_EQ(p.filePath, before.filePath);
    EXPECT_EQ(p.dashboards, before.dashboards);
  }
}

TEST(DashProjectFile, FailedSaveKeepsLastGoodFile) {
  TempDir dir;
  TKvDashProject p = NewProject();
  std::string err;
  ASSERT_TRUE(p.SaveToFile(U16(dir / "k.kvldash"), err));
  p.projectName = u"Changed";
  SetRenameHookForTests([](const std::filesystem::path&, const std::filesystem::path&) { return false; });
  // EXPECT rather than ASSERT, because an early return would skip the reset below and leave
  // renames failing for later tests.
  EXPECT_FALSE(p.SaveToFile(U16(dir / "k2.kvldash"), err));
  SetRenameHookForTests(nullptr);
  EXPECT_EQ(err.rfind("Could not save the project: " + (dir / "k2.kvldash").string() + ": ", 0), 0u) << err;
  EXPECT_EQ(p.filePath, U16(dir / "k.kvldash"));
  EXPECT_EQ(ReadFileToString(dir.path() / "k.kvldash"), kNewProjectText);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "k2.kvldash"));
}

TEST(DashProjectFile, MissingGamesOncePerPackageKey) {
  TempDir dir;
  WriteStringToFile(dir.path() / "here.kpk", "x");
  std::filesystem::create_directory(dir.path() / "folder.kpk");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.kpk").c_str(), 0600), 0);
  TKvDashProject p;
  p.dashboards.push_back({u"", true, {{U16(dir / "Gone.kpk"), u""}, {U16(dir / "here.kpk"), u""}}});
  // Differs from Gone.kpk only by letter case and surrounding spaces, so it counts as the same
  // package and is not reported again.
  p.dashboards.push_back({u"", true, {{u"  " + U16(dir / "GONE.KPK") + u" ", u""}, {U16(dir / "folder.kpk"), u""}, {U16(dir / "pipe.kpk"), u""}}});
  // The old entry must disappear: the result list is replaced, not extended. Results keep the
  // order and spelling of first appearance.
  std::vector<std::u16string> missing{u"stale"};
  p.FindMissingGames(missing);
  // A folder or a pipe is no package: exporting it would fail or hang.
  EXPECT_EQ(missing, (std::vector<std::u16string>{U16(dir / "Gone.kpk"), U16(dir / "folder.kpk"), U16(dir / "pipe.kpk")}));
}

TEST(DashProjectFile, LoneSurrogateAndSizeBoundRoundTrips) {
  TempDir dir;
  TKvDashProject p = NewProject();
  p.dashboards[0].name = std::u16string(u"N") + char16_t(0xD800);
  p.dashboards[0].games.push_back({std::u16string(u"/g") + char16_t(0xDFFF) + u".kpk", u""});
  std::string err;
  ASSERT_TRUE(p.SaveToFile(U16(dir / "s.kvldash"), err)) << err;
  const std::string written = ReadFileToString(dir.path() / "s.kvldash");
  EXPECT_NE(written.find(R"("name": "N\uD800")"), std::string::npos);
  TKvDashProject q;
  ASSERT_TRUE(q.LoadFromFile(U16(dir / "s.kvldash"), err)) << err;
  EXPECT_EQ(q.dashboards, p.dashboards);
  ASSERT_TRUE(q.SaveToFile(U16(dir / "s2.kvldash"), err)) << err;
  EXPECT_EQ(ReadFileToString(dir.path() / "s2.kvldash"), written);

  // A project whose file is exactly the bound saves and opens byte for byte.
  TKvDashProject big = NewProject();
  big.projectName.clear();
  const std::size_t base = big.ToFileText().size();
  // Each n adds one byte to the file, so filling the gap left by an empty name lands exactly on
  // the bound.
  big.projectName = std::u16string(kMaxDashProjectFileBytes - base, u'n');
  ASSERT_TRUE(big.SaveToFile(U16(dir / "big.kvldash"), err)) << err;
  const std::string bigFile = ReadFileToString(dir.path() / "big.kvldash");
  ASSERT_EQ(bigFile.size(), kMaxDashProjectFileBytes);
  TKvDashProject back;
  ASSERT_TRUE(back.LoadFromFile(U16(dir / "big.kvldash"), err)) << err;
  EXPECT_EQ(back.projectName, big.projectName);
  ASSERT_TRUE(back.SaveToFile(U16(dir / "big2.kvldash"), err)) << err;
  EXPECT_EQ(ReadFileToString(dir.path() / "big2.kvldash"), bigFile);
  // One more letter makes 4194305 bytes. The save must be refused, with no file created and the
  // path still at the last good save.
  big.projectName += u"n";
  EXPECT_FALSE(big.SaveToFile(U16(dir / "over.kvldash"), err));
  EXPECT_EQ(err, "Could not save the project: its file would be 4194305 bytes, and at most 4194304 can be opened.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "over.kvldash"));
  EXPECT_EQ(big.filePath, U16(dir / "big.kvldash"));
}

// No count is enforced: long lists save and open again as they were.
TEST(DashProjectFile, LongListsSaveAndOpen) {
  TempDir dir;
  struct Case {
    std::size_t dashboards, games;
  };
  // The last case holds 65536 games. Each takes at most 55 bytes in the file, about 3.6 million in
  // total, which stays under the 4194304-byte bound. Larger counts or longer paths could hit that
  // bound instead of testing list length.
  const Case cases[] = {{300, 1}, {2, 300}, {256, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dashboards) + " x " + std::to_string(c.games));
    TKvDashProject p;
    p.projectName = u"P";
    for (std::size_t d = 0; d < c.dashboards; ++d) {
      TKvDashboard db{u"D" + U16(std::to_string(d)), true, {}};
      for (std::size_t g = 0; g < c.games; ++g) db.games.push_back({u"/g" + U16(std::to_string(g)) + u".kpk", u""});
      p.dashboards.push_back(db);
    }
    std::string err;
    ASSERT_TRUE(p.SaveToFile(U16(dir / "a.kvldash"), err)) << err;
    TKvDashProject q = NewProject();
    ASSERT_TRUE(q.LoadFromFile(U16(dir / "a.kvldash"), err)) << err;
    EXPECT_EQ(q.dashboards, p.dashboards);
  }
}
