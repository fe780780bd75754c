/*
 * Builds export requests, runs them through the package writer and takes the result apart again
 * with KpkBlockWalker to check block order, header bytes and payloads. Source files are created in
 * a temporary folder per test, and the requests name them by path. The tests cover a full package,
 * the choice between real game and placeholder, the refusals with their messages, and the largest
 * number of backgrounds. For failures they also check that a package already at the target path
 * keeps its old content.
 */
#include "package/kpk_writer.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "jpeg_test_support.h"
#include "package/jpeg_header.h"
#include "package/kpk_format.h"

using namespace kvl;
using namespace kvl::jpegtest;
namespace fs = std::filesystem;

namespace {

struct Block {
  uint16_t id;
  ByteBuffer payload;
};

// Copies each block out of the package. The loop stops at the first step that is not a block, and
// the extra Next call must then report a clean end, so a damaged stream fails the test instead of
// giving a short list.
std::vector<Block> Blocks(const ByteBuffer& file) {
  std::vector<Block> out;
  KpkBlockWalker walker(file);
  KpkBlock b;
  while (walker.Next(b) == KpkBlockWalker::Step::Block)
    out.push_back({b.id, ByteBuffer(file.begin() + static_cast<long>(b.payloadOffset),
                                    file.begin() + static_cast<long>(b.End()))});
  EXPECT_EQ(walker.Next(b), KpkBlockWalker::Step::End);
  return out;
}

std::vector<uint16_t> Ids(const std::vector<Block>& blocks) {
  std::vector<uint16_t> ids;
  for (const Block& b : blocks) ids.push_back(b.id);
  return ids;
}

// Requests carry their paths as UTF-16, so file system paths are converted first.
std::u16string U(const fs::path& p) { return Utf8ToUtf16(p.string()); }

struct WriterFixture : ::testing::Test {
  TempDir dir;
  // The least a request needs: a settings block of 315 bytes, since one byte fewer is refused. Its
  // zero at byte 198 also means no FX block is written.
  TKvKpkExportRequest Minimal() const {
    TKvKpkExportRequest r;
    r.settingsBlock = ByteBuffer(315, 0);
    return r;
  }
};

}  // namespace

TEST_F(WriterFixture, FullPackageInConsoleOrder) {
  WriteBytes(dir / "GAME.Z80", ByteBuffer(1000, 0x42));
  WriteBytes(dir / "info.txt", ByteBuffer{'h', 'i', '\r', '\n'});
  WriteBytes(dir / "g.pok", ByteBuffer{'N', 'x', '\n', 'Y'});
  WriteBytes(dir / "info.jpg", MakeJpegOf(PhotoLike(800, 600)));
  ByteBuffer exactBg = MakeJpegOf(PhotoLike(256, 192), Kind::Baseline, 80);
  WriteBytes(dir / "bg0.jpg", exactBg);
  WriteBytes(dir / "bg1.jpg", MakeJpegOf(PhotoLike(1024, 768), Kind::Progressive));

  TKvKpkExportRequest r = Minimal();
  // The title is 66 characters long and the header has room for 50, so it must be cut. The first
  // character also checks the conversion from UTF-16 to one byte each.
  r.title = u"\u00c9lite " + std::u16string(60, u'x');
  r.machine = 0x101;
  r.includeGame = true;
  r.gamePath = U(dir / "GAME.Z80");
  r.titleImage = ByteBuffer(kKpkTitleImageSize, 0x11);
  r.infoImagePath = U(dir / "info.jpg");
  r.infoTextPath = U(dir / "info.txt");
  r.pokePath = U(dir / "g.pok");
  r.backgroundPaths = {U(dir / "bg0.jpg"), U(dir / "bg1.jpg")};
  // One budget for two backgrounds: the second has no entry and must fall back to the default
  // limit.
  r.backgroundBudgetsKb = {500};
  // Bit 0 of this byte lets the FX manager block into the package; without it block 8 would be
  // missing below.
  r.settingsBlock[198] = 0x01;
  r.fxManagerBlock = ByteBuffer(kKpkFxManagerSize, 0xFF);

  std::string msg;
  ASSERT_TRUE(ExportKpkPackage(U(dir / "out.kpk"), r, msg)) << msg;
  EXPECT_EQ(msg, "Exported: " + (dir / "out.kpk").string());
  std::vector<Block> blocks = Blocks(ReadBytes(dir / "out.kpk"));
  // Blocks are not sorted by id: settings and FX data come before the images and text, the POK
  // text follows the backgrounds, and the game is last.
  EXPECT_EQ(Ids(blocks), (std::vector<uint16_t>{0, 1, 5, 8, 2, 3, 100, 101, 7, 6}));

  const ByteBuffer& h = blocks[0].payload;
  ASSERT_EQ(h.size(), kKpkHeaderSize);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 0x01);
  // U+00C9 becomes the single byte 0xC9. The title fills bytes 2 to 51, so the last of its 50
  // characters is checked at 51.
  EXPECT_EQ(h[2], 0xC9);
  EXPECT_EQ(std::string(h.begin() + 3, h.begin() + 8), "lite ");
  EXPECT_EQ(h[51], 'x');  // 50 characters, no terminator
  EXPECT_EQ((ByteBuffer{h[52], h[53], h[54], h[55], h[56]}), (ByteBuffer{1, 1, 1, 1, kGameFileZ80}));
  EXPECT_EQ(blocks[1].payload, r.titleImage);
  EXPECT_EQ(blocks[2].payload, r.settingsBlock);
  EXPECT_EQ(blocks[3].payload, r.fxManagerBlock);

  int32_t w = 0, hgt = 0;
  bool baseline = false;
  std::string err;
  ASSERT_TRUE(ParseJpegHeader(blocks[4].payload, w, hgt, baseline, err)) << err;
  EXPECT_EQ(std::tuple(w, hgt, baseline), std::tuple(796, 600, true));
  // The text goes in as raw bytes, with its CRLF kept.
  EXPECT_EQ(blocks[5].payload, (ByteBuffer{'h', 'i', '\r', '\n'}));
  EXPECT_EQ(blocks[6].payload, exactBg);  // a conforming background is taken as it is
  ASSERT_TRUE(ParseJpegHeader(blocks[7].payload, w, hgt, baseline, err)) << err;
  // The 1024x768 progressive source has to come out smaller, with its 4:3 shape kept, and as a
  // baseline JPEG.
  EXPECT_EQ(std::tuple(w, hgt, baseline), std::tuple(768, 576, true));
  EXPECT_LE(blocks[7].payload.size(), 120u * 1024);  // no budget entry: 120 KB
  EXPECT_EQ(blocks[8].payload, (ByteBuffer{'N', 'x', '\n', 'Y'}));
  EXPECT_EQ(blocks[9].payload, ByteBuffer(1000, 0x42));
}

