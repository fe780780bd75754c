/*
 * Reads and writes the package's block stream and the fixed layouts inside it. KpkBlockWalker does
 * the bounds checks for the stream, and the header test, IndexKpkBlocks and ScanKpkForLoad are
 * built on it. A scan checks the header, indexes the remaining blocks, then derives its flags and
 * the playing game from that index. The entries hold offsets, not bytes, so the later lookups must
 * be given the same data the index was made from.
 */
#include "package/kpk_format.h"

#include <algorithm>
#include <cstring>

#include "common/game_file_type.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

// Two tape blocks: a BASIC header "MESSAGE" (autostart line 10) and a program
// that clears the screen and prints "The game code is missing!".
constexpr std::array<uint8_t, kKpkPlaceholderSize> kPlaceholderGameTap = {
    0x13, 0x00, 0x00, 0x00, 0x4D, 0x45, 0x53, 0x53, 0x41, 0x47, 0x45, 0x20, 0x20, 0x20, 0x27, 0x00,
    0x0A, 0x00, 0x27, 0x00, 0x61, 0x29, 0x00, 0xFF, 0x00, 0x0A, 0x02, 0x00, 0xFB, 0x0D, 0x00, 0x14,
    0x1D, 0x00, 0xF5, 0x22, 0x54, 0x68, 0x65, 0x20, 0x67, 0x61, 0x6D, 0x65, 0x20, 0x63, 0x6F, 0x64,
    0x65, 0x20, 0x69, 0x73, 0x20, 0x6D, 0x69, 0x73, 0x73, 0x69, 0x6E, 0x67, 0x21, 0x22, 0x0D, 0xF5};

}  // namespace

// A payload under 57 bytes gives the default header (version 1, machine 1, type 2) rather than an
// error, so a caller that must tell the two apart checks the length first.
TKvKpkHeader TKvKpkHeader::FromBytes(ByteView payload) {
  TKvKpkHeader h;
  if (payload.size() < kKpkHeaderSize) return h;
  h.formatVersion = payload[0];
  h.machine = payload[1];
  std::copy_n(payload.begin() + 2, kKpkTitleSize, h.title.begin());
  h.titleImagePresent = payload[52];
  h.infoImagePresent = payload[53];
  h.infoTextPresent = payload[54];
  h.configPresent = payload[55];
  h.gameFileType = payload[56];
  return h;
}

std::array<uint8_t, kKpkHeaderSize> TKvKpkHeader::ToBytes() const {
  std::array<uint8_t, kKpkHeaderSize> b{};
  b[0] = formatVersion;
  b[1] = machine;
  std::copy(title.begin(), title.end(), b.begin() + 2);
  b[52] = titleImagePresent;
  b[53] = infoImagePresent;
  b[54] = infoTextPresent;
  b[55] = configPresent;
  b[56] = gameFileType;
  return b;
}

std::array<uint8_t, kKpkTitleSize> KpkTitleBytes(std::u16string_view title) {
  std::array<uint8_t, kKpkTitleSize> out{};
  const ByteBuffer ansi = Utf16ToWin1252(title.substr(0, kKpkTitleSize));
  // out starts zeroed, which supplies the padding. A title that fills all 50 bytes is stored with
  // no NUL; KpkTitleText then finds none and takes the full field.
  std::copy_n(ansi.begin(), std::min(ansi.size(), kKpkTitleSize), out.begin());
  return out;
}

std::u16string KpkTitleText(ByteView titleBytes) {
  const ByteView bytes = titleBytes.first(std::min(titleBytes.size(), kKpkTitleSize));
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return Win1252ToUtf16(bytes.first(static_cast<std::size_t>(nul - bytes.begin())));
}

std::span<const uint8_t, kKpkPlaceholderSize> PlaceholderGameTap() { return kPlaceholderGameTap; }

bool IsPlaceholderGameTap(ByteView payload) {
  return payload.size() == kKpkPlaceholderSize &&
         std::equal(payload.begin(), payload.end(), kPlaceholderGameTap.begin());
}

