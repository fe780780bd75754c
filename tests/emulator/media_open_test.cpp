// Opening game files: the loader by extension, size limits, the options of
// opening a game, and damaged files that leave the running game as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/tape_format.h"
#include "media_test_util.h"

namespace kvl::test {
namespace {

// Seven bytes: a length word of 5, the flag, three data bytes and the checksum.
ByteBuffer SmallTap() {
  ByteBuffer tap;
  AppendTapBlock(tap, 0x00, {1, 2, 3});
  return tap;
}

// A 27-byte header and 48K of zeroed RAM. Bytes 23 and 24 hold SP; this format keeps PC on the
// stack, so SP has to point into RAM, here 0x8000.
ByteBuffer Sna48() {
  ByteBuffer sna(49179, 0);
  PutU16LE(&sna[23], 0x8000);
  return sna;
}

// The parts of the machine a refused file must not touch.
struct Observed {
  std::filesystem::path gamePath;
  int32_t mediaKind;
  int32_t model;
  TKvSettingsBlock live;
  ByteBuffer ram;
  uint16_t pc;
  bool diskPresent;
  ByteBuffer fxManager;
  ByteBuffer tape;
  // Compares every member, so a field added here is checked as soon as Observe fills it.
  bool operator==(const Observed&) const = default;
};

class OpenMediaTest : public MachineTest {
 protected:
  // The base fixture resets the process state, so the ROM places are set after it. They point at
  // the test's own folder, which holds no ROM files, and the disk test relies on that.
  void SetUp() override {
    MachineTest::SetUp();
    M().RomPlaces = {dir.path(), dir.path()};
  }
  // Writing a name again replaces the file, so a test can reuse one name for several opens.
  std::filesystem::path Write(const std::string& name, const ByteBuffer& bytes) {
    const auto path = dir.path() / name;
    WriteBytes(path, bytes);
    return path;
  }
  Observed Observe() {
    Observed o;
    o.gamePath = emu->GamePath;
    o.mediaKind = emu->MediaKind;
    o.model = emu->Model;
    o.live = M().LiveBlock;
    // Takes all eight banks as one run of bytes, so paged-out memory is compared too.
    o.ram.assign(&Bus().Ram[0][0], &Bus().Ram[0][0] + 8 * kBankSize);
    o.pc = Cpu().PC;
    o.diskPresent = M().Beta.DiskPresent;
    // The buffer gets its full size first, because the call below fills it through a bare pointer.
    o.fxManager.resize(static_cast<size_t>(FxManagerBlockSize()));
    emu->GetFxManagerBlock(o.fxManager.data());
    o.tape = emu->TapeImage;
    return o;
  }
  // Display effects on and away from the defaults, the FX manager on.
  void SetEffects() {
    TKvSettingsBlock& b = M().LiveBlock;
    b[158] = 0x05;
    b[169] = 0x81;
    b[161] = 1;
    b[200] = 41;
    b[198] |= 1;
    // A reset packs the settings record over the live block, so the record must agree with the
    // bytes set above or the effects would be lost.
    emu->Settings = emu->UnpackSettings();
  }

