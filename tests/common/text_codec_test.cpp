/*
 * Converts between UTF-8, UTF-16 and Windows-1252, checks validity and trims blanks.
 */
#include "common/text_codec.h"

#include <gtest/gtest.h>

TEST(TextCodec, Utf8RoundTripAndValidity) {
  std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  std::u16string u = kvl::Utf8ToUtf16(s);
  EXPECT_EQ(u.size(), 5u);  // the emoji is two UTF-16 units
  EXPECT_EQ(kvl::Utf16ToUtf8(u), s);
  EXPECT_TRUE(kvl::IsValidUtf8(s));
  struct Case { const char* bytes; bool valid; };
  // In order: an overlong form, an encoded surrogate, a value above U+10FFFF, a character cut
  // short and a stray continuation byte.
  for (const Case& c : {Case{"\xC0\xAF", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
                        Case{"\xE2\x82", false}, Case{"\x80", false}, Case{"plain", true}}) {
    EXPECT_EQ(kvl::IsValidUtf8(c.bytes), c.valid) << c.bytes;
  }
  // The literal is split because "a" is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(kvl::Utf8ToUtf16("\xFF" "a"), u"\uFFFD" "a");
}

TEST(TextCodec, Windows1252) {
  std::u16string text = u"Caf\u00E9 \u20AC \u0416 \U0001F600";
  kvl::ByteBuffer b = kvl::Utf16ToWin1252(text);
  // The emoji is two UTF-16 units but yields a single question mark.
  kvl::ByteBuffer want = {'C', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?', ' ', '?'};
  EXPECT_EQ(b, want);
  // Byte 0x81 has no assigned character and passes through as U+0081.
  EXPECT_EQ(kvl::Win1252ToUtf16(kvl::ByteBuffer{0x80, 0x9F, 0xE9, 0x81}), u"\u20AC\u0178\u00E9\u0081");
  EXPECT_FALSE(kvl::IsWin1252Representable(u"\u0416"));
  EXPECT_TRUE(kvl::IsWin1252Representable(u"\u201Cok\u201D"));
}

TEST(TextCodec, Trim) {
  // Control characters go along with spaces, as U+0001 shows, but the no-break space and U+2003
  // are kept.
  struct Case {
    std::u16string_view text, trimmed;
  } cases[] = {
      {u"  \t a b \r\n", u"a b"}, {u"   ", u""},          {u"  Level 2 \t", u"Level 2"},
      {u" \t ", u""},              {u"\u0001x\u0020", u"x"}, {u"\u00A0x\u2003", u"\u00A0x\u2003"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvl::TrimU16(c.text), c.trimmed);
    EXPECT_EQ(kvl::TrimmedView(c.text), c.trimmed);
  }
  // Byte strings: the bytes of a UTF-8 character at either end stay.
  EXPECT_EQ(kvl::TrimmedView(std::string_view(" \xC3\xA9 5\xE2\x80\x94\t")), "\xC3\xA9 5\xE2\x80\x94");
  EXPECT_EQ(kvl::TrimmedView(std::string_view("\x7F")), "\x7F");
}
