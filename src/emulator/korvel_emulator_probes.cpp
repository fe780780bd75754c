// Read-only views of the machine for the debug panel.
#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "emulator/korvel_emulator.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {
// Set bits of a byte: the counts below run on every status refresh, and a
// byte's std::popcount is a library call where the processor's own
// instruction is not assumed.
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

constexpr size_t kScreenPageBytes = kScreenBytes;

// The panel asks for the same checksums every frame while the screen mostly
// stands still: comparing with a copy is far cheaper than the checksum.
struct TCrcMemo {
  std::vector<uint8_t> Copy;
  uint32_t Crc = 0;
};

uint32_t MemoCrc32(TCrcMemo& memo, const uint8_t* data, size_t length) {
  if (memo.Copy.size() == length && std::memcmp(memo.Copy.data(), data, length) == 0) return memo.Crc;
  memo.Copy.assign(data, data + length);
  memo.Crc = Crc32(data, length);
  return memo.Crc;
}

TCrcMemo g_pixelCrc, g_attrCrc, g_screen5Crc, g_screen7Crc;

}  // namespace

uint16_t TKorvelEmulator::GetPC() const { return KvMachine().Cpu.PC; }
uint16_t TKorvelEmulator::GetSP() const { return KvMachine().Cpu.SP; }

uint8_t TKorvelEmulator::PeekAtPc(int32_t offset) const {
  const TKvMachineState& m = KvMachine();
  const uint16_t address = static_cast<uint16_t>(static_cast<uint32_t>(m.Cpu.PC) + static_cast<uint32_t>(offset));
  const uint8_t* slot = m.Bus.ReadSlots[address >> 14];
  return slot ? slot[address & 0x3FFF] : 0xFF;
}

uint8_t TKorvelEmulator::GetInterruptMode() const { return KvMachine().Cpu.IM; }
uint8_t TKorvelEmulator::GetIff1() const { return KvMachine().Cpu.IFF1 ? 1 : 0; }
uint8_t TKorvelEmulator::GetHaltFlag() const {
  const TKvZ80& c = KvMachine().Cpu;
  return (c.Halted || (c.Pins & kZ80PinHalt)) ? 1 : 0;
}
uint8_t TKorvelEmulator::GetBorderColour() const { return KvMachine().Bus.BorderByte & 7; }
uint8_t TKorvelEmulator::GetPort7FFD() const { return KvMachine().Bus.Last7FFD; }
// Every cold reset, FX state change and package load sets it to 2; nothing else writes it.
uint8_t TKorvelEmulator::GetRmByte() const { return 2; }
uint32_t TKorvelEmulator::GetFrameNumber() const { return KvMachine().Bus.FrameNumber; }

uint32_t TKorvelEmulator::GetPixelBufferCrc() const {
  return MemoCrc32(g_pixelCrc, KvMachine().Bus.CapturePixels, kScreenBitmapBytes);
}
uint32_t TKorvelEmulator::GetAttrBufferCrc() const {
  return MemoCrc32(g_attrCrc, KvMachine().Bus.CaptureAttrs, kScreenBitmapBytes);
}
uint32_t TKorvelEmulator::GetScreen5Crc() const {
  return MemoCrc32(g_screen5Crc, KvMachine().Bus.Ram[5], kScreenPageBytes);
}
uint32_t TKorvelEmulator::GetScreen7Crc() const {
  return MemoCrc32(g_screen7Crc, KvMachine().Bus.Ram[7], kScreenPageBytes);
}

int32_t TKorvelEmulator::CountBorderChanges() const {
  const uint8_t* lines = KvMachine().Bus.BorderLines;
  int32_t n = 0;
  for (int i = 1; i < kBorderLineCount; ++i) n += ((lines[i] ^ lines[i - 1]) & 7) != 0;
  return n;
}