// Each case combines the game flag, the game file, settings byte 198 and the FX data. Block 8
// needs both bit 0 of that byte and FX data; a real game needs both the flag and an existing file.
TEST_F(WriterFixture, PlaceholderAndOptionalBlocks) {
  struct Case {
    bool includeGame;
    std::string gameName;  // created when not empty
    uint8_t flag198;
    bool fxBlock;
    std::vector<uint16_t> ids;
    uint8_t type;
    bool placeholder;
  };
  const Case cases[] = {
      {true, "", 1, true, {0, 5, 8, 6}, kGameFileTap, true},  // game path names nothing
      {false, "game.sna", 0, true, {0, 5, 6}, kGameFileTap, true},  // flag off: placeholder, bit clear: no block 8
      {true, "game.xyz", 1, false, {0, 5, 6}, kGameFileTap, false},  // unknown extension, empty FX block
      {true, "GAME.SCL", 3, true, {0, 5, 8, 6}, kGameFileScl, false},
  };
  for (const Case& c : cases) {
    TKvKpkExportRequest r = Minimal();
    r.includeGame = c.includeGame;
    // "missing.tap" is never created, which gives a path to a file that does not exist.
    r.gamePath = U(dir / (c.gameName.empty() ? "missing.tap" : c.gameName));
    if (!c.gameName.empty()) WriteBytes(dir / c.gameName, ByteBuffer(10, 7));
    r.settingsBlock[198] = c.flag198;
    if (c.fxBlock) r.fxManagerBlock = ByteBuffer(kKpkFxManagerSize, 0xFF);
    // An info text that does not exist is left out without an error, so no case lists block 3. A
    // missing background, by contrast, makes the export fail.
    r.infoTextPath = U(dir / "no-such.txt");
    ByteBuffer pkg;
    std::string msg;
    ASSERT_TRUE(BuildKpkPackage(r, pkg, msg)) << msg;
    std::vector<Block> blocks = Blocks(pkg);
    EXPECT_EQ(Ids(blocks), c.ids) << c.gameName;
    EXPECT_EQ(blocks[0].payload[56], c.type);
    EXPECT_EQ(blocks[0].payload[54], 0);
    // The game block is written last, so back() is the one to compare with the placeholder.
    EXPECT_EQ(IsPlaceholderGameTap(blocks.back().payload), c.placeholder) << c.gameName;
  }
}

