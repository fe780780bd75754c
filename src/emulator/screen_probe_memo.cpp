#include "emulator/screen_probe_memo.h"

#include <zlib.h>

#include <bit>
#include <cstring>

namespace kvl {

namespace {

// Set bits of a byte: a byte's std::popcount is a library call where the
// processor's own instruction is not assumed.
constexpr std::array<uint8_t, 256> MakeBitCounts() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(std::popcount(v));
  return t;
}
constexpr std::array<uint8_t, 256> kBitCounts = MakeBitCounts();

// zlib's CRC-32 is the standard reflected one the panel prints.
uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

bool RowDiffers(const uint8_t* a, const uint8_t* b) {
  uint64_t x = 0;
  for (size_t i = 0; i < kProbeRowBytes; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    x |= u ^ v;
  }
  return x != 0;
}

// Past this many changed rows one pass over the whole buffer is cheaper than
// folding the rows in one by one.
constexpr size_t kFoldLimit = 24;

// The CRC is linear apart from constants that depend on the length only, so
// for two buffers of one length crc(new) = crc(old) ^ raw(old ^ new), where
// raw() is the CRC register run from zero without the final inversion. The
// xor of a changed row is zero elsewhere; leading zeros leave the register at
// zero and trailing zeros multiply it by x^(8 * bytes after the row).
template <size_t Rows>
class TRowFolder {
 public:
  TRowFolder() {
    const uint8_t zeros[kProbeRowBytes] = {};
    zeroRowCrc_ = Crc32(zeros, kProbeRowBytes);
    for (size_t r = 0; r < Rows; ++r)
      shift_[r] = crc32_combine_gen(static_cast<z_off_t>((Rows - 1 - r) * kProbeRowBytes));
  }

  static const TRowFolder& Get() {
    static const TRowFolder folder;
    return folder;
  }

  // crc of the buffer once row `row` changes from oldRow to newRow.
  uint32_t Fold(uint32_t crc, size_t row, const uint8_t* oldRow, const uint8_t* newRow) const {
    uint8_t x[kProbeRowBytes];
    for (size_t i = 0; i < kProbeRowBytes; ++i) x[i] = oldRow[i] ^ newRow[i];
    const uLong raw = Crc32(x, kProbeRowBytes) ^ zeroRowCrc_;
    return crc ^ static_cast<uint32_t>(crc32_combine_op(raw, 0, shift_[row]));
  }

 private:
  uint32_t zeroRowCrc_ = 0;
  std::array<uLong, Rows> shift_{};
};

}  // namespace

template <size_t Rows>
uint32_t TRowCrcMemo<Rows>::Update(const uint8_t* data) {
  constexpr size_t kBytes = Rows * kProbeRowBytes;
  if (valid_ && std::memcmp(copy_.data(), data, kBytes) == 0) return crc_;
  size_t changed[Rows];
  size_t count = 0;
  if (valid_) {
    for (size_t r = 0; r < Rows; ++r)
      if (RowDiffers(&copy_[r * kProbeRowBytes], data + r * kProbeRowBytes)) changed[count++] = r;
  }
  if (!valid_ || count > kFoldLimit) {
    crc_ = Crc32(data, kBytes);
    std::memcpy(copy_.data(), data, kBytes);
    valid_ = true;
    return crc_;
  }
  const TRowFolder<Rows>& folder = TRowFolder<Rows>::Get();
  for (size_t k = 0; k < count; ++k) {
    uint8_t* row = &copy_[changed[k] * kProbeRowBytes];
    const uint8_t* now = data + changed[k] * kProbeRowBytes;
    crc_ = folder.Fold(crc_, changed[k], row, now);
    std::memcpy(row, now, kProbeRowBytes);
  }
  return crc_;
}

template class TRowCrcMemo<216>;
template class TRowCrcMemo<192>;

uint8_t CountedColours(bool fxOn, uint8_t transparency) {
  uint8_t counted = 0xFE;  // black never counts
  if (fxOn) {
    // A first colour of 8..15 matches no pixel, so it excludes nothing.
    const unsigned a = transparency & 0x0F, b = (transparency >> 4) & 7;
    if (a < 8) counted &= static_cast<uint8_t>(~(1u << a));
    counted &= static_cast<uint8_t>(~(1u << b));
  }
  return counted;
}

