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

// The reflected polynomial of that CRC, and its byte table.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t c = v;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kCrcPolynomial & (0u - (c & 1)));
    t[v] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The CRC register run from zero over the bytes, without the inversions: a
// small table, as a fold touches it once a frame with the caches cold.
// Leading zero bytes leave the register at zero.
uint32_t RawCrc(const uint8_t* data, size_t length) {
  size_t i = 0;
  while (i < length && data[i] == 0) ++i;
  uint32_t c = 0;
  for (; i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

// a * b modulo the polynomial, without branches on the data.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t p = 0;
  for (int bit = 31; bit >= 0; --bit) {
    p ^= b & (0u - ((a >> bit) & 1));
    b = (b >> 1) ^ (kCrcPolynomial & (0u - (b & 1)));
  }
  return p;
}

// Rows are compared a block at a time: a block that matches, as most do, is
// passed over with one compare.
constexpr size_t kBlockRows = 24;

// The rows in which a and b differ, in order, into `changed`; returns their count.
template <size_t Rows>
size_t ChangedRows(const uint8_t* a, const uint8_t* b, uint16_t* changed) {
  static_assert(Rows % kBlockRows == 0);
  size_t count = 0;
  for (size_t block = 0; block < Rows; block += kBlockRows) {
    const size_t at = block * kProbeRowBytes;
    if (std::memcmp(a + at, b + at, kBlockRows * kProbeRowBytes) == 0) continue;
    for (size_t r = block; r < block + kBlockRows; ++r)
      if (RowDiffers(a + r * kProbeRowBytes, b + r * kProbeRowBytes)) changed[count++] = static_cast<uint16_t>(r);
  }
  return count;
}

// The rows marked in `rows` (row r: bit r % 32 of rows[r / 32]) in which a
// and b differ, in order, into `changed`; returns their count.
template <size_t Rows>
size_t ChangedMarkedRows(const uint8_t* a, const uint8_t* b, const uint32_t* rows, uint16_t* changed) {
  size_t count = 0;
  for (size_t word = 0; word * 32 < Rows; ++word) {
    for (uint32_t bits = rows[word]; bits != 0; bits &= bits - 1) {
      const size_t r = word * 32 + static_cast<size_t>(std::countr_zero(bits));
      if (r < Rows && RowDiffers(a + r * kProbeRowBytes, b + r * kProbeRowBytes))
        changed[count++] = static_cast<uint16_t>(r);
    }
  }
  return count;
}

// Past this many changed rows one pass over the whole buffer is cheaper than
// folding the rows in one by one.
constexpr size_t kFoldLimit = 24;

// The CRC is linear apart from constants that depend on the length only, so
// for two buffers of one length crc(new) = crc(old) ^ raw(old ^ new), where
// raw() is the CRC register run from zero without the final inversion. The
// xor of a run of changed rows is zero elsewhere; leading zeros leave the
// register at zero and trailing zeros multiply it by x^(8 * bytes after the run).
template <size_t Rows>
class TRowFolder {
 public:
  TRowFolder() {
    for (size_t r = 0; r < Rows; ++r)
      shift_[r] = static_cast<uint32_t>(crc32_combine_gen(static_cast<z_off_t>((Rows - 1 - r) * kProbeRowBytes)));
  }

  static const TRowFolder& Get() {
    static const TRowFolder folder;
    return folder;
  }

  // crc of the buffer once rows first..last (at most kFoldLimit of them)
  // change from oldRows to newRows, both pointing at row `first`.
  uint32_t FoldRun(uint32_t crc, size_t first, size_t last, const uint8_t* oldRows, const uint8_t* newRows) const {
    uint8_t x[kFoldLimit * kProbeRowBytes];
    const size_t bytes = (last - first + 1) * kProbeRowBytes;
    for (size_t i = 0; i < bytes; ++i) x[i] = oldRows[i] ^ newRows[i];
    return crc ^ MultiplyModP(shift_[last], RawCrc(x, bytes));
  }

 private:
  std::array<uint32_t, Rows> shift_{};  // x^(8 * bytes after row r)
};

// Brings `copy` up to `data` given the rows that differ, and returns the
// checksum of the new contents from `crc`, that of the old.
template <size_t Rows>
uint32_t TakeChangedRows(uint8_t* copy, const uint8_t* data, const uint16_t* changed, size_t count, uint32_t crc) {
  if (count == 0) return crc;
  if (count > kFoldLimit) {
    std::memcpy(copy, data, Rows * kProbeRowBytes);
    return Crc32(copy, Rows * kProbeRowBytes);
  }
  const TRowFolder<Rows>& folder = TRowFolder<Rows>::Get();
  // Runs of neighbouring rows (a character cell's eight lines) fold in as one.
  for (size_t k = 0; k < count;) {
    size_t end = k + 1;
    while (end < count && changed[end] == changed[end - 1] + 1) ++end;
    const size_t at = changed[k] * kProbeRowBytes;
    crc = folder.FoldRun(crc, changed[k], changed[end - 1], copy + at, data + at);
    std::memcpy(copy + at, data + at, (end - k) * kProbeRowBytes);
    k = end;
  }
  return crc;
}

}  // namespace

template <size_t Rows>
uint32_t TRowCrcMemo<Rows>::Update(const uint8_t* data) {
  if (!valid_) {
    std::memcpy(copy_.data(), data, copy_.size());
    crc_ = Crc32(data, copy_.size());
    valid_ = true;
    return crc_;
  }
  uint16_t changed[Rows];
  const size_t count = ChangedRows<Rows>(copy_.data(), data, changed);
  crc_ = TakeChangedRows<Rows>(copy_.data(), data, changed, count, crc_);
  return crc_;
}

