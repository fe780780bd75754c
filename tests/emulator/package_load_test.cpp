// The package loader against the real machine: checks that refuse a package
// without touching anything, the settings merge, the FX manager block, the
// game run, the restore after a failed game and the block lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "emulator/fx_manager.h"
#include "emulator/settings_block.h"
#include "media_test_util.h"
#include "package/kpk_format.h"
#include "package/kpk_writer.h"

namespace kvl::test {
namespace {

// Builds a package in memory. The constructor writes the header block and each Block call appends
// one more, so blocks stand in the order of the calls. Nothing is checked here, so the tests can
// also make packages the loader must refuse.
struct PackageBuilder {
  ByteBuffer bytes;
  explicit PackageBuilder(const std::string& title = "Test", uint8_t machine = 1, uint8_t gameType = 2) {
    TKvKpkHeader h;
    h.machine = machine;
    h.gameFileType = gameType;
    // Widens the title char by char, which is right for ASCII titles only.
    const std::u16string t(title.begin(), title.end());
    h.title = KpkTitleBytes(t);
    const auto b = h.ToBytes();
    AppendKpkBlock(bytes, kKpkHeaderBlock, ByteView(b.data(), b.size()));
  }
  // Returns the builder itself for chaining. On a temporary builder the result lives until the end
  // of the full expression, so pass .bytes straight to Load or copy it; a reference kept to it
  // would dangle.
  PackageBuilder& Block(uint16_t id, const ByteBuffer& payload) {
    AppendKpkBlock(bytes, id, payload);
    return *this;
  }
};

// Values wrap at 256: Filled(1000, 1) ends with 1 + 999 = 1000, stored as 232. Distinct
// neighbouring bytes make a shifted copy show up in a comparison.
ByteBuffer Filled(size_t n, uint8_t first, uint8_t step = 1) {
  ByteBuffer b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + step * i);
  return b;
}

// A tape of one code block the tape loader accepts.
ByteBuffer SmallTap() {
  ByteBuffer tap;
  // Gives 8 bytes: length word 6 (flag, four data bytes, checksum), 0xFF, 1 2 3 4, and the parity
  // 0xFF ^ 1 ^ 2 ^ 3 ^ 4 = 0xFB.
  AppendTapBlock(tap, 0xFF, ByteBuffer{1, 2, 3, 4});
  return tap;
}

// What a refused package must leave exactly as it was.
struct MachineFingerprint {
  // The members are copies, so a fingerprint stays fixed while the machine changes. A new piece of
  // state that a refused load must keep needs a member here and a line in Fingerprint(); the
  // defaulted comparison then covers it.
  TKvSettingsBlock live{};
  ByteBuffer fx;
  ByteBuffer packageBytes;
  // Just the number of blocks is compared, not their entries; tests that care about the entries go
  // through the lookups.
  size_t blockCount = 0;
  std::u16string title;
  TKvPackageHeaderInfo header;
  int32_t backgroundCount = 0;
  int32_t currentBackground = 0;
  int32_t model = 0;
  bool noRealGame = false;
  bool diskPresent = false;
  std::filesystem::path gamePath;
  int32_t mediaKind = 0;
  bool operator==(const MachineFingerprint&) const = default;
};

// Feeds packages to the machine from memory and reads back the state they leave. Fingerprint()
// taken before and after a load shows whether a refusal or a rollback left a trace.
class PackageLoadTest : public MachineTest {
 protected:
  MachineFingerprint Fingerprint() {
    MachineFingerprint f;
    f.live = M().LiveBlock;
    f.fx.resize(static_cast<size_t>(FxManagerBlockSize()));
    emu->GetFxManagerBlock(f.fx.data());
    f.packageBytes = emu->PackageBytes;
    f.blockCount = emu->PackageBlocks.size();
    f.title = emu->GameTitle;
    f.header = emu->PackageHeaderInfo;
    f.backgroundCount = emu->PackageBackgroundCount;
    f.currentBackground = emu->CurrentBackground;
    f.model = emu->Model;
    f.noRealGame = emu->NoRealGame;
    f.diskPresent = M().Beta.DiskPresent;
    f.gamePath = emu->GamePath;
    f.mediaKind = emu->MediaKind;
    return f;
  }
  ByteBuffer FxBlock() {
    ByteBuffer fx(static_cast<size_t>(FxManagerBlockSize()));
    emu->GetFxManagerBlock(fx.data());
    return fx;
  }
  // The bytes come from the caller, so no file needs to exist under the name. The name still
  // matters: it becomes GamePath, and its file name stands in for an empty title.
  bool Load(const ByteBuffer& bytes, std::string& message, const char* name = "/games/pack.kpk") {
    return emu->LoadKpkPackage(bytes, name, message);
  }
};

TEST_F(PackageLoadTest, HeaderOnlyPackageLoadsWithoutGame) {
  for (uint8_t machine : {0, 1, 2}) {
    SCOPED_TRACE(machine);
    // Starts from the opposite model, so the Model check below proves that the load switched it.
    // Machine 0 gives model 0, while 1 and 2 both give model 1.
    emu->Reset(machine == 0 ? 1 : 0);
    PackageBuilder p("Lonely", machine);
    // A block starts with a 2-byte id and a 4-byte length, so 63 bytes mean a header payload of
    // 57.
    ASSERT_EQ(p.bytes.size(), 63u);
    std::string message;
    ASSERT_TRUE(Load(p.bytes, message)) << message;
    EXPECT_EQ(message, "KPK loaded: Lonely [TAP] | This KPK has no game file in it.");
    EXPECT_TRUE(emu->NoRealGame);
    EXPECT_EQ(emu->Model, machine == 0 ? 0 : 1);
    EXPECT_TRUE(emu->IsPackageLoaded());
    EXPECT_EQ(emu->GamePath, std::filesystem::path("/games/pack.kpk"));
    EXPECT_EQ(emu->MediaKind, kMediaTap);
    const uint8_t* data = nullptr;
    // A start value other than 0 shows that a failed lookup resets the length instead of leaving
    // it alone.
    int32_t length = 7;
    EXPECT_FALSE(emu->FindKpkGameBlock(data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
  }
}

TEST_F(PackageLoadTest, RefusedPackagesChangeNothing) {
  // A package loaded before, so its lookups and state are there to keep.
  PackageBuilder first("First");
  first.Block(kKpkConfigBlock, ByteBuffer(315, 0)).Block(kKpkPokeBlock, {'P'}).Block(100, {1, 2});
  std::string message;
  ASSERT_TRUE(Load(first.bytes, message, "/games/first.kpk")) << message;
  // Set by hand after the load, so that a refused package which cleared the disk state would
  // change the fingerprint.
  M().Beta.DiskPresent = true;

  const ByteBuffer header = PackageBuilder().bytes;
  ByteBuffer longHeader;
  {
    // One byte more than the 57 a header payload has.
    ByteBuffer payload(58, 0);
    AppendKpkBlock(longHeader, 0, payload);
  }
  ByteBuffer firstIdOne = header;
  // Changes the low byte of the first block's id from 0 to 1; the rest stays a valid header.
  firstIdOne[0] = 1;
  ByteBuffer plusOne = PackageBuilder().Block(kKpkGameBlock, SmallTap()).bytes;
  // The blocks before the stray byte are complete, so the loader must walk to the very end of the
  // stream before it changes anything.
  plusOne.push_back(0);
  ByteBuffer hugeLength = header;
  AppendU16LE(hugeLength, 100);
  // The data of this block starts at 63 + 6 = 69. In 32 bits 69 + 0xFFFFFFF0 wraps to 53, which
  // looks inside the 70 bytes of the package, so the length has to be compared without that wrap.
  AppendU32LE(hugeLength, 0xFFFFFFF0u);
  hugeLength.push_back(1);
  struct Case {
    const char* name;
    ByteBuffer bytes;
    std::string message;
  };
  std::vector<Case> cases = {
      {"five bytes", ByteBuffer(5, 0), "Invalid KPK header block."},
      {"header of 58", longHeader, "Invalid KPK header block."},
      {"first block id 1", firstIdOne, "Invalid KPK header block."},
      {"header cut", ByteBuffer(header.begin(), header.end() - 1), "Invalid KPK header block."},
      {"package plus one byte", plusOne, "KPK block stream is truncated."},
      {"length past 4 GiB", hugeLength, "KPK block stream is truncated."},
      {"TZX game", PackageBuilder("T", 1, 5).Block(kKpkGameBlock, SmallTap()).bytes,
       "KPK embedded game type is not supported yet: TZX."},
      {"game type 0", PackageBuilder("T", 1, 0).Block(kKpkGameBlock, SmallTap()).bytes,
       "KPK embedded game type is not supported yet: unknown."},
  };
  // One to five bytes after the header are too few for the six of an id and a length, so they
  // cannot be taken for an empty block, even though they are all zero.
  for (size_t extra = 1; extra <= 5; ++extra) {
    ByteBuffer b = header;
    b.resize(63 + extra, 0);
    cases.push_back({"64 to 68 bytes", b, "KPK block stream is truncated."});
  }
  // Taken once, before all cases: a change left behind by one refusal would also fail the cases
  // after it.
  const MachineFingerprint before = Fingerprint();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
    message.clear();
    EXPECT_FALSE(Load(c.bytes, message));
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(Fingerprint() == before);
  }
  // The same unsupported types load when the package has no game.
  for (uint8_t type : {0, 5}) {
    // These loads succeed and replace the first package, so they have to come after the
    // fingerprint checks.
    EXPECT_TRUE(Load(PackageBuilder("T", 1, type).bytes, message)) << message;
  }
}

TEST_F(PackageLoadTest, ShortConfigBlockMergesOverTheDefaultsKeepingTheUsersBytes) {
  TKvSettingsBlock& live = M().LiveBlock;
  const TKvSettingsBlock defaults = M().DefaultsBase;
  // The user's own bytes get values the defaults do not have.
  for (size_t i = 0; i < kSettingsBlockSize; ++i)
    if (IsConsoleOwnedSettingsByte(i)) live[i] = static_cast<uint8_t>(defaults[i] ^ 0x01);
  // Bytes 1, 5 and 8 get their user values after the loop above, and the package offers 201, 202
  // and 203 for them, so a byte taken from the wrong side is seen at once.
  live[1] = 77;
  live[5] = 0;
  live[8] = 99;
  // A copy is needed, because live refers to the block that the load rewrites.
  const TKvSettingsBlock user = live;

  // Values inside each byte's range (the pack clamps), all unlike the defaults.
  const ByteBuffer config = {0, 201, 1, 1, 1, 202, 0, 3, 203, 55};
  std::string message;
  // The empty FX manager block is here because a package without one has bit 0 of the FX flags
  // cleared, a change on top of the merge this test is about.
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkConfigBlock, config).Block(kKpkFxManagerBlock, {}).bytes, message))
      << message;
  const TKvSettingsBlock& now = M().LiveBlock;
  for (size_t i : {0, 2, 3, 4, 6, 7, 9}) EXPECT_EQ(now[i], config[i]) << "byte " << i;
  // The package does hold these bytes, yet the user's values win: byte 1 stays 77, not 201.
  for (size_t i : {1, 5, 8}) EXPECT_EQ(now[i], user[i]) << "byte " << i;
  // The package ends at byte 9, so from here on a byte is either the user's own or comes from the
  // defaults.
  for (size_t i = 10; i < kSettingsBlockSize; ++i) {
    if (IsConsoleOwnedSettingsByte(i)) {
      EXPECT_EQ(now[i], user[i]) << "kept byte " << i;
    }
  }
  for (size_t i : {61, 62, 158, 161, 163, 169, 200}) EXPECT_EQ(now[i], defaults[i]) << "byte " << i;

  // A block 5 of 400 bytes gives its first 315.
  ByteBuffer big(400, 0);
  big[6] = 1;  // the first package gave 0
  big[314] = 0;
  // The first byte past the 315 that count; it must not reach the settings.
  big[315] = 0x99;
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkConfigBlock, big).bytes, message)) << message;
  EXPECT_EQ(M().LiveBlock[6], 1);
  EXPECT_EQ(message, "KPK loaded: Test [TAP] | config | This KPK has no game file in it.");
}

