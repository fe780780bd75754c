/*
 * Checks editing and reading of KPK package files on disk: adding a game, asking whether one is
 * present, and reading the info and single blocks. The tests build packages in memory, write them
 * into a temporary folder, run one call and compare messages and file contents. Edits are expected
 * to replace the package through a new file that is renamed over the old one, so failure tests
 * also look at the folder listing for leftovers. The rename hook is state shared by the whole
 * process, which is why it is set through a guard.
 */
#include "package/kpk_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "package/kpk_info.h"
#include "package_test_util.h"
#include "support/child_process.h"

using namespace kvl;
using namespace kvl::test;
namespace fs = std::filesystem;

namespace {

// A package in the writer's order, with every kind of block.
Package FullPackage(ByteBuffer game) {
  // The header comes first and the game last, so tests can reach them as blocks[0] and
  // blocks.back(). The title bytes i * 31 take 256 different values before repeating, so a block
  // copied from a shifted offset would differ.
  ByteBuffer title(kKpkTitleImageSize);
  for (std::size_t i = 0; i < title.size(); ++i) title[i] = static_cast<uint8_t>(i * 31);
  return Package{{{0, HeaderPayload(u"Moon Base", 1)},
                  {1, title},
                  {5, ByteBuffer(kKpkConfigSize, 0x42)},
                  {8, ByteBuffer(kKpkFxManagerSize, 0xFF)},
                  {2, Bytes("\xFF\xD8 info jpeg \xFF\xD9")},
                  {3, Bytes("Info text\r\n")},
                  {100, Bytes("bg0")},
                  {101, Bytes("bg1")},
                  {7, Bytes("NLives\r\nZ8 35899 0 53\r\nY\r\n")},
                  {6, std::move(game)}},
                 {}};
}

// Clears the hook on scope exit, even when a failed ASSERT leaves the test early; otherwise later
// tests would run with a hook whose captured variables are gone.
struct RenameHookGuard {
  explicit RenameHookGuard(RenameHook hook) { SetRenameHookForTests(std::move(hook)); }
  ~RenameHookGuard() { SetRenameHookForTests(nullptr); }
};

// Directory iteration has no defined order, so the names are sorted to allow comparison with a
// fixed list.
std::vector<fs::path> Listing(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AddGameToKpk, ReplacesPlaceholderAndKeepsEveryOtherBlock) {
  TempDir dir;
  const Package before = FullPackage(Placeholder());
  WriteFile(dir.path() / "Moon.kpk", before.Encode());
  const ByteBuffer game = Bytes("Z80 snapshot bytes");
  WriteFile(dir.path() / "moon.z80", game);

  std::string msg;
  ASSERT_TRUE(AddGameToKpk(dir.path() / "Moon.kpk", dir.path() / "moon.z80", msg)) << msg;
  EXPECT_EQ(msg, "Added moon.z80 to Moon.kpk.");
  // The expected file is the old package with just two changes: the game type at byte 56 of the
  // header payload, 4 for .z80, and the payload of the game block. Comparing the whole encoding
  // shows that the other blocks kept their bytes and order.
  Package after = before;
  after.blocks[0].payload[56] = 4;
  after.blocks.back().payload = game;
  EXPECT_EQ(ReadFile(dir.path() / "Moon.kpk"), after.Encode());

  bool hasGame = false;
  ASSERT_TRUE(KpkHasGame(dir.path() / "Moon.kpk", hasGame, msg)) << msg;
  EXPECT_TRUE(hasGame);
  // The exact listing proves that no temporary file stays behind after success.
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"Moon.kpk", "moon.z80"}));
}

TEST(AddGameToKpk, RenameFailureLeavesTheOriginalAndNoTemporaryFile) {
  TempDir dir;
  const ByteBuffer original = FullPackage(Placeholder()).Encode();
  WriteFile(dir.path() / "Moon.kpk", original);
  WriteFile(dir.path() / "moon.tap", Bytes("tape"));
  int calls = 0;
  // Returning false stands for a failed rename, which the edit reports with the text for EACCES.
  // The guard is declared after calls, so it is destroyed first and the hook never outlives the
  // counter it refers to.
  RenameHookGuard guard([&](const fs::path& from, const fs::path& to) {
    ++calls;
    EXPECT_EQ(from.parent_path(), dir.path());  // the new file is written beside the old one
    EXPECT_EQ(to, dir.path() / "Moon.kpk");
    return false;
  });
  std::string msg;
  EXPECT_FALSE(AddGameToKpk(dir.path() / "Moon.kpk", dir.path() / "moon.tap", msg));
  // One call means that the edit gives up after the first failure and does not retry.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(msg, "Could not write the KPK " + (dir.path() / "Moon.kpk").string() + ": " + std::strerror(EACCES));
  EXPECT_EQ(ReadFile(dir.path() / "Moon.kpk"), original);
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"Moon.kpk", "moon.tap"}));
}

