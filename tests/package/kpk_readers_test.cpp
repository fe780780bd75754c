// One table of small packages run through every reader of the tool; the
// readers differ on purpose in what they accept.
#include <gtest/gtest.h>

#include <set>

#include "common/file_io.h"
#include "package/kpk_edit.h"
#include "package/kpk_format.h"
#include "package/kpk_info.h"
#include "package_test_util.h"

using namespace kvl;
using namespace kvl::test;

namespace {

// At 26 bytes this game differs from the 64-byte placeholder by length alone, so a reader that
// tells the two apart has to call it real.
const ByteBuffer kGame = Bytes("TAPE-GAME-BYTES-0123456789");

ByteBuffer TitleImage(uint8_t fill) { return ByteBuffer(kKpkTitleImageSize, fill); }

// Keeps the placeholder's length and changes one bit, so a reader that recognised the placeholder
// by size, or by its first bytes, would wrongly report no game. XOR guarantees a difference
// whatever byte 40 holds.
ByteBuffer PlaceholderOneByteOff() {
  ByteBuffer p = Placeholder();
  p[40] ^= 1;
  return p;
}

// A block head whose length runs far past the end (and past 4 GiB from it).
ByteBuffer HugeBlockTail() {
  ByteBuffer t;
  AppendU16LE(t, kKpkGameBlock);
  // In the fixture that uses this tail the payload starts at offset 76 (63 bytes of header block,
  // 7 of block 3, 6 of head). 76 + 0xFFFFFFF0 wraps to 60 in 32 bits, which lies inside the file,
  // so a bounds check done in 32 bits would let the block through.
  AppendU32LE(t, 0xFFFFFFF0u);
  AppendBytes(t, Bytes("0123456789"));
  return t;
}

// A game block cut short: its length says 26, 10 bytes follow.
ByteBuffer CutGameTail() {
  ByteBuffer t;
  AppendU16LE(t, kKpkGameBlock);
  AppendU32LE(t, static_cast<uint32_t>(kGame.size()));
  AppendBytes(t, ByteView(kGame).first(10));
  return t;
}

// What each reader should do with one package. The defaults describe a package that every reader
// accepts but that holds no real game, so a table row states only its differences; an empty
// message means success.
struct Expect {
  // Loader's strict scan.
  std::string loadMsg;  // empty: accepted
  // KpkHasGame.
  std::string hasGameMsg;  // empty: accepted
  // Stays false in rows where KpkHasGame fails too, and the test compares it there as well: a
  // failed call must not leave a true behind.
  bool hasGame = false;
  // AddGameToKpk.
  std::string addMsg;  // empty: accepted
  // ReadKpkInfo.
  std::string infoMsg;  // empty: accepted
  // Compared only when ReadKpkInfo accepts the package; the path and the three flags below are
  // compared after a refusal too.
  std::u16string title;
  bool titlePixels = false;
  bool hasInfoImage = false;
  bool hasInfoText = false;
  // ReadKpkBlock(blockId).
  uint16_t blockId = 6;
  // A message that begins with "pkg.kpk" is compared with the full path in place of that name.
  std::string blockMsg;  // empty: found
  ByteBuffer blockBytes;