TEST_F(PackageLoadTest, FxManagerBlockLengths) {
  // Each byte its offset's low byte: the At Start entry asks for background 0,
  // colour A blue and slot 3, which holds data; the packages below switch the
  // FX manager off, so it is never applied.
  ByteBuffer current = Filled(3034, 0);
  ByteBuffer old = Filled(2884, 7);
  struct Case {
    const char* name;
    ByteBuffer payload;
  };
  const std::vector<Case> cases = {
      {"empty", {}}, {"1000 bytes", Filled(1000, 1)}, {"old form", old}, {"current", current},
      {"longer", Filled(3100, 5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    // FX manager switch off in the package, so At Start leaves the block's slots alone.
    ByteBuffer config(315, 0);
    const uint32_t applies = emu->GetFxSlotApplyCount();
    ASSERT_TRUE(Load(PackageBuilder().Block(kKpkConfigBlock, config).Block(kKpkFxManagerBlock, c.payload).bytes,
                     message))
        << message;
    EXPECT_EQ(emu->GetFxSlotApplyCount(), applies);
    EXPECT_NE(message.find(" | FX manager"), std::string::npos);
    EXPECT_TRUE(emu->HasFxManagerBlock());
    const ByteBuffer fx = FxBlock();
    // The loader is compared with the same conversion it should use, so this alone would not
    // notice an error in the conversion; the fixed offsets after the loop do. std::equal runs over
    // the length of fx, so the expected array must be at least as long.
    const std::array<uint8_t, kKpkFxManagerSize> expected = KpkFxManagerFromPayload(c.payload);
    EXPECT_TRUE(std::equal(fx.begin(), fx.end(), expected.begin()));
  }
  // Spot checks of the results themselves.
  std::string message;
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkFxManagerBlock, Filled(1000, 1)).bytes, message));
  ByteBuffer fx = FxBlock();
  EXPECT_EQ(fx[999], static_cast<uint8_t>(1 + 999));
  // A block that is too short is filled up with 0xFF from its end, here from byte 1000 on.
  EXPECT_EQ(fx[1000], 0xFF);
  EXPECT_EQ(fx[3033], 0xFF);
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkFxManagerBlock, old).bytes, message));
  fx = FxBlock();
  // The old form has a 3-byte At Start entry and the current one 4, so a 0xFF goes in at byte 2
  // and the old byte 2 moves to 3.
  EXPECT_EQ(fx[2], 0xFF);
  EXPECT_EQ(fx[3], old[2]);
  EXPECT_EQ(fx[4 + 37], 0xFF);
  // The first 37-byte record after At Start also gains a byte, 0xFF at its end. The next record
  // therefore starts at 4 + 38 = 42 and holds old byte 3 + 37 = 40, whose value is 7 + 40 = 47.
  EXPECT_EQ(fx[4 + 38], old[3 + 37]);
  // Byte 98 of a slot is its foreground. The old form has none to give, so the slot gets 0 there,
  // and 0xFF in the byte after it.
  EXPECT_EQ(fx[1954 + 98], 0);
  EXPECT_EQ(fx[1954 + 99], 0xFF);
}