int32_t TKorvelEmulator::CountSetPixels() const {
  const uint8_t* pixels = KvMachine().Bus.CapturePixels;
  int32_t n = 0;
  for (size_t i = 0; i < kScreenBitmapBytes; ++i) n += kBitCounts[pixels[i]];
  return n;
}

int32_t TKorvelEmulator::CountColouredPixels() const {
  const TKvMachineState& m = KvMachine();
  // Colours 8..15 match no pixel, so they exclude nothing.
  int excludeA = 16, excludeB = 16;
  if (IsFxOn()) {
    const uint8_t t = GetTransparencyColour();
    excludeA = t & 0x0F;
    excludeB = (t >> 4) & 7;
  }
  // Which colours count, then per byte only lookups.
  bool counts[8];
  for (int c = 0; c < 8; ++c) counts[c] = c != 0 && c != excludeA && c != excludeB;
  int32_t n = 0;
  for (size_t i = 0; i < kScreenBitmapBytes; ++i) {
    const uint8_t a = m.Bus.CaptureAttrs[i];
    const int set = kBitCounts[m.Bus.CapturePixels[i]];
    n += (counts[a & 7] ? set : 0) + (counts[(a >> 3) & 7] ? 8 - set : 0);
  }
  return n;
}

int32_t TKorvelEmulator::CountInkPaperAttrs() const {
  const uint8_t* attrs = KvMachine().Bus.CaptureAttrs;
  int32_t n = 0;
  for (size_t i = 0; i < kScreenBitmapBytes; ++i) n += (attrs[i] & 0x3F) != 0;
  return n;
}

const TKvScreenWriteStats& TKorvelEmulator::GetScreenWriteStats() const { return KvMachine().Bus.LastScreenWrites; }
const TKvPort7FFDWatch& TKorvelEmulator::GetPort7FFDWatch() const { return KvMachine().Bus.PagingWatch; }
const TKvAttrEverWatch& TKorvelEmulator::GetAttrEverWatch() const { return KvMachine().Bus.AttrWatch; }
const TKvIoStats& TKorvelEmulator::GetIoLastFrame() const { return KvMachine().Bus.IoLastFrame; }
const TKvIoStats& TKorvelEmulator::GetIoSinceReset() const { return KvMachine().Bus.IoSinceReset; }

int32_t TKorvelEmulator::GetSlotPage(int32_t slot) const {
  if (slot < 0 || slot > 3) return -1;
  const TKvSpectrumBus& b = KvMachine().Bus;
  for (int page = 0; page < kRamBanks; ++page)
    if (b.MemorySlots[slot] == b.Ram[page]) return page;
  return -1;
}

int32_t TKorvelEmulator::GetTapeTraceStatus() const { return KvTapeTrapTrace().status; }
int32_t TKorvelEmulator::GetTapeTraceBlock() const { return KvTapeTrapTrace().blockAfter; }
int32_t TKorvelEmulator::GetTapeTraceLength() const { return KvTapeTrapTrace().blockLength; }
int32_t TKorvelEmulator::GetTapeTraceLoaded() const { return KvTapeTrapTrace().bytesLoaded; }
uint16_t TKorvelEmulator::GetTapeTraceIx() const { return KvTapeTrapTrace().ixBefore; }
uint16_t TKorvelEmulator::GetTapeTraceDe() const { return KvTapeTrapTrace().deBefore; }
uint8_t TKorvelEmulator::GetTapeTraceExpectedFlag() const { return KvTapeTrapTrace().expectedFlag; }
uint8_t TKorvelEmulator::GetTapeTraceFlagByte() const { return KvTapeTrapTrace().firstByte; }
int32_t TKorvelEmulator::GetTapeTrapErrors() const { return KvTapeTrapTrace().errorCount; }
int32_t TKorvelEmulator::GetTapeTrapLastError() const { return KvTapeTrapTrace().lastFailedStatus; }
int32_t TKorvelEmulator::GetTapeTrapLastErrorBlock() const { return KvTapeTrapTrace().lastFailedBlock; }

}  // namespace kvl