  TempFolder dir;
};

TEST_F(OpenMediaTest, LoaderByExtensionWithoutCase) {
  struct Case {
    const char* name;
    ByteBuffer bytes;
    int32_t kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"GAME.TAP", SmallTap(), kMediaTap, "TAP inserted. Korvel autoload snapshot started."},
      {"game.Sna", Sna48(), kMediaSna, "SNA snapshot loaded (48K)."},
      {"game.z80", [] {
         // A version 1 file: 30 header bytes, then 48K uncompressed. Bytes 6 and 7 hold PC, here
         // 0x8000; a zero there would announce a longer header instead.
         ByteBuffer z(30 + 49152, 0);
         z[6] = 0x00;
         z[7] = 0x80;
         return z;
       }(), kMediaZ80, "Z80 snapshot loaded as 48K."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string message;
    const auto path = Write(k.name, k.bytes);
    ASSERT_TRUE(emu->OpenMediaFile(path, message, 1)) << message;
    EXPECT_EQ(message, k.message);
    EXPECT_EQ(emu->GamePath, path);
    EXPECT_EQ(emu->MediaKind, k.kind);
  }
}

TEST_F(OpenMediaTest, RefusalsBeforeTheLoaderLeaveEverything) {
  std::string message;
  // A real tape is opened first, so that path, kind and tape image hold something a refused file
  // could spoil.
  ASSERT_TRUE(emu->OpenMediaFile(Write("running.tap", SmallTap()), message, 1)) << message;
  emu->RunFrame();
  // A disk in the drive, a game settings file beside every damaged file, effects on.
  M().Beta.DiskPresent = true;
  M().Beta.Image[0] = 0x77;
  // Set before SetEffects, whose unpacking at the end carries this byte into the settings record
  // as well.
  M().LiveBlock[49] = 1;
  SetEffects();
  ByteBuffer gameSettings(M().LiveBlock.begin(), M().LiveBlock.end());
  AppendU32LE(gameSettings, 0);  // its checksum does not matter: it must not be read
  ByteBuffer cutTap = SmallTap();
  // Drops the checksum: the length word still says 5 but only 4 bytes follow.
  cutTap.pop_back();
  ByteBuffer badZ80(60, 0);
  // PC is zero in this header, so the word at byte 30 gives the length of a further header. The
  // known lengths are 23, 54 and 55, and 40 is none of them.
  badZ80[30] = 40;
  // One byte over the limit of 4000000.
  ByteBuffer bigTap(4000001, 0);
  struct Case {
    const char* name;
    ByteBuffer bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"game.tzx", SmallTap(), "Supported formats are .z80, .sna, .tap, .trd, .scl and .kpk."},
      {"game", SmallTap(), "Supported formats are .z80, .sna, .tap, .trd, .scl and .kpk."},
      {"empty.tap", {}, "File is empty."},
      {"big.tap", bigTap, "File is too large for this PC loader."},
      {"cut.tap", cutTap, "TAP block size is invalid."},
      {"short.sna", ByteBuffer(1000, 0), "Invalid SNA snapshot - too small to be a 48K snapshot."},
      {"odd.sna", ByteBuffer(50000, 0), "Unrecognised SNA snapshot size (50000 bytes)."},
      {"head.z80", badZ80, "Unsupported Z80 snapshot header."},
      {"small.trd", ByteBuffer(100, 0), "Invalid TRD image - too small to hold a catalogue."},
      {"bad.scl", ByteBuffer(100, 0), "Not a valid SCL image (missing the SINCLAIR signature)."},
  };
  // Taken once, after all the preparation. The cases share one machine, so a change made by any of
  // them shows in the comparison that follows it.
  const Observed before = Observe();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto path = Write(k.name, k.bytes);
    // Only the file name is passed on, as Write puts the folder in front itself.
    Write(TKorvelEmulator::GameSettingsFileName(path, kMediaTap).filename().string(), gameSettings);
    EXPECT_FALSE(emu->OpenMediaFile(path, message, 1));
    // What is wrong with the file follows its path; a kind that is not a
    // game at all is said without one.
    const bool kind = k.message.rfind("Supported formats", 0) == 0;
    EXPECT_EQ(message, kind ? k.message : "Cannot open file " + path.string() + ": " + k.message);
    EXPECT_TRUE(Observe() == before);
  }
  // With no file to read, the reason after the path is the system's own error text.
  EXPECT_FALSE(emu->OpenMediaFile(dir.path() / "missing.tap", message, 1));
  EXPECT_EQ(message, "Cannot open file " + (dir.path() / "missing.tap").string() + ": No such file or directory");
  EXPECT_TRUE(Observe() == before);
}

