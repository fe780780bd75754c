/*
 * Checks the parser for POK trainer texts and the loading of such texts from files and package
 * blocks. Most cases sit in one table that gives a text, the expected message and the resulting
 * trainers, flattened into one string for comparison. The later tests write the same text in
 * several encodings, try missing, empty and binary files, and compare how a block decodes.
 * Together they fix what a caller finds in its trainer list after success and after each kind of
 * failure.
 */
#include "package/pok_file.h"

#include <gtest/gtest.h>

#include "common/text_codec.h"
#include "package_test_util.h"

using namespace kvl;
using namespace kvl::test;

namespace {

// Trainers in a compact form: "name: bank/address/value/original ...|ask".
std::string Summary(const std::vector<TKvPokeTrainer>& trainers) {
  std::string s;
  for (const TKvPokeTrainer& t : trainers) {
    // Joins trainers only from the second one on, so an empty list gives an empty string, which is
    // what failed rows expect.
    if (!s.empty()) s += " ; ";
    s += Utf16ToUtf8(t.name) + ":";
    for (const TKvPoke& p : t.pokes)
      s += " " + std::to_string(p.bank) + "/" + std::to_string(p.address) + "/" +
           std::to_string(p.value) + "/" + std::to_string(p.original);
    // The flag belongs to the trainer, so it is printed once after its pokes, whichever of them
    // asks for a value.
    if (t.asksValue) s += " |ask";
    // No expected string contains this mark, so a parser that filled in a user value would fail
    // the comparison.
    if (t.userValue != 0) s += " |user";
  }
  return s;
}

// One row of the parser table; the text is given already decoded, so encodings play no part here.
struct PokeCase {
  const char* what;
  std::u16string text;
  bool ok;
  std::string message;
  std::string trainers;
};

// The rows pin down the line grammar: N opens a trainer, M adds a poke with more to follow, Z adds
// the last poke and closes it, Y ends the text. The number in the success message counts trainers,
// not pokes: two trainers with five pokes give "2 pokes loaded."
TEST(ParsePokeText, Table) {
  const std::string badNumbers = "expected bank, address, value and original.";
  // Long enough to break a fixed-size line buffer; one row uses this name and also a poke line
  // with 100000 trailing blanks before an extra character.
  const std::u16string longName(100000, u'x');
  // A poke asks for a value from 256 upwards: 255 and -2 do not, 256 and 2147483647 do. Line
  // numbers in messages start at 1 and include blank lines.
  const PokeCase cases[] = {
      {"one trainer", u"NInfinite lives\nZ 8 35899 0 53\nY\n", true, "1 pokes loaded.",
       "Infinite lives: 8/35899/0/53"},
      {"two trainers, five pokes", u"NLives\nM8 1 2 3\nZ8 4 5 6\nNTime\nM0 7 8 9\nM1 10 11 12\nZ2 13 14 15\nY",
       true, "2 pokes loaded.", "Lives: 8/1/2/3 8/4/5/6 ; Time: 0/7/8/9 1/10/11/12 2/13/14/15"},
      {"CRLF and lone CR", u"N A \r\nM8 1 2 3\rZ8 4 5 6\r\nY\r\n", true, "1 pokes loaded.",
       "A: 8/1/2/3 8/4/5/6"},
      {"name trimmed, may be empty", u"N\t  \nZ8 1 2 3\n", true, "1 pokes loaded.", ": 8/1/2/3"},
      {"lower-case n", u"nLives\nZ8 1 2 3\n", false, "Line 1: expected a trainer (N) or the end marker (Y).", ""},
      {"empty lines counted", u"\nXyz\n", false, "Line 2: expected a trainer (N) or the end marker (Y).", ""},
      {"blank-only lines counted", u"  \t\n\nM8 1 2 3", false,
       "Line 3: expected a trainer (N) or the end marker (Y).", ""},
      {"space before N", u" NLives\nZ8 1 2 3\n", false,
       "Line 1: expected a trainer (N) or the end marker (Y).", ""},
      {"N inside a trainer", u"NA\nM8 1 2 3\nNB\n", false, "Line 3: expected a poke line (M or Z).", ""},
      {"lower-case m", u"NA\nm8 1 2 3\n", false, "Line 2: expected a poke line (M or Z).", ""},
      {"three numbers", u"NA\nM8 1 2\n", false, "Line 2: " + badNumbers, ""},
      {"commas", u"NA\nM8,1,2,3\n", false, "Line 2: " + badNumbers, ""},
      {"plus sign", u"NA\nM8 +1 2 3\n", false, "Line 2: " + badNumbers, ""},
      {"hexadecimal", u"NA\nM8 0x10 2 3\n", false, "Line 2: " + badNumbers, ""},
      {"lone minus", u"NA\nM8 - 2 3\n", false, "Line 2: " + badNumbers, ""},
      {"words after the fourth number", u"NA\nZ8 1 2 3 sets lives to 2\n", true, "1 pokes loaded.", "A: 8/1/2/3"},
      {"tabs, no space after the letter, minus as separator", u"NA\nZ8\t1\t\t2-3\n", true, "1 pokes loaded.",
       "A: 8/1/2/-3"},
      {"value -2 does not ask", u"NA\nZ8 1 -2 3\n", true, "1 pokes loaded.", "A: 8/1/-2/3"},
      {"value 255 does not ask", u"NA\nZ8 1 255 3\n", true, "1 pokes loaded.", "A: 8/1/255/3"},
      {"value 256 asks", u"NA\nM8 1 0 3\nZ8 2 256 3\n", true, "1 pokes loaded.", "A: 8/1/0/3 8/2/256/3 |ask"},
      {"N then Y", u"NA\nY\n", false, "No pokes found in this file.", ""},
      {"open trainer without pokes dropped", u"NA\nZ8 1 2 3\nNB\n", true, "1 pokes loaded.", "A: 8/1/2/3"},
      {"ends inside a trainer", u"NA\nM8 1 2 3\nM8 4 5 6", true, "1 pokes loaded.", "A: 8/1/2/3 8/4/5/6"},
      {"Y inside a trainer keeps it", u"NA\nM8 1 2 3\nY\nZ8 4 5 6\n", true, "1 pokes loaded.", "A: 8/1/2/3"},
      {"lines after Y ignored", u"NA\nZ8 1 2 3\nY\nthis is not a POK line\n", true, "1 pokes loaded.",
       "A: 8/1/2/3"},
      {"empty text", u"", false, "No pokes found in this file.", ""},
      {"trailing blanks removed", u"NA  \t\nZ8 1 2 3 \t \n", true, "1 pokes loaded.", "A: 8/1/2/3"},
      {"long lines", u"N" + longName + u"\nZ8 1 2 3" + std::u16string(100000, u' ') + u"x\n", true,
       "1 pokes loaded.", Utf16ToUtf8(longName) + ": 8/1/2/3"},
      // Numbers beyond 32 bits, and banks or addresses no poke can reach.
      {"overflowing number", u"NA\nZ8 1 99999999999 3\n", false, "Line 2: " + badNumbers, ""},
      {"largest numbers", u"NA\nZ8 65535 2147483647 -2147483648\n", true, "1 pokes loaded.",
       "A: 8/65535/2147483647/-2147483648 |ask"},
      {"bank 9", u"NA\nZ9 1 2 3\n", false, "Line 2: the bank must be from 0 to 8.", ""},
      {"negative bank", u"NA\nZ-1 1 2 3\n", false, "Line 2: the bank must be from 0 to 8.", ""},
      {"address 65536", u"NA\nZ0 65536 2 3\n", false, "Line 2: the address must be from 0 to 65535.", ""},
      {"negative address", u"NA\nZ0 -1 2 3\n", false, "Line 2: the address must be from 0 to 65535.", ""},
  };
  for (const PokeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with three leftover trainers, so the parser must clear the list itself, also when it
    // fails on the first line.
    std::vector<TKvPokeTrainer> trainers(3);
    std::string msg;
    EXPECT_EQ(ParsePokeText(c.text, trainers, msg), c.ok);
    EXPECT_EQ(msg, c.message);
    EXPECT_EQ(Summary(trainers), c.trainers);
  }
}

TEST(ParsePokeText, FailureKeepsTrainersClosedBeforeTheBadLine) {
  std::vector<TKvPokeTrainer> trainers;
  std::string msg;
  EXPECT_FALSE(ParsePokeText(u"NA\nZ8 1 2 3\nNB\nM8 1 2\n", trainers, msg));
  EXPECT_EQ(msg, "Line 4: expected bank, address, value and original.");
  EXPECT_EQ(Summary(trainers), "A: 8/1/2/3");
}

TEST(LoadPokeFile, EncodingsReadTheSameText) {
  TempDir dir;
  // The accented letter and the euro sign have different bytes in each encoding: the euro is 0x80
  // in Windows-1252, E2 82 AC in UTF-8 and 20AC in UTF-16.
  const std::u16string text = u"NVie \u00E9ternelle \u20AC\r\nZ8 35899 0 53\r\nY\r\n";
  const std::string utf8 = Utf16ToUtf8(text);
  // The only variant without a byte order mark, so the loader has to treat it as Windows-1252.
  const ByteBuffer ansi = Utf16ToWin1252(text);
  ByteBuffer utf8Bom = Bytes("\xEF\xBB\xBF" + utf8);
  ByteBuffer le = Bytes("\xFF\xFE"), be = Bytes("\xFE\xFF");
  // Splits each UTF-16 unit by hand, so the result does not depend on the machine's byte order:
  // 20AC is written as AC 20 in one buffer and 20 AC in the other.
  for (char16_t c : text) {
    le.push_back(static_cast<uint8_t>(c));
    le.push_back(static_cast<uint8_t>(c >> 8));
    be.push_back(static_cast<uint8_t>(c >> 8));
    be.push_back(static_cast<uint8_t>(c));
  }
  for (const auto& [name, bytes] : {std::pair{"ansi.pok", ansi}, std::pair{"utf8.pok", utf8Bom},
                                    std::pair{"le.pok", le}, std::pair{"be.pok", be}}) {
    SCOPED_TRACE(name);
    WriteFile(dir.path() / name, bytes);
    std::vector<TKvPokeTrainer> trainers;
    std::string msg;
    ASSERT_TRUE(LoadPokeFile(dir.path() / name, trainers, msg)) << msg;
    EXPECT_EQ(msg, "1 pokes loaded.");
    // Has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(trainers.size(), 1u);
    EXPECT_EQ(trainers[0].name, u"Vie \u00E9ternelle \u20AC");
  }
}

TEST(LoadPokeFile, UnreadableAndEmptyFiles) {
  TempDir dir;
  // Two placeholder entries show the difference between the failures: a file that cannot be read
  // leaves the list alone, while an empty one is parsed and clears it.
  std::vector<TKvPokeTrainer> trainers(2);
  std::string msg;
  const auto missing = dir.path() / "none.pok";
  EXPECT_FALSE(LoadPokeFile(missing, trainers, msg));
  EXPECT_EQ(msg, "Could not read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(trainers.size(), 2u);  // left as it was

  WriteFile(dir.path() / "empty.pok", {});
  EXPECT_FALSE(LoadPokeFile(dir.path() / "empty.pok", trainers, msg));
  EXPECT_EQ(msg, "No pokes found in this file.");
  EXPECT_TRUE(trainers.empty());

  // Binary junk gives a line message, not a crash.
  ByteBuffer junk(4096);
  // 151 is odd, so each run of 256 bytes contains every byte value once, zeros and line breaks
  // included. The first byte is 7, which starts neither a trainer nor a byte order mark.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 151 + 7);
  WriteFile(dir.path() / "junk.pok", junk);
  EXPECT_FALSE(LoadPokeFile(dir.path() / "junk.pok", trainers, msg));
  // Only the start is compared; which line is reported first is left open.
  EXPECT_EQ(msg.rfind("Line ", 0), 0u) << msg;
}

// A package holds the POK file unchanged: its block decodes as the file does.
TEST(PokeTextFromBlock, DecodesLikeTheFile) {
  // Without a mark the bytes E9 and 80 are read as Windows-1252. The second block starts with the
  // UTF-8 mark, so C3 A9 is one letter, and the mark itself must not appear in the text.
  EXPECT_EQ(PokeTextFromBlock(Bytes("N\xE9\x80\nZ8 1 2 3")), u"N\u00E9\u20AC\nZ8 1 2 3");
  EXPECT_EQ(PokeTextFromBlock(Bytes("\xEF\xBB\xBFN\xC3\xA9\nZ8 1 2 3")), u"N\u00E9\nZ8 1 2 3");
}

}  // namespace
