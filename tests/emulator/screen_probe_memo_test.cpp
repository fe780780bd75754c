#include "emulator/screen_probe_memo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace kvl {
namespace {

uint32_t FreshCrc(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

TKvCaptureTally FreshTally(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& attrs, uint8_t counted) {
  TKvCaptureTally t;
  t.pixelCrc = FreshCrc(pixels);
  t.attrCrc = FreshCrc(attrs);
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = (pixels[i] >> bit) & 1;
      const int colour = set ? attrs[i] & 7 : (attrs[i] >> 3) & 7;
      t.setPixels += set;
      t.colouredPixels += (counted >> colour) & 1;
    }
    t.inkPaperAttrs += (attrs[i] & 0x3F) != 0;
  }
  return t;
}

void ExpectTally(const TKvCaptureTally& got, const TKvCaptureTally& want) {
  EXPECT_EQ(got.pixelCrc, want.pixelCrc);
  EXPECT_EQ(got.attrCrc, want.attrCrc);
  EXPECT_EQ(got.setPixels, want.setPixels);
  EXPECT_EQ(got.colouredPixels, want.colouredPixels);
  EXPECT_EQ(got.inkPaperAttrs, want.inkPaperAttrs);
}

// Changes `rows` distinct random rows of a buffer of 32-byte rows; every
// change flips at least one bit, at a random byte of the row.
void ChangeRows(std::vector<uint8_t>& data, size_t rows, std::mt19937& random) {
  const size_t rowCount = data.size() / kProbeRowBytes;
  std::vector<bool> picked(rowCount);
  for (size_t n = 0; n < rows && n < rowCount;) {
    const size_t r = random() % rowCount;
    if (picked[r]) continue;
    picked[r] = true;
    ++n;
    const size_t at = r * kProbeRowBytes + random() % kProbeRowBytes;
    data[at] ^= static_cast<uint8_t>(1 + random() % 255);
  }
}

// Changes `rows` neighbouring rows from row `first` on, every byte of them,
// as a character cell's eight lines in the captured picture change together.
void ChangeRun(std::vector<uint8_t>& data, size_t first, size_t rows, uint8_t flip) {
  for (size_t at = first * kProbeRowBytes; at < (first + rows) * kProbeRowBytes; ++at) data[at] ^= flip;
}

// Row marks for the memos' UpdateRows: the rows where `now` differs from `was`,
// plus `extra` marked rows that did not change.
std::vector<uint32_t> MarksOfChanges(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now, size_t extra,
                                     std::mt19937& random) {
  const size_t rows = now.size() / kProbeRowBytes;
  std::vector<uint32_t> marks((rows + 31) / 32);
  for (size_t r = 0; r < rows; ++r) {
    const bool changed = !std::equal(&was[r * kProbeRowBytes], &was[(r + 1) * kProbeRowBytes], &now[r * kProbeRowBytes]);
    if (changed || random() % rows < extra) marks[r / 32] |= 1u << (r % 32);
  }
  return marks;
}

// Runs of changed rows: at either end of the buffer, across an eight-row and
// a 24-row block edge, two runs side by side, and a run longer than the fold
// takes one by one.
struct TRun {
  size_t first, rows;
};
const std::vector<TRun> kRunSteps[] = {
    {{0, 8}},   {{208, 8}},          {{20, 8}},           {{7, 2}},  {{184, 8}, {0, 1}},
    {{40, 8}, {48, 8}}, {{100, 3}, {104, 3}, {108, 3}}, {{60, 30}}, {{1, 24}}, {{150, 25}},
};

// How many rows each step changes: none, the first and last rows alone, a
// few, just around the point where a full pass takes over, and all of them.
constexpr size_t kRowsPerStep[] = {0, 1, 2, 5, 23, 24, 25, 40, 1, 250, 0, 3};

TEST(RowCrcMemo, EqualsAFreshChecksumAfterEveryChange) {
  std::mt19937 random(31);
  std::vector<uint8_t> screen(6912);
  TRowCrcMemo<216> memo;
  EXPECT_EQ(memo.Update(screen.data()), FreshCrc(screen));
  for (int round = 0; round < 4; ++round) {
    for (size_t rows : kRowsPerStep) {
      ChangeRows(screen, rows, random);
      ASSERT_EQ(memo.Update(screen.data()), FreshCrc(screen)) << "round " << round << ", " << rows << " rows";
    }
  }
  // The very first and very last byte, then back: the old value again.
  const uint32_t before = memo.Update(screen.data());
  for (size_t at : {size_t{0}, screen.size() - 1}) {
    screen[at] ^= 0x80;
    EXPECT_EQ(memo.Update(screen.data()), FreshCrc(screen)) << at;
    screen[at] ^= 0x80;
    EXPECT_EQ(memo.Update(screen.data()), before) << at;
  }
}