TEST_F(PackageLoadTest, NoFxManagerBlockTurnsTheManagerOff) {
  for (bool withConfig : {false, true}) {
    SCOPED_TRACE(withConfig);
    // The manager is switched on first, in the block and in the unpacked settings, so the load has
    // something to turn off in both forms.
    M().LiveBlock[settings_offset::kFxManagerFlags] |= 1;
    emu->Settings = UnpackSettings(M().LiveBlock);
    PackageBuilder p;
    ByteBuffer config(315, 0);
    // The package's own settings ask for the manager, and still it ends up off, because there is
    // no FX manager block for it to work with.
    config[settings_offset::kFxManagerFlags] = 1;
    if (withConfig) p.Block(kKpkConfigBlock, config);
    std::string message;
    ASSERT_TRUE(Load(p.bytes, message)) << message;
    EXPECT_EQ(M().LiveBlock[settings_offset::kFxManagerFlags] & 1, 0);
    EXPECT_FALSE(emu->Settings.FxManagerOn);
    EXPECT_FALSE(emu->HasFxManagerBlock());
    const ByteBuffer fx = FxBlock();
    // Without a block of its own the package leaves the empty form, 0xFF throughout, and not the
    // data of an earlier package.
    EXPECT_EQ(std::count(fx.begin(), fx.end(), 0xFF), static_cast<long>(fx.size()));
  }
}