// Adds (sign +1) or takes away (sign -1) the counts of one row of the copies.
void TCaptureTallyMemo::CountRow(size_t row, int sign) {
  const uint8_t* p = &pixels_[row * kProbeRowBytes];
  const uint8_t* a = &attrs_[row * kProbeRowBytes];
  int32_t set = 0, coloured = 0, inkPaper = 0;
  for (size_t i = 0; i < kProbeRowBytes; ++i) {
    const int32_t bits = kBitCounts[p[i]];
    const unsigned ink = a[i] & 7, paper = (a[i] >> 3) & 7;
    set += bits;
    coloured += static_cast<int32_t>((counted_ >> ink) & 1) * bits + static_cast<int32_t>((counted_ >> paper) & 1) * (8 - bits);
    inkPaper += (a[i] & 0x3F) != 0;
  }
  tally_.setPixels += sign * set;
  tally_.colouredPixels += sign * coloured;
  tally_.inkPaperAttrs += sign * inkPaper;
}

const TKvCaptureTally& TCaptureTallyMemo::Update(const uint8_t* pixels, const uint8_t* attrs, uint8_t counted) {
  constexpr size_t kBytes = kRows * kProbeRowBytes;
  const bool samePixels = valid_ && std::memcmp(pixels_.data(), pixels, kBytes) == 0;
  const bool sameAttrs = valid_ && std::memcmp(attrs_.data(), attrs, kBytes) == 0;
  if (samePixels && sameAttrs && counted == counted_) return tally_;

  const bool first = !valid_;
  if (first) {
    std::memcpy(pixels_.data(), pixels, kBytes);
    std::memcpy(attrs_.data(), attrs, kBytes);
    tally_.pixelCrc = Crc32(pixels, kBytes);
    tally_.attrCrc = Crc32(attrs, kBytes);
    valid_ = true;
  }
  if (first || counted != counted_) {
    // Every row counted afresh from the copies; changed rows follow as usual.
    counted_ = counted;
    tally_.setPixels = tally_.colouredPixels = tally_.inkPaperAttrs = 0;
    for (size_t r = 0; r < kRows; ++r) CountRow(r, +1);
  }
  if (first || (samePixels && sameAttrs)) return tally_;

  struct Change {
    uint16_t row;
    bool pixels, attrs;
  };
  Change changed[kRows];
  size_t count = 0, pixelRows = 0, attrRows = 0;
  for (size_t r = 0; r < kRows; ++r) {
    const size_t at = r * kProbeRowBytes;
    const bool p = !samePixels && RowDiffers(&pixels_[at], pixels + at);
    const bool a = !sameAttrs && RowDiffers(&attrs_[at], attrs + at);
    if (p || a) changed[count++] = {static_cast<uint16_t>(r), p, a};
    pixelRows += p;
    attrRows += a;
  }
  const TRowFolder<kRows>& folder = TRowFolder<kRows>::Get();
  for (size_t k = 0; k < count; ++k) {
    const Change& c = changed[k];
    const size_t at = c.row * kProbeRowBytes;
    CountRow(c.row, -1);
    if (c.pixels) {
      if (pixelRows <= kFoldLimit) tally_.pixelCrc = folder.Fold(tally_.pixelCrc, c.row, &pixels_[at], pixels + at);
      std::memcpy(&pixels_[at], pixels + at, kProbeRowBytes);
    }
    if (c.attrs) {
      if (attrRows <= kFoldLimit) tally_.attrCrc = folder.Fold(tally_.attrCrc, c.row, &attrs_[at], attrs + at);
      std::memcpy(&attrs_[at], attrs + at, kProbeRowBytes);
    }
    CountRow(c.row, +1);
  }
  if (pixelRows > kFoldLimit) tally_.pixelCrc = Crc32(pixels_.data(), kBytes);
  if (attrRows > kFoldLimit) tally_.attrCrc = Crc32(attrs_.data(), kBytes);
  return tally_;
}

}  // namespace kvl