  // The setters change the object and return it, so a row can chain them on a temporary; the
  // finished value is then copied into the Fixture.
  Expect& Load(std::string m) { loadMsg = std::move(m); return *this; }
  Expect& HasGameMsg(std::string m) { hasGameMsg = std::move(m); return *this; }
  Expect& Game() { hasGame = true; return *this; }
  Expect& Add(std::string m) { addMsg = std::move(m); return *this; }
  Expect& Info(std::string m) { infoMsg = std::move(m); return *this; }
  Expect& Title(std::u16string t) { title = std::move(t); return *this; }
  Expect& Pixels() { titlePixels = true; return *this; }
  Expect& InfoImage() { hasInfoImage = true; return *this; }
  Expect& InfoText() { hasInfoText = true; return *this; }
  // Block and NoBlock both choose the id to look up, so a row uses one of them: Block leaves
  // blockMsg empty, which means found, even when the bytes are empty.
  Expect& Block(uint16_t id, ByteBuffer b) { blockId = id; blockBytes = std::move(b); return *this; }
  Expect& NoBlock(uint16_t id, std::string m) { blockId = id; blockMsg = std::move(m); return *this; }
};

// The name also becomes part of the gtest name, with punctuation turned into underscores, so names
// must still differ after that.
struct Fixture {
  const char* name;
  Package package;
  Expect expect;
};

// The table is rebuilt on each call and tests refer to rows by index, so the content and order
// must be the same every time.
std::vector<Fixture> Fixtures() {
  const ByteBuffer h = HeaderPayload(u"Moon Base");
  const std::string trunc = "KPK block stream is truncated.";
  const std::string noGame = "pkg.kpk has no block 6.";
  // HeaderPayload never gives fewer than 57 bytes, so the one-byte-short header has to be cut by
  // hand.
  ByteBuffer shortHeader = HeaderPayload(u"Short");
  shortHeader.pop_back();
  std::vector<Fixture> f;
  f.push_back({"header only", {{{0, h}}, {}}, Expect().Title(u"Moon Base").NoBlock(6, noGame)});
  // Three bytes cannot hold the 6-byte block head. The strict readers refuse the whole package,
  // while the info reader and the block lookup still deliver what stands before the damage.
  f.push_back({"header plus three bytes", {{{0, h}}, Bytes("abc")},
               Expect().Load(trunc).HasGameMsg(trunc).Add(trunc).Title(u"Moon Base").Block(0, h)});
  // Five bytes are one short of a head. The lookup runs into the damage without meeting block 6
  // and reports the block as absent, not the stream as truncated.
  f.push_back({"header plus five bytes", {{{0, h}}, Bytes("abcde")},
               Expect().Load(trunc).HasGameMsg(trunc).Add(trunc).Title(u"Moon Base").NoBlock(6, noGame)});
  // Only the loader insists on exactly 57 header bytes. The edits accept the longer header and
  // must carry its extra byte over unchanged.
  f.push_back({"58-byte header", {{{0, HeaderPayload(u"Long", 2, 58)}, {6, kGame}}, {}},
               Expect().Load("Invalid KPK header block.").Game().Title(u"Long").Block(6, kGame)});
  // ReadKpkBlock does not judge the payload: it hands out the same 56 bytes that the other readers
  // reject as a header.
  f.push_back({"56-byte header", {{{0, shortHeader}}, {}},
               Expect()
                   .Load("Invalid KPK header block.")
                   .HasGameMsg("Not a valid KPK file.")
                   .Add("Not a valid KPK file.")
                   .Info("pkg.kpk has no KPK header block.")
                   .Block(0, shortHeader)});
  // The info reader finds a header anywhere in the stream; the loader, KpkHasGame and the edit
  // want it as the first block.
  f.push_back({"header not first", {{{3, Bytes("info")}, {0, h}, {6, kGame}}, {}},
               Expect()
                   .Load("Invalid KPK header block.")
                   .HasGameMsg("Not a valid KPK file.")
                   .Add("Not a valid KPK file.")
                   .Title(u"Moon Base")
                   .InfoText()
                   .Block(3, Bytes("info"))});
  // KpkHasGame judges the block 6 that plays, the last one; the info reader
  // takes the last header, the last 59904-byte block 1 and the last blocks 2
  // and 3; ReadKpkBlock the first block of the id, empty or not.
  f.push_back({"duplicate ids",
               {{{0, HeaderPayload(u"First")},
                 {1, TitleImage(0x11)},
                 {6, Placeholder()},
                 {3, {}},
                 {6, kGame},
                 {3, Bytes("text")},
                 {0, HeaderPayload(u"Second")},
                 {1, TitleImage(0x22)},
                 {1, ByteBuffer(100, 0x33)},
                 {2, Bytes("jpeg")},
                 {2, {}}},
                {}},
               Expect().Game().Title(u"Second").Pixels().InfoText().Block(3, {})});
  // The last block 6 is empty, so there is no game to play, although the lookup returns the first
  // one. An edit has to fill both.
  f.push_back({"a game, then an empty game block", {{{0, h}, {6, kGame}, {6, {}}}, {}},
               Expect().Title(u"Moon Base").Block(6, kGame)});
  // Id 101 is missing between the two backgrounds, and no reader objects to the gap.
  f.push_back({"background gap", {{{0, h}, {100, Bytes("bg0")}, {102, Bytes("bg2")}, {6, kGame}}, {}},
               Expect().Game().Title(u"Moon Base").Block(102, Bytes("bg2"))});
  f.push_back({"huge length field", {{{0, h}, {3, Bytes("x")}}, HugeBlockTail()},
               Expect().Load(trunc).HasGameMsg(trunc).Add(trunc).Title(u"Moon Base").InfoText().NoBlock(6, noGame)});
  // The cut block has id 6, yet the lookup says there is none: a partial payload is never
  // returned. The title image and info image before it still count.
  f.push_back({"truncated game block", {{{0, h}, {1, TitleImage(0x44)}, {2, Bytes("jpg")}}, CutGameTail()},
               Expect()
                   .Load(trunc)
                   .HasGameMsg(trunc)
                   .Add(trunc)
                   .Title(u"Moon Base")
                   .Pixels()
                   .InfoImage()
                   .NoBlock(6, noGame)});
  // A placeholder game followed by damage: no game, and no whole stream.
  f.push_back({"placeholder game, then a cut block", {{{0, h}, {6, Placeholder()}}, CutGameTail()},
               Expect().Load(trunc).HasGameMsg(trunc).Add(trunc).Title(u"Moon Base").Block(6, Placeholder())});
  f.push_back({"placeholder game", {{{0, h}, {6, Placeholder()}}, {}},
               Expect().Title(u"Moon Base").Block(6, Placeholder())});
  // An empty block that exists is a successful lookup with no bytes, unlike an absent one, which
  // gives a message.
  f.push_back({"empty game block", {{{0, h}, {6, {}}}, {}}, Expect().Title(u"Moon Base").Block(6, {})});
  f.push_back({"64-byte game one byte off the placeholder", {{{0, h}, {6, PlaceholderOneByteOff()}}, {}},
               Expect().Game().Title(u"Moon Base").Block(6, PlaceholderOneByteOff())});
  // The loader refuses the type because a real game comes with it. KpkHasGame ignores the type,
  // and adding a TRD game overwrites it.
  f.push_back({"real TZX game", {{{0, HeaderPayload(u"Tzx", 5)}, {6, kGame}}, {}},
               Expect().Load("KPK embedded game type is not supported yet: TZX.").Game().Title(u"Tzx").Block(6, kGame)});
  f.push_back({"real game of type 0", {{{0, HeaderPayload(u"Zero", 0)}, {6, kGame}}, {}},
               Expect().Load("KPK embedded game type is not supported yet: unknown.").Game().Title(u"Zero").Block(6, kGame)});
  // The same type 5 passes the loader here, since a placeholder leaves no game whose type could
  // matter.
  f.push_back({"TZX type without a game", {{{0, HeaderPayload(u"Tzx", 5)}, {6, Placeholder()}}, {}},
               Expect().Title(u"Tzx").Block(6, Placeholder())});
  // A title of blanks and a tab counts as none, and the info reader falls back to the file name
  // without its extension.
  f.push_back({"blank title", {{{0, HeaderPayload(u"  \t ")}, {5, ByteBuffer(315, 1)}}, {}},
               Expect().Title(u"pkg").NoBlock(6, noGame)});
  // Ids without a meaning to the readers are stepped over, up to 65535, the largest a 16-bit id
  // can hold, and an edit must keep them.
  f.push_back({"unused ids", {{{0, h}, {4, Bytes("four")}, {9, {}}, {65535, Bytes("z")}, {6, kGame}}, {}},
               Expect().Game().Title(u"Moon Base").Block(65535, Bytes("z"))});
  return f;
}

// What AddGameToKpk and the save without game must produce: each block 6
// replaced (or one appended), header byte 56 set, everything else as it was.
ByteBuffer ExpectedWithGame(const Package& p, const ByteBuffer& game, uint8_t type) {
  Package q = p;
  // Needs the header as first block with at least 57 bytes. Callers use this only for rows whose
  // edit is expected to succeed, and those rows all meet that.
  q.blocks[0].payload[56] = type;
  bool had = false;
  for (Block& b : q.blocks)
    if (b.id == 6) {
      // No break here: with two blocks 6, as in "a game, then an empty game block", both end up
      // holding the new game.
      b.payload = game;
      had = true;
    }
  if (!had) q.blocks.push_back({6, game});
  return q.Encode();
}

// The parameter is a row index into Fixtures(); the test body and the name generator each look the
// row up again.
class KpkReaders : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KpkReaders, EachReaderKeepsItsOwnRules) {
  // Has to be a copy: the vector is a temporary, and a reference to its element would dangle after
  // this line.
  const Fixture fx = Fixtures()[GetParam()];
  SCOPED_TRACE(fx.name);
  const Expect& e = fx.expect;
  const ByteBuffer bytes = fx.package.Encode();
  TempDir dir;
  const auto path = dir.path() / "pkg.kpk";
  WriteFile(path, bytes);