TEST_F(PackageLoadTest, AtStartAppliesOnlyASlotThatHoldsData) {
  ByteBuffer config(315, 0);
  config[settings_offset::kFxManagerFlags] = 1;
  config[161] = 1;  // backgrounds on
  config[settings_offset::kForeground] = 40;
  ByteBuffer fx(3034, 0xFF);
  // In the first At Start byte 255 asks for no background; byte 3 names the slot to apply.
  fx[0] = 255;
  fx[1] = 0xFF;
  fx[3] = 2;  // slot 2, all 0xFF: empty
  std::string message;
  const uint32_t count = emu->GetFxSlotApplyCount();
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkConfigBlock, config).Block(kKpkFxManagerBlock, fx).bytes, message));
  EXPECT_EQ(emu->GetFxSlotApplyCount(), count);
  const TKvSettingsBlock afterEmpty = M().LiveBlock;
  EXPECT_EQ(afterEmpty[settings_offset::kForeground], 40);  // the package's, not the empty slot's

  // Slot 2 with data: its colour words and foreground take effect at once.
  uint8_t* slot = fx.data() + 1954 + 108 * 2;
  for (int i = 0; i < 96; ++i) slot[i] = static_cast<uint8_t>(i);
  slot[96] = 1;
  slot[97] = 0x80;
  slot[98] = 150;
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkConfigBlock, config).Block(kKpkFxManagerBlock, fx).bytes, message));
  // Exactly one more than before both loads: the empty slot did not count, and the filled one was
  // applied once.
  EXPECT_EQ(emu->GetFxSlotApplyCount(), count + 1);
  // The slot's first bytes, 0 and 1, land in settings bytes 61 and 62; its bytes 96, 97 and 98
  // become the palette flags, shader flags and foreground.
  EXPECT_EQ(M().LiveBlock[61], 0);
  EXPECT_EQ(M().LiveBlock[62], 1);
  EXPECT_EQ(M().LiveBlock[settings_offset::kPaletteFlags], 1);
  EXPECT_EQ(M().LiveBlock[settings_offset::kShaderFlags], 0x80);
  EXPECT_EQ(M().LiveBlock[settings_offset::kForeground], 150);
  EXPECT_EQ(emu->CurrentBackground, kNoBackground);
}