TEST(AddGameToKpk, ReadOnlyFolderLeavesTheOriginal) {
  TempDir dir;
  const ByteBuffer original = FullPackage({}).Encode();
  WriteFile(dir.path() / "Moon.kpk", original);
  WriteFile(dir.path() / "moon.sna", Bytes("snapshot"));
  // Root writes into read-only folders: the edit runs as an unprivileged user.
  HandTreeToChild(dir.path());
  // Without write permission on the folder no new file can be created in it, although the package
  // itself can still be read.
  chmod(dir.path().c_str(), 0555);
  // The child reports through its exit code: 0 for the expected refusal, 1 if the edit went
  // through, 2 for a wrong message. A gtest failure recorded in a child process would not reach
  // the parent.
  const int code = RunInChild(
      [&] {
        std::string msg;
        if (AddGameToKpk(dir.path() / "Moon.kpk", dir.path() / "moon.sna", msg)) return 1;
        const std::string expected =
            "Could not write the KPK " + (dir.path() / "Moon.kpk").string() + ": " + std::strerror(EACCES);
        return msg == expected ? 0 : 2;
      },
      true);
  // Write permission comes back before the checks so that the folder's contents can be removed
  // afterwards.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir.path() / "Moon.kpk"), original);
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"Moon.kpk", "moon.sna"}));
}

