/*
 * Compares base64 encoding with known texts, decodes those texts back to the same bytes, then pins
 * down what lenient decoding makes of malformed ones.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodeAndLenientDecode) {
  struct Case { std::string bytes, text; };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                        {std::string("\xFB\xFF\x00", 3), "+/8A"}};
  for (const Case& c : cases) {
    kvl::ByteBuffer b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(kvl::EncodeBase64(b), c.text);
    EXPECT_EQ(kvl::DecodeBase64IgnoringWhitespace(c.text), b);
  }
  struct Lenient { std::string text; std::string bytes; };
  // In "Zm9vY" the lone last character holds six bits, too few for a byte, so only "foo" comes
  // out.
  const Lenient lenient[] = {{"Zm9v\r\nYg\t==", "foob"}, {"    ", ""}, {"!!**", ""},
                             {"Z", ""}, {"Zm9vY", "foo"}, {"Z=m=9=v", "foo"}};
  for (const Lenient& c : lenient)
    EXPECT_EQ(kvl::DecodeBase64IgnoringWhitespace(c.text), kvl::ByteBuffer(c.bytes.begin(), c.bytes.end())) << c.text;
  EXPECT_EQ(kvl::EncodeBase64(kvl::ByteBuffer(99, 0)), std::string(132, 'A'));
  // 315 bytes are 105 groups of three, giving 105 * 4 = 420 characters.
  EXPECT_EQ(kvl::EncodeBase64(kvl::ByteBuffer(315, 1)).size(), 420u);
}