TEST_F(OpenMediaTest, TapeOfExactlyTheLimit) {
  ByteBuffer tap;
  while (tap.size() + 2 + 65535 <= 4000000) AppendTapBlock(tap, 0xFF, ByteBuffer(65533, 0x11));
  // A full block takes 65537 bytes: the length word, flag, 65533 data bytes and checksum. The loop
  // fits 61 of them, 3997757 bytes, which leaves 2243; less the 4 bytes of framing, the last block
  // carries 2239.
  AppendTapBlock(tap, 0xFF, ByteBuffer(4000000 - tap.size() - 4, 0x22));
  ASSERT_EQ(tap.size(), 4000000u);
  std::string message;
  EXPECT_TRUE(emu->OpenMediaFile(Write("limit.tap", tap), message, 0)) << message;
  // The extra byte would also be a broken block, but the message shows that the size is judged
  // first.
  tap.push_back(0);
  EXPECT_FALSE(emu->OpenMediaFile(Write("over.tap", tap), message, 0));
  EXPECT_EQ(message, "Cannot open file " + (dir.path() / "over.tap").string() + ": File is too large for this PC loader.");
}

TEST_F(OpenMediaTest, DisplayEffectsResetOnlyWithFlags) {
  // Defaults unlike both the SetEffects values and, for the first two, zero, so a reset to the
  // defaults can be told from clearing the bytes.
  M().DefaultsBase[158] = 0x08;
  M().DefaultsBase[169] = 0x02;
  M().DefaultsBase[161] = 0;
  M().DefaultsBase[200] = 0;
  std::string message;
  SetEffects();
  // With flags 0 the snapshot opens and the effects stay as they were.
  ASSERT_TRUE(emu->OpenMediaFile(Write("a.sna", Sna48()), message, 0)) << message;
  EXPECT_EQ(M().LiveBlock[158], 0x05);
  EXPECT_EQ(M().LiveBlock[169], 0x81);
  EXPECT_EQ(M().LiveBlock[161], 1);
  EXPECT_EQ(M().LiveBlock[200], 41);
  EXPECT_EQ(M().LiveBlock[198] & 1, 1);

  ASSERT_TRUE(emu->OpenMediaFile(Write("a.sna", Sna48()), message, 1)) << message;
  EXPECT_EQ(M().LiveBlock[158], 0x08);
  EXPECT_EQ(M().LiveBlock[169], 0x02);
  EXPECT_EQ(M().LiveBlock[161], 0);
  EXPECT_EQ(M().LiveBlock[200], 0);
  EXPECT_EQ(M().LiveBlock[198] & 1, 0);
  // The record must follow the live block, not just the block itself change.
  EXPECT_FALSE(emu->Settings.PaletteOn);
  EXPECT_FALSE(emu->Settings.FxManagerOn);
}

TEST_F(OpenMediaTest, GameSettingsLoadedOnOpenWithFlagBitZero) {
  const auto game = Write("jet.tap", SmallTap());
  TKvSettingsBlock own = M().LiveBlock;
  own[166] = 2;  // turbo
  ByteBuffer file(own.begin(), own.end());
  PutU32LE(&file[55], 0);
  AppendU32LE(file, 0);
  {
    // Checksums as the program writes them.
    TKorvelEmulator& e = *emu;
    // WriteSettingsFile saves the live block, so the wanted settings are swapped in for the call
    // and the running ones put back. Otherwise turbo would already be 2 before any file was
    // loaded.
    const TKvSettingsBlock keep = M().LiveBlock;
    M().LiveBlock = own;
    std::string m;
    ASSERT_TRUE(e.WriteSettingsFile(dir.path() / "jet.TAC", m)) << m;
    M().LiveBlock = keep;
  }
  M().LiveBlock[49] = 1;
  emu->Settings = emu->UnpackSettings();
  std::string message;
  // Flags 0 ignore the settings file beside the game: turbo stays 0 and the message has no second
  // part.
  ASSERT_TRUE(emu->OpenMediaFile(game, message, 0)) << message;
  EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
  EXPECT_EQ(M().LiveBlock[166], 0);
  ASSERT_TRUE(emu->OpenMediaFile(game, message, 1)) << message;
  EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started. | Game settings loaded: " +
                         (dir.path() / "jet.TAC").string());
  EXPECT_EQ(M().LiveBlock[166], 2);
  // Without a settings file the game opens silently.
  ASSERT_TRUE(emu->OpenMediaFile(Write("other.tap", SmallTap()), message, 1)) << message;
  EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
}

