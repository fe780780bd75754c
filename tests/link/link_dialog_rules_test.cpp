/*
 * Checks the rules behind the link dialogs as plain function calls, values in and text or numbers
 * out, with no window or connection involved.
 */
#include "link/link_dialog_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kvl {
namespace {

TEST(SendProgressView, BarAndLineFollowTheReport) {
  struct Case {
    int64_t sent, total;
    bool marquee;
    int position;
    const char* text;
  };
  // Multiplying half of this by 1000 would overflow int64_t, so the last row catches a position
  // computed that way.
  const int64_t big = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {0, 0, true, 0, "Sending... 0 KB"},            // empty file: no size to measure against
      {1, 0, true, 0, "Sending... 1 KB"},            // a started kilobyte counts whole
      {5000, -1, true, 0, "Sending... 5 KB"},         // unknown size
      {0, 1025, false, 0, "Sending... 0 of 2 KB"},
      {1024, 1025, false, 999, "Sending... 1 of 2 KB"},
      {1025, 1025, false, 1000, "Sending... 2 of 2 KB"},
      {4096, 1025, false, 1000, "Sending... 4 of 2 KB"},  // more than the size: the bar stays full
      {kUploadNotStarted, 1025, true, 0, "Connecting..."},  // still logging in or checking the folder
      {kUploadNotStarted, 0, true, 0, "Connecting..."},
      {big / 2, big, false, 499, "Sending... 4503599627370496 of 9007199254740992 KB"},  // no overflow
  };
  // The position is in thousandths, rounded down, and kilobytes are rounded up: 1024 of 1025 bytes
  // gives 999 and "1 of 2 KB".
  for (const Case& c : cases) {
    const TSendProgressView v = SendProgressView(c.sent, c.total);
    SCOPED_TRACE(std::to_string(c.sent) + " of " + std::to_string(c.total));
    EXPECT_EQ(v.marquee, c.marquee);
    if (!c.marquee) {
      // A marquee has no position to show, so the zeros in those rows are not compared.
      EXPECT_EQ(v.position, c.position);
    }
    EXPECT_EQ(v.text, c.text);
  }
}

TEST(ConnectionDialogRules, OkTrimsAddressAndFolderOnly) {
  const TConsoleSettings s = ConnectionSettingsToSave(u"  192.168.1.20\t", u" kvl ", u" pass word ", u" /games/ ");
  EXPECT_EQ(s.Host, u"192.168.1.20");
  EXPECT_EQ(s.User, u" kvl ");
  EXPECT_EQ(s.Password, u" pass word ");
  EXPECT_EQ(s.RemoteDir, u"/games/");
  // An address of blanks only becomes empty; no default is put in its place.
  const TConsoleSettings empty = ConnectionSettingsToSave(u"   ", u"", u"", u"  ");
  EXPECT_EQ(empty.Host, u"");
  EXPECT_EQ(empty.RemoteDir, u"");
}

// One blank belongs to the caption and one to the host, which is not trimmed here.
TEST(SendWindowCaption, NamesTheHostAsLoaded) { EXPECT_EQ(SendWindowCaption(u" korvel.local"), "Sending to  korvel.local"); }

}  // namespace
}  // namespace kvl