TEST(AddGameToKpk, GameTypeFromExtensionAnyCase) {
  // An unknown extension and a missing one both give type 2; the others are matched without regard
  // to case.
  struct Case {
    const char* name;
    uint8_t type;
  } cases[] = {{"g.TRD", 3}, {"g.tzx", 5}, {"g.Sna", 1}, {"g.scl", 6}, {"g.bin", 2}, {"game", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case makes the edit start from a package without a game.
    TempDir dir;
    WriteFile(dir.path() / "p.kpk", FullPackage({}).Encode());
    WriteFile(dir.path() / c.name, Bytes("data"));
    std::string msg;
    ASSERT_TRUE(AddGameToKpk(dir.path() / "p.kpk", dir.path() / c.name, msg)) << msg;
    const ByteBuffer out = ReadFile(dir.path() / "p.kpk");
    // The first block begins with a 2-byte id and a 4-byte length, so byte 56 of the header
    // payload is byte 62 of the file.
    EXPECT_EQ(out[6 + 56], c.type);
  }
}

TEST(AddGameToKpk, RefusalsLeaveThePackageUntouched) {
  TempDir dir;
  const ByteBuffer original = FullPackage(Placeholder()).Encode();
  const fs::path pkg = dir.path() / "p.kpk";
  WriteFile(pkg, original);
  WriteFile(dir.path() / "empty.tap", {});
  WriteFile(dir.path() / "not.kpk", Bytes("not a package at all"));
  // Sparse files at the game size limit and one byte above it.
  WriteFile(dir.path() / "limit.tap", {});
  // Extending the file by resize gives it the wanted length without writing four million bytes.
  fs::resize_file(dir.path() / "limit.tap", 4000000);
  WriteFile(dir.path() / "over.tap", {});
  fs::resize_file(dir.path() / "over.tap", 4000001);

  // Each refusal names the file it is about, the package or the game.
  const auto cannotOpen = [](const fs::path& file, const std::string& reason) {
    return "Cannot open file " + file.string() + ": " + reason;
  };
  // Dropping the last byte makes the final block, the game, declare one byte more than the file
  // holds.
  WriteFile(dir.path() / "cut.kpk", [&] {
    ByteBuffer b = original;
    b.pop_back();
    return b;
  }());
  // The damaged or missing packages are paired with limit.tap, a game of acceptable size, so only
  // the package can cause the refusal.
  struct Case {
    fs::path package, game;
    std::string message;
  } cases[] = {
      {pkg, dir.path() / "empty.tap", cannotOpen(dir.path() / "empty.tap", "File is empty.")},
      {pkg, dir.path() / "over.tap", cannotOpen(dir.path() / "over.tap", "File is too large for this PC loader.")},
      {dir.path() / "not.kpk", dir.path() / "limit.tap", cannotOpen(dir.path() / "not.kpk", "Not a valid KPK file.")},
      {dir.path() / "cut.kpk", dir.path() / "limit.tap",
       cannotOpen(dir.path() / "cut.kpk", "KPK block stream is truncated.")},
      {dir.path() / "missing.kpk", dir.path() / "limit.tap",
       cannotOpen(dir.path() / "missing.kpk", "No such file or directory")},
      {pkg, dir.path() / "missing.tap", cannotOpen(dir.path() / "missing.tap", "No such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string msg;
    EXPECT_FALSE(AddGameToKpk(c.package, c.game, msg));
    EXPECT_EQ(msg, c.message);
    EXPECT_EQ(ReadFile(pkg), original);
  }
  std::string msg;
  // Shows that the limit itself is allowed and that the package is still editable after the
  // refusals above.
  ASSERT_TRUE(AddGameToKpk(pkg, dir.path() / "limit.tap", msg)) << msg;
  // The 64-byte placeholder gives way to the 4000000-byte game, and the rest of the file keeps its
  // length.
  EXPECT_EQ(ReadFile(pkg).size(), original.size() - 64 + 4000000);
}

TEST(AddGameToKpk, LeftoverTemporaryFileOfAnEarlierAttemptIsHarmless) {
  TempDir dir;
  WriteFile(dir.path() / "p.kpk", FullPackage({}).Encode());
  // The leftover sits beside the package under a name that an edit might pick for its own new
  // file. The test requires only that the edit succeeds, not what becomes of the leftover.
  WriteFile(dir.path() / "p.kpk.tmp", Bytes("left over"));
  WriteFile(dir.path() / "g.tap", Bytes("tape"));
  std::string msg;
  ASSERT_TRUE(AddGameToKpk(dir.path() / "p.kpk", dir.path() / "g.tap", msg)) << msg;
  bool hasGame = false;
  ASSERT_TRUE(KpkHasGame(dir.path() / "p.kpk", hasGame, msg));
  EXPECT_TRUE(hasGame);
}

TEST(KpkHasGame, UnreadableFiles) {
  TempDir dir;
  WriteFile(dir.path() / "empty.kpk", {});
  // Starting with true shows that a failed call sets the result to false.
  bool hasGame = true;
  std::string msg;
  EXPECT_FALSE(KpkHasGame(dir.path() / "empty.kpk", hasGame, msg));
  EXPECT_FALSE(hasGame);
  EXPECT_EQ(msg, "Cannot open file " + (dir.path() / "empty.kpk").string() + ": File is empty.");
  EXPECT_FALSE(KpkHasGame(dir.path() / "none.kpk", hasGame, msg));
  EXPECT_EQ(msg, "Cannot open file " + (dir.path() / "none.kpk").string() + ": No such file or directory");
  EXPECT_FALSE(KpkHasGame(dir.path(), hasGame, msg));  // a folder
  EXPECT_FALSE(msg.empty());
  WriteFile(dir.path() / "huge.kpk", {});
  // 67108865 is 64 MiB plus one byte, the first size to be refused.
  fs::resize_file(dir.path() / "huge.kpk", 67108865);
  EXPECT_FALSE(KpkHasGame(dir.path() / "huge.kpk", hasGame, msg));
  EXPECT_EQ(msg, "Cannot open file " + (dir.path() / "huge.kpk").string() + ": File is too large for this PC loader.");
}

TEST(ReadKpkInfo, FileSizesAndTitles) {
  TempDir dir;
  // Writes the file and returns its path, so the packages come into being while the case table is
  // initialised.
  const auto write = [&](const char* name, const ByteBuffer& b) {
    WriteFile(dir.path() / name, b);
    return dir.path() / name;
  };
  ByteBuffer nulTitle = HeaderPayload(u"Hidden");
  // The title starts at byte 2 of the header payload, so a zero there makes it empty. The expected
  // title is then the file name without its last extension: My.Game.kpk gives My.Game.
  nulTitle[2] = 0;
  ByteBuffer sevenBytes(7, 0);
  AppendU16LE(sevenBytes, 0);

  // Six zero bytes fail on size alone. Seven pass that check, but they hold a block 0 of length 0,
  // which does not count as a header. In the ansi case the outer space and tab are trimmed while
  // the inner space stays.
  struct Case {
    fs::path path;
    std::string message;  // empty: read
    std::u16string title;
  } cases[] = {
      {write("six.kpk", ByteBuffer(6, 0)), (dir.path() / "six.kpk").string() + " is too small to be a KPK file.", u""},
      {write("seven.kpk", ByteBuffer(7, 0)), (dir.path() / "seven.kpk").string() + " has no KPK header block.", u""},
      {write("My.Game.kpk", Package{{{0, nulTitle}}, {}}.Encode()), "", u"My.Game"},
      {write("ansi.kpk", Package{{{0, HeaderPayload(u" \u00C9t\u00E9 \u20AC\t")}}, {}}.Encode()), "",
       u"\u00C9t\u00E9 \u20AC"},
      {dir.path() / "missing.kpk", "Could not read " + (dir.path() / "missing.kpk").string() + ": No such file or directory",
       u""},
      {fs::path(), "Could not read: No such file or directory", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    TKvKpkInfo info;
    std::string msg;
    EXPECT_EQ(ReadKpkInfo(c.path, info, msg), c.message.empty());
    EXPECT_EQ(msg, c.message);
    // For the failing cases this also requires the title to be empty.
    EXPECT_EQ(info.title, c.title);
  }

  // The size limit of the other readers holds here too.
  WriteFile(dir.path() / "huge.kpk", Package{{{0, HeaderPayload(u"Big")}}, {}}.Encode());
  // The file starts with a valid header, so nothing but its size can cause the refusal.
  fs::resize_file(dir.path() / "huge.kpk", 67108865);
  TKvKpkInfo info;
  std::string msg;
  EXPECT_FALSE(ReadKpkInfo(dir.path() / "huge.kpk", info, msg));
  EXPECT_EQ(msg, "Could not read " + (dir.path() / "huge.kpk").string() + ": File is too large for this PC loader.");
}

TEST(ReadKpkInfo, TitleImageOnlyAtItsExactSize) {
  TempDir dir;
  // A title block one byte off is no error: the call succeeds and just leaves titlePixels empty.
  for (std::size_t size : {kKpkTitleImageSize - 1, kKpkTitleImageSize, kKpkTitleImageSize + 1}) {
    const Package p{{{0, HeaderPayload(u"x")}, {1, ByteBuffer(size, 9)}}, {}};
    WriteFile(dir.path() / "p.kpk", p.Encode());
    TKvKpkInfo info;
    std::string msg;
    ASSERT_TRUE(ReadKpkInfo(dir.path() / "p.kpk", info, msg));
    EXPECT_EQ(info.titlePixels, size == kKpkTitleImageSize ? ByteBuffer(size, 9) : ByteBuffer{})
        << size;
  }
}

TEST(ReadKpkBlock, HeaderAndDamagedStream) {
  TempDir dir;
  const ByteBuffer h = HeaderPayload(u"x");
  Package p{{{0, h}, {3, Bytes("text")}}, {}};
  ByteBuffer bytes = p.Encode();
  // Block 2 declares 100 bytes, but only the 5 of "short" follow.
  AppendU16LE(bytes, 2);
  AppendU32LE(bytes, 100);  // runs past the end
  AppendBytes(bytes, Bytes("short"));
  WriteFile(dir.path() / "p.kpk", bytes);
  ByteBuffer out;
  std::string msg;
  // Blocks ahead of the damage must stay readable, so the walk may not reject the whole file
  // because of its tail.
  ASSERT_TRUE(ReadKpkBlock(dir.path() / "p.kpk", 0, out, msg));
  EXPECT_EQ(out, h);
  ASSERT_TRUE(ReadKpkBlock(dir.path() / "p.kpk", 3, out, msg));
  EXPECT_EQ(out, Bytes("text"));
  // The damaged block is reported as absent, and out, which still holds "text" from the call
  // before, must be emptied.
  EXPECT_FALSE(ReadKpkBlock(dir.path() / "p.kpk", 2, out, msg));
  EXPECT_EQ(msg, (dir.path() / "p.kpk").string() + " has no block 2.");
  EXPECT_TRUE(out.empty());
}

}  // namespace
