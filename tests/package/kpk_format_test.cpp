/*
 * Checks the in-memory side of the KPK format: the placeholder tape, title and header conversion,
 * walking the block stream, and the index built for loading. A package is a run of blocks, each
 * with a 2-byte id, a 4-byte length and a payload. The loading tests encode a package, scan it
 * into a TKvKpkScan and pass that scan or its index to the lookups together with the same bytes,
 * because the index stores offsets into them. Much of the input is cut short or malformed, to fix
 * where reading stops.
 */
#include "package/kpk_format.h"

#include <gtest/gtest.h>

#include "package_test_util.h"

using namespace kvl;
using namespace kvl::test;

namespace {

// The placeholder read as a tape: two blocks, each a 16-bit length and that
// many bytes whose XOR (the last one being the checksum) is 0.
TEST(PlaceholderGameTap, IsAValidTwoBlockTape) {
  const auto tap = PlaceholderGameTap();
  ASSERT_EQ(tap.size(), 64u);
  std::vector<ByteView> blocks;
  std::size_t pos = 0;
  // The asserts keep the length field and the payload inside the buffer before they are read. The
  // two blocks use it up exactly: 2 + 19 + 2 + 41 = 64.
  while (pos < tap.size()) {
    ASSERT_LE(pos + 2, tap.size());
    const std::size_t len = GetU16LE(tap.data() + pos);
    ASSERT_LE(pos + 2 + len, tap.size());
    blocks.push_back(ByteView(tap).subspan(pos + 2, len));
    pos += 2 + len;
  }
  ASSERT_EQ(blocks.size(), 2u);
  for (ByteView b : blocks) {
    uint8_t x = 0;
    // The stored checksum is the XOR of the bytes before it, so including it cancels the sum to 0.
    for (uint8_t v : b) x ^= v;
    EXPECT_EQ(x, 0) << "checksum of a block of " << b.size();
  }
  const ByteView header = blocks[0];
  ASSERT_EQ(header.size(), 19u);
  EXPECT_EQ(header[0], 0x00);  // header flag
  EXPECT_EQ(header[1], 0x00);  // program
  EXPECT_EQ(std::string(header.begin() + 2, header.begin() + 12), "MESSAGE   ");
  EXPECT_EQ(GetU16LE(header.data() + 12), 39);  // data length
  EXPECT_EQ(GetU16LE(header.data() + 14), 10);  // autostart line
  EXPECT_EQ(GetU16LE(header.data() + 16), 39);  // program length
  EXPECT_EQ(header[18], 0x61);

  const ByteView data = blocks[1];
  ASSERT_EQ(data.size(), 41u);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[40], 0xF5);
  // The flag byte in front and the checksum at the end are left out, which leaves the 39 program
  // bytes named in the header.
  const std::string program(data.begin() + 1, data.end() - 1);
  EXPECT_NE(program.find("\"The game code is missing!\""), std::string::npos);
}

TEST(PlaceholderGameTap, RecognisedOnlyWhenEqual) {
  ByteBuffer p = Placeholder();
  EXPECT_TRUE(IsPlaceholderGameTap(p));
  EXPECT_TRUE(IsNoRealGame(p));
  EXPECT_TRUE(IsNoRealGame({}));
  // One flipped bit at the start, in the middle or at the end must be enough to make it a real
  // game; a comparison of a prefix alone would miss the last one.
  for (std::size_t i : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
    ByteBuffer q = p;
    q[i] ^= 0x80;
    EXPECT_FALSE(IsNoRealGame(q)) << i;
  }
  // One extra byte is a difference too, even with the 64 original bytes intact.
  p.push_back(0);
  EXPECT_FALSE(IsPlaceholderGameTap(p));
}

