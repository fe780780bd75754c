// The check of a package's bytes against what opening the package does: the
// check refuses exactly the packages that opening refuses, with its words.
#include "emulator/game_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_io.h"
#include "media_test_util.h"
#include "package/kpk_format.h"

namespace kvl::test {
namespace {

// The header block goes first and names the game type; the other blocks follow in the order given.
// Nothing here compares type and payload, so a case can pair them wrongly.
ByteBuffer Package(uint8_t gameType, const std::vector<std::pair<uint16_t, ByteBuffer>>& blocks) {
  TKvKpkHeader h;
  h.gameFileType = gameType;
  const auto head = h.ToBytes();
  ByteBuffer bytes;
  AppendKpkBlock(bytes, kKpkHeaderBlock, ByteView(head.data(), head.size()));
  for (const auto& [id, payload] : blocks) AppendKpkBlock(bytes, id, payload);
  return bytes;
}

// The type is only a claim about the bytes: the TZX case wraps the same tape that opens under the
// TAP type, so the type alone gets it refused.
ByteBuffer WithGame(uint8_t gameType, const ByteBuffer& game) { return Package(gameType, {{kKpkGameBlock, game}}); }

using GameCheckTest = MachineTest;

TEST_F(GameCheckTest, RefusesWhatOpeningAPackageRefuses) {
  ByteBuffer tape;
  AppendTapBlock(tape, 0xFF, ByteBuffer{1, 2, 3, 4});
  // The header says TAP but no game block follows, which is accepted. Three bytes shorter, the
  // same package breaks off in its last block and is refused.
  const ByteBuffer whole = Package(kGameFileTap, {{kKpkInfoTextBlock, ByteBuffer{'s', 't', 'o', 'r', 'y'}}});
  const auto placeholder = PlaceholderGameTap();
  // The damaged tape claims a block of 5 bytes where only 2 follow. The 48K SNA is 27 header bytes
  // plus 49152 of RAM, 49179 in all.
  const struct {
    const char* name;
    ByteBuffer bytes;
    bool opens;
  } cases[] = {
      {"empty", {}, false},
      {"random bytes", ByteBuffer{0x8F, 0x13, 'n', 'o', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'}, false},
      {"cut short", ByteBuffer(whole.begin(), whole.end() - 3), false},
      {"a TZX game", WithGame(kGameFileTzx, tape), false},
      {"a short SNA", WithGame(kGameFileSna, ByteBuffer(1000)), false},
      {"a Z80 of ten bytes", WithGame(kGameFileZ80, ByteBuffer(10)), false},
      {"a damaged tape", WithGame(kGameFileTap, ByteBuffer{5, 0, 0xFF, 1}), false},
      {"a TRD of 100 bytes", WithGame(kGameFileTrd, ByteBuffer(100)), false},
      {"an SCL without its signature", WithGame(kGameFileScl, ByteBuffer(300, 'x')), false},
      {"no game", whole, true},
      {"the placeholder game", WithGame(kGameFileSna, ByteBuffer(placeholder.begin(), placeholder.end())), true},
      {"a 48K SNA", WithGame(kGameFileSna, ByteBuffer(49179)), true},
      {"a tape", WithGame(kGameFileTap, tape), true},
  };
  TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / (std::string(c.name) + ".kpk");
    WriteBytes(path, c.bytes);
    std::string opened, refusal;
    EXPECT_EQ(emu->OpenMediaFile(path, opened, 0), c.opens) << opened;
    EXPECT_EQ(CheckKpkFile(path, refusal), c.opens) << refusal;
    if (!c.opens) {
      // The check gives the bare reason, so it is wrapped with the action and the path before it
      // is compared with what opening said.
      EXPECT_EQ(FileErrorText("Cannot open file", path, refusal), opened);
    }
  }
}

}  // namespace
}  // namespace kvl::test