// With several blocks 6 the last one plays, and the game lookup (what an
// import writes out) gives that same block, or nothing when it is empty.
TEST_F(PackageLoadTest, SeveralGameBlocksRunAndLookUpTheLast) {
  const ByteBuffer tap = SmallTap();
  // The two calls must refer to the same bytes, since begin and end have to come from one
  // container.
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  const struct {
    const char* name;
    std::vector<ByteBuffer> games;
    bool noRealGame;
    ByteBuffer found;  // empty: the lookup finds nothing
  } cases[] = {
      {"empty, tape, placeholder", {{}, tap, placeholder}, true, placeholder},
      {"placeholder, then a tape", {placeholder, tap}, false, tap},
      {"a tape, then an empty block", {tap, {}}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder p;
    for (const ByteBuffer& g : c.games) p.Block(kKpkGameBlock, g);
    std::string message;
    ASSERT_TRUE(Load(p.bytes, message)) << message;
    EXPECT_EQ(emu->NoRealGame, c.noRealGame);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(emu->FindKpkGameBlock(data, length), !c.found.empty());
    // Null data is turned into an empty buffer first, so a lookup that finds nothing compares
    // equal to an empty expectation.
    EXPECT_EQ(data == nullptr ? ByteBuffer{} : ByteBuffer(data, data + length), c.found);
  }
}

TEST_F(PackageLoadTest, LookupsStopAtAnEntryPastTheData) {
  std::string message;
  ASSERT_TRUE(Load(PackageBuilder().Block(kKpkInfoTextBlock, {'h', 'i'}).Block(kKpkPokeBlock, {}).bytes, message));
  const uint8_t* data = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(emu->FindKpkInfoTextBlock(data, length));
  EXPECT_EQ(std::string(data, data + length), "hi");
  // HasPokeBlock answers whether the block is there, while the lookup below also needs it to hold
  // data.
  EXPECT_TRUE(emu->HasPokeBlock());
  EXPECT_FALSE(emu->FindKpkPokeBlock(data, length));  // present but empty
  EXPECT_FALSE(emu->FindKpkTitleBlock(data, length));
  EXPECT_FALSE(emu->FindKpkInfoImageBlock(data, length));
  EXPECT_NE(message.find(" | POKE"), std::string::npos);

  const int32_t size = static_cast<int32_t>(emu->PackageBytes.size());
  // Entries are id, offset and length. The second starts two bytes before the end and claims five,
  // so it runs three past the data. The third is in range, but the search must end without
  // reaching it.
  emu->PackageBlocks = {{kKpkInfoTextBlock, 0, 0}, {kKpkInfoTextBlock, size - 2, 5}, {kKpkInfoTextBlock, 0, 2}};
  EXPECT_FALSE(emu->FindKpkInfoTextBlock(data, length));
}

TEST_F(PackageLoadTest, FailedGameRestoresThePreviousPackageAndSettings) {
  ByteBuffer config(315, 0);
  config[161] = 1;
  PackageBuilder first("First", 1, 2);
  first.Block(kKpkConfigBlock, config).Block(kKpkFxManagerBlock, Filled(3034, 9)).Block(100, {1, 2, 3})
      .Block(kKpkPokeBlock, {'x'}).Block(kKpkGameBlock, SmallTap());
  std::string message;
  ASSERT_TRUE(Load(first.bytes, message, "/games/first.kpk")) << message;
  M().Beta.DiskPresent = true;
  // This contradicts the real tape just loaded, so the rollback has to put back the saved value;
  // working it out again from the restored blocks would give false.
  emu->NoRealGame = true;  // as a placeholder package before would leave it
  const MachineFingerprint before = Fingerprint();
  // The unpacked settings are not part of the fingerprint, so they are kept and compared
  // separately.
  const TKvSettings settingsBefore = emu->Settings;
  // Marker 4 matched and acted: it must not act again for nothing.
  TKvFxManagerRuntime& fx = KvFxManager();
  fx.CurrentMarker = fx.LastMatched = 4;
  fx.ChainFlag = 1;
  fx.ActedMarker = fx.Block.Markers[4];
  // fx refers to the live runtime, so the comparison after the load needs this copy.
  const TKvFxManagerRuntime fxBefore = fx;

  // A damaged tape in a package whose settings differ everywhere.
  ByteBuffer otherConfig(315, 0x33);
  // The length word promises five bytes and two follow. The package itself is well formed, so the
  // failure comes when the game is loaded, after the stage that refuses without touching anything.
  ByteBuffer damaged = {5, 0, 0xFF, 1};
  ASSERT_FALSE(Load(PackageBuilder("Second", 0, 2).Block(kKpkConfigBlock, otherConfig).Block(kKpkGameBlock, damaged).bytes,
                    message, "/games/second.kpk"));
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(Fingerprint() == before);
  EXPECT_EQ(std::memcmp(&settingsBefore, &emu->Settings, sizeof(TKvSettings)), 0);
  EXPECT_EQ(fx.CurrentMarker, 4);
  EXPECT_EQ(fx.LastMatched, 4);
  EXPECT_EQ(fx.ChainFlag, 1);
  EXPECT_EQ(std::memcmp(&fx.ActedMarker, &fxBefore.ActedMarker, sizeof fx.ActedMarker), 0);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // The lookups must work on the first package again: its POKE text, and block 100 as background 0
  // with its three bytes.
  ASSERT_TRUE(emu->FindKpkPokeBlock(data, length));
  EXPECT_EQ(std::string(data, data + length), "x");
  ASSERT_TRUE(emu->GetBackgroundJpeg(0, data, length));
  EXPECT_EQ(length, 3);
}

TEST_F(PackageLoadTest, ResultLineOfAFullPackage) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  // MakeGameTape returns an empty buffer when zmakebas or pasmo fails, so the test stops here
  // instead of loading a package with an empty game block.
  ASSERT_FALSE(tape.empty());
  std::string message;
  ASSERT_TRUE(Load(PackageBuilder("Moon Base").Block(kKpkConfigBlock, ByteBuffer(315, 0)).Block(100, {1})
                       .Block(102, {2}).Block(kKpkPokeBlock, {'p'}).Block(kKpkGameBlock, tape).bytes,
                   message));
  std::string tapeMessage;
  // The tape is loaded once more on its own to learn its message, which the package's result line
  // must end with. No FX manager part is expected, as the package has no such block.
  ASSERT_TRUE(emu->LoadTap(tape, tapeMessage));
  EXPECT_EQ(message, "KPK loaded: Moon Base [TAP] | config | backgrounds: 2 | POKE | " + tapeMessage);
  // Blocks 100 and 102 count as two backgrounds despite the gap in the ids.
  EXPECT_EQ(emu->PackageBackgroundCount, 2);

  // No title: the file name with its extension; a title of spaces stays.
  ASSERT_TRUE(Load(PackageBuilder("").bytes, message, "/games/Nameless.kpk"));
  EXPECT_EQ(message, "KPK loaded: Nameless.kpk [TAP] | This KPK has no game file in it.");
  ASSERT_TRUE(Load(PackageBuilder("  ").bytes, message, "/games/Nameless.kpk"));
  EXPECT_EQ(message, "KPK loaded:    [TAP] | This KPK has no game file in it.");
}

