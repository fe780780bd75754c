// Settings files: slots, the factory settings and each game's own file, with
// their checksums, the bytes a game file never changes, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media_test_util.h"
#include "support/child_process.h"

namespace kvl::test {
namespace {

// CRC-32 of IEEE 802.3 / zip, bit by bit, independent of the program's.
uint32_t Crc32(const uint8_t* data, size_t length) {
  // Starting from all ones and complementing at the end are both part of this CRC. Without the
  // start value, leading zero bytes would not affect the result.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask: a 1 gives 0xFFFFFFFF and lets the polynomial
    // through, a 0 gives 0 and leaves a plain shift. The low bit goes first, hence the reflected
    // constant.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 319-byte settings file of block with both checksums right (or the outer one given).
ByteBuffer SettingsFile(TKvSettingsBlock block, bool stampInner = true) {
  // The inner checksum covers bytes 0-54 and sits in bytes 55-58. It must be stamped before the
  // outer one is computed, because the outer one covers all 315 bytes, these four included. The
  // block came by value, so the caller's copy stays unstamped.
  if (stampInner) PutU32LE(block.data() + 55, Crc32(block.data(), 55));
  ByteBuffer file(block.begin(), block.end());
  AppendU32LE(file, Crc32(block.data(), block.size()));
  return file;
}

// The short form is 59 bytes: the first 55 bytes of the block, then their CRC. Everything from
// byte 55 of the block on is left out, so a test can put values there that must not come back from
// the file.
ByteBuffer OldSettingsFile(const TKvSettingsBlock& block) {
  ByteBuffer file(block.begin(), block.begin() + 55);
  AppendU32LE(file, Crc32(block.data(), 55));
  return file;
}

class SettingsFilesTest : public MachineTest {
 protected:
  // Both ROM places point at the temporary folder because the settings folder is found beneath it.
  // Set after the base set-up and before any test body, this keeps every slot file of these tests
  // inside that folder.
  void SetUp() override {
    MachineTest::SetUp();
    M().RomPlaces = {dir.path(), dir.path()};
  }
  // Returns a copy, so a block taken before a call can be compared with the live one after it.
  TKvSettingsBlock Live() { return M().LiveBlock; }
  void WriteSlot(int slot, const ByteBuffer& bytes) { WriteBytes(emu->SettingsSlotPath(slot), bytes); }
  // Changes a few settings through the record, as the dialogs do.
  void ChangeSettings(int volume, bool scanlines) {
    // Starts from the current record so that the fields not named here keep their values when the
    // whole record is applied. The volume ends up in byte 8 of the block, which several tests read
    // directly.
    TKvSettings s = emu->Settings;
    s.MasterVolume = volume;
    s.Scanlines = scanlines;
    emu->ApplySettings(s);
  }

  TempFolder dir;
};

// Ties the helper to the published check value of this CRC. The other tests build and judge files
// with it, so if this one fails their results mean nothing.
TEST(CrcCheck, BitwiseCrcMatchesTheCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST_F(SettingsFilesTest, SlotNamesAndPaths) {
  // The empty last component gives the expected path a trailing separator. Paths compare component
  // by component, so a folder returned without that separator would not be equal.
  EXPECT_EQ(emu->SettingsFolder(), dir.path() / "SETTINGS" / "");
  const char* names[] = {"default", "slot1", "slot2", "slot3"};
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(TKorvelEmulator::SettingsSlotName(slot), names[slot]);
    EXPECT_EQ(emu->SettingsSlotPath(slot), dir.path() / "SETTINGS" / (std::string(names[slot]) + ".kvs"));
  }
}

TEST_F(SettingsFilesTest, SavedSlotHasBothChecksumsAndLoadsBack) {
  ChangeSettings(77, true);
  std::string message;
  ASSERT_TRUE(emu->SaveSettingsSlot(2, message)) << message;
  EXPECT_EQ(message, "slot2 settings saved");
  const ByteBuffer file = ReadBytes(emu->SettingsSlotPath(2));
  // 315 bytes of block and 4 of outer checksum.
  ASSERT_EQ(file.size(), 319u);
  EXPECT_EQ(GetU32LE(&file[55]), Crc32(file.data(), 55));
  // The outer checksum also covers the inner one at 55-58, so this holds only if the inner one was
  // written into the bytes first.
  EXPECT_EQ(GetU32LE(&file[315]), Crc32(file.data(), 315));
  EXPECT_EQ(file[8], 77);
  EXPECT_EQ(GetU32LE(Live().data() + 55), 0u);  // the live block keeps its own bytes
  EXPECT_NE(M().DefaultsBase[8], 77);           // only slot 0 moves the defaults base

  // Moves both settings away from the saved values, so that finding 77 and scanlines on again can
  // only come from the file.
  ChangeSettings(20, false);
  ASSERT_TRUE(emu->LoadSettingsSlot(2, message)) << message;
  EXPECT_EQ(message, "slot2 settings loaded");
  EXPECT_EQ(emu->Settings.MasterVolume, 77);
  EXPECT_TRUE(emu->Settings.Scanlines);

  // The live settings are now those of slot 2, so 77 goes into the default slot. That is why 77,
  // and not the 5 set afterwards, is expected at the end.
  ASSERT_TRUE(emu->SaveSettingsSlot(0, message));
  EXPECT_EQ(message, "default settings saved");
  EXPECT_EQ(M().DefaultsBase, Live());
  ChangeSettings(5, false);
  ASSERT_TRUE(emu->LoadDefaultSettings(message));
  EXPECT_EQ(message, "default settings loaded");
  EXPECT_EQ(emu->Settings.MasterVolume, 77);
}

TEST_F(SettingsFilesTest, InnerChecksumIsNotCompared) {
  TKvSettingsBlock block = Live();
  block[8] = 42;
  // The outer checksum is computed over the block with this wrong value in it, so it is right, and
  // the inner mismatch is the one thing the loader could object to.
  PutU32LE(block.data() + 55, 0xDEADBEEF);
  WriteSlot(1, SettingsFile(block, false));
  std::string message;
  ASSERT_TRUE(emu->LoadSettingsSlot(1, message)) << message;
  EXPECT_EQ(emu->Settings.MasterVolume, 42);
}

TEST_F(SettingsFilesTest, OldFileTakesTheRestFromTheDefaultsBase) {
  TKvSettingsBlock base = M().DefaultsBase;
  // Byte 200 gets 0x55 in the base and 0x11 in the block the file is made from. Since the file
  // ends before that byte, finding 0x55 shows the rest was taken from the base.
  base[200] = 0x55;  // a byte past the old file's 55
  M().DefaultsBase = base;
  TKvSettingsBlock block = Live();
  block[8] = 33;
  block[200] = 0x11;
  WriteSlot(3, OldSettingsFile(block));
  std::string message;
  ASSERT_TRUE(emu->LoadSettingsSlot(3, message)) << message;
  EXPECT_EQ(Live()[8], 33);
  EXPECT_EQ(Live()[200], 0x55);
  // All 59 bytes of the old file land at the front of the block, so its checksum falls on bytes
  // 55-58, where the full format has the inner one.
  EXPECT_EQ(GetU32LE(Live().data() + 55), Crc32(block.data(), 55));
}

TEST_F(SettingsFilesTest, RefusedFilesChangeNothing) {
  TKvSettingsBlock good = Live();
  ByteBuffer badOuter = SettingsFile(good);
  // Byte 100 lies past the 55 bytes of the inner checksum, so the outer one alone can notice this
  // change.
  badOuter[100] ^= 1;
  ByteBuffer badOld = OldSettingsFile(good);
  badOld[3] ^= 1;
  // The first 319 bytes are a valid file. The extra byte shows that the size must match exactly
  // and that a valid beginning is not enough.
  ByteBuffer long320 = SettingsFile(good);
  long320.push_back(0);
  const std::string path1 = emu->SettingsSlotPath(1).string();
  struct Case {
    const char* name;
    int slot;
    bool write;
    ByteBuffer bytes;
    std::string message;
  };
  // The two accepted sizes are 59 and 319 bytes, and the size is judged before any checksum. The
  // slot number is judged first of all, so its message carries no path.
  const std::vector<Case> cases = {
      {"slot -1", -1, false, {}, "Invalid settings block."},
      {"slot 4", 4, false, {}, "Invalid settings block."},
      {"missing", 1, false, {}, "Settings file not found: " + path1},
      {"outer checksum", 1, true, badOuter, "Settings CRC error: " + path1},
      {"old checksum", 1, true, badOld, "Old settings CRC error: " + path1},
      {"320 bytes", 1, true, long320, "Unsupported settings file size: " + path1},
      {"318 bytes", 1, true, ByteBuffer(318, 0), "Unsupported settings file size: " + path1},
      {"empty", 1, true, {}, "Unsupported settings file size: " + path1},
      {"large", 1, true, ByteBuffer(100000, 0xFF), "Unsupported settings file size: " + path1},
  };
  // The files above were built from the earlier settings. Changing the live ones now makes a
  // partly applied file show up in the comparisons.
  ChangeSettings(66, true);
  const TKvSettingsBlock live = Live();
  const TKvSettingsBlock base = M().DefaultsBase;
  const TKvSettings record = emu->Settings;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears what the previous case wrote, so that the cases without a file really find none.
    // Removing a file that does not exist is not an error.
    std::filesystem::remove(emu->SettingsSlotPath(1));
    if (k.write) WriteSlot(1, k.bytes);
    std::string message;
    EXPECT_FALSE(emu->LoadSettingsSlot(k.slot, message));
    EXPECT_EQ(message, k.message);
    EXPECT_EQ(Live(), live);
    EXPECT_EQ(M().DefaultsBase, base);
    EXPECT_TRUE(emu->Settings == record);
  }
  std::string message;
  EXPECT_FALSE(emu->SaveSettingsSlot(7, message));
  EXPECT_EQ(message, "Invalid settings block.");
}

TEST_F(SettingsFilesTest, SettingsFolderThatCannotBeMade) {
  // A regular file already holds the folder's name, so creating the directory fails whatever the
  // user's rights are.
  WriteBytes(dir.path() / "SETTINGS", {1});  // a file where the folder should be
  std::string message;
  EXPECT_FALSE(emu->SaveSettingsSlot(0, message));
  // The reason is the library's ("File exists" or "Not a directory").
  const std::string named = "Cannot create settings folder " + emu->SettingsFolder().string() + ": ";
  EXPECT_EQ(message.substr(0, named.size()), named);
  EXPECT_GT(message.size(), named.size()) << "no reason given";
}

// A file the system refuses: the message names it, as the program's other
// file errors do, and nothing changes. Permission cases run as an
// unprivileged user (in a child when the suite runs as root), the others
// fail for root as well.
TEST_F(SettingsFilesTest, AFileTheSystemRefusesIsNamedInTheMessage) {
  namespace fs = std::filesystem;
  const fs::path settings = emu->SettingsFolder();
  const fs::path games = dir.path() / "games";
  const fs::path fileAsFolder = dir.path() / "not-a-folder";
  fs::create_directories(settings);
  fs::create_directories(games);
  WriteBytes(fileAsFolder, {1});
  // This file and the locked game file are valid, so a refusal to load them can come from the
  // permissions alone and not from their contents.
  WriteSlot(1, SettingsFile(Live()));
  WriteBytes(games / "locked.TAC", SettingsFile(Live()));
  // The permission cases have one known reason, so their whole message is compared. For the others
  // the reason is left open and just has to be present.
  const std::string denied = std::strerror(EACCES);
  // The tape kind matters as much as the path: it is what makes the settings file of jet.tap be
  // jet.TAC.
  auto atGame = [this](const fs::path& game) {
    emu->GamePath = game;
    emu->MediaKind = kMediaTap;
  };
  // The actions are stored and run one at a time, because each needs its obstacle set up just
  // before its call. The expected texts, in contrast, are built with the table, before any
  // obstacle exists.
  struct Case {
    const char* name;
    bool permission;  // a refusal only an unprivileged user gets
    std::function<void()> arrange;
    std::function<bool(std::string&)> call;
    std::string expected;  // up to the reason; for permission cases with it
  };
  const std::vector<Case> cases = {
      {"slot saved into a folder not writable", true, [&] { ::chmod(settings.c_str(), 0555); },
       [this](std::string& m) { return emu->SaveSettingsSlot(2, m); },
       "Could not write " + emu->SettingsSlotPath(2).string() + ": " + denied},
      {"slot saved over a folder", false, [&] { fs::create_directories(emu->SettingsSlotPath(3)); },
       [this](std::string& m) { return emu->SaveSettingsSlot(3, m); },
       "Could not write " + emu->SettingsSlotPath(3).string() + ": "},
      {"game file saved beside a game whose folder is a file", false, [&] { atGame(fileAsFolder / "jet.tap"); },
       [this](std::string& m) { return emu->SaveGameSettings(m); },
       "Could not write " + (fileAsFolder / "jet.TAC").string() + ": "},
      {"game file saved into a folder not writable", true,
       [&] {
         atGame(games / "jet.tap");
         ::chmod(games.c_str(), 0555);
       },
       [this](std::string& m) { return emu->SaveGameSettings(m); },
       "Could not write " + (games / "jet.TAC").string() + ": " + denied},
      {"slot file unreadable", true, [&] { ::chmod(emu->SettingsSlotPath(1).c_str(), 0); },
       [this](std::string& m) { return emu->LoadSettingsSlot(1, m); },
       "Could not read " + emu->SettingsSlotPath(1).string() + ": " + denied},
      {"slot file a folder", false, [&] { fs::create_directories(emu->SettingsSlotPath(0)); },
       [this](std::string& m) { return emu->LoadSettingsSlot(0, m); },
       "Could not read " + emu->SettingsSlotPath(0).string() + ": "},
      {"game file unreadable", true,
       [&] {
         atGame(games / "locked.tap");
         ::chmod((games / "locked.TAC").c_str(), 0);
       },
       [this](std::string& m) { return emu->LoadGameSettings(m); },
       "Could not read " + (games / "locked.TAC").string() + ": " + denied},
      {"game file a folder", false,
       [&] {
         // A directory stands where the game file would be. The silent form keeps quiet about a
         // missing file, but this path exists and cannot be read, so it must still report it.
         atGame(games / "folder.tap");
         fs::create_directories(games / "folder.TAC");
       },
       [this](std::string& m) { return emu->TryLoadGameSettings(m, false); },
       "Could not read " + (games / "folder.TAC").string() + ": "},
  };
  ChangeSettings(66, true);
  const TKvSettingsBlock live = Live();
  const TKvSettingsBlock base = M().DefaultsBase;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.arrange();
    std::string message;
    if (k.permission) {
      // Comes after the obstacle is arranged, so that whatever the arrangement made is handed over
      // too. The call may then run in another process, where changes to the machine would not be
      // visible here, so this branch compares the message alone.
      test::HandTreeToChild(dir.path());
      message = test::FailureMessageAsUser(k.call);
      EXPECT_EQ(message, k.expected);
    } else {
      EXPECT_FALSE(k.call(message));
      // A message shorter than the expected prefix is simply compared as it is and fails, since
      // substr clips the length.
      EXPECT_EQ(message.substr(0, k.expected.size()), k.expected);
      EXPECT_GT(message.size(), k.expected.size()) << "no reason given";
      EXPECT_EQ(Live(), live);
      EXPECT_EQ(M().DefaultsBase, base);
    }
    ::chmod(settings.c_str(), 0755);
    ::chmod(games.c_str(), 0755);
  }
  // Nothing was written where a save failed.
  EXPECT_FALSE(fs::exists(emu->SettingsSlotPath(2)));
  EXPECT_FALSE(fs::exists(games / "jet.TAC"));
  // The failed save must also leave the obstacle itself in place, neither removed nor replaced by
  // a file.
  EXPECT_TRUE(fs::is_directory(emu->SettingsSlotPath(3)));
}

TEST_F(SettingsFilesTest, SlotWithOtherCustomRomsResetsButGameFileDoesNot) {
  TKvSettingsBlock block = Live();
  block[47] = 1;  // custom ROMs on
  WriteSlot(3, SettingsFile(block));
  // A frame and a marker byte in RAM leave two traces of a running machine. A reset wipes both:
  // the byte reads 0 and the frame count returns to 0.
  emu->RunFrame();
  BusPoke(Bus(), 0x8000, 0x5A);
  std::string message;
  ASSERT_TRUE(emu->LoadSettingsSlot(3, message));
  EXPECT_EQ(Peek(0x8000), 0);
  EXPECT_EQ(emu->FrameCount, 0u);
  EXPECT_EQ(emu->Model, 1);

  emu->LoadFactorySettings();  // custom ROMs were on: resets again, now off
  EXPECT_FALSE(emu->Settings.CustomRoms);
  EXPECT_FALSE(emu->Settings.SoftwareAy);  // the factory block has it off
  EXPECT_EQ(Live(), FactorySettingsBlock());

  emu->GamePath = dir.path() / "game.tap";
  emu->MediaKind = kMediaTap;
  // The same block as in the slot, with custom ROMs on while the live setting is off again, so the
  // difference that caused a reset above is present here too.
  WriteBytes(dir.path() / "game.TAC", SettingsFile(block));
  emu->RunFrame();
  BusPoke(Bus(), 0x8000, 0x5A);
  ASSERT_TRUE(emu->LoadGameSettings(message)) << message;
  EXPECT_TRUE(emu->Settings.CustomRoms);
  EXPECT_EQ(Peek(0x8000), 0x5A);
  // The factory load reset the count and one frame has run since. A count of 1 together with the
  // surviving marker shows that the flag was taken over without a reset.
  EXPECT_EQ(emu->FrameCount, 1u);
}

// The kind picks the new extension and the old one is merely replaced, as the .kpk rows show.
// Length matters as well: the five characters of "ab.sn" give a name, while the four of "a.ta" and
// the empty path give an empty result.
TEST(GameSettingsName, ExtensionFollowsTheMediaKind) {
  struct Case {
    const char* path;
    int32_t kind;
    const char* expected;
  };
  const Case cases[] = {
      {"/games/jet.tap", kMediaTap, "/games/jet.TAC"},
      {"/games/jet.z80", kMediaZ80, "/games/jet.Z8C"},
      {"/games/jet.sna", kMediaSna, "/games/jet.SNC"},
      {"/games/jet.trd", kMediaTrd, "/games/jet.TRC"},
      {"/games/jet.tzx", kMediaTzx, "/games/jet.TZC"},
      {"/games/jet.scl", kMediaScl, "/games/jet.SCC"},
      {"/games/jet.kpk", 0x90, "/games/jet.TAC"},  // TAP's bit is tested first
      {"/games/jet.kpk", 0x1000, "/games/jet.SNC"},
      {"ab.sn", kMediaSna, "ab.SNC"},
      {"a.ta", kMediaTap, ""},
      {"", kMediaTap, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(TKorvelEmulator::GameSettingsFileName(k.path, k.kind), std::filesystem::path(k.expected))
        << k.path << " " << k.kind;
  }
}

TEST_F(SettingsFilesTest, GameFileKeepsTheKeepListAndFillsEmptyShaderColours) {
  const auto game = dir.path() / "jet.z80";
  emu->GamePath = game;
  emu->MediaKind = kMediaZ80;
  std::string message;

  // No file yet: reported and silent forms.
  EXPECT_FALSE(emu->LoadGameSettings(message));
  EXPECT_EQ(message, "Game settings file not found: " + (dir.path() / "jet.Z8C").string());
  EXPECT_FALSE(emu->TryLoadGameSettings(message, false));
  // The message still held the text of the call before, so an empty one shows that the silent form
  // clears it.
  EXPECT_EQ(message, "");

  ChangeSettings(90, false);
  ASSERT_TRUE(emu->SaveGameSettings(message)) << message;
  EXPECT_EQ(message, "Game settings saved: " + (dir.path() / "jet.Z8C").string());
  EXPECT_EQ(ReadBytes(dir.path() / "jet.Z8C").size(), 319u);

  // A game file whose every byte differs from the live block, shader colours all zero.
  const TKvSettingsBlock live = Live();
  TKvSettingsBlock file;
  // The cast wraps 255 to 0, so the byte differs from the live one at every position, and each
  // byte of the result can be traced to the file or to the live block.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(live[i] + 1);
  // Shader and palette bytes alternate: shader colours at 61, 63 up to 155, palette entries at 62,
  // 64 up to 156. Zero counts as an empty shader colour.
  for (size_t c = 0; c < 48; ++c) file[61 + 2 * c] = 0;
  file[47] = 0;  // keep custom ROMs off so the comparison below stays simple
  WriteBytes(dir.path() / "jet.Z8C", SettingsFile(file));
  ASSERT_TRUE(emu->LoadGameSettings(message)) << message;
  EXPECT_EQ(message, "Game settings loaded: " + (dir.path() / "jet.Z8C").string());

  // Compare with the bytes as read, before the record was packed over them.
  std::vector<size_t> kept = {1, 5, 8, 49, 159, 162, 164, 165, 168, 170, 198, 199};
  // With the single entries 170, 198 and 199 this makes 170-199 one unbroken kept range.
  for (size_t i = 171; i <= 197; ++i) kept.push_back(i);
  const TKvSettingsBlock now = Live();
  for (size_t i : kept) EXPECT_EQ(now[i], live[i]) << "byte " << i;
  // An empty shader colour is filled from the defaults base, not from the live block. The palette
  // check after it makes sure that the neighbouring bytes still come from the file.
  for (size_t c = 0; c < 48; ++c) EXPECT_EQ(now[61 + 2 * c], M().DefaultsBase[61 + 2 * c]) << "shader " << c;
  for (size_t c = 0; c < 48; ++c) EXPECT_EQ(now[62 + 2 * c], file[62 + 2 * c]) << "palette " << c;
  EXPECT_EQ(now[52], std::min<int>(file[52], 100));  // a byte from the file (clamped by the record)
  // Byte 8 is on the keep list: the file says 91, one more than the live 90, and 90 has to stay.
  EXPECT_EQ(emu->Settings.MasterVolume, 90);
}

TEST_F(SettingsFilesTest, SavedDefaultsCompleteAnOldGameFile) {
  ChangeSettings(12, true);
  TKvSettings s = emu->Settings;
  s.TurboMode = 2;  // byte 166, past the old file's 55 bytes
  emu->ApplySettings(s);
  std::string message;
  // Saving slot 0 makes these settings the defaults base, with turbo mode 2 in it. The live value
  // then goes back to 0, so the 2 expected at the end cannot come from the live block.
  ASSERT_TRUE(emu->SaveSettingsSlot(0, message));
  s.TurboMode = 0;
  emu->ApplySettings(s);

  emu->GamePath = dir.path() / "jet.sna";
  emu->MediaKind = kMediaSna;
  // The file holds 55 bytes of settings and says nothing about byte 166, which is not on the keep
  // list either, so the base decides it.
  WriteBytes(dir.path() / "jet.SNC", OldSettingsFile(Live()));
  ASSERT_TRUE(emu->LoadGameSettings(message)) << message;
  EXPECT_EQ(emu->Settings.TurboMode, 2);
}

TEST_F(SettingsFilesTest, NoGameLoaded) {
  std::string message;
  EXPECT_FALSE(emu->SaveGameSettings(message));
  EXPECT_EQ(message, "No current game loaded.");
  EXPECT_FALSE(emu->LoadGameSettings(message));
  EXPECT_EQ(message, "No current game loaded.");
  // A leftover text shows that the silent form empties the message even when there is no game to
  // look for.
  message = "x";
  EXPECT_FALSE(emu->TryLoadGameSettings(message, false));
  EXPECT_EQ(message, "");
}

TEST_F(SettingsFilesTest, DamagedGameFileChangesNothing) {
  emu->GamePath = dir.path() / "jet.tap";
  emu->MediaKind = kMediaTap;
  ByteBuffer bad = SettingsFile(Live());
  // Byte 10 is covered by both checksums, but the refusal comes from the outer one, as the message
  // tells.
  bad[10] ^= 0xFF;
  WriteBytes(dir.path() / "jet.TAC", bad);
  const TKvSettingsBlock live = Live();
  std::string message;
  // Silence applies to a missing file. One that exists but is damaged is reported in this form
  // too.
  EXPECT_FALSE(emu->TryLoadGameSettings(message, false));
  EXPECT_EQ(message, "Settings CRC error: " + (dir.path() / "jet.TAC").string());
  EXPECT_EQ(Live(), live);
  // One byte short of the old 59-byte format, so it is refused for its size before a checksum is
  // looked at.
  WriteBytes(dir.path() / "jet.TAC", ByteBuffer(58, 0));
  EXPECT_FALSE(emu->LoadGameSettings(message));
  EXPECT_EQ(message, "Unsupported settings file size: " + (dir.path() / "jet.TAC").string());
  EXPECT_EQ(Live(), live);
}

}  // namespace
}  // namespace kvl::test