TEST(RowCrcMemo, RunsOfRowsAndMarkedRowsGiveAFreshChecksum) {
  std::mt19937 random(5);
  std::vector<uint8_t> screen(6912);
  for (uint8_t& b : screen) b = static_cast<uint8_t>(random());
  TRowCrcMemo<216> whole, marked;
  whole.Update(screen.data());
  marked.Update(screen.data());
  int step = 0;
  for (bool byMarks : {false, true}) {
    for (const std::vector<TRun>& runs : kRunSteps) {
      SCOPED_TRACE(testing::Message() << "step " << step++);
      const std::vector<uint8_t> was = screen;
      for (const TRun& run : runs) ChangeRun(screen, run.first, run.rows, static_cast<uint8_t>(1 + random() % 255));
      EXPECT_EQ(whole.Update(screen.data()), FreshCrc(screen));
      const std::vector<uint32_t> marks = MarksOfChanges(was, screen, byMarks ? 5 : 0, random);
      EXPECT_EQ(marked.UpdateRows(screen.data(), marks.data()), FreshCrc(screen));
    }
  }
  // Nothing marked: nothing looked at, the checksum stands.
  const std::vector<uint32_t> none(7);
  EXPECT_EQ(marked.UpdateRows(screen.data(), none.data()), FreshCrc(screen));
  // The first UpdateRows of a memo takes the whole buffer.
  TRowCrcMemo<216> fresh;
  EXPECT_EQ(fresh.UpdateRows(screen.data(), none.data()), FreshCrc(screen));
}

TEST(CaptureTallyMemo, RunsOfRowsAndMarkedRowsGiveAFreshCount) {
  std::mt19937 random(11);
  std::vector<uint8_t> pixels(6144), attrs(6144);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
  for (uint8_t& b : attrs) b = static_cast<uint8_t>(random());
  const uint8_t counted = CountedColours(true, 0x12);
  TCaptureTallyMemo whole, marked;
  const std::vector<uint32_t> none(6);
  // The first UpdateRows of a memo takes the whole buffers.
  ExpectTally(marked.UpdateRows(pixels.data(), attrs.data(), counted, none.data(), none.data()),
              FreshTally(pixels, attrs, counted));
  whole.Update(pixels.data(), attrs.data(), counted);
  int step = 0;
  for (const std::vector<TRun>& runs : kRunSteps) {
    SCOPED_TRACE(testing::Message() << "step " << step++);
    const std::vector<uint8_t> pixelsWere = pixels, attrsWere = attrs;
    // The runs in the pixels (the last rows for a run past them); in the
    // attributes a run of half the rows, shifted.
    for (const TRun& run : runs) {
      ChangeRun(pixels, std::min(run.first, 192 - run.rows), run.rows, static_cast<uint8_t>(1 + random() % 255));
      ChangeRun(attrs, (run.first + 3) % 180, (run.rows + 1) / 2, static_cast<uint8_t>(1 + random() % 255));
    }
    ExpectTally(whole.Update(pixels.data(), attrs.data(), counted), FreshTally(pixels, attrs, counted));
    const std::vector<uint32_t> pixelMarks = MarksOfChanges(pixelsWere, pixels, 4, random);
    const std::vector<uint32_t> attrMarks = MarksOfChanges(attrsWere, attrs, 4, random);
    ExpectTally(marked.UpdateRows(pixels.data(), attrs.data(), counted, pixelMarks.data(), attrMarks.data()),
                FreshTally(pixels, attrs, counted));
  }
  // Other counted colours with nothing marked: every row counted again.
  const uint8_t others = CountedColours(false, 0);
  ExpectTally(marked.UpdateRows(pixels.data(), attrs.data(), others, none.data(), none.data()),
              FreshTally(pixels, attrs, others));
}

TEST(CaptureTallyMemo, EqualsAFreshCountAfterEveryChange) {
  std::mt19937 random(7);
  std::vector<uint8_t> pixels(6144), attrs(6144, 0x38);
  TCaptureTallyMemo memo;
  // Counted colours as the FX transparency settings give them: none excluded,
  // one or two excluded, a first colour past 7.
  const uint8_t countedSets[] = {CountedColours(false, 0x12), CountedColours(true, 0x12), CountedColours(true, 0x09),
                                 CountedColours(true, 0x70), CountedColours(true, 0x00)};
  ExpectTally(memo.Update(pixels.data(), attrs.data(), countedSets[0]), FreshTally(pixels, attrs, countedSets[0]));
  int step = 0;
  for (uint8_t counted : countedSets) {
    for (size_t rows : kRowsPerStep) {
      SCOPED_TRACE(testing::Message() << "step " << step++ << ", " << rows << " rows, counted $" << std::hex
                                      << int{counted});
      // Pixels alone, attributes alone, then both.
      ChangeRows(pixels, rows, random);
      ExpectTally(memo.Update(pixels.data(), attrs.data(), counted), FreshTally(pixels, attrs, counted));
      ChangeRows(attrs, rows, random);
      ExpectTally(memo.Update(pixels.data(), attrs.data(), counted), FreshTally(pixels, attrs, counted));
      ChangeRows(pixels, rows, random);
      ChangeRows(attrs, rows / 2, random);
      ExpectTally(memo.Update(pixels.data(), attrs.data(), counted), FreshTally(pixels, attrs, counted));
    }
  }
}

TEST(CaptureTallyMemo, CountedColoursFollowTheFxTransparency) {
  struct Case {
    bool fxOn;
    uint8_t transparency;
    uint8_t counted;
  } cases[] = {
      {false, 0x12, 0xFE},  // FX off: every colour but black
      {true, 0x12, 0xF8},   // colours 2 and 1
      {true, 0x09, 0xFE},   // first colour 9 matches no pixel; second 0 is black anyway
      {true, 0x9F, 0xFC},   // first colour 15 matches no pixel; the second takes 3 bits: 1
      {true, 0x77, 0x7E},   // one colour twice
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountedColours(c.fxOn, c.transparency), c.counted) << c.fxOn << " $" << std::hex << int{c.transparency};
}

}  // namespace
}  // namespace kvl
