#pragma once
// KPK game package: from offset 0 to the end a stream of blocks, each a
// 16-bit id, a 32-bit payload length (both little-endian) and the payload.
// The first block of a package is the 57-byte header (id 0). The readers
// differ on purpose in how strict they are; each one states its rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kvl {

enum TKvKpkBlockId : uint16_t {
  kKpkHeaderBlock = 0,
  kKpkTitleImageBlock = 1,
  kKpkInfoImageBlock = 2,
  kKpkInfoTextBlock = 3,
  kKpkConfigBlock = 5,
  kKpkGameBlock = 6,
  kKpkPokeBlock = 7,
  kKpkFxManagerBlock = 8,
  kKpkFirstBackgroundBlock = 100,
  kKpkLastBackgroundBlock = 199,
};

inline constexpr std::size_t kKpkBlockHeadSize = 6;
inline constexpr std::size_t kKpkHeaderSize = 57;
inline constexpr std::size_t kKpkTitleSize = 50;
inline constexpr std::size_t kKpkTitleImageWidth = 144;
inline constexpr std::size_t kKpkTitleImageHeight = 208;
inline constexpr std::size_t kKpkTitleImageSize = kKpkTitleImageWidth * kKpkTitleImageHeight * 2;
inline constexpr std::size_t kKpkConfigSize = 315;
inline constexpr std::size_t kKpkFxManagerSize = 3034;
inline constexpr std::size_t kKpkOldFxManagerSize = 2884;
inline constexpr std::size_t kKpkPlaceholderSize = 64;
inline constexpr std::size_t kKpkMaxBackgrounds = 100;

// Payload of the header block.
struct TKvKpkHeader {
  uint8_t formatVersion = 1;
  uint8_t machine = 1;  // 0 48K; any other value 128K
  std::array<uint8_t, kKpkTitleSize> title{};  // ANSI, NUL-padded
  uint8_t titleImagePresent = 0;
  uint8_t infoImagePresent = 0;
  uint8_t infoTextPresent = 0;
  uint8_t configPresent = 1;
  uint8_t gameFileType = 2;  // TKvGameFileType

  // Fields from the first 57 bytes of a header payload (at least 57 bytes).
  static TKvKpkHeader FromBytes(ByteView payload);
  std::array<uint8_t, kKpkHeaderSize> ToBytes() const;
};

// Title bytes for the header: the first 50 UTF-16 units, in Windows-1252,
// cut to 50 bytes and NUL-padded.
std::array<uint8_t, kKpkTitleSize> KpkTitleBytes(std::u16string_view title);
// Title as stored: the bytes up to the first NUL (at most 50), not trimmed.
std::u16string KpkTitleText(ByteView titleBytes);

// The 64-byte tape that stands in block 6 when a package has no game.
std::span<const uint8_t, kKpkPlaceholderSize> PlaceholderGameTap();
bool IsPlaceholderGameTap(ByteView payload);
// No game: a missing block 6 (pass an empty view), an empty one, or the placeholder.
inline bool IsNoRealGame(ByteView gamePayload) {
  return gamePayload.empty() || IsPlaceholderGameTap(gamePayload);
}

// One block of a package: payload position and length.
struct KpkBlock {
  uint16_t id = 0;
  uint64_t payloadOffset = 0;
  uint32_t length = 0;
  uint64_t End() const { return payloadOffset + length; }
};

// Walks the blocks of a byte stream. A block is complete when its 6-byte head
// and its whole payload lie inside the data; all sums are 64-bit so a length
// near 4 GiB cannot wrap round to an earlier offset.
class KpkBlockWalker {
 public:
  enum class Step { Block, End, Truncated };
  KpkBlockWalker(ByteView data, uint64_t start = 0) : data_(data), pos_(start) {}
  // Block: out holds the next complete block. End: the data ended right after
  // the last block. Truncated: 1 to 5 bytes remain, or a block runs past the end.
  Step Next(KpkBlock& out);
  uint64_t Position() const { return pos_; }

 private:
  ByteView data_;
  uint64_t pos_;
};

// The header test of the package edits: at least 6 bytes, first block id 0
// with a length of at least 57, lying inside the data. On success headerEnd is
// the offset right after the header block.
bool KpkHeaderTestLenient(ByteView data, uint64_t& headerEnd);

// Appends one block (id, length, payload).
void AppendKpkBlock(ByteBuffer& out, uint16_t id, ByteView payload);

// One entry of a loaded package's block index.
struct TKvKpkBlockEntry {
  uint16_t id = 0;
  int32_t offset = 0;  // payload position within the package bytes
  int32_t length = 0;
};

// Indexes the complete blocks from start to the end of the data. False when
// the stream is cut short (a block runs past the end, or 1 to 5 bytes follow
// the last one); packages are at most 64 MiB, inside the entries' 32-bit fields.
bool IndexKpkBlocks(ByteView data, uint64_t start, std::vector<TKvKpkBlockEntry>& index);

// The block 6 that plays: a later block 6 replaces an earlier one, so it is the
// last of the index; -1 when there is none. The tool writes each id once, but a
// package made elsewhere may hold several: the loader runs this one, and every
// test of whether a package has a game looks at this one only.
int KpkPlayingGameEntry(const std::vector<TKvKpkBlockEntry>& index);

// What the package loader learns from the bytes before it changes anything:
// the strict checks (header first and exactly 57 bytes, complete stream, a
// game type it can run).
struct TKvKpkScan {
  TKvKpkHeader header;
  std::array<uint8_t, kKpkHeaderSize> headerBytes{};
  std::vector<TKvKpkBlockEntry> blockIndex;  // every block after the header
  bool hasConfig = false;        // at least one block 5, any length
  bool hasFxManagerBlock = false;
  bool hasPokeBlock = false;
  int backgroundCount = 0;       // blocks with ids 100..199
  int gameEntry = -1;            // KpkPlayingGameEntry of the index
  int fxManagerEntry = -1;       // index entry of the last block 8, -1 none
  bool noGame = false;           // no block 6 or an empty one
  bool placeholder = false;      // the block 6 that plays is the placeholder tape
  bool NoRealGame() const { return noGame || placeholder; }
};

// Messages: "Invalid KPK header block.", "KPK block stream is truncated.",
// "KPK embedded game type is not supported yet: <name>.".
bool ScanKpkForLoad(ByteView data, TKvKpkScan& scan, std::string& message);

// Every block 5 in turn laid over the start of config (first min(len, 315) bytes).
void OverlayKpkConfig(ByteView data, const TKvKpkScan& scan,
                      std::array<uint8_t, kKpkConfigSize>& config);

// The FX manager block a block 8 payload gives: 3034 or more bytes their first
// 3034; exactly 2884 the older form converted; else the bytes over all 0xFF.
std::array<uint8_t, kKpkFxManagerSize> KpkFxManagerFromPayload(ByteView payload);

// Lookup in a loaded package: the first entry of the id with a length above 0;
// false when there is none or that entry's payload runs past the data.
bool FindKpkBlock(ByteView data, const std::vector<TKvKpkBlockEntry>& index, uint16_t id,
                  ByteView& payload);

// The game of a package: the payload of the block 6 that plays, when that block
// is not empty and lies inside the data (it may be the placeholder tape).
bool FindKpkPlayingGame(ByteView data, const std::vector<TKvKpkBlockEntry>& index, ByteView& payload);

}  // namespace kvl