  // The table holds the reasons; the readers of a file name it, whole.
  const auto named = [&](const std::string& reason) { return "Cannot open file " + path.string() + ": " + reason; };
  const auto whole = [&](std::string m) {
    // rfind with position 0 is a starts-with test, and 7 is the length of "pkg.kpk". Messages
    // without that prefix, such as an empty one, pass through unchanged.
    if (m.rfind("pkg.kpk", 0) == 0) m.replace(0, 7, path.string());
    return m;
  };

  TKvKpkScan scan;
  std::string msg;
  EXPECT_EQ(ScanKpkForLoad(bytes, scan, msg), e.loadMsg.empty());
  if (!e.loadMsg.empty()) {
    EXPECT_EQ(msg, e.loadMsg);
  }

  // Starts as true so that a refusal which forgets to reset the flag shows up in the comparison
  // below.
  bool hasGame = true;
  msg.clear();
  EXPECT_EQ(KpkHasGame(path, hasGame, msg), e.hasGameMsg.empty()) << msg;
  EXPECT_EQ(hasGame, e.hasGame);
  if (!e.hasGameMsg.empty()) {
    EXPECT_EQ(msg, named(e.hasGameMsg));
  }
  // Where both read the package, the offer of a game and the loader agree.
  if (e.loadMsg.empty()) {
    EXPECT_EQ(hasGame, !scan.NoRealGame());
  }

