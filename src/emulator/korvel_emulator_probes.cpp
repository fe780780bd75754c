// Read-only views of the machine for the debug panel.
#include "emulator/korvel_emulator.h"
#include "emulator/screen_probe_memo.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {
// A screen bank's checksum. A frame with no write to either screen area
// leaves both as they were, so the next frame's read skips even the compare
// of the memo (two cold 6912-byte buffers every frame a game stands still).
struct TScreenCrcProbe {
  TRowCrcMemo<kScreenBytes / kProbeRowBytes> memo;
  uint32_t crc = 0;
  uint32_t frame = 0;  // the bus's frame number at the last compare
  bool known = false;
};

// The panel reads these after every frame; the memos redo only what changed.
TScreenCrcProbe g_screen5Crc, g_screen7Crc;
TCaptureTallyMemo g_captureTally;
static_assert(TCaptureTallyMemo::kRows * kProbeRowBytes == kScreenBitmapBytes);

uint32_t ScreenCrc(TScreenCrcProbe& p, const TKvSpectrumBus& bus, int bank) {
  // Reads within one frame always compare: RAM may have been written directly since.
  if (p.known && bus.FrameNumber == p.frame + 1 && bus.LastScreenWrites.writes == 0) {
    p.frame = bus.FrameNumber;
    return p.crc;
  }
  p.crc = p.memo.Update(bus.Ram[bank]);
  p.frame = bus.FrameNumber;
  p.known = true;
  return p.crc;
}
}  // namespace

void KvScreensRewritten() { g_screen5Crc.known = g_screen7Crc.known = false; }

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
  return g_captureTally.Update(bus.CapturePixels, bus.CaptureAttrs,
                               CountedColours(IsFxOn(), GetTransparencyColour()));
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
