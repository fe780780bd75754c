#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/child_process.h"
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

// The reason a read would give, found without reading: a pipe nobody
// writes to is refused at once, and a file that opens gives none.
TEST(FileOpenFailure, TheReasonAReadWouldGive) {
  TempDir dir;
  WriteText(dir.path() / "a.bin", "12345");
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    fs::path path;
    std::string reason;
  } cases[] = {
      {"a file", dir.path() / "a.bin", ""},
      {"missing", dir.path() / "none", "No such file or directory"},
      {"a folder", dir.path(), "Is a directory"},
      {"a named pipe", dir.path() / "pipe", "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvl::FileOpenFailure(c.path), c.reason);
    kvl::ByteBuffer out;
    std::string err;
    kvl::ReadWholeFile(c.path, 100, out, err);
    EXPECT_EQ(err, c.reason);
  }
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

// Only two regular files of equal bytes are the same; a difference past the
// first read's worth counts, and so does one more byte at the end.
TEST(FilesHoldSameBytes, EqualBytesOnly) {
  TempDir dir;
  std::string big(200000, 'a');
  WriteText(dir.path() / "a", big);
  const struct {
    const char* name;
    std::string other;
    bool same;
  } cases[] = {
      {"a copy", big, true},
      {"one byte late in the file differs", big.substr(0, 150000) + "b" + big.substr(150001), false},
      {"one byte more", big + "a", false},
      {"one byte less", big.substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.path() / "b", c.other);
    EXPECT_EQ(kvl::FilesHoldSameBytes(dir.path() / "a", dir.path() / "b"), c.same);
    EXPECT_EQ(kvl::FilesHoldSameBytes(dir.path() / "b", dir.path() / "a"), c.same);
  }
  WriteText(dir.path() / "e1", "");
  WriteText(dir.path() / "e2", "");
  EXPECT_TRUE(kvl::FilesHoldSameBytes(dir.path() / "e1", dir.path() / "e2"));
  EXPECT_FALSE(kvl::FilesHoldSameBytes(dir.path() / "a", dir.path() / "none"));
  EXPECT_FALSE(kvl::FilesHoldSameBytes(dir.path() / "none", dir.path() / "none"));
  fs::create_directories(dir.path() / "d1");
  fs::create_directories(dir.path() / "d2");
  EXPECT_FALSE(kvl::FilesHoldSameBytes(dir.path() / "d1", dir.path() / "d2"));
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

TEST(WriteFileAtomic, StaleTemporaryFilesOfTheTargetAreRemoved) {
  TempDir dir;
  const std::string mine = std::to_string(getpid());
  const std::string dead = "999999999";  // above any pid the system hands out
  const std::string others[] = {
      ".a.kvlproj.1.0123abcd.kvl-tmp",          // a live process, written just now
      ".b.kvlproj." + dead + ".0123abcd.kvl-tmp",  // another target
      ".a.kvlproj.old." + dead + ".0123abcd.kvl-tmp",
      ".a.kvlproj.0123abcd.tmp",                // not a name of ours
      ".a.kvlproj." + dead + ".0123abcd.kvl-tmp.keep",
      "a.kvlproj.bak",
  };
  const std::string stale[] = {
      ".a.kvlproj." + dead + ".0123abcd.kvl-tmp",
      ".a.kvlproj." + mine + ".ffffffff.kvl-tmp",  // left by an earlier failure of this process
      ".a.kvlproj.1.00000000.kvl-tmp",             // a live process, but hours old
  };
  for (const std::string& n : others) WriteText(dir.path() / n, "other");
  for (const std::string& n : stale) WriteText(dir.path() / n, std::string(1000, 's'));
  const struct timeval old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  ASSERT_EQ(utimes((dir.path() / stale[2]).c_str(), old), 0);
  WriteText(dir.path() / "a.kvlproj", "old");
  std::string err;
  const uint8_t data[] = {'n'};
  ASSERT_TRUE(kvl::WriteFileAtomic(dir.path() / "a.kvlproj", data, err)) << err;
  EXPECT_EQ(ReadText(dir.path() / "a.kvlproj"), "n");
  for (const std::string& n : stale) EXPECT_FALSE(fs::exists(dir.path() / n)) << n;
  for (const std::string& n : others) EXPECT_EQ(ReadText(dir.path() / n), "other") << n;

  // Long names are cut in temporary names, with a hash of the whole name, so
  // two long names that start alike do not share their temporary files.
  const std::string longA = std::string(240, 'x') + "A.kpk", longB = std::string(240, 'x') + "B.kpk";
  fs::path leftover;
  kvl::SetRenameHookForTests([&](const fs::path& from, const fs::path&) {
    leftover = from;
    fs::create_hard_link(from, dir.path() / "saved");
    return false;
  });
  EXPECT_FALSE(kvl::WriteFileAtomic(dir.path() / longB, data, err));
  kvl::SetRenameHookForTests(nullptr);
  fs::rename(dir.path() / "saved", leftover);  // as a crash would have left it
  EXPECT_LE(leftover.filename().string().size(), 255u);
  ASSERT_TRUE(kvl::WriteFileAtomic(dir.path() / longA, data, err)) << err;
  EXPECT_TRUE(fs::exists(leftover));
  ASSERT_TRUE(kvl::WriteFileAtomic(dir.path() / longB, data, err)) << err;
  EXPECT_FALSE(fs::exists(leftover));
}

TEST(ReadWholeFile, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "x.tap";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  kvl::ByteBuffer out;
  std::string err;
  // Nothing ever writes to the pipe; without the fix open() would wait forever.
  ASSERT_EXIT(
      {
        alarm(3);
        std::string e;
        kvl::ByteBuffer b;
        const bool refused = kvl::ReadWholeFile(fifo, 100, b, e) == kvl::ReadStatus::Error && e == "Not a regular file";
        std::string copyErr;
        const bool copyRefused = !kvl::CopyFileAtomic(fifo, dir.path() / "copy.tap", copyErr) && copyErr == "Not a regular file";
        _exit(refused && copyRefused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir.path() / "copy.tap"));
}

TEST(WriteFileAtomic, LinkLoopAndDanglingLink) {
  TempDir dir;
  const uint8_t data[] = {'n'};
  std::string err;
  fs::create_symlink("loop2", dir.path() / "loop1");
  fs::create_symlink("loop1", dir.path() / "loop2");
  EXPECT_FALSE(kvl::WriteFileAtomic(dir.path() / "loop1", data, err));
  EXPECT_EQ(err, std::strerror(ELOOP));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "loop1"));
  // A link to a file not made yet creates that file.
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("sub/new.kvlproj", dir.path() / "link.kvlproj");
  ASSERT_TRUE(kvl::WriteFileAtomic(dir.path() / "link.kvlproj", data, err)) << err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.kvlproj"));
  EXPECT_EQ(ReadText(dir.path() / "sub/new.kvlproj"), "n");
}

// The same file by any path to it (another spelling, a symbolic or a hard
// link); another file never, however alike the names: one of the same name in
// another folder, or one whose name differs only in letter case (Linux tells
// them apart), both there or not.
TEST(IsSameFile, OneFileByAnyPathAndNoOther) {
  TempDir dir;
  const fs::path file = dir.path() / "sub" / "Game.kpk";
  WriteText(file, "x");
  WriteText(dir.path() / "other" / "Game.kpk", "x");
  WriteText(dir.path() / "sub" / "game.kpk", "x");
  fs::create_symlink(file, dir.path() / "link.kpk");
  fs::create_hard_link(file, dir.path() / "other" / "hard.kpk");
  const struct {
    const char* name;
    fs::path other;
    bool same;
  } cases[] = {
      {"itself", file, true},
      {"through a dot", dir.path() / "sub" / "." / "Game.kpk", true},
      {"through a dot-dot", dir.path() / "sub" / ".." / "sub" / "Game.kpk", true},
      {"relative to the working folder", fs::path("sub/Game.kpk"), true},
      {"a symbolic link to it", dir.path() / "link.kpk", true},
      {"a hard link to it", dir.path() / "other" / "hard.kpk", true},
      {"the same name in another folder", dir.path() / "other" / "Game.kpk", false},
      {"the name in other letter case", dir.path() / "sub" / "game.kpk", false},
      {"the name in other letter case, not there", dir.path() / "sub" / "GAME.kpk", false},
      {"the same name in a folder not there", dir.path() / "gone" / "Game.kpk", false},
      {"another file not there", dir.path() / "sub" / "Other.kpk", false},
      {"no path", fs::path(), false},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvl::IsSameFile(file, c.other), c.same);
    EXPECT_EQ(kvl::IsSameFile(c.other, file), c.same);
  }
  fs::current_path(cwd);
}