  TKvKpkInfo info;
  // A successful read must leave the message alone, so a marker text is put in first and expected
  // back.
  msg = "untouched";
  EXPECT_EQ(ReadKpkInfo(path, info, msg), e.infoMsg.empty());
  EXPECT_EQ(msg, e.infoMsg.empty() ? "untouched" : whole(e.infoMsg));
  // The path is expected even when the package is refused.
  EXPECT_EQ(info.path, path);
  if (e.infoMsg.empty()) {
    EXPECT_EQ(info.title, e.title);
  }
  EXPECT_EQ(info.titlePixels.size(), e.titlePixels ? kKpkTitleImageSize : 0u);
  EXPECT_EQ(info.hasInfoImage, e.hasInfoImage);
  EXPECT_EQ(info.hasInfoText, e.hasInfoText);

  // Old bytes go in so that a failed lookup is seen to empty the buffer, not just to return false.
  ByteBuffer block = Bytes("stale");
  msg = "untouched";
  EXPECT_EQ(ReadKpkBlock(path, e.blockId, block, msg), e.blockMsg.empty());
  EXPECT_EQ(msg, e.blockMsg.empty() ? "untouched" : whole(e.blockMsg));
  EXPECT_EQ(block, e.blockMsg.empty() ? e.blockBytes : ByteBuffer{});