template <size_t Rows>
uint32_t TRowCrcMemo<Rows>::UpdateRows(const uint8_t* data, const uint32_t* rows) {
  if (!valid_) return Update(data);
  uint16_t changed[Rows];
  const size_t count = ChangedMarkedRows<Rows>(copy_.data(), data, rows, changed);
  crc_ = TakeChangedRows<Rows>(copy_.data(), data, changed, count, crc_);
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

TCaptureTallyMemo::TRowCounts TCaptureTallyMemo::CountRow(size_t row) const {
  const uint8_t* p = &pixels_[row * kProbeRowBytes];
  const uint8_t* a = &attrs_[row * kProbeRowBytes];
  unsigned set = 0, coloured = 0, inkPaper = 0;
  for (size_t i = 0; i < kProbeRowBytes; ++i) {
    const unsigned bits = kBitCounts[p[i]];
    const unsigned kind = attrKinds_[a[i]];
    set += bits;
    coloured += (kind & 1) * bits + ((kind >> 1) & 1) * (8 - bits);
    inkPaper += kind >> 2;
  }
  return {static_cast<uint16_t>(set), static_cast<uint16_t>(coloured), static_cast<uint16_t>(inkPaper)};
}

// Takes a row's old counts out of the tally and its new ones in.
void TCaptureTallyMemo::Recount(size_t row) {
  TRowCounts& c = rows_[row];
  tally_.setPixels -= c.setPixels;
  tally_.colouredPixels -= c.colouredPixels;
  tally_.inkPaperAttrs -= c.inkPaperAttrs;
  c = CountRow(row);
  tally_.setPixels += c.setPixels;
  tally_.colouredPixels += c.colouredPixels;
  tally_.inkPaperAttrs += c.inkPaperAttrs;
}

const TKvCaptureTally& TCaptureTallyMemo::Update(const uint8_t* pixels, const uint8_t* attrs, uint8_t counted) {
  if (!valid_) return Take(pixels, attrs, counted, nullptr, 0, nullptr, 0);
  uint16_t pixelRows[kRows], attrRows[kRows];
  const size_t pixelCount = ChangedRows<kRows>(pixels_.data(), pixels, pixelRows);
  const size_t attrCount = ChangedRows<kRows>(attrs_.data(), attrs, attrRows);
  return Take(pixels, attrs, counted, pixelRows, pixelCount, attrRows, attrCount);
}

const TKvCaptureTally& TCaptureTallyMemo::UpdateRows(const uint8_t* pixels, const uint8_t* attrs, uint8_t counted,
                                                     const uint32_t* pixelMarks, const uint32_t* attrMarks) {
  if (!valid_) return Update(pixels, attrs, counted);
  uint16_t pixelRows[kRows], attrRows[kRows];
  const size_t pixelCount = ChangedMarkedRows<kRows>(pixels_.data(), pixels, pixelMarks, pixelRows);
  const size_t attrCount = ChangedMarkedRows<kRows>(attrs_.data(), attrs, attrMarks, attrRows);
  return Take(pixels, attrs, counted, pixelRows, pixelCount, attrRows, attrCount);
}

// Takes the changed rows (all of both buffers before the first call) into the copies and the tally.
const TKvCaptureTally& TCaptureTallyMemo::Take(const uint8_t* pixels, const uint8_t* attrs, uint8_t counted,
                                               const uint16_t* pixelRows, size_t pixelCount,
                                               const uint16_t* attrRows, size_t attrCount) {
  constexpr size_t kBytes = kRows * kProbeRowBytes;
  if (!valid_) {
    std::memcpy(pixels_.data(), pixels, kBytes);
    std::memcpy(attrs_.data(), attrs, kBytes);
    tally_.pixelCrc = Crc32(pixels, kBytes);
    tally_.attrCrc = Crc32(attrs, kBytes);
  } else {
    tally_.pixelCrc = TakeChangedRows<kRows>(pixels_.data(), pixels, pixelRows, pixelCount, tally_.pixelCrc);
    tally_.attrCrc = TakeChangedRows<kRows>(attrs_.data(), attrs, attrRows, attrCount, tally_.attrCrc);
  }

  if (!valid_ || counted != counted_) {
    // Every row counted afresh from the copies.
    valid_ = true;
    counted_ = counted;
    for (unsigned a = 0; a < 256; ++a) {
      const unsigned ink = a & 7, paper = (a >> 3) & 7;
      attrKinds_[a] = static_cast<uint8_t>(((counted >> ink) & 1) | (((counted >> paper) & 1) << 1) |
                                           ((a & 0x3F) != 0 ? 4 : 0));
    }
    tally_.setPixels = tally_.colouredPixels = tally_.inkPaperAttrs = 0;
    for (size_t r = 0; r < kRows; ++r) {
      rows_[r] = {};
      Recount(r);
    }
    return tally_;
  }

  // Each row either list names is counted again, once.
  size_t i = 0, j = 0;
  while (i < pixelCount || j < attrCount) {
    const uint16_t p = i < pixelCount ? pixelRows[i] : kRows;
    const uint16_t a = j < attrCount ? attrRows[j] : kRows;
    const uint16_t row = p < a ? p : a;
    i += p == row;
    j += a == row;
    Recount(row);
  }
  return tally_;
}

}  // namespace kvl
