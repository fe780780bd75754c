// Tape loading: the block table, the fast-load trap, the auto-type queue, the
// built-in start-up snapshot and whole tapes loading on both models.
#include <gtest/gtest.h>

#include "emulator/snapshot_format.h"
#include "emulator/tape_format.h"
#include "media_test_util.h"

namespace kvl::test {
namespace {

class TapeTest : public MachineTest {
 protected:
  // Frames until the marker and the border appear; -1 when they never do.
  int FramesUntilGameRuns(int limit) {
    for (int frame = 1; frame <= limit; ++frame) {
      emu->RunFrame();
      if (emu->PeekBankByte(8, 40000) == 0x5A && (Bus().BorderByte & 7) == 2) return frame;
    }
    return -1;
  }
};

TEST_F(TapeTest, GameTapeOpensAndRunsOnBothModels) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  ASSERT_FALSE(tape.empty());
  const auto path = dir.Path() / "game.tap";
  WriteBytes(path, tape);
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model == 1 ? "128K" : "48K");
    emu->Reset(model);
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(path, message, 1)) << message;
    EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
    EXPECT_EQ(emu->Model, model);
    const int frames = FramesUntilGameRuns(600);
    EXPECT_GT(frames, 0) << "the game did not start";
    EXPECT_EQ(KvTapeTrapTrace().errorCount, 0);
  }
}

TEST_F(TapeTest, GameTapeTypedOnBuiltinRomWithAutoloadOff) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  ASSERT_FALSE(tape.empty());
  const auto path = dir.Path() / "game.tap";
  WriteBytes(path, tape);
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model == 1 ? "128K" : "48K");
    emu->Reset(model);
    TKvSettings s = emu->Settings;
    s.AutoloadTape = false;
    emu->ApplySettings(s);
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(path, message, 0)) << message;
    EXPECT_EQ(message, "TAP inserted. Auto-typing LOAD \"\".");
    const int frames = FramesUntilGameRuns(1500);
    EXPECT_GT(frames, 0) << "the game did not start";
  }
}

}  // namespace
}  // namespace kvl::test