TEST_F(OpenMediaTest, SuccessForgetsThePackageAndEmptiesTheFxManager) {
  // Each package field gets a value unlike its empty state, so one that the open forgets to clear
  // is noticed.
  emu->PackageBytes = {1, 2, 3};
  emu->PackageBlocks.resize(2);
  emu->GameTitle = u"Old";
  emu->PackageHeaderInfo = {1, 1, 1, 1, 1, 1, 1, true, true};
  emu->PackageBackgroundCount = 3;
  emu->NoRealGame = true;
  // Zeros differ from an emptied FX manager, which reads as 0xFF in every byte.
  std::vector<uint8_t> fx(static_cast<size_t>(FxManagerBlockSize()), 0);
  emu->SetFxManagerBlock(fx.data());
  M().LiveBlock[163] = 0x80;  // start with the first background
  std::string message;
  ASSERT_TRUE(emu->OpenMediaFile(Write("a.sna", Sna48()), message, 1)) << message;
  EXPECT_TRUE(emu->PackageBytes.empty());
  EXPECT_TRUE(emu->PackageBlocks.empty());
  EXPECT_TRUE(emu->GameTitle.empty());
  EXPECT_EQ(emu->PackageHeaderInfo, TKvPackageHeaderInfo{});
  EXPECT_EQ(emu->PackageBackgroundCount, 0);
  EXPECT_FALSE(emu->NoRealGame);
  emu->GetFxManagerBlock(fx.data());
  EXPECT_EQ(fx, std::vector<uint8_t>(fx.size(), 0xFF));
  // A new machine has 128 here, so 0 shows that the open acted on the start setting made above.
  EXPECT_EQ(emu->CurrentBackground, 0);
  EXPECT_EQ(M().FxTransparency, 15);
}

TEST_F(OpenMediaTest, TapeTakesTheDiskOutButKeepsItsImage) {
  M().Beta.DiskPresent = true;
  M().Beta.Image[5] = 0x42;
  std::string message;
  ASSERT_TRUE(emu->OpenMediaFile(Write("a.tap", SmallTap()), message, 1)) << message;
  EXPECT_FALSE(M().Beta.DiskPresent);
  EXPECT_EQ(M().Beta.Image[5], 0x42);
}

TEST_F(OpenMediaTest, DiskWithoutTrDosRomChangesNothing) {
  std::string message;
  const auto first = Write("first.sna", Sna48());
  ASSERT_TRUE(emu->OpenMediaFile(first, message, 1));
  M().Beta.DiskPresent = true;
  M().Beta.Image[7] = 0x42;
  // The exclusive or changes the byte whatever it held. Flags 1 would reset it on a successful
  // open, so finding it unchanged proves the refusal comes before the reset.
  M().LiveBlock[settings_offset::kForeground] ^= 0x55;  // an effect the open would reset
  const auto block = M().LiveBlock;
  // A whole disk image, but no trdos.rom to boot it with.
  EXPECT_FALSE(emu->OpenMediaFile(Write("disk.trd", ByteBuffer(655360, 0)), message, 1));
  EXPECT_EQ(message, "Cannot open file " + (dir.path() / "disk.trd").string() +
                         ": TRD needs trdos.rom, which was not found in the ROMs folder.");
  EXPECT_EQ(emu->GamePath, first);
  EXPECT_EQ(emu->MediaKind, kMediaSna);
  EXPECT_TRUE(M().Beta.DiskPresent);
  EXPECT_EQ(M().Beta.Image[7], 0x42);
  EXPECT_EQ(M().LiveBlock, block);
}

}  // namespace
}  // namespace kvl::test
