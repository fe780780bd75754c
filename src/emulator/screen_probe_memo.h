// Checksums and pixel counts of the screen buffers for the debug panel, kept
// up to date from copies of the buffers: the panel reads them after every
// frame while the picture mostly stands still, so each read compares the
// buffer with its copy and redoes only the 32-byte rows that differ. What is
// returned is always exactly the figure of the whole buffer as it is now.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvl {

inline constexpr size_t kProbeRowBytes = 32;

// Whether two rows of 32 bytes differ, a word at a time.
inline bool RowDiffers(const uint8_t* a, const uint8_t* b) {
  uint64_t x = 0;
  for (size_t i = 0; i < kProbeRowBytes; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    x |= u ^ v;
  }
  return x != 0;
}

// zlib's CRC-32 of a buffer of Rows rows of 32 bytes.
template <size_t Rows>
class TRowCrcMemo {
 public:
  uint32_t Update(const uint8_t* data);
  // The same when only the rows whose bits are set in `rows` (row r: bit
  // r % 32 of rows[r / 32]) can differ from the last Update.
  uint32_t UpdateRows(const uint8_t* data, const uint32_t* rows);

 private:
  bool valid_ = false;
  uint32_t crc_ = 0;
  alignas(64) std::array<uint8_t, Rows * kProbeRowBytes> copy_{};
};

// What the panel shows of the captured picture (6144 pixel bytes with one
// attribute byte each, in 192 rows).
struct TKvCaptureTally {
  uint32_t pixelCrc = 0;
  uint32_t attrCrc = 0;
  int32_t setPixels = 0;
  int32_t colouredPixels = 0;  // set pixels in a counted ink, clear ones in a counted paper
  int32_t inkPaperAttrs = 0;   // attributes with ink or paper other than black
};

// countedColours: bit c set when colour c (0..7) counts as coloured.
class TCaptureTallyMemo {
 public:
  static constexpr size_t kRows = 192;
  const TKvCaptureTally& Update(const uint8_t* pixels, const uint8_t* attrs, uint8_t countedColours);
  // The same when only the rows whose bits are set (as for TRowCrcMemo) can
  // differ from the last Update: pixel rows in pixelRows, attribute rows in attrRows.
  const TKvCaptureTally& UpdateRows(const uint8_t* pixels, const uint8_t* attrs, uint8_t countedColours,
                                    const uint32_t* pixelRows, const uint32_t* attrRows);

 private:
  // One row's share of the counts.
  struct TRowCounts {
    uint16_t setPixels = 0;
    uint16_t colouredPixels = 0;
    uint16_t inkPaperAttrs = 0;
  };
  TRowCounts CountRow(size_t row) const;
  void Recount(size_t row);
  const TKvCaptureTally& Take(const uint8_t* pixels, const uint8_t* attrs, uint8_t countedColours,
                              const uint16_t* pixelRows, size_t pixelCount, const uint16_t* attrRows,
                              size_t attrCount);

  bool valid_ = false;
  uint8_t counted_ = 0;
  TKvCaptureTally tally_;
  // Per attribute byte: bit 0 its ink counts, bit 1 its paper, bit 2 ink or paper is not black.
  std::array<uint8_t, 256> attrKinds_{};
  std::array<TRowCounts, kRows> rows_{};
  alignas(64) std::array<uint8_t, kRows * kProbeRowBytes> pixels_{};
  alignas(64) std::array<uint8_t, kRows * kProbeRowBytes> attrs_{};
};

// The colours the coloured-pixel count takes in: never black, nor the FX
// transparency colours while the FX system is on.
uint8_t CountedColours(bool fxOn, uint8_t transparency);

extern template class TRowCrcMemo<216>;
extern template class TRowCrcMemo<192>;

}  // namespace kvl