TEST_F(WriterFixture, RefusalsAndFailuresLeaveExistingFile) {
  const ByteBuffer old{'o', 'l', 'd'};
  WriteBytes(dir / "empty.txt", ByteBuffer{});
  WriteBytes(dir / "empty.z80", ByteBuffer{});
  WriteBytes(dir / "good.jpg", MakeJpegOf(Solid(256, 192, 10, 20, 30), Kind::Baseline, 50));
  WriteBytes(dir / "broken.jpg", ByteBuffer{0xFF, 0xD8, 0xFF, 0xD9});  // start and end, no frame
  const std::string noFrame = "Could not find a JPEG image header (SOF marker).";
  WriteBytes(dir / "huge.pok", ByteBuffer{});
  fs::resize_file(dir / "huge.pok", kPackageFileLimit + 1);  // sparse: nothing is read
  // A failed file is named with its part: several of them may be JPEGs.
  const auto named = [&](const std::string& role, const char* file, const std::string& reason) {
    return "Could not read the " + role + " " + (dir / file).string() + ": " + reason;
  };
  // The change is applied to a fresh minimal request, so each case has one fault and one expected
  // message.
  struct Case {
    std::function<void(TKvKpkExportRequest&)> change;
    std::string message;
  };
  // The first three cases lie one step outside a limit: 314 of 315 settings bytes, 101 of 100
  // backgrounds, and 59903 bytes where 144 x 208 pixels at 2 bytes need 59904. In the last
  // background case the first image is good, so B01 shows that the number comes from the position
  // in the list.
  const Case cases[] = {
      {[](TKvKpkExportRequest& r) { r.settingsBlock.resize(314); },
       "Project has no captured settings to export - activate it at least once first."},
      {[](TKvKpkExportRequest& r) { r.backgroundPaths.resize(101); }, "Too many backgrounds to export (max 100)."},
      {[](TKvKpkExportRequest& r) { r.titleImage.resize(59903); },
       "Title image data is not a valid 144x208 RGB565 bitmap."},
      {[&](TKvKpkExportRequest& r) {
         r.includeGame = true;
         r.gamePath = U(dir / "empty.z80");
       },
       named("game file", "empty.z80", "File is empty.")},
      {[&](TKvKpkExportRequest& r) { r.infoTextPath = U(dir / "empty.txt"); },
       named("info text", "empty.txt", "File is empty.")},
      {[&](TKvKpkExportRequest& r) { r.pokePath = U(dir / "empty.txt"); },
       named("POK file", "empty.txt", "File is empty.")},
      {[&](TKvKpkExportRequest& r) { r.pokePath = U(dir / "huge.pok"); },
       named("POK file", "huge.pok", "File is too large for this PC loader.")},
      {[&](TKvKpkExportRequest& r) { r.backgroundPaths = {U(dir / "nope.jpg")}; },
       named("background B00", "nope.jpg", "No such file or directory")},
      {[&](TKvKpkExportRequest& r) { r.backgroundPaths = {U(dir / "good.jpg"), U(dir / "broken.jpg")}; },
       named("background B01", "broken.jpg", noFrame)},
      {[&](TKvKpkExportRequest& r) { r.infoImagePath = U(dir / "broken.jpg"); },
       named("info image", "broken.jpg", noFrame)},
  };
  for (const Case& c : cases) {
    // Restored for each case, so a case that damaged the file could not hide behind the next one.
    WriteBytes(dir / "out.kpk", old);
    TKvKpkExportRequest r = Minimal();
    c.change(r);
    std::string msg;
    EXPECT_FALSE(ExportKpkPackage(U(dir / "out.kpk"), r, msg));
    EXPECT_EQ(msg, c.message);
    EXPECT_EQ(ReadBytes(dir / "out.kpk"), old);
  }
  // A write that fails at the very end leaves the old file too.
  SetRenameHookForTests([](const fs::path&, const fs::path&) { return false; });
  std::string msg;
  EXPECT_FALSE(ExportKpkPackage(U(dir / "out.kpk"), Minimal(), msg));
  // The hook is global, so it has to be removed before the next export; otherwise that one would
  // fail because of the hook and not because of its missing folder.
  SetRenameHookForTests(nullptr);
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(ReadBytes(dir / "out.kpk"), old);
  EXPECT_FALSE(ExportKpkPackage(U(dir / "no/folder/out.kpk"), Minimal(), msg));
}

TEST_F(WriterFixture, HundredBackgroundsTakeIds100To199) {
  ByteBuffer bg = MakeJpegOf(Solid(256, 192, 10, 20, 30), Kind::Baseline, 50);
  WriteBytes(dir / "bg.jpg", bg);
  TKvKpkExportRequest r = Minimal();
  // The same file may be listed repeatedly; each entry gets its own block.
  r.backgroundPaths.assign(100, U(dir / "bg.jpg"));
  ByteBuffer pkg;
  std::string msg;
  ASSERT_TRUE(BuildKpkPackage(r, pkg, msg)) << msg;
  std::vector<Block> blocks = Blocks(pkg);
  // Header, settings, 100 backgrounds and the placeholder game make 103, so indices 2 to 101 are
  // the backgrounds with ids 100 to 199.
  ASSERT_EQ(blocks.size(), 103u);
  EXPECT_EQ(blocks[2].id, 100);
  EXPECT_EQ(blocks[101].id, 199);
  EXPECT_EQ(blocks[101].payload, bg);
}
