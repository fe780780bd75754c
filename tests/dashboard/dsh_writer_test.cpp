/*
 * Checks the dashboard file layout and the names given to files on the console. Files from
 * WriteDashboardFile are read back from a temporary folder, while BuildDashboardFile is checked in
 * memory at its limits. The layout is 51 records of 256 bytes: the first holds 50 game indexes,
 * the icon byte at 50 and the name from 51, and each later record holds one game's file name, so
 * slot s starts at 256 + 256 * s.
 */
#include "dashboard/dsh_writer.h"

#include <gtest/gtest.h>

#include "dash_test_util.h"

using namespace kvl;
using kvl::test::ReadFileToString;
using kvl::test::U16;
using kvl::test::TempDir;

namespace {
// The letter wraps after z, so lists of more than 26 names hold duplicates, and the writer must
// accept them.
std::vector<std::u16string> Names(int n) {
  std::vector<std::u16string> v;
  for (int i = 0; i < n; ++i) v.push_back(u"g" + std::u16string(1, u'a' + i % 26) + u".kpk");
  return v;
}
}  // namespace

// A hand-checked file: two games, named dashboard, icon shown.
TEST(DshWriter, HandCheckedBytes) {
  TempDir dir;
  TKvDshDashboard d{u"Caf\u00e9", true, {u"Elite.kpk", u"\u00c9t\u00e9.kpk"}};
  std::string err;
  ASSERT_TRUE(WriteDashboardFile(U16(dir / "dashboard1.dsh"), d, err)) << err;
  std::string f = ReadFileToString(dir.path() / "dashboard1.dsh");
  ASSERT_EQ(f.size(), 13056u);
  std::string want(13056, '\0');
  for (int i = 0; i < 256; ++i) want[i] = '\xFF';
  want[0] = 0;
  want[1] = 1;
  want[50] = '\xFF';
  // The explicit length of 5 keeps the closing zero in the string; the 0xFF fill resumes at byte
  // 56.
  want.replace(51, 5, std::string("Caf\xE9\0", 5));
  want.replace(256, 9, "Elite.kpk");
  want.replace(512, 8, "\xC9t\xE9.kpk");
  // Compared byte by byte so a mismatch names its offset.
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(f[i], want[i]) << "offset " << i;
}

TEST(DshWriter, LayoutRules) {
  struct Case {
    std::u16string name;
    bool icon;
    int games;
  };
  // The name field takes 49 bytes and a closing zero. Both 50 n's and 120 euro signs are cut to
  // 49, which puts the zero at 51 + 49 = 100. An empty name writes no zero, only the 0xFF fill.
  const Case cases[] = {{u"", true, 0}, {u"", false, 50}, {std::u16string(49, u'n'), true, 1},
                        {std::u16string(50, u'n'), true, 3}, {std::u16string(120, u'\u20ac'), false, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b;
    std::string err;
    ASSERT_TRUE(BuildDashboardFile({c.name, c.icon, Names(c.games)}, b, err));
    ASSERT_EQ(b.size(), kDshFileSize);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(b[i], i < c.games ? i : 0xFF);
    EXPECT_EQ(b[50], c.icon ? 0xFF : 0x00);
    std::size_t len = std::min<std::size_t>(c.name.size(), 49);
    for (std::size_t i = 51; i < 256; ++i) {
      uint8_t want = 0xFF;
      if (!c.name.empty() && i < 51 + len) want = c.name[0] == u'n' ? 'n' : 0x80;
      if (!c.name.empty() && i == 51 + len) want = 0x00;
      ASSERT_EQ(b[i], want) << i;
    }
    for (int s = 0; s < 50; ++s) {
      bool used = s < c.games;
      EXPECT_EQ(b[256 + 256 * s], used ? 'g' : 0);
      EXPECT_EQ(b[256 + 256 * s + 255], 0);
    }
  }
}

TEST(DshWriter, LongFileNameKeeps255Bytes) {
  std::vector<uint8_t> b;
  std::string err;
  ASSERT_TRUE(BuildDashboardFile({u"", true, {std::u16string(300, u'x')}}, b, err));
  for (int i = 0; i < 255; ++i) ASSERT_EQ(b[256 + i], 'x');
  EXPECT_EQ(b[511], 0);
}

TEST(DshWriter, Refusals) {
  TempDir dir;
  std::string err;
  EXPECT_FALSE(WriteDashboardFile(U16(dir / "d.dsh"), {u"", true, Names(51)}, err));
  EXPECT_EQ(err, "A dashboard holds at most 50 games; this one has 51.");
  // The refusal has to come before the file is created.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "d.dsh"));
  EXPECT_FALSE(WriteDashboardFile(U16(dir / "missing/d.dsh"), {u"", true, {}}, err));
  // The whole path: the export writes a dashboard1.dsh into every folder it makes.
  EXPECT_EQ(err, "Could not write " + (dir.path() / "missing/d.dsh").string() + ": No such file or directory");
}

TEST(DshWriter, ConsoleFileNames) {
  struct Case {
    std::u16string in, out;
  };
  // A name may have 255 characters. The base is shortened first, so 300 b's with .kpk keep 251 b's
  // and the extension.
  std::u16string longBase(300, u'b');
  const Case cases[] = {
      {u"Elite.kpk", u"Elite.kpk"},
      {u"\u00c9t\u00e9 \u20ac.kpk", u"\u00c9t\u00e9 \u20ac.kpk"},
      {u"\u0416\u0443\u043a.kpk", u"___.kpk"},
      {u"a\U0001F600b.kpk", u"a_b.kpk"},
      {u"x\x01y.kpk", u"x_y.kpk"},
      {longBase + u".kpk", std::u16string(251, u'b') + u".kpk"},
      {u"a." + longBase, u"a." + std::u16string(253, u'b')},  // no room for the extension: plain cut
      {u"..", u"__"},
      {u"", u"_"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeConsoleFileName(c.in), c.out);
}

TEST(DshWriter, ConsoleFileNamesTheCardHolds) {
  // FAT refuses these characters and drops trailing dots and spaces.
  for (char16_t c : std::u16string(u"\"*:<>?|")) {
    const std::u16string in = std::u16string(u"Game") + c + u"Two.kpk";
    EXPECT_EQ(MakeConsoleFileName(in), u"Game_Two.kpk") << static_cast<int>(c);
  }
  struct Case {
    std::u16string in, out;
  };
  // In the last case the final dot and space count as a two-character extension when the name is
  // cut, leaving 253 b's, and are replaced by underscores.
  const Case cases[] = {
      {u"Game: Two?.kpk", u"Game_ Two_.kpk"},
      {u"Game.kpk.", u"Game.kpk_"},
      {u"Game.kpk ", u"Game.kpk_"},
      {u"Game. . ", u"Game____"},
      {u"Game .kpk", u"Game .kpk"},  // inner blanks and dots stay
      {u"a.b.kpk", u"a.b.kpk"},
      {std::u16string(300, u'b') + u". ", std::u16string(253, u'b') + u"__"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeConsoleFileName(c.in), c.out);
}