  // Last, since it rewrites the file.
  const auto game = dir.path() / "game.TRD";
  // The upper-case extension must still be recognised, giving game type 3 in the header.
  WriteFile(game, kGame);
  EXPECT_EQ(AddGameToKpk(path, game, msg), e.addMsg.empty()) << msg;
  if (e.addMsg.empty()) {
    EXPECT_EQ(msg, "Added game.TRD to pkg.kpk.");
    EXPECT_EQ(ReadFile(path), ExpectedWithGame(fx.package, kGame, 3));
  } else {
    EXPECT_EQ(msg, named(e.addMsg));
    // A refused edit leaves the package byte for byte as it was.
    EXPECT_EQ(ReadFile(path), bytes);
  }
  // Only the package and the game may remain, so a temporary file left behind by the edit,
  // successful or not, fails here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The range excludes its end and takes its size from the table, so a new row is run without
// further changes.
INSTANTIATE_TEST_SUITE_P(Table, KpkReaders, ::testing::Range<std::size_t>(0, Fixtures().size()),
                         [](const auto& info) {
                           std::string n = Fixtures()[info.param].name;
                           // gtest accepts only letters, digits and underscores here: "58-byte
                           // header" becomes "58_byte_header". The cast matters because isalnum is
                           // undefined for negative char values.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The save without game follows the edits' rules, with its own messages.
TEST(BuildKpkWithoutGame, TableOfPackages) {
  for (const Fixture& fx : Fixtures()) {
    SCOPED_TRACE(fx.name);
    const ByteBuffer bytes = fx.package.Encode();
    ByteBuffer out;
    std::string msg;
    const bool ok = BuildKpkWithoutGame(bytes, out, msg);
    // The Add column serves as the expectation here too: both edits must accept exactly the same
    // packages.
    EXPECT_EQ(ok, fx.expect.addMsg.empty());
    if (ok) {
      EXPECT_EQ(out, ExpectedWithGame(fx.package, Placeholder(), 2));
      // The result has no real game by every reader.
      TKvKpkScan scan;
      // The 58-byte header survives the edit, and the loader would still refuse it for its size,
      // so that row skips this check.
      if (fx.package.blocks[0].payload.size() == kKpkHeaderSize) {
        ASSERT_TRUE(ScanKpkForLoad(out, scan, msg)) << msg;
        EXPECT_TRUE(scan.NoRealGame());
      }
    } else if (fx.expect.addMsg == "KPK block stream is truncated.") {
      EXPECT_EQ(msg, "The loaded KPK's block stream is truncated.");
    } else {
      // Covers the short header and the header that is not first.
      EXPECT_EQ(msg, "The loaded KPK is not readable.");
    }
  }
  ByteBuffer out;
  std::string msg;
  // No bytes at all is told apart from a damaged package.
  EXPECT_FALSE(BuildKpkWithoutGame({}, out, msg));
  EXPECT_EQ(msg, "No KPK is open.");
}

TEST(BuildKpkWithoutGame, PlaceholderPackageGivesSameBytesWithTapType) {
  const Package p{{{0, HeaderPayload(u"Moon", 4)}, {5, ByteBuffer(315, 7)}, {6, Placeholder()}}, {}};
  ByteBuffer out;
  std::string msg;
  ASSERT_TRUE(BuildKpkWithoutGame(p.Encode(), out, msg));
  ByteBuffer expected = p.Encode();
  // The 6-byte block head comes before the payload, so header byte 56 sits at file offset 62. Only
  // the type changes, from 4 to 2.
  expected[6 + 56] = 2;
  EXPECT_EQ(out, expected);
}

TEST(SaveKpkBytesWithoutGame, WritesAndReportsFailures) {
  TempDir dir;
  // Block 7 follows the game, so the comparison also shows that the replacement keeps block order.
  const Package p{{{0, HeaderPayload(u"Moon")}, {6, kGame}, {7, Bytes("N x\nZ8 1 2 3\n")}}, {}};
  std::string msg;
  ASSERT_TRUE(SaveKpkBytesWithoutGame(p.Encode(), dir.path() / "out.kpk", msg)) << msg;
  EXPECT_EQ(msg, "Saved without the game: out.kpk");
  EXPECT_EQ(ReadFile(dir.path() / "out.kpk"), ExpectedWithGame(p, Placeholder(), 2));

  // On failure the message starts with the full path; the reason after the colon comes from the
  // system and is not compared.
  const auto bad = dir.path() / "no-such-folder" / "out.kpk";
  EXPECT_FALSE(SaveKpkBytesWithoutGame(p.Encode(), bad, msg));
  EXPECT_EQ(msg.rfind(bad.string() + ": ", 0), 0u) << msg;
}

}  // namespace

namespace {

// Every prefix of a package, and every single-byte change of its block heads,
// through every reader: only whole block streams pass the strict readers, and
// nothing reads outside the bytes (the sanitizers watch).
TEST(KpkDamage, EveryPrefixAndDamagedHeads) {
  const Package p{{{0, HeaderPayload(u"Moon")},
                   {5, ByteBuffer(40, 5)},
                   {3, Bytes("info")},
                   {100, Bytes("bg")},
                   {7, Bytes("NA\nZ8 1 2 3\n")},
                   {6, Bytes("game bytes")}},
                  {}};
  const ByteBuffer full = p.Encode();
  std::set<std::size_t> ends;
  std::size_t pos = 0;
  // Collects the offset after each block: 63, 109, 119, 127, 145 and 161. Only a file cut at one
  // of these is a whole block stream.
  for (const Block& b : p.blocks) ends.insert(pos += 6 + b.payload.size());

  TempDir dir;
  const auto path = dir.path() / "p.kpk";
  const auto game = dir.path() / "g.tap";
  WriteFile(game, kGame);
  // Runs one byte string through all readers and reports the two strict results. The tolerant
  // readers' results are dropped, as they only have to survive; AddGameToKpk goes last because it
  // may rewrite the file.
  const auto runAll = [&](const ByteBuffer& bytes, bool& loadOk, bool& editOk) {
    TKvKpkScan scan;
    std::string msg;
    loadOk = ScanKpkForLoad(bytes, scan, msg);
    EXPECT_FALSE(msg.empty() && !loadOk);
    ByteBuffer out;
    editOk = BuildKpkWithoutGame(bytes, out, msg);
    WriteFile(path, bytes);
    bool hasGame = false;
    KpkHasGame(path, hasGame, msg);
    TKvKpkInfo info;
    ReadKpkInfo(path, info, msg);
    ByteBuffer block;
    ReadKpkBlock(path, 6, block, msg);
    // The edit on disk and the one in memory must agree on whatever damage comes in.
    EXPECT_EQ(AddGameToKpk(path, game, msg), editOk) << msg;
  };

  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const ByteBuffer prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    bool loadOk = false, editOk = false;
    runAll(prefix, loadOk, editOk);
    // A cut at 63 leaves a valid package with just a header, while 64 is refused. Length 0 is not
    // in the set, so empty input must fail too.
    EXPECT_EQ(loadOk, ends.count(n) == 1);
    EXPECT_EQ(editOk, ends.count(n) == 1);
  }

  // Flip each byte of every block head (id and length).
  pos = 0;
  for (const Block& b : p.blocks) {
    for (std::size_t i = 0; i < 6; ++i) {
      // In the little-endian length, 0x01 on its first byte shifts the end by one, and 0x80 on its
      // last changes it by 2 GiB.
      for (uint8_t flip : {0x01, 0x80}) {
        ByteBuffer bad = full;
        bad[pos + i] ^= flip;
        bool loadOk = false, editOk = false;
        // No fixed outcome is expected, since some changes leave a valid stream: id 3 becomes 2,
        // for example. The checks inside runAll still apply.
        runAll(bad, loadOk, editOk);
      }
    }
    pos += 6 + b.payload.size();
  }
}

}  // namespace
