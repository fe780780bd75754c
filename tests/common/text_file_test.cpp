/*
 * Decodes the bytes of a text file by their byte order mark, or as Windows-1252 without one, and
 * reads such files from disk under a size limit.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {
// Takes ints so that the tables can list bytes above 0x7F without a cast at each value.
kvl::ByteBuffer Bytes(std::initializer_list<int> v) {
  kvl::ByteBuffer b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
}  // namespace

TEST(DecodeTextBytes, ByteOrderMarks) {
  struct Case {
    const char* what;
    kvl::ByteBuffer bytes;
    std::u16string text;
  };
  // A dangling byte after the last full UTF-16 unit becomes U+FFFD, and a single FF is too short
  // to be a mark, so it is an ordinary character.
  const Case cases[] = {
      // "é€" in each form.
      {"utf-8 bom", Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}), u"\u00E9\u20AC"},
      {"utf-16 le", Bytes({0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20}), u"\u00E9\u20AC"},
      {"utf-16 be", Bytes({0xFE, 0xFF, 0x00, 0xE9, 0x20, 0xAC}), u"\u00E9\u20AC"},
      {"no bom is windows-1252", Bytes({0xE9, 0x80}), u"\u00E9\u20AC"},
      // Without a BOM, UTF-8 bytes are taken as Windows-1252 characters.
      {"utf-8 without bom", Bytes({0xC3, 0xA9}), u"\u00C3\u00A9"},
      {"odd utf-16 byte", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A\uFFFD"},
      {"bom only", Bytes({0xEF, 0xBB, 0xBF}), u""},
      {"empty", Bytes({}), u""},
      {"lone FF", Bytes({0xFF}), u"\u00FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kvl::DecodeTextBytes(c.bytes), c.text);
  }
}

TEST(ReadTextFile, ReadsEmptyAndRefusesOversizedOrMissing) {
  kvl::test::TempDir tmp;
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "empty.txt", std::ios::binary);
  // The length is given because the string contains zero bytes, at which it would otherwise end.
  const std::string utf16("\xFF\xFEh\0i\0", 6);
  std::ofstream(dir / "a.txt", std::ios::binary) << utf16;
  // Starts non-empty so that reading the empty file must be seen to clear it.
  std::u16string text = u"old";
  std::string err;
  ASSERT_TRUE(kvl::ReadTextFile(dir / "empty.txt", 100, text, err));
  EXPECT_EQ(text, u"");
  ASSERT_TRUE(kvl::ReadTextFile(dir / "a.txt", 100, text, err)) << err;
  EXPECT_EQ(text, u"hi");
  text = u"kept";
  // The file has six bytes, one over the limit. A failed read leaves the caller's text alone.
  EXPECT_FALSE(kvl::ReadTextFile(dir / "a.txt", 5, text, err));
  EXPECT_EQ(err, "File is too large for this PC loader.");
  EXPECT_FALSE(kvl::ReadTextFile(dir / "none.txt", 100, text, err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(text, u"kept");
}