TEST(FileErrorText, WhatPathAndReason) {
  struct Case {
    const char* what;
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {"Could not write", "/a b/c.kpk", "Could not write /a b/c.kpk: Read-only file system"},
      {"", "/a b/c.kpk", "/a b/c.kpk: Read-only file system"},  // the caller's words go before it
      {"Could not write", "", "Could not write: Read-only file system"},
      {"", "", "Read-only file system"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvl::FileErrorText(c.what, c.path, "Read-only file system"), c.expected);
}

// The check before a write says what the write would say, and changes
// nothing: a new or existing file, a folder or a read-only file in its place,
// a missing folder, a file where the folder should be, a link loop, a link
// into a missing folder and a read-only folder (run as a user the folder
// refuses: root may write there).
TEST(CheckWriteTarget, SaysWhatTheWriteWouldSay) {
  TempDir dir;
  const fs::path d = dir.path();
  WriteText(d / "old.txt", "old");
  fs::create_directory(d / "folder.txt");
  WriteText(d / "locked.txt", "locked");
  ::chmod((d / "locked.txt").c_str(), 0444);
  WriteText(d / "plain", "a file");
  fs::create_symlink("loop2", d / "loop1");
  fs::create_symlink("loop1", d / "loop2");
  fs::create_symlink("missing/new.txt", d / "dangling.txt");
  fs::create_directory(d / "ro");
  const struct {
    fs::path path;
    int error;  // 0: written
  } cases[] = {
      {d / "new.txt", 0},           {d / "old.txt", 0},           {d / "folder.txt", EISDIR},
      {d / "locked.txt", EACCES},   {d / "missing" / "a.txt", ENOENT}, {d / "plain" / "a.txt", ENOTDIR},
      {d / "loop1", ELOOP},         {d / "dangling.txt", ENOENT}, {d / "ro" / "a.txt", EACCES},
  };
  kvl::test::HandTreeToChild(d);
  ::chmod((d / "ro").c_str(), 0555);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string expected = c.error == 0 ? "(succeeded)" : std::strerror(c.error);
    std::string listing;
    for (const auto& e : fs::recursive_directory_iterator(d)) listing += e.path().string() + "\n";
    const std::string checked = kvl::test::FailureMessageAsUser([&](std::string& m) {
      return kvl::CheckWriteTarget(c.path, m);
    });
    EXPECT_EQ(checked, expected);
    std::string after;
    for (const auto& e : fs::recursive_directory_iterator(d)) after += e.path().string() + "\n";
    EXPECT_EQ(after, listing);
    const uint8_t data[] = {'n'};
    EXPECT_EQ(kvl::test::FailureMessageAsUser([&](std::string& m) { return kvl::WriteFileAtomic(c.path, data, m); }),
              expected);
  }
  ::chmod((d / "ro").c_str(), 0755);
}