TEST_F(PackageLoadTest, OpeningAGameEmptiesTheFxManagerBlockUnlessTheProjectOwnsIt) {
  TempFolder dir;
  const auto tap = dir.path() / "game.tap";
  WriteBytes(tap, SmallTap());
  const ByteBuffer block(3034, 0x21);
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    // Set anew on each pass, because the pass before may have emptied it.
    emu->SetFxManagerBlock(block.data());
    emu->ProjectHasFxManagerBlock = owned;
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(tap, message, 0)) << message;
    EXPECT_EQ(FxBlock(), owned ? block : ByteBuffer(3034, 0xFF));
  }
}

// Adds running frames to the package loading, for tests that need the loaded program to act.
class PackageRunTest : public PackageLoadTest {
 protected:
  // Returns the frame, counted from 1, after which done() first held, or -1 when the limit passed.
  // The condition is tested after a frame and not before the first, so success is always above 0.
  int FramesUntil(int limit, const std::function<bool()>& done) {
    for (int frame = 1; frame <= limit; ++frame) {
      emu->RunFrame();
      if (done()) return frame;
    }
    return -1;
  }
};

TEST_F(PackageRunTest, WrittenPackageOpensAndRunsItsGame) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  ASSERT_FALSE(tape.empty());
  WriteBytes(dir.path() / "game.tap", tape);
  TKvKpkExportRequest request;
  request.title = u"Marker";
  request.machine = 0;
  request.includeGame = true;
  request.gamePath = PathToU16(dir.path() / "game.tap");
  request.settingsBlock.assign(M().LiveBlock.begin(), M().LiveBlock.end());
  // The upper-case extension also checks that the file is taken for a package whatever the case of
  // its name.
  const std::u16string kpk = PathToU16(dir.path() / "Marker.KPK");
  std::string message;
  ASSERT_TRUE(ExportKpkPackage(kpk, request, message)) << message;

  ASSERT_TRUE(emu->OpenMediaFile(PathFromU16(kpk), message, 1)) << message;
  // rfind from position 0 tests just the start of the text; the tape's own message follows it.
  EXPECT_EQ(message.rfind("KPK loaded: Marker [TAP] | config | ", 0), 0u) << message;
  EXPECT_EQ(emu->Model, 0);
  EXPECT_FALSE(emu->NoRealGame);
  // Both signs are needed: the program stores 0x5A first and sets the border afterwards, so
  // together they show it ran past the OUT. The mask keeps the three colour bits of the border.
  EXPECT_GT(FramesUntil(600, [&] { return emu->PeekBankByte(8, 40000) == 0x5A && (Bus().BorderByte & 7) == 2; }), 0)
      << "the game did not start";
}

TEST_F(PackageRunTest, PlaceholderPackagePrintsItsMessage) {
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  std::string message;
  // The header says type 4, shown as Z80, while the block holds a tape; the placeholder must load
  // and run all the same.
  ASSERT_TRUE(Load(PackageBuilder("Empty", 0, 4).Block(kKpkGameBlock, placeholder).bytes, message)) << message;
  EXPECT_TRUE(emu->NoRealGame);
  EXPECT_EQ(message.rfind("KPK loaded: Empty [Z80] | ", 0), 0u) << message;
  // "T" of the ROM font in the top-left character cell once the program ran.
  const uint8_t glyphT[8] = {0x00, 0xFE, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00};
  const int frames = FramesUntil(800, [&] {
    // The pixel rows of one character cell lie 256 bytes apart in screen memory, so the eight rows
    // are read from 0x4000, 0x4100 and so on up to 0x4700.
    for (int row = 0; row < 8; ++row)
      if (emu->PeekBankByte(8, static_cast<uint16_t>(0x4000 + 256 * row)) != glyphT[row]) return false;
    return true;
  });
  EXPECT_GT(frames, 0) << "the placeholder's message did not appear";
}

}  // namespace
}  // namespace kvl::test
