// Read-only views of the machine for the debug panel.
#include <bit>
#include <cstring>

#include "emulator/korvel_emulator.h"
#include "emulator/screen_probe_memo.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {
// A screen bank's checksum. After one frame in which nothing but the
// processor wrote RAM (the bus's DirectRamWrites did not move), only the rows
// the frame wrote can have changed, so the memo looks at those alone and
// leaves the rest of the cold 6912-byte buffer be.
struct TScreenCrcProbe {
  TRowCrcMemo<kScreenBytes / kProbeRowBytes> memo;
  uint32_t crc = 0;
  uint32_t frame = 0;         // the bus's frame number at the last read
  uint32_t directWrites = 0;  // the bus's DirectRamWrites at the last read
  bool known = false;
};

// The captured picture's figures. A frame is steady when it showed the
// bank of the frame before throughout, paged nothing, had no RAM rewritten
// behind the processor and captured its whole picture itself. After two
// steady frames the picture can differ from the one before only in rows the
// beam took from screen rows the processor wrote in those two frames, so the
// memo looks at those alone.
struct TCaptureProbe {
  TCaptureTallyMemo memo;
  uint32_t frame = 0;  // the bus's frame number at the last read
  uint32_t picturesFinished = 0;
  uint32_t pagingWrites = 0;
  uint32_t directWrites = 0;        // the bus's DirectRamWrites at the last read
  const uint8_t* screen = nullptr;  // the bank shown at the last read
  bool pictureStart = false;        // the bus was to capture the next picture from its first byte
  bool steady = false;              // the frame before the last read was steady
  uint32_t rowsWritten[7] = {};     // the shown bank's rows written in the frame before the last read
};

// The panel reads these after every frame; the memos redo only what changed.
TScreenCrcProbe g_screen5Crc, g_screen7Crc;
TCaptureProbe g_capture;
static_assert(TCaptureTallyMemo::kRows * kProbeRowBytes == kScreenBitmapBytes);
static_assert(sizeof TCaptureProbe::rowsWritten == sizeof TKvScreenWriteStats::rowsWritten[0]);

// The captured pixel row taken from a screen row (32 bytes of the first
// 6144): the two 3-bit fields below the third swap places, both ways.
constexpr uint32_t PixelRowOf(uint32_t source) {
  return (source & 0xC0) | ((source & 7) << 3) | ((source & 0x38) >> 3);
}

const TKvCaptureTally& CaptureTally(TCaptureProbe& p, const TKvSpectrumBus& bus, uint8_t counted) {
  const bool shows7 = bus.ScreenPage == bus.Ram[7];
  const uint32_t* rows = bus.LastScreenWrites.rowsWritten[shows7 ? 1 : 0];
  const bool steady = bus.DirectRamWrites == p.directWrites && bus.FrameNumber == p.frame + 1 &&
                      bus.ScreenPage == p.screen && bus.PagingWatch.writes == p.pagingWrites &&
                      bus.PicturesFinished != p.picturesFinished && p.pictureStart && bus.CaptureIndex == 0;
  const TKvCaptureTally* tally;
  if (steady && p.steady) {
    uint32_t pixelRows[6] = {}, attrRows[6] = {};
    for (uint32_t word = 0; word < 7; ++word) {
      for (uint32_t bits = rows[word] | p.rowsWritten[word]; bits != 0; bits &= bits - 1) {
        const uint32_t source = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
        if (source < 192) {
          const uint32_t y = PixelRowOf(source);
          pixelRows[y >> 5] |= 1u << (y & 31);
        } else {
          // An attribute row colours eight pixel rows.
          const uint32_t y = (source - 192) * 8;
          attrRows[y >> 5] |= 0xFFu << (y & 31);
        }
      }
    }
    tally = &p.memo.UpdateRows(bus.CapturePixels, bus.CaptureAttrs, counted, pixelRows, attrRows);
  } else {
    tally = &p.memo.Update(bus.CapturePixels, bus.CaptureAttrs, counted);
  }
  p.frame = bus.FrameNumber;
  p.picturesFinished = bus.PicturesFinished;
  p.pagingWrites = bus.PagingWatch.writes;
  p.screen = bus.ScreenPage;
  p.pictureStart = bus.CaptureIndex == 0;
  p.directWrites = bus.DirectRamWrites;
  p.steady = steady;
  std::memcpy(p.rowsWritten, rows, sizeof p.rowsWritten);
  return *tally;
}

uint32_t ScreenCrc(TScreenCrcProbe& p, const TKvSpectrumBus& bus, int bank) {
  // Reads within one frame always compare: RAM may have been written directly since.
  if (p.known && bus.FrameNumber == p.frame + 1 && bus.DirectRamWrites == p.directWrites)
    p.crc = p.memo.UpdateRows(bus.Ram[bank], bus.LastScreenWrites.rowsWritten[bank == 7 ? 1 : 0]);
  else
    p.crc = p.memo.Update(bus.Ram[bank]);
  p.frame = bus.FrameNumber;
  p.directWrites = bus.DirectRamWrites;
  p.known = true;
  return p.crc;
}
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

const TKvCaptureTally& TKorvelEmulator::GetCaptureTally() const {
  const TKvSpectrumBus& bus = KvMachine().Bus;
  return CaptureTally(g_capture, bus, CountedColours(IsFxOn(), GetTransparencyColour()));
}

uint32_t TKorvelEmulator::GetPixelBufferCrc() const { return GetCaptureTally().pixelCrc; }
uint32_t TKorvelEmulator::GetAttrBufferCrc() const { return GetCaptureTally().attrCrc; }
uint32_t TKorvelEmulator::GetScreen5Crc() const { return ScreenCrc(g_screen5Crc, KvMachine().Bus, 5); }
uint32_t TKorvelEmulator::GetScreen7Crc() const { return ScreenCrc(g_screen7Crc, KvMachine().Bus, 7); }

int32_t TKorvelEmulator::CountBorderChanges() const {
  const uint8_t* lines = KvMachine().Bus.BorderLines;
  int32_t n = 0;
  for (int i = 1; i < kBorderLineCount; ++i) n += ((lines[i] ^ lines[i - 1]) & 7) != 0;
  return n;
}

int32_t TKorvelEmulator::CountSetPixels() const { return GetCaptureTally().setPixels; }
int32_t TKorvelEmulator::CountColouredPixels() const { return GetCaptureTally().colouredPixels; }
int32_t TKorvelEmulator::CountInkPaperAttrs() const { return GetCaptureTally().inkPaperAttrs; }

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
