/*
 * Appends a list of entries to a text, each on its own indented line, and replaces what goes
 * beyond ten with a count. One table covers both sides of that boundary.
 */
#include "common/short_list.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Builds e1 to e<count>. The characters are plain ASCII, so copying them one by one widens them
// correctly to UTF-16.
std::vector<std::u16string> Entries(int count) {
  std::vector<std::u16string> entries;
  for (int i = 1; i <= count; ++i) {
    const std::string s = "e" + std::to_string(i);
    entries.emplace_back(s.begin(), s.end());
  }
  return entries;
}

}  // namespace

// Ten entries are shown whole; from the eleventh on they are counted.
TEST(ShortListTest, ShowsTenThenCountsTheRest) {
  const std::u16string ten = u"\r\n    e1\r\n    e2\r\n    e3\r\n    e4\r\n    e5\r\n    e6\r\n    e7\r\n    e8"
                             u"\r\n    e9\r\n    e10";
  const struct {
    int count;
    std::u16string appended;
  } cases[] = {
      {0, u""},
      {1, u"\r\n    e1"},
      {10, ten},
      {11, ten + u"\r\n    ... and 1 more"},
      {25, ten + u"\r\n    ... and 15 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::u16string text = u"Heading:";
    AppendShortList(text, Entries(c.count));
    EXPECT_EQ(text, u"Heading:" + c.appended);
  }
}