KpkBlockWalker::Step KpkBlockWalker::Next(KpkBlock& out) {
  const uint64_t size = data_.size();
  if (pos_ >= size) return Step::End;
  // This test must come before the length test, which subtracts the head size from the rest and
  // would wrap round in unsigned arithmetic with fewer than 6 bytes left.
  if (size - pos_ < kKpkBlockHeadSize) return Step::Truncated;
  const uint8_t* p = data_.data() + pos_;
  const uint32_t length = GetU32LE(p + 2);
  // With 20 bytes of data, pos_ 10 and length 5, only 4 payload bytes remain, so the block is
  // truncated. pos_ and out are left alone, so another call gives the same answer.
  if (length > size - pos_ - kKpkBlockHeadSize) return Step::Truncated;
  out.id = GetU16LE(p);
  out.length = length;
  out.payloadOffset = pos_ + kKpkBlockHeadSize;
  pos_ = out.End();
  return Step::Block;
}

bool KpkHeaderTestLenient(ByteView data, uint64_t& headerEnd) {
  KpkBlockWalker walker(data);
  KpkBlock first;
  if (walker.Next(first) != KpkBlockWalker::Step::Block) return false;
  if (first.id != kKpkHeaderBlock || first.length < kKpkHeaderSize) return false;
  headerEnd = first.End();
  return true;
}

void AppendKpkBlock(ByteBuffer& out, uint16_t id, ByteView payload) {
  AppendU16LE(out, id);
  AppendU32LE(out, static_cast<uint32_t>(payload.size()));
  AppendBytes(out, payload);
}

bool IndexKpkBlocks(ByteView data, uint64_t start, std::vector<TKvKpkBlockEntry>& index) {
  std::vector<TKvKpkBlockEntry> entries;
  KpkBlockWalker walker(data, start);
  KpkBlock block;
  for (;;) {
    const KpkBlockWalker::Step step = walker.Next(block);
    if (step == KpkBlockWalker::Step::End) break;
    if (step == KpkBlockWalker::Step::Truncated) return false;
    // An end within INT32_MAX means offset and length each fit their signed 32-bit fields, so the
    // casts below lose nothing.
    if (block.End() > static_cast<uint64_t>(INT32_MAX)) return false;
    entries.push_back({block.id, static_cast<int32_t>(block.payloadOffset), static_cast<int32_t>(block.length)});
  }
  index = std::move(entries);
  return true;
}

int KpkPlayingGameEntry(const std::vector<TKvKpkBlockEntry>& index) {
  for (std::size_t i = index.size(); i-- > 0;)
    if (index[i].id == kKpkGameBlock) return static_cast<int>(i);
  return -1;
}

bool ScanKpkForLoad(ByteView data, TKvKpkScan& scan, std::string& message) {
  TKvKpkScan s;
  KpkBlockWalker walker(data);
  KpkBlock block;
  // Stricter than KpkHeaderTestLenient: a 60-byte header block passes there and is refused here.
  if (walker.Next(block) != KpkBlockWalker::Step::Block || block.id != kKpkHeaderBlock ||
      block.length != kKpkHeaderSize) {
    message = "Invalid KPK header block.";
    return false;
  }
  const ByteView headerPayload = data.subspan(block.payloadOffset, kKpkHeaderSize);
  std::copy(headerPayload.begin(), headerPayload.end(), s.headerBytes.begin());
  s.header = TKvKpkHeader::FromBytes(headerPayload);

  if (!IndexKpkBlocks(data, block.End(), s.blockIndex)) {
    message = "KPK block stream is truncated.";
    return false;
  }
  for (std::size_t entry = 0; entry < s.blockIndex.size(); ++entry) {
    const uint16_t id = s.blockIndex[entry].id;
    switch (id) {
      case kKpkConfigBlock: s.hasConfig = true; break;
      case kKpkPokeBlock: s.hasPokeBlock = true; break;
      case kKpkFxManagerBlock:
        s.fxManagerEntry = static_cast<int>(entry);
        s.hasFxManagerBlock = true;
        break;
      default:
        if (id >= kKpkFirstBackgroundBlock && id <= kKpkLastBackgroundBlock) ++s.backgroundCount;
        break;
    }
  }

  s.gameEntry = KpkPlayingGameEntry(s.blockIndex);
  ByteView game;
  s.noGame = !FindKpkPlayingGame(data, s.blockIndex, game);
  // With no game the view is empty, and its size of 0 cannot match 64, so placeholder stays false
  // and only noGame is set.
  s.placeholder = IsPlaceholderGameTap(game);
  // The type byte matters only when there is a real game to run; a package with the placeholder or
  // no game passes whatever byte 56 holds.
  if (!s.NoRealGame()) {
    const uint8_t type = s.header.gameFileType;
    if (type < kGameFileSna || type > kGameFileScl || type == kGameFileTzx) {
      message = std::string("KPK embedded game type is not supported yet: ") +
                GameFileTypeName(type) + ".";
      return false;
    }
  }
  scan = std::move(s);
  return true;
}

