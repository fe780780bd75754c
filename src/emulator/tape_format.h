// TAP images, the tape-trap trace the debug panel reads, and the built-in
// tape start-up snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "emulator/korvel_emulator.h"

namespace kvl {

inline constexpr uint64_t kTapMaxSize = 4000000;
inline constexpr uint8_t kTapeDataBlock = 0x10;

// Walks the whole image: one data entry per block, then the closing entry.
// Refusals: "TAP file is too large.", "TAP block header is truncated.",
// "TAP block size is invalid.", "TAP has no blocks.". A 4,000,000-byte image
// holds at most 1,333,333 blocks, so 32-bit counts and indices always serve it.
bool BuildTapeBlockTable(ByteView image, std::vector<TKvTapeBlock>& table, std::string& message);

// Trap outcomes recorded in the trace.
inline constexpr int32_t kTapeTrapLoaded = 1;
inline constexpr int32_t kTapeTrapLoadError = -10;
inline constexpr int32_t kTapeTrapNothingServed = -9;

#pragma pack(push, 1)
struct TKvTapeTrapRingRecord {
  uint32_t frameStamp = 0;
  int32_t status = 0;
  int32_t blockBefore = 0;
  int32_t blockAfter = 0;
  int32_t blockLength = 0;
  int32_t bytesLoaded = 0;
  uint16_t pcBefore = 0;
  uint16_t ixBefore = 0;
  uint16_t deBefore = 0;
  uint16_t ixAfter = 0;
  uint16_t deAfter = 0;
  uint8_t expectedFlag = 0;
  uint8_t firstByte = 0;
  uint8_t port7ffd = 0;
  uint16_t reserved16 = 0;
  uint8_t reserved8 = 0;
  int32_t bankC000 = 0;
};
#pragma pack(pop)

struct TKvTapeTrapTrace {
  // The last record.
  int32_t status = 0;
  int32_t blockAfter = -1;
  int32_t blockLength = 0;
  int32_t bytesLoaded = 0;
  uint16_t ixBefore = 0;
  uint16_t deBefore = 0;
  uint8_t expectedFlag = 0;
  uint8_t firstByte = 0;
  int32_t errorCount = 0;
  int32_t lastFailedStatus = 0;
  int32_t lastFailedBlock = -1;
  int32_t ringFill = 0;  // 0..16
  int32_t ringNext = 0;  // 0..15
  std::array<TKvTapeTrapRingRecord, 16> ring{};
};

// The module-level trace; a machine reset clears it.
TKvTapeTrapTrace& KvTapeTrapTrace();
void ClearTapeTrapTrace();

// The 48K start-up image for the built-in ROM: BASIC with load"" typed on the
// edit line, waiting for ENTER. Made once per process by running the built-in
// ROM on a private 48K machine (the running one is not touched); empty when
// that could not be done.
const ByteBuffer& BuiltinTapeStartupImage();
// Makes the image afresh (what BuiltinTapeStartupImage caches).
ByteBuffer MakeBuiltinTapeStartupImage();

// Auto-type sequences. The custom ROMs' 48K keyword entry (J, two quotes,
// ENTER) and 128K menu ENTER; the built-in ROM has no keyword mode, so it gets
// the word spelled out (L, O, A, D, two quotes, ENTER) on both models.
std::vector<TKvAutoTypeStep> AutoTypeSteps48Keyword();
std::vector<TKvAutoTypeStep> AutoTypeSteps128Menu();
std::vector<TKvAutoTypeStep> AutoTypeStepsSpelledLoad();

}  // namespace kvl
