/*
 * Maps file extensions and paths to numeric game file types and their names, and reads whole files
 * under a byte limit. The read tests share one buffer and message, so each call also meets what
 * the call before it left there.
 */
#include "common/game_file_type.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(GameFileType, NamesAndExtensions) {
  struct Case {
    const char* ext;
    uint8_t type;
    const char* name;
  };
  // Letter case does not matter. An empty extension, the unlisted ".kpk" and "tap" without its dot
  // all give type 2, TAP.
  const Case cases[] = {
      {".sna", 1, "SNA"}, {".TAP", 2, "TAP"}, {".Trd", 3, "TRD"}, {".z80", 4, "Z80"},
      {".TZX", 5, "TZX"}, {".scl", 6, "SCL"}, {"", 2, "TAP"},     {".kpk", 2, "TAP"},
      {"tap", 2, "TAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(kvl::GameFileTypeFromExtension(c.ext), c.type);
    EXPECT_STREQ(kvl::GameFileTypeName(kvl::GameFileTypeFromExtension(c.ext)), c.name);
  }
  // 0 and 7 lie just outside the valid types 1 to 6.
  EXPECT_STREQ(kvl::GameFileTypeName(0), "unknown");
  EXPECT_STREQ(kvl::GameFileTypeName(7), "unknown");
  EXPECT_EQ(kvl::GameFileTypeFromPath("/games/Jet.Set.Willy.TRD"), kvl::kGameFileTrd);
  EXPECT_EQ(kvl::GameFileTypeFromPath("/games/noext"), kvl::kGameFileTap);
}

TEST(ReadWholeFileLimited, SizesAndMessages) {
  kvl::test::TempDir tmp;
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "empty.tap", std::ios::binary);
  std::ofstream(dir / "ten.tap", std::ios::binary) << "0123456789";
  kvl::ByteBuffer bytes;
  std::string msg;

  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_TRUE(kvl::ReadWholeFileLimited(dir / "ten.tap", bytes, msg, 10));
  EXPECT_EQ(bytes.size(), 10u);

  EXPECT_FALSE(kvl::ReadWholeFileLimited(dir / "ten.tap", bytes, msg, 9));
  EXPECT_EQ(msg, "File is too large for this PC loader.");
  // The buffer held ten bytes from the read above, so a refused read must clear it.
  EXPECT_TRUE(bytes.empty());

  EXPECT_FALSE(kvl::ReadWholeFileLimited(dir / "empty.tap", bytes, msg, 10));
  EXPECT_EQ(msg, "File is empty.");

  EXPECT_FALSE(kvl::ReadWholeFileLimited(dir / "missing.tap", bytes, msg, 10));
  EXPECT_EQ(msg, "No such file or directory");  // the caller names the file
}
