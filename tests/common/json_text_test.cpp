#include "common/json_text.h"

#include <gtest/gtest.h>

using kvl::JsonValue;

TEST(JsonText, TreeKeepsFirstDuplicateAndRawNumbers) {
  JsonValue v;
  std::string err;
  ASSERT_TRUE(kvl::ParseJson(R"({"a": 1.50, "a": 2, "b": [true, null, "x\/y"], "c": {}, "n": -7, "e": 1e3})", v, err)) << err;
  ASSERT_TRUE(v.IsObject());
  EXPECT_EQ(v.MemberText("a"), "1.50");
  EXPECT_EQ(v.MemberText("n"), "-7");
  EXPECT_EQ(v.MemberText("e"), "1e3");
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
  std::string deep(kvl::kMaxJsonDepth + 1, '[');
  deep += std::string(kvl::kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(kvl::ParseJson(deep, v, err));
  std::string ok(kvl::kMaxJsonDepth, '[');
  ok += std::string(kvl::kMaxJsonDepth, ']');
  EXPECT_TRUE(kvl::ParseJson(ok, v, err)) << err;
}

TEST(JsonText, StringEscapes) {
  struct Case { std::u16string in; bool ascii; std::string out; };
  const Case cases[] = {
      {u"a\"b\\c/d", false, R"("a\"b\\c\/d")"},
      {u"\b\t\n\f\r", false, R"("\b\t\n\f\r")"},
      {u"\x01\x1f", false, R"("\u0001\u001F")"},
      {u"\u00e9\u20ac", false, "\"\xC3\xA9\xE2\x82\xAC\""},
      {u"\u00e9\u20ac\x7f", true, "\"\\u00E9\\u20AC\x7f\""},
      {u"\U0001F600", false, "\"\xF0\x9F\x98\x80\""},
      {u"\U0001F600", true, R"("\uD83D\uDE00")"},
      // Unpaired surrogates would make a file no reader accepts.
      {std::u16string(u"a") + char16_t(0xD800) + u"b", true, R"("a\uFFFDb")"},
      {std::u16string(1, char16_t(0xDE00)), true, R"("\uFFFD")"},
      {std::u16string(u"x") + char16_t(0xD83D), true, R"("x\uFFFD")"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", false, "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const Case& c : cases) {
    std::string out;
    kvl::AppendJsonString(out, c.in, c.ascii);
    EXPECT_EQ(out, c.out) << out;
    JsonValue v;
    std::string err;
    ASSERT_TRUE(kvl::ParseJson(out, v, err)) << out;
  }
}
