// The exit check's question, its diagnostics block and how the block is
// appended to the file.
#include "project/exit_check.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

// Leaves the project as a save would: savedJson is taken from ToJson() once the name is set, so
// the project counts as unchanged until a field in the JSON departs from that snapshot.
TKvGameProject Saved(const std::u16string& name, const std::u16string& path) {
  TKvGameProject p;
  p.Clear();
  p.projectName = name;
  p.projectPath = path;
  p.savedJson = p.ToJson();
  return p;
}

std::string S(const std::u16string& s) { return Utf16ToUtf8(s); }

TEST(ExitCheck, QuestionListsModifiedProjectsAndTheDashboardProject) {
  TKvGameProject alpha = Saved(u"Alpha", u"/p/a.kvlproj");
  TKvGameProject clean = Saved(u"Clean", u"/p/c.kvlproj");
  TKvGameProject never = Saved(u"", u"");
  // With an empty savedJson the project counts as never saved, and so as modified, although no
  // field was changed.
  never.savedJson.clear();
  alpha.gameTitle = u"changed";

  // modified holds indexes into projects, so {clean, alpha} gives {1}. The dashboard project shows
  // up only in the question, which is why a changed dashboard alone expects an empty list. With an
  // empty path it is asked about even though its second flag is false.
  struct Case {
    const char* name;
    std::vector<TKvGameProject> projects;
    TKvExitDashboard dash;
    std::vector<int32_t> modified;
    std::string question;
  } cases[] = {
      {"nothing unsaved", {clean}, {true, false, u"D", u"/p/d.kvldash"}, {}, ""},
      {"one project", {clean, alpha}, {}, {1}, "This project has unsaved changes:\r\n    Alpha\r\n\r\nSave before exiting?"},
      {"unnamed, never saved dashboards and a project: plural",
       {alpha},
       {true, false, u"", u""},
       {0},
       "These projects have unsaved changes:\r\n    Alpha\r\n    (unnamed dashboard project)  (never saved)"
       "\r\n\r\nSave before exiting?"},
      {"a changed dashboard project alone",
       {clean},
       {true, true, u"Dash", u"/p/d.kvldash"},
       {},
       "This project has unsaved changes:\r\n    Dash  (dashboards)\r\n\r\nSave before exiting?"},
      {"two projects, one never saved",
       {alpha, never},
       {},
       {0, 1},
       "These projects have unsaved changes:\r\n    Alpha\r\n    (unnamed project)  (never saved)\r\n\r\n"
       "Save before exiting?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TKvExitCheckPlan plan = PlanExitCheck(c.projects, c.dash);
    EXPECT_EQ(plan.modified, c.modified);
    EXPECT_EQ(S(plan.question), c.question);
  }
}

TEST(ExitCheck, DiagnosticsBlockOfANeverSavedProject) {
  TKvGameProject p = Saved(u"New", u"");
  p.savedJson.clear();
  const std::string now = p.ToJson();
  // A shorter JSON would fit the expected text below without any cut having been made.
  ASSERT_GT(now.size(), 440u);  // the excerpt is cut at 440 units
  // An empty saved text differs at position 1, so both excerpts start at the beginning and the
  // saved one is empty, which leaves only its line ends between the headings.
  EXPECT_EQ(S(DirtyDiagBlock(p)), "project      : New\r\nfile         : \r\nsaved length : 0\r\nnow length   : " +
                                      std::to_string(now.size()) + "\r\nfirst diff at: 1\r\n\r\n--- saved ---\r\n\r\n\r\n"
                                      "--- now ---\r\n" + now.substr(0, 440) + "\r\n\r\n");
}

TEST(ExitCheck, ExcerptsStartAt220BeforeTheFirstDifference) {
  // Positions count from 1, which leaves 0 free to mean equal. When one text is a prefix of the
  // other, the difference lies just past the shorter one: "ab" against "abc" gives 3.
  EXPECT_EQ(FirstDifference(u"abc", u"abc"), 0u);
  EXPECT_EQ(FirstDifference(u"abc", u"abd"), 3u);
  EXPECT_EQ(FirstDifference(u"ab", u"abc"), 3u);
  EXPECT_EQ(FirstDifference(u"", u"x"), 1u);

  // The project's JSON differs first inside the game title; padding the name
  // before it moves the first difference to the position wanted.
  for (std::size_t d : {std::size_t{220}, std::size_t{221}, std::size_t{500}}) {
    SCOPED_TRACE(d);
    TKvGameProject p = Saved(u"", u"/p/x.kvlproj");
    const std::size_t at = p.savedJson.find("\"gameTitle\":\"") + 13;  // first unit of the title
    ASSERT_NE(at, std::string::npos);
    // Keeps the unsigned d - at - 1 below from wrapping for the smallest d, 220.
    ASSERT_LT(at, 220u);
    // The title sits at zero-based index at, and adding d - at - 1 units moves it to index d - 1,
    // which is position d counted from 1. The snapshot is then taken again, so that the padding
    // itself is no difference.
    p.projectName.assign(d - at - 1, u'n');  // the name comes before the title in the JSON
    p.savedJson = p.ToJson();
    ASSERT_EQ(p.savedJson.find("\"gameTitle\":\"") + 14, d);
    // At position d the saved text has the closing quote of the empty title and the new text has
    // T.
    p.gameTitle = u"T";
    const std::u16string block = DirtyDiagBlock(p);
    EXPECT_NE(S(block).find("first diff at: " + std::to_string(d) + "\r\n"), std::string::npos);
    // Both 220 and 221 give a start of 1, the two sides of the boundary; 500 gives 280.
    const std::size_t start = d > 220 ? d - 220 : 1;
    const std::string saved = p.savedJson.substr(start - 1, 440), now = p.ToJson().substr(start - 1, 440);
    EXPECT_NE(S(block).find("--- saved ---\r\n" + saved + "\r\n\r\n--- now ---\r\n" + now + "\r\n\r\n"),
              std::string::npos);
  }
}

TEST(ExitCheck, DiagnosticsFileKeepsItsEncoding) {
  const auto bytes = [](const std::string& s) { return ByteBuffer(s.begin(), s.end()); };
  // existing and result are raw file bytes. The UTF-16 strings pass their length because a literal
  // with zero bytes would otherwise end at the first one.
  struct Case {
    const char* name;
    std::string existing;
    std::u16string block;
    std::string result;
  } cases[] = {
      {"new file, ASCII", "", u"a\r\n", "a\r\n"},
      {"ANSI file, ASCII block", "caf\xE9\r\n", u"b", "caf\xE9\r\nb"},
      {"ANSI file, non-ASCII block: all UTF-8 with a mark", "caf\xE9\r\n", u"\u00FC",
       "\xEF\xBB\xBF" "caf\xC3\xA9\r\n\xC3\xBC"},
      {"UTF-8 file", "\xEF\xBB\xBFx", u"\u00FC", "\xEF\xBB\xBFx\xC3\xBC"},
      {"UTF-16 LE file", std::string("\xFF\xFEx\0", 4), u"\u00FC", std::string("\xFF\xFEx\0\xFC\0", 6)},
      {"UTF-16 BE file", std::string("\xFE\xFF\0x", 4), u"\u00FC", std::string("\xFE\xFF\0x\0\xFC", 6)},
      // Ending inside a unit: the unit is completed, the block stays in step.
      {"UTF-16 LE file, odd length", std::string("\xFF\xFEx\0y", 5), u"\u00FCz",
       std::string("\xFF\xFEx\0y\0\xFC\0z\0", 10)},
      {"UTF-16 BE file, odd length", std::string("\xFE\xFF\0x\0", 5), u"\u00FCz",
       std::string("\xFE\xFF\0x\0\0\0\xFC\0z", 10)},
      {"UTF-16 LE mark and one byte", std::string("\xFF\xFE\x41", 3), u"b", std::string("\xFF\xFE\x41\0b\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppendDiagText(bytes(c.existing), c.block), bytes(c.result));
  }

  test::TempDir dir;
  const auto file = dir / kDirtyDiagFileName;
  ASSERT_TRUE(AppendDirtyDiagBlock(file, u"one\r\n"));
  // The second call must add to the file the first one created, not replace it.
  ASSERT_TRUE(AppendDirtyDiagBlock(file, u"two\r\n"));
  ByteBuffer read;
  std::string error;
  ASSERT_EQ(ReadWholeFile(file, 1000, read, error), ReadStatus::Ok);
  EXPECT_EQ(read, bytes("one\r\ntwo\r\n"));
  // A missing folder is not created; the append reports failure.
  EXPECT_FALSE(AppendDirtyDiagBlock(dir / "missing" / kDirtyDiagFileName, u"x"));
}

}  // namespace
}  // namespace kvl
