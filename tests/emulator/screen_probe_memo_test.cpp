#include "emulator/screen_probe_memo.h"

#include <gtest/gtest.h>
#include <zlib.h>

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