TEST(KpkTitle, CutToFiftyAndConvertedToWindows1252) {
  // A title of 60 characters is cut to 50. The euro sign has the Windows-1252 code 0x80, while the
  // Chinese character has none and becomes '?'.
  struct Case {
    std::u16string title;
    std::string bytes;  // up to the first NUL
  } cases[] = {
      {u"Moon Base", "Moon Base"},
      {std::u16string(60, u'x'), std::string(50, 'x')},
      {u"Caf\u00E9 \u20AC \u4E2D", "Caf\xE9 \x80 ?"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    const auto b = KpkTitleBytes(c.title);
    const std::string stored(reinterpret_cast<const char*>(b.data()),
                             std::find(b.begin(), b.end(), 0) - b.begin());
    EXPECT_EQ(stored, c.bytes);
    // The bytes after the title must be zero, so no stale data can end up in a package.
    EXPECT_TRUE(std::all_of(b.begin() + c.bytes.size(), b.end(), [](uint8_t v) { return v == 0; }));
  }
  // A surrogate pair is one '?' but two of the 50 units.
  std::u16string pairs;
  // Thirty pairs are 60 units; the cut at 50 keeps 25 whole pairs, hence 25 question marks.
  for (int i = 0; i < 30; ++i) pairs += u"\U0001F600";
  const auto b = KpkTitleBytes(pairs);
  EXPECT_EQ(std::count(b.begin(), b.end(), '?'), 25);

  const ByteBuffer full(50, 'A');
  // A title that fills its 50 bytes has no terminator, so reading must also stop at the end of the
  // field.
  EXPECT_EQ(KpkTitleText(full), std::u16string(50, u'A'));
  // The explicit length 5 keeps the bytes after the NUL in the string, so the test shows that they
  // are ignored.
  EXPECT_EQ(KpkTitleText(Bytes(std::string("Ab\0cd", 5))), u"Ab");
  EXPECT_EQ(KpkTitleText(Bytes("\x80 ")), u"\u20AC ");  // not trimmed
}

TEST(TKvKpkHeader, BytesRoundTrip) {
  ByteBuffer payload(57);
  // The step of 7 gives the 57 bytes distinct values (8 at index 1, 109 at 52, 137 at 56), so a
  // field read from the wrong offset is noticed.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  const TKvKpkHeader h = TKvKpkHeader::FromBytes(payload);
  EXPECT_EQ(h.machine, payload[1]);
  EXPECT_EQ(h.gameFileType, payload[56]);
  EXPECT_EQ(h.titleImagePresent, payload[52]);
  const auto back = h.ToBytes();
  EXPECT_TRUE(std::equal(back.begin(), back.end(), payload.begin()));
}

TEST(KpkBlockWalker, StopsAtTruncationWithoutWrapping) {
  ByteBuffer data;
  AppendKpkBlock(data, 7, Bytes("abc"));
  // The first block takes 6 + 3 bytes, so the second starts at 9 and its payload at 15. In 32
  // bits, 15 + 0xFFFFFFFF would come out as 14, which lies inside the 18 bytes of data.
  const std::size_t second = data.size();
  AppendU16LE(data, 9);
  AppendU32LE(data, 0xFFFFFFFFu);  // would wrap to an earlier offset in 32 bits
  data.resize(data.size() + 3);
  KpkBlockWalker w(data);
  KpkBlock b;
  ASSERT_EQ(w.Next(b), KpkBlockWalker::Step::Block);
  EXPECT_EQ(b.id, 7);
  EXPECT_EQ(b.payloadOffset, 6u);
  EXPECT_EQ(b.length, 3u);
  EXPECT_EQ(w.Next(b), KpkBlockWalker::Step::Truncated);
  // The position stays at the start of the damaged block, which marks the end of the intact part.
  EXPECT_EQ(w.Position(), second);

  // One to five leftover bytes are less than a block head. They must be reported as truncation and
  // not taken for a regular end.
  for (std::size_t extra = 1; extra <= 5; ++extra) {
    ByteBuffer d;
    AppendKpkBlock(d, 1, {});
    d.resize(d.size() + extra);
    KpkBlockWalker w2(d);
    ASSERT_EQ(w2.Next(b), KpkBlockWalker::Step::Block);
    EXPECT_EQ(w2.Next(b), KpkBlockWalker::Step::Truncated) << extra;
  }
}

TEST(ScanKpkForLoad, IndexCountsAndLookups) {
  const Package p{{{0, HeaderPayload(u"Moon", 2)},
                   {5, Bytes("cfg")},
                   {100, Bytes("bg0")},
                   {6, {}},
                   {102, Bytes("bg2")},
                   {7, {}},
                   {6, Bytes("game-first")},
                   {6, Bytes("game-last")},
                   {8, ByteBuffer(10, 1)},
                   {0, HeaderPayload(u"Again")}},
                  {}};
  const ByteBuffer data = p.Encode();
  TKvKpkScan scan;
  std::string msg;
  ASSERT_TRUE(ScanKpkForLoad(data, scan, msg)) << msg;
  ASSERT_EQ(scan.blockIndex.size(), 9u);  // the first header is not in the index
  EXPECT_EQ(scan.blockIndex[0].id, 5);
  // The header block takes 6 + 57 = 63 bytes and the next block head 6 more, so offsets in the
  // index point at payloads, here at 69.
  EXPECT_EQ(scan.blockIndex[0].offset, 63 + 6);
  EXPECT_EQ(scan.blockIndex[8].id, 0);
  EXPECT_TRUE(scan.hasConfig);
  EXPECT_TRUE(scan.hasPokeBlock);  // an empty block 7 counts
  EXPECT_TRUE(scan.hasFxManagerBlock);
  // Blocks 100 and 102 are counted although 101 is absent, so the count is not the highest
  // background number.
  EXPECT_EQ(scan.backgroundCount, 2);
  EXPECT_FALSE(scan.NoRealGame());
  ASSERT_GE(scan.gameEntry, 0);
  EXPECT_EQ(scan.blockIndex[scan.gameEntry].length, 9);  // the loader runs the last block 6

  ByteView found;
  // The two lookups differ on purpose: FindKpkBlock skips the empty block 6 and returns the first
  // with content, while FindKpkPlayingGame returns the one the loader would run.
  ASSERT_TRUE(FindKpkBlock(data, scan.blockIndex, 6, found));  // first non-empty one
  EXPECT_EQ(std::string(found.begin(), found.end()), "game-first");
  ASSERT_TRUE(FindKpkPlayingGame(data, scan.blockIndex, found));  // the game is the one that runs
  EXPECT_EQ(std::string(found.begin(), found.end()), "game-last");
  EXPECT_TRUE(FindKpkBlock(data, scan.blockIndex, 100, found));
  EXPECT_FALSE(FindKpkBlock(data, scan.blockIndex, 101, found));  // the gap
  EXPECT_FALSE(FindKpkBlock(data, scan.blockIndex, 7, found));    // empty only
  EXPECT_TRUE(found.empty());
  // The index may be paired with data that is too short for it, here none, and the lookup must
  // then fail instead of reading past the end.
  EXPECT_FALSE(FindKpkBlock({}, scan.blockIndex, 5, found));

  // An entry that runs past the data ends the lookup even when a later one fits.
  std::vector<TKvKpkBlockEntry> index = {{6, 10, 1000}, {6, 69, 3}};
  EXPECT_FALSE(FindKpkBlock(data, index, 6, found));
  // A negative offset, unlike one that runs past the end, only skips its entry; the search goes on
  // to offset 69, where "cfg" lies.
  index = {{6, -1, 3}, {6, 69, 3}};
  ASSERT_TRUE(FindKpkBlock(data, index, 6, found));
  EXPECT_EQ(std::string(found.begin(), found.end()), "cfg");
}

TEST(ScanKpkForLoad, HeaderRules) {
  struct Case {
    const char* name;
    ByteBuffer data;
    bool ok;
  };
  ByteBuffer idOne;
  AppendKpkBlock(idOne, 1, HeaderPayload(u"x"));
  ByteBuffer headerOnly;
  AppendKpkBlock(headerOnly, 0, HeaderPayload(u"x"));
  // With one byte missing, the header block declares more than the data holds.
  ByteBuffer cut = headerOnly;
  cut.pop_back();
  const Case cases[] = {
      {"empty", {}, false},
      {"five bytes", ByteBuffer(5, 0), false},
      {"first block id 1", idOne, false},
      {"header cut short", cut, false},
      {"header only", headerOnly, true},
  };
  for (const Case& c : cases) {
    TKvKpkScan scan;
    std::string msg;
    EXPECT_EQ(ScanKpkForLoad(c.data, scan, msg), c.ok) << c.name;
    if (c.ok) {
      // A package with nothing but a header loads; it has no game, and its index is empty because
      // the first header is not listed.
      EXPECT_TRUE(scan.noGame && scan.blockIndex.empty()) << c.name;
    } else {
      EXPECT_EQ(msg, "Invalid KPK header block.") << c.name;
    }
  }
}

TEST(OverlayKpkConfig, EveryBlockFiveInTurnUpTo315Bytes) {
  ByteBuffer big(400, 0x55);
  big[314] = 0x77;
  const Package p{{{0, HeaderPayload(u"x")}, {5, Bytes("ABCDEFGHIJ")}, {5, Bytes("xy")}, {5, {}}}, {}};
  const ByteBuffer data = p.Encode();
  TKvKpkScan scan;
  std::string msg;
  ASSERT_TRUE(ScanKpkForLoad(data, scan, msg));
  std::array<uint8_t, kKpkConfigSize> cfg;
  // The fill value makes bytes that no config block covers recognisable.
  cfg.fill(0xEE);
  OverlayKpkConfig(data, scan, cfg);
  // The ten letters go in first, then "xy" replaces the first two, and the empty block changes
  // nothing. Byte 10 keeps its fill value, so a short block does not clear the rest.
  EXPECT_EQ(std::string(cfg.begin(), cfg.begin() + 11), "xyCDEFGHIJ\xEE");

  const Package q{{{0, HeaderPayload(u"x")}, {5, big}}, {}};
  const ByteBuffer data2 = q.Encode();
  ASSERT_TRUE(ScanKpkForLoad(data2, scan, msg));
  OverlayKpkConfig(data2, scan, cfg);
  // Only the first 315 of the 400 bytes may be copied: index 314 is the last element of cfg, and a
  // longer copy would overrun the array.
  EXPECT_EQ(cfg[0], 0x55);
  EXPECT_EQ(cfg[314], 0x77);
}

TEST(KpkFxManagerFromPayload, OlderFormAndOtherLengths) {
  ByteBuffer old(kKpkOldFxManagerSize);
  // The pattern repeats after 251 bytes, which is no multiple of the record sizes 38 and 98, so
  // neighbouring records differ and a wrong stride shows up.
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i % 251);
  const auto fx = KpkFxManagerFromPayload(old);
  EXPECT_EQ(fx[0], old[0]);
  EXPECT_EQ(fx[1], old[1]);
  // The newer form has an extra byte at index 2, filled with 0xFF, which moves the old byte 2 to
  // index 3.
  EXPECT_EQ(fx[2], 0xFF);
  EXPECT_EQ(fx[3], old[2]);
  for (int k = 0; k < 50; ++k) {
    // Marker records grow from 38 to 39 bytes: the first 37 are kept, 0xFF is inserted, and the
    // old last byte moves to the end.
    const uint8_t* n = fx.data() + 4 + 39 * k;
    const uint8_t* m = old.data() + 3 + 38 * k;
    ASSERT_TRUE(std::equal(n, n + 37, m)) << "marker " << k;
    EXPECT_EQ(n[37], 0xFF);
    EXPECT_EQ(n[38], m[37]);
  }
  for (int k = 0; k < 10; ++k) {
    // The slots follow the 50 markers, at 4 + 39 * 50 = 1954 in the new form and 3 + 38 * 50 =
    // 1903 in the old one. They grow from 98 to 108 bytes by a 0 and nine bytes of 0xFF.
    const uint8_t* n = fx.data() + 1954 + 108 * k;
    const uint8_t* m = old.data() + 1903 + 98 * k;
    ASSERT_TRUE(std::equal(n, n + 98, m)) << "slot " << k;
    EXPECT_EQ(n[98], 0);
    EXPECT_TRUE(std::all_of(n + 99, n + 108, [](uint8_t v) { return v == 0xFF; }));
  }

  // Other lengths are copied as they are: a longer payload is cut to the full size, and a shorter
  // one is filled up with 0xFF, so an empty payload gives nothing but 0xFF.
  const auto longer = KpkFxManagerFromPayload(ByteBuffer(4000, 3));
  EXPECT_EQ(std::count(longer.begin(), longer.end(), 3), static_cast<long>(kKpkFxManagerSize));
  const auto partial = KpkFxManagerFromPayload(ByteBuffer(1000, 0));
  EXPECT_EQ(std::count(partial.begin(), partial.end(), 0), 1000);
  EXPECT_EQ(partial[1000], 0xFF);
  const auto none = KpkFxManagerFromPayload({});
  EXPECT_EQ(std::count(none.begin(), none.end(), 0xFF), static_cast<long>(kKpkFxManagerSize));
}

}  // namespace
