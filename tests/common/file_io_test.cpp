#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
using kvl::test::ReadFileToString;
using kvl::test::TempDir;
void WriteText(const fs::path& p, const std::string& s) { kvl::test::WriteStringToFile(p, s); }
std::string ReadText(const fs::path& p) { return ReadFileToString(p); }
}  // namespace

TEST(ReadWholeFile, LimitsAndErrors) {
  TempDir dir;
  WriteText(dir.path() / "a.bin", "12345");
  kvl::ByteBuffer out;
  std::string err;
  EXPECT_EQ(kvl::ReadWholeFile(dir.path() / "a.bin", 5, out, err), kvl::ReadStatus::Ok);
  EXPECT_EQ(out.size(), 5u);
  EXPECT_EQ(kvl::ReadWholeFile(dir.path() / "a.bin", 4, out, err), kvl::ReadStatus::TooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(kvl::ReadWholeFile(dir.path() / "none", 4, out, err), kvl::ReadStatus::NotFound);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(kvl::ReadWholeFile(dir.path(), 4, out, err), kvl::ReadStatus::Error);
}

TEST(WriteFileAtomic, ReplacesWholeAndKeepsOldOnFailure) {
  TempDir dir;
  fs::path target = dir.path() / "out.bin";
  WriteText(target, "old");
  chmod(target.c_str(), 0600);
  std::string err;
  const uint8_t data[] = {'n', 'e', 'w', '!'};
  ASSERT_TRUE(kvl::WriteFileAtomic(target, data, err)) << err;
  EXPECT_EQ(ReadText(target), "new!");
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  kvl::SetRenameHookForTests([](const fs::path&, const fs::path&) { return false; });
  const uint8_t other[] = {'x'};
  EXPECT_FALSE(kvl::WriteFileAtomic(target, other, err));
  kvl::SetRenameHookForTests(nullptr);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(ReadText(target), "new!");
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);

  EXPECT_FALSE(kvl::WriteFileAtomic(dir.path() / "missing" / "x.bin", other, err));
}

TEST(LowerExtension, Cases) {
  EXPECT_EQ(kvl::LowerExtension("/a/B.TAP"), ".tap");
  EXPECT_EQ(kvl::LowerExtension("/a/b"), "");
  EXPECT_EQ(kvl::LowerExtension("x.Z80"), ".z80");
}

TEST(CopyFileAtomic, CopiesWholeAndKeepsTargetOnFailure) {
  TempDir dir;
  std::string big(300000, 'a');
  big[123456] = 'b';
  WriteText(dir.path() / "src.bin", big);
  WriteText(dir.path() / "dst.bin", "old");
  std::string err;
  ASSERT_TRUE(kvl::CopyFileAtomic(dir.path() / "src.bin", dir.path() / "dst.bin", err)) << err;
  EXPECT_EQ(ReadText(dir.path() / "dst.bin"), big);
  EXPECT_FALSE(kvl::CopyFileAtomic(dir.path() / "none.bin", dir.path() / "dst.bin", err));
  EXPECT_FALSE(kvl::CopyFileAtomic(dir.path(), dir.path() / "dst2.bin", err));
  kvl::SetRenameHookForTests([](const fs::path&, const fs::path&) { return false; });
  WriteText(dir.path() / "src.bin", "new");
  EXPECT_FALSE(kvl::CopyFileAtomic(dir.path() / "src.bin", dir.path() / "dst.bin", err));
  kvl::SetRenameHookForTests(nullptr);
  EXPECT_EQ(ReadText(dir.path() / "dst.bin"), big);
  EXPECT_FALSE(fs::exists(dir.path() / "dst2.bin"));
}

TEST(WriteFileAtomic, LongFileNames) {
  TempDir dir;
  std::string err;
  const uint8_t data[] = {'x'};
  fs::path target = dir.path() / (std::string(250, 'n') + ".kpk");
  ASSERT_TRUE(kvl::WriteFileAtomic(target, data, err)) << err;
  ASSERT_TRUE(kvl::CopyFileAtomic(target, dir.path() / (std::string(251, 'c') + ".kp"), err)) << err;
  EXPECT_EQ(ReadText(dir.path() / (std::string(251, 'c') + ".kp")), "x");
}
