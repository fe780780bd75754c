/*
 * Parses JSON text into a tree of values and writes UTF-16 text as JSON strings, checking both
 * directions against each other. The tree tests read members by name and by position, while the
 * limit tests cover malformed input, nesting depth and the number of values. Surrogates without a
 * partner get the closest attention, because they must survive both parsing and writing.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>

using kvl::JsonValue;

TEST(JsonText, TreeKeepsFirstDuplicateAndRawNumbers) {
  JsonValue v;
  std::string err;
  // The key "a" occurs twice and the lookup below must give the first value. Numbers keep their
  // source text, so 1.50 does not shrink to 1.5 and 1e3 is not expanded.
  ASSERT_TRUE(kvl::ParseJson(R"({"a": 1.50, "a": 2, "b": [true, null, "x\/y"], "c": {}, "n": -7, "e": 1e3})", v, err)) << err;
  ASSERT_TRUE(v.IsObject());
  EXPECT_EQ(v.MemberText("a"), "1.50");
  EXPECT_EQ(v.MemberText("n"), "-7");
  EXPECT_EQ(v.MemberText("e"), "1e3");
  // An object has no text of its own, so it reads as empty just like a missing member; a caller
  // that must tell the two apart needs Find.
  EXPECT_EQ(v.MemberText("c"), "");
  EXPECT_EQ(v.MemberText("missing"), "");
  const JsonValue* b = v.Find("b");
  ASSERT_TRUE(b && b->IsArray());
  ASSERT_EQ(b->items.size(), 3u);
  EXPECT_EQ(b->items[0].AsText(), "true");
  EXPECT_EQ(b->items[1].AsText(), "null");
  EXPECT_EQ(b->items[2].AsText(), "x/y");
  EXPECT_EQ(v.members[0].first, "a");  // file order kept
}

TEST(JsonText, Refusals) {
  JsonValue v;
  std::string err;
  for (const char* bad : {"", "{", "{\"a\":1,}", "[1] 2", "{'a':1}", "nul"}) {
    EXPECT_FALSE(kvl::ParseJson(bad, v, err)) << bad;
    EXPECT_FALSE(err.empty());
  }
  // Exactly kMaxJsonDepth nested arrays are accepted and one more is refused, although the
  // brackets balance in both strings.
  std::string deep(kvl::kMaxJsonDepth + 1, '[');
  deep += std::string(kvl::kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(kvl::ParseJson(deep, v, err));
  std::string ok(kvl::kMaxJsonDepth, '[');
  ok += std::string(kvl::kMaxJsonDepth, ']');
  EXPECT_TRUE(kvl::ParseJson(ok, v, err)) << err;
}

TEST(JsonText, StringEscapes) {
  struct Case { std::u16string in; bool ascii; std::string out; };
  // The slash is escaped too, and control characters without a short form get four uppercase hex
  // digits. The ascii flag escapes only what lies above 0x7F, so 0x7F itself stays a raw byte.
  const Case cases[] = {
      {u"a\"b\\c/d", false, R"("a\"b\\c\/d")"},
      {u"\b\t\n\f\r", false, R"("\b\t\n\f\r")"},
      {u"\x01\x1f", false, R"("\u0001\u001F")"},
      {u"\u00e9\u20ac", false, "\"\xC3\xA9\xE2\x82\xAC\""},
      {u"\u00e9\u20ac\x7f", true, "\"\\u00E9\\u20AC\x7f\""},
      {u"\U0001F600", false, "\"\xF0\x9F\x98\x80\""},
      {u"\U0001F600", true, R"("\uD83D\uDE00")"},
      // Unpaired surrogates keep their unit as an escape; UTF-8 has no form for them.
      {std::u16string(u"a") + char16_t(0xD800) + u"b", true, R"("a\uD800b")"},
      {std::u16string(1, char16_t(0xDE00)), true, R"("\uDE00")"},
      {std::u16string(u"x") + char16_t(0xD83D), true, R"("x\uD83D")"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", false, R"("a\uD800b")"},
      {std::u16string(1, char16_t(0xDE00)) + char16_t(0xD800), false, R"("\uDE00\uD800")"},
  };
  for (const Case& c : cases) {
    std::string out;
    kvl::AppendJsonString(out, c.in, c.ascii);
    EXPECT_EQ(out, c.out) << out;
    JsonValue v;
    std::string err;
    // Reading the output back must give the same UTF-16 units, lone surrogates included.
    ASSERT_TRUE(kvl::ParseJson(out, v, err)) << out;
    EXPECT_EQ(v.AsU16Text(), c.in) << out;
  }
}

TEST(JsonText, LoneSurrogateEscapesAreRead) {
  struct Case {
    const char* json;
    std::u16string text;
  };
  const std::u16string hi(1, char16_t(0xD800)), lo(1, char16_t(0xDC00));
  const Case cases[] = {
      {R"("\uD800")", hi},
      {R"("\udc00x")", lo + u"x"},
      {R"("a\uD800\u0041")", u"a" + hi + u"A"},
      {R"("\uDC00\uD800")", lo + hi},                // reversed: two lone units
      {R"("\uD83D\uDE00\uD800")", u"\U0001F600" + hi},  // a pair, then a lone one
      {R"("\\uD800")", u"\\uD800"},                   // an escaped backslash, no escape
      {R"("\u00e9\"\\\/\b\t\uD800\n")", u"\u00e9\"\\/\b\t" + hi + u"\n"},
  };
  for (const Case& c : cases) {
    JsonValue v;
    std::string err;
    ASSERT_TRUE(kvl::ParseJson(c.json, v, err)) << c.json << ": " << err;
    EXPECT_EQ(v.AsU16Text(), c.text) << c.json;
  }
  // Keys and values in an object keep their own tokens in order.
  JsonValue v;
  std::string err;
  ASSERT_TRUE(kvl::ParseJson(R"({"k\uDC01":"v","w":["\uD801",{"x":"\uDBFF"}],"z":"\u00e9"})", v, err)) << err;
  ASSERT_EQ(v.members.size(), 3u);
  // The key of this member holds a lone surrogate, so it is reached by position and not by name.
  EXPECT_EQ(v.members[0].second.AsU16Text(), u"v");
  EXPECT_EQ(v.Find("w")->items[0].AsU16Text(), std::u16string(1, char16_t(0xD801)));
  EXPECT_EQ(v.Find("w")->items[1].MemberU16Text("x"), std::u16string(1, char16_t(0xDBFF)));
  EXPECT_EQ(v.MemberU16Text("z"), u"\u00e9");
  // Still strict about everything else.
  for (const char* bad : {R"("\uD80")", R"("\uD800)", R"(["\uD800" 1])", R"("\uZZZZ")"}) EXPECT_FALSE(kvl::ParseJson(bad, v, err)) << bad;
}

TEST(JsonText, ValueCountLimit) {
  JsonValue v;
  std::string err;
  // Containers count as values too: the array and its three numbers make 4, and a fourth number
  // makes 5.
  EXPECT_TRUE(kvl::ParseJson("[1,2,3]", v, err, 4)) << err;
  EXPECT_FALSE(kvl::ParseJson("[1,2,3,4]", v, err, 4));
  EXPECT_EQ(err, kvl::kJsonTooManyValues);
  // Two objects and one number make 3, so keys are not counted; the empty array added below is the
  // fourth value.
  EXPECT_TRUE(kvl::ParseJson(R"({"a":{"b":1}})", v, err, 3)) << err;
  EXPECT_FALSE(kvl::ParseJson(R"({"a":{"b":1},"c":[]})", v, err, 3));
}