void OverlayKpkConfig(ByteView data, const TKvKpkScan& scan,
                      std::array<uint8_t, kKpkConfigSize>& config) {
  // Short blocks change only their own length: a 315-byte block followed by a 10-byte one leaves
  // bytes 0 to 9 from the second and the rest from the first.
  for (const TKvKpkBlockEntry& e : scan.blockIndex) {
    if (e.id != kKpkConfigBlock) continue;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(e.length), kKpkConfigSize);
    std::copy_n(data.begin() + e.offset, n, config.begin());
  }
}

std::array<uint8_t, kKpkFxManagerSize> KpkFxManagerFromPayload(ByteView payload) {
  std::array<uint8_t, kKpkFxManagerSize> fx;
  fx.fill(0xFF);
  if (payload.size() == kKpkOldFxManagerSize) {
    // Older form: 3-byte At Start, 50 markers of 38 bytes, 10 slots of 98 bytes.
    const uint8_t* old = payload.data();
    // At Start grows from 3 to 4 bytes: the old byte 2 moves to 3 and the new byte 2 keeps 0xFF.
    fx[0] = old[0];
    fx[1] = old[1];
    fx[3] = old[2];
    for (int k = 0; k < 50; ++k) {
      const uint8_t* m = old + 3 + 38 * k;
      // Each marker gains a byte at index 37, left at 0xFF, and its old last byte moves to 38. The
      // old markers end at 3 + 50 * 38 = 1903 and the new ones at 4 + 50 * 39 = 1954, where the
      // slots begin.
      uint8_t* n = fx.data() + 4 + 39 * k;
      std::memcpy(n, m, 37);
      n[38] = m[37];
    }
    for (int k = 0; k < 10; ++k) {
      const uint8_t* m = old + 1903 + 98 * k;
      // Slots grow from 98 to 108 bytes; bytes 99 to 107 keep 0xFF, and the last slot ends at 1954
      // + 10 * 108 = 3034.
      uint8_t* n = fx.data() + 1954 + 108 * k;
      std::memcpy(n, m, 98);
      n[98] = 0;  // foreground off
    }
    return fx;
  }
  std::copy_n(payload.begin(), std::min(payload.size(), kKpkFxManagerSize), fx.begin());
  return fx;
}

namespace {
// An entry's payload when it is not empty and lies inside the data.
bool EntryPayload(ByteView data, const TKvKpkBlockEntry& e, ByteView& payload) {
  if (e.offset < 0 || e.length <= 0) return false;
  if (static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(e.length) > data.size()) return false;
  payload = data.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
  return true;
}
}  // namespace

bool FindKpkBlock(ByteView data, const std::vector<TKvKpkBlockEntry>& index, uint16_t id,
                  ByteView& payload) {
  payload = {};
  for (const TKvKpkBlockEntry& e : index) {
    if (e.id != id || e.offset < 0 || e.length <= 0) continue;
    return EntryPayload(data, e, payload);
  }
  return false;
}

bool FindKpkPlayingGame(ByteView data, const std::vector<TKvKpkBlockEntry>& index, ByteView& payload) {
  payload = {};
  const int entry = KpkPlayingGameEntry(index);
  // Unlike FindKpkBlock, this does not pass over an empty block: if the last block 6 is empty, an
  // earlier one with a game in it is not used.
  return entry >= 0 && EntryPayload(data, index[static_cast<std::size_t>(entry)], payload);
}

}  // namespace kvl
