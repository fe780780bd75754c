// Checksums and pixel counts of the screen buffers for the debug panel, kept
// up to date from copies of the buffers: the panel reads them after every
// frame while the picture mostly stands still, so each read compares the
// buffer with its copy and redoes only the 32-byte rows that differ. What is
// returned is always exactly the figure of the whole buffer as it is now.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvl {

inline constexpr size_t kProbeRowBytes = 32;

// zlib's CRC-32 of a buffer of Rows rows of 32 bytes.
template <size_t Rows>
class TRowCrcMemo {
 public:
  uint32_t Update(const uint8_t* data);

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

 private:
  void CountRow(size_t row, int sign);

  bool valid_ = false;
  uint8_t counted_ = 0;
  TKvCaptureTally tally_;
  alignas(64) std::array<uint8_t, kRows * kProbeRowBytes> pixels_{};
  alignas(64) std::array<uint8_t, kRows * kProbeRowBytes> attrs_{};
};

// The colours the coloured-pixel count takes in: never black, nor the FX
// transparency colours while the FX system is on.
uint8_t CountedColours(bool fxOn, uint8_t transparency);

// The screen checksums are taken again only after a frame the bus counted a
// processor write to a screen area in. Whatever else rewrites RAM (resets,
// snapshots, tape-trap loads, pokes) calls this, so the next read compares.
void KvScreensRewritten();

extern template class TRowCrcMemo<216>;
extern template class TRowCrcMemo<192>;

}  // namespace kvl
