#include "emulator/spectrum_bus.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "emulator/settings_block.h"
#include "emulator/z80_core.h"

// The bus's per-cycle routines are compiled into the processor's instructions
// (BusExecute), so they are forced inline (where the processor's helpers are)
// and their rare paths kept out of line.
#define KVL_BUS_INLINE inline KVL_Z80_FORCE_INLINE
#define KVL_BUS_COLD __attribute__((noinline))

namespace kvl {

const std::array<uint8_t, 36> kFxColourPairs = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x12, 0x13, 0x14,
    0x15, 0x16, 0x17, 0x20, 0x23, 0x24, 0x25, 0x26, 0x27, 0x30, 0x34, 0x35,
    0x36, 0x37, 0x40, 0x45, 0x46, 0x47, 0x50, 0x56, 0x57, 0x60, 0x67, 0x70};

namespace {

// Per-T-state delay of one model, indexed by FrameT; FrameT at or past the
// table's end is never contended (the window closes 192 lines after B).
template <int B, int L>
struct ContentionTable {
  static constexpr int kSize = B + 192 * L;
  uint8_t delay[kSize];
  constexpr ContentionTable() : delay{} {
    for (int t = B; t < kSize; ++t) {
      const int c = (t - B) % L;
      delay[t] = c < 128 ? kContentionPattern[c & 7] : 0;
    }
  }
};
constexpr ContentionTable<kTimings48.contentionBase, kTimings48.lineLength> kContention48;
constexpr ContentionTable<kTimings128.contentionBase, kTimings128.lineLength> kContention128;

// Offset within the screen bank of bitmap row y (display order).
struct RowOffsets {
  uint16_t offset[192];
  constexpr RowOffsets() : offset{} {
    for (int y = 0; y < 192; ++y) offset[y] = static_cast<uint16_t>((y & 0xC0) * 32 + (y & 7) * 256 + (y & 0x38) * 4);
  }
};
constexpr RowOffsets kRowOffsets;

template <bool k128>
struct Model {
  static constexpr const TKvBusTimings& tm = k128 ? kTimings128 : kTimings48;
  // FrameT from which no T-state is contended any more.
  static constexpr int32_t kContentionEnd = k128 ? kContention128.kSize : kContention48.kSize;
  static constexpr const uint8_t* kTable = k128 ? kContention128.delay : kContention48.delay;
  static int Delay(int32_t t) {
    if constexpr (k128) {
      return static_cast<uint32_t>(t) < static_cast<uint32_t>(kContention128.kSize) ? kContention128.delay[t] : 0;
    } else {
      return static_cast<uint32_t>(t) < static_cast<uint32_t>(kContention48.kSize) ? kContention48.delay[t] : 0;
    }
  }
};

enum ContentionKind { kMem = 0, kInternal = 1, kIo = 2 };

void NoteProbeDelay(TKvSpectrumBus& b, int kind, int d) {
  auto& c = b.Probe.counters;
  c[kProbeDelayTotal] += static_cast<uint32_t>(d);
  c[kProbeDelayCount] += 1;
  c[kProbeMemDelay + 2 * kind] += static_cast<uint32_t>(d);
  c[kProbeMemCount + 2 * kind] += 1;
}

// The contention delay at the clock t, added to it. t is FrameT, or the copy
// of it that a run of instructions keeps.
template <bool k128>
inline void Contend(TKvSpectrumBus& b, int32_t& t, int kind) {
  const int d = Model<k128>::Delay(t);
  if (d) {
    t += d;
    if (b.Probe.armed) NoteProbeDelay(b, kind, d);
  }
}
template <bool k128>
inline void Contend(TKvSpectrumBus& b, int kind) {
  Contend<k128>(b, b.FrameT, kind);
}

// d / lineLen for d >= 0, with the models' line lengths (single and doubled)
// as constants so that no division instruction runs on the write path.
inline int32_t LinesIn(int32_t d, int32_t lineLen) {
  const uint32_t u = static_cast<uint32_t>(d);
  switch (lineLen) {
    case 224: return static_cast<int32_t>(u / 224);
    case 228: return static_cast<int32_t>(u / 228);
    case 448: return static_cast<int32_t>(u / 448);
    case 456: return static_cast<int32_t>(u / 456);
    default: return d / lineLen;
  }
}

// End (exclusive) of what the beam has captured at t, the byte under it
// included or not; -1 above the picture. Once the beam leaves a row's last
// byte for the border, or leaves the picture, those bytes are passed, so a
// later write or screen switch must not reach this frame's picture.
inline int BeamEnd(const TKvSpectrumBus& b, int32_t t, bool inclusive) {
  const int sh = b.CpuTurboActive;
  const int32_t s = b.timings.captureBase << sh;
  if (t < s) return -1;
  if (t >= (b.timings.lastCaptureT << sh)) return kScreenBitmapBytes;
  const int32_t lineLen = b.timings.lineLength << sh;
  const int32_t d = t - s;
  const int32_t row = LinesIn(d, lineLen);
  const int32_t col = ((d - row * lineLen) >> (2 + sh)) + (inclusive ? 1 : 0);
  return row * 32 + std::min<int32_t>(32, col);
}

inline void CaptureTo(TKvSpectrumBus& b, int end) {
  int i = b.CaptureIndex;
  if (end > kScreenBitmapBytes) end = kScreenBitmapBytes;
  if (end <= i) return;
  const uint8_t* scr = b.ScreenPage;
  while (i < end) {
    const int row = i >> 5;
    const int col = i & 31;
    const int n = std::min(32 - col, end - i);
    std::memcpy(&b.CapturePixels[i], scr + kRowOffsets.offset[row] + col, static_cast<size_t>(n));
    std::memcpy(&b.CaptureAttrs[i], scr + 0x1800 + (row >> 3) * 32 + col, static_cast<size_t>(n));
    i += n;
  }
  b.CaptureIndex = end;
}

// The beam position the sound streams are brought up to: T-states past the
// frame's end belong to the next frame and are sounded there. (In the double
// mode the half-rate limit of the streams would let them through twice.)
inline int32_t SoundT(const TKvSpectrumBus& b) {
  return std::min<int32_t>(b.FrameT, b.timings.frameLength << b.CpuTurboActive);
}

inline int32_t BorderLineAt(const TKvSpectrumBus& b, int32_t t) {
  const int32_t lineLen = b.timings.lineLength << b.CpuTurboActive;
  const int32_t line = t >= 0 ? LinesIn(t, lineLen) : t / lineLen;
  return std::min<int32_t>(line, kBorderLineCount - 1);
}

void FillBorderLines(TKvSpectrumBus& b, int32_t line, uint8_t value) {
  if (line < b.BorderLineNext) return;
  std::memset(&b.BorderLines[b.BorderLineNext], value, static_cast<size_t>(line - b.BorderLineNext + 1));
  b.BorderLineNext = line + 1;
}

uint16_t CurrentPc(const TKvSpectrumBus& b) { return b.Cpu ? b.Cpu->PC : 0; }

// Statistics of a write to bank 5 or 7 below offset 6912.
KVL_BUS_COLD void NoteScreenWrite(TKvSpectrumBus& b, int slot, uint16_t offset, uint8_t value, int32_t t,
                                  uint16_t pc) {
  auto& s = b.ScreenWrites;
  const bool displayed = b.WriteSlots[slot] == b.ScreenPage;
  const bool attr = offset >= kScreenBitmapBytes;
  ++s.writes;
  s.rowsWritten[b.SlotBank[slot] == 7][offset >> 10] |= 1u << ((offset >> 5) & 31);
  if (displayed) {
    ++s.displayedWrites;
    if (s.firstDisplayedWriteT < 0) s.firstDisplayedWriteT = t;
    s.lastDisplayedWriteT = t;
    s.lastDisplayedWriteOffset = offset;
    s.lastDisplayedWriteValue = value;
  }
  if (!attr) return;
  const int32_t bank = b.SlotBank[slot];
  ++s.attrWrites;
  if (value == 0) ++s.attrZeroWrites; else ++s.attrNonZeroWrites;
  s.lastAttrWriteT = t;
  s.lastAttrWriteBank = bank;
  s.lastAttrWriteOffset = offset;
  s.lastAttrWritePc = pc;
  s.lastAttrWriteValue = value;
  if (displayed) {
    ++s.displayedAttrWrites;
    if (value == 0) ++s.displayedAttrZeroWrites; else ++s.displayedAttrNonZeroWrites;
    s.lastDisplayedAttrWriteT = t;
    s.lastDisplayedAttrWriteOffset = offset;
    s.lastDisplayedAttrWritePc = pc;
    s.lastDisplayedAttrWriteValue = value;
  }
  auto& w = b.AttrWatch;
  const TKvAttrWriteNote note{b.FrameNumber, t, bank, offset, pc, value};
  ++w.attrWrites;
  w.last = note;
  if (value == 0) {
    ++w.zeroWrites;
    w.lastZero = note;
  } else {
    ++w.nonZeroWrites;
    w.lastNonZero = note;
  }
}

KVL_BUS_COLD void WatchProbeAddress(TKvSpectrumBus& b, uint16_t address) {
  const bool start = address == kProbeStartAddress;
  TKvProbeSample& s = start ? b.Probe.start : b.Probe.end;
  ++s.hits;
  s.seen = true;
  s.frame = b.FrameNumber;
  s.frameT = b.FrameT;
  s.frameEndT = b.FrameEndT;
  s.address = address;
  s.bc = b.Cpu ? b.Cpu->BC() : 0;
  s.i = b.Cpu ? b.Cpu->I : 0;
  s.r = b.Cpu ? b.Cpu->R : 0;
  s.port7ffd = b.Last7FFD;
  s.word8182 = static_cast<uint16_t>(b.ReadSlots[2][0x0182] | b.ReadSlots[2][0x0183] << 8);
  s.screenBank = BusScreenBank(b);
  if (start) {
    b.Probe.armed = true;
    b.Probe.counters.fill(0);
  } else {
    b.Probe.armed = false;
  }
}

// Pages whose opcode fetches are watched: the TR-DOS entry page and the probes.
constexpr int kFetchWatchPages[] = {0x3D, kProbeStartAddress >> 8, kProbeEndAddress >> 8};
constexpr bool FetchWatched(int page) {
  return page == kFetchWatchPages[0] || page == kFetchWatchPages[1] || page == kFetchWatchPages[2];
}

// Pages from `from` on point into memory (all null without memory); those
// before it are null, so their cycles take the long way.
template <class Byte>
void FillPages(Byte** pages, Byte* memory, int from) {
  constexpr int kPages = kBankSize / 256;
  if (!memory) from = kPages;
  if (from < kPages) {
    for (int i = 0; i < kPages; ++i) pages[i] = memory + i * 256;
  }
  std::fill_n(pages, from, nullptr);
}

void SyncSlotPages(TKvSpectrumBus& b, int slot) {
  constexpr int kPages = kBankSize / 256;
  const int first = slot * kPages;
  const int on = b.SlotContended[slot] ? 1 : 0;
  const uint8_t* read = b.ReadSlots[slot];
  FillPages<const uint8_t>(&b.ReadPages[on][first], read, 0);
  FillPages<const uint8_t>(&b.FetchPages[on][first], read, 0);
  for (const int page : kFetchWatchPages) {
    if (page / kPages == slot) b.FetchPages[on][page] = nullptr;
  }
  // Writes below 6912 in bank 5 or 7 are screen writes.
  const int screenPages = (b.SlotBank[slot] | 2) == 7 ? (kScreenBytes + 255) / 256 : 0;
  FillPages<uint8_t>(&b.WritePages[on][first], b.WriteSlots[slot], screenPages);
  // The other table's pages are cleared once, when the slot's contention changes.
  if (b.ReadPages[1 - on][first] || b.FetchPages[1 - on][first] || b.WritePages[1 - on][first + kPages - 1]) {
    FillPages<const uint8_t>(&b.ReadPages[1 - on][first], nullptr, 0);
    FillPages<const uint8_t>(&b.FetchPages[1 - on][first], nullptr, 0);
    FillPages<uint8_t>(&b.WritePages[1 - on][first], nullptr, 0);
  }
}

void SyncAllPages(TKvSpectrumBus& b) {
  for (int slot = 0; slot < 4; ++slot) SyncSlotPages(b, slot);
}

// Fetches see the flag itself, so only slot 0's pages change: games call
// into the TR-DOS ROM for each byte they move through the disk ports.
void SetTrDosPaged(TKvSpectrumBus& b, bool paged) {
  b.TrDosPaged = paged;
  b.ReadSlots[0] = paged ? b.TrDosRom : b.MemorySlots[0];
  SyncSlotPages(b, 0);
}

void MapSlot(TKvSpectrumBus& b, int slot, int bank) {
  b.MemorySlots[slot] = b.Ram[bank];
  b.ReadSlots[slot] = b.Ram[bank];
  b.WriteSlots[slot] = b.Ram[bank];
  b.SlotBank[slot] = static_cast<int8_t>(bank);
  SyncSlotPages(b, slot);
}

void SetRomSlot(TKvSpectrumBus& b, const uint8_t* rom) {
  if (b.MemorySlots[0] == rom && !b.WriteSlots[0] && b.SlotBank[0] == -1) return;  // already there
  b.MemorySlots[0] = rom;
  if (!b.TrDosPaged) b.ReadSlots[0] = rom;
  b.WriteSlots[0] = nullptr;
  b.SlotBank[0] = -1;
  SyncSlotPages(b, 0);
}

void Page7FFD(TKvSpectrumBus& b, uint8_t value) {
  const uint8_t old = b.Last7FFD;
  b.SlotContended[3] = (value & 1) != 0;
  MapSlot(b, 3, value & 7);
  b.ScreenPage = (value & 0x08) ? b.Ram[7] : b.Ram[5];
  SetRomSlot(b, (value & 0x10) ? b.RomPage1 : b.RomPage0);
  b.Last7FFD = value;
  auto& w = b.PagingWatch;
  ++w.writes;
  w.frame = b.FrameNumber;
  w.frameT = b.FrameT;
  w.pc = CurrentPc(b);
  w.oldValue = old;
  w.newValue = value;
  w.bankC000 = value & 7;
  w.screenBank = BusScreenBank(b);
}

template <bool k128>
void PagingWrite(TKvSpectrumBus& b, uint8_t value) {
  // The screen as it was stays captured up to the beam.
  const int end = BeamEnd(b, b.FrameT, false);
  if (end >= 0) CaptureTo(b, end);
  if (b.Last7FFD & 0x20) return;
  Page7FFD(b, value);
}

void UlaWrite(TKvSpectrumBus& b, uint8_t value) {
  FillBorderLines(b, BorderLineAt(b, b.FrameT), b.BorderByte);
  if (b.Sound) b.Sound->BeeperCatchUp(SoundT(b), b.HalfRateBeeper, b.BeeperLevel != 0);
  b.BeeperLevel = (value >> 4) & 1;
  b.BorderByte = value;
}

template <bool k128>
void FxPortWrite(TKvSpectrumBus& b, uint8_t v) {
  constexpr int kLastColourValue = k128 ? 235 : 207;
  if (v >= 200 && v <= kLastColourValue) {
    b.FxColourRequest = kFxColourPairs[v - 200];
  } else {
    b.FxBackgroundRequest = v;
    b.FxColourRequest = 0xFF;
  }
}

template <bool k128>
KVL_BUS_COLD void IoWrite(TKvSpectrumBus& b, uint16_t port, uint8_t v) {
  if (!(port & 1)) UlaWrite(b, v);
  if constexpr (k128) {
    if (!(port & 0x8002)) PagingWrite<k128>(b, v);
  }
  if (port == 0x001F) FxPortWrite<k128>(b, v);
  if constexpr (k128) {
    if (b.Sound) {
      const uint16_t sel = port & 0xC002;
      if (sel == 0x8000) b.Sound->AyPortWrite(SoundT(b), b.HalfRateBeeper, v);
      else if (sel == 0xC000) b.Sound->AyPortSelect(v);
    }
  }
  if (port == 0xBF3B) b.UlaPlusRegister = v;
  if (port == 0xFF3B && b.UlaPlusRegister < 64) b.UlaPlusPalette[b.UlaPlusRegister] = v;
  if (b.TrDosPaged && b.BetaPortWrite) b.BetaPortWrite(b.BetaContext, static_cast<uint8_t>(port), v);
}

uint8_t FloatingBus(const TKvSpectrumBus& b, bool& inWindow) {
  const int32_t lineLen = b.timings.lineLength;
  const int32_t t = b.FrameT - b.timings.floatingBase;
  inWindow = t >= 0 && t < 192 * lineLen;
  if (!inWindow) return 0xFF;
  const int32_t c = t % lineLen;
  if (c >= 128) return 0xFF;
  const int phase = c & 7;
  if (phase >= 4) return 0xFF;
  const int32_t charRow = t / (8 * lineLen);
  const int32_t column = c / 4 + (phase >= 2 ? 1 : 0);
  return b.ScreenPage[0x1800 + charRow * 32 + column];
}

void NoteIoRead(TKvIoStats& s, const TKvIoReadNote& note) {
  ++s.reads;
  ++s.byKind[note.kind];
  if (note.kind == kIoFloating && note.extra) ++s.floatingInWindow;
  s.last = note;
  if (note.kind != kIoUla) s.lastNotUla = note;
}

// Decodes a read into value, which holds the data bus's previous byte on entry;
// returns false when the bus keeps that byte.
template <bool k128>
KVL_BUS_COLD bool IoRead(TKvSpectrumBus& b, uint16_t port, uint8_t& value) {
  uint8_t kind;
  uint8_t extra = 0;
  bool driven = true;
  if ((port & 0xFF) == 0x1F && !b.TrDosPaged) {
    value = b.Kempston;
    kind = kIoKempston;
  } else if (!(port & 1)) {
    value = BusReadKeyboard(b, port);
    kind = kIoUla;
  } else if (k128 && (port & 0xC002) == 0xC000) {
    uint8_t v = 0;
    driven = b.Sound && b.Sound->AyPortRead(v);
    if (driven) value = v;  // else the data bus keeps the previous cycle's byte
    kind = kIoAyRegister;
    extra = b.Sound ? b.Sound->chip.selected : 0;
  } else if (k128 && (port & 0xC002) == 0x8000) {
    uint8_t v = 0;
    driven = b.Sound && b.Sound->AyPortRead(v);
    if (driven) value = v;
    kind = kIoAyData;
  } else if (b.TrDosPaged && b.BetaPortRead) {
    value = b.BetaPortRead(b.BetaContext, static_cast<uint8_t>(port));
    kind = kIoBeta;
  } else if (port == 0xFF3B) {
    value = b.SettingsBlock ? b.SettingsBlock[settings_offset::kUlaPlus] : 0;
    kind = kIoUlaPlus;
  } else {
    bool inWindow = false;
    value = FloatingBus(b, inWindow);
    kind = kIoFloating;
    extra = inWindow ? 1 : 0;
    auto& s = b.ScreenWrites;
    ++s.floatingReads;
    if (inWindow) ++s.floatingReadsInWindow;
    s.lastFloatingReadT = b.FrameT;
    s.lastFloatingReadPort = port;
    s.lastFloatingReadValue = value;
  }
  const TKvIoReadNote note{static_cast<int32_t>(b.FrameNumber), b.FrameT, CurrentPc(b), port, value, kind, extra};
  NoteIoRead(b.IoFrame, note);
  NoteIoRead(b.IoSinceReset, note);
  return driven;
}

// A write to bank 5 or 7 below offset 6912 at the clock t by the instruction at pc.
template <bool k128>
KVL_BUS_COLD void ScreenWrite(TKvSpectrumBus& b, int slot, uint16_t offset, uint8_t v, const uint8_t* page, int32_t t,
                              uint16_t pc) {
  // Only writes to the displayed screen can change what the beam has yet to
  // pass, so the capture is brought up to the beam just for them.
  if (page == b.ScreenPage) {
    const int end = BeamEnd(b, t, k128);
    if (end >= 0) CaptureTo(b, end);
  }
  NoteScreenWrite(b, slot, offset, v, t, pc);
}

// The memory write cycle the pages do not take (a screen or ROM write, or
// memory the slots do not map) on the clock t; it reads no other processor
// state than pc.
template <bool k128>
KVL_BUS_INLINE void MemoryWrite(TKvSpectrumBus& b, int32_t& t, int tstates, uint64_t pins, uint16_t pc) {
  const uint16_t addr = Z80PinAddr(pins);
  const int slot = addr >> 14;
  const uint16_t offset = addr & 0x3FFF;
  if (b.SlotContended[slot]) Contend<k128>(b, t, kMem);
  uint8_t* page = b.WriteSlots[slot];
  if (page) {
    const uint8_t v = Z80PinData(pins);
    if (offset < kScreenBytes && (b.SlotBank[slot] | 2) == 7) ScreenWrite<k128>(b, slot, offset, v, page, t, pc);
    page[offset] = v;
  }
  t += tstates;
}

// A fetch in a watched page, or any fetch while TR-DOS is paged in.
KVL_BUS_COLD void FetchWatch(TKvSpectrumBus& b, uint16_t addr) {
  if (addr == kProbeStartAddress || addr == kProbeEndAddress) WatchProbeAddress(b, addr);
  if (addr >= 0x4000) {
    if (b.TrDosPaged) SetTrDosPaged(b, false);
  } else if ((addr & 0xFF00) == 0x3D00 && !b.TrDosPaged && b.MemorySlots[0] != b.NoTrDosRom) {
    SetTrDosPaged(b, true);
  }
}

// A memory cycle the pages do not take: a watched or forced fetch, a screen
// or ROM write, or memory the slots do not map.
template <bool k128>
KVL_BUS_INLINE uint64_t MemoryCycle(TKvSpectrumBus& b, int tstates, uint64_t pins) {
  if ((pins & (kZ80PinRd | kZ80PinWr)) == kZ80PinWr) {
    MemoryWrite<k128>(b, b.FrameT, tstates, pins, CurrentPc(b));
    return pins;
  }
  const uint16_t addr = Z80PinAddr(pins);
  const int slot = addr >> 14;
  const uint16_t offset = addr & 0x3FFF;
  if (b.SlotContended[slot]) Contend<k128>(b, kMem);
  if (pins & kZ80PinRd) {
    if ((pins & kZ80PinM1) && (b.ForceRet || b.TrDosPaged || FetchWatched(addr >> 8))) [[unlikely]] {
      if (b.ForceRet) {
        b.ForceRet = false;
        b.FrameT += tstates;
        return Z80PinSetData(pins, 0xC9);
      }
      FetchWatch(b, addr);
    }
    const uint8_t v = b.ReadSlots[slot][offset];
    b.FrameT += tstates;
    return Z80PinSetData(pins, v);
  }
  b.FrameT += tstates;
  return pins;
}

// An I/O cycle: its contention pattern by the port address, then the port.
// The ULA takes the port's high byte for a memory address, so it counts as
// contended wherever memory is: on the 128K also from 0xC000 on while an odd
// bank is paged there.
template <bool k128>
KVL_BUS_INLINE uint64_t IoCycle(TKvSpectrumBus& b, uint64_t pins) {
  const uint16_t addr = Z80PinAddr(pins);
  const bool highContended = b.SlotContended[addr >> 14];
  if (highContended) Contend<k128>(b, kIo);
  b.FrameT += 1;
  if (pins & kZ80PinWr) IoWrite<k128>(b, addr, Z80PinData(pins));
  const bool read = (pins & kZ80PinRd) != 0;
  uint8_t v = Z80PinData(pins);
  bool driven = false;
  if (!(addr & 1)) {
    Contend<k128>(b, kIo);
    b.FrameT += 2;
  } else if (highContended) {
    Contend<k128>(b, kIo);
    b.FrameT += 1;
    Contend<k128>(b, kIo);
    b.FrameT += 1;
    Contend<k128>(b, kIo);
  } else {
    b.FrameT += 2;
  }
  if (read) driven = IoRead<k128>(b, addr, v);
  b.FrameT += 1;
  return (read && driven) ? Z80PinSetData(pins, v) : pins;
}

// ForceRet or TrDosPaged, in one load of both.
static_assert(offsetof(TKvSpectrumBus, TrDosPaged) == offsetof(TKvSpectrumBus, ForceRet) + 1);
KVL_BUS_INLINE bool ForcedOrTrDos(const TKvSpectrumBus& b) {
  uint16_t both;
  std::memcpy(&both, reinterpret_cast<const unsigned char*>(&b) + offsetof(TKvSpectrumBus, ForceRet), sizeof both);
  return both != 0;
}

// The page a fetch or memory read at page number hi goes straight to, its
// contention added to t; null (t untouched) sends the cycle the long way.
template <bool k128>
KVL_BUS_INLINE const uint8_t* ReadPage(TKvSpectrumBus& b, int32_t& t, bool fetch, int hi) {
  // A forced RET or TR-DOS makes every fetch take the long way.
  if (fetch && ForcedOrTrDos(b)) [[unlikely]] return nullptr;
  const auto& pages = fetch ? b.FetchPages : b.ReadPages;
  const uint8_t* page = pages[0][hi];
  if (!page && (page = pages[1][hi])) Contend<k128>(b, t, kMem);
  return page;
}

// Memory with nothing to watch, on the clock t: straight to the page,
// contended or not. False, with t and pins untouched, sends the cycle the
// long way.
template <bool k128>
KVL_BUS_INLINE bool PagedCycle(TKvSpectrumBus& b, int32_t& t, int tstates, uint64_t& pins) {
  const uint16_t addr = Z80PinAddr(pins);
  const int hi = addr >> 8;
  if (pins & kZ80PinRd) {
    const uint8_t* page = ReadPage<k128>(b, t, (pins & kZ80PinM1) != 0, hi);
    if (!page) [[unlikely]] return false;
    t += tstates;
    pins = Z80PinSetData(pins, page[addr & 0xFF]);
    return true;
  }
  if (pins & kZ80PinWr) {
    uint8_t* page = b.WritePages[0][hi];
    if (!page && (page = b.WritePages[1][hi])) Contend<k128>(b, t, kMem);
    if (!page) [[unlikely]] return false;
    page[addr & 0xFF] = Z80PinData(pins);
    t += tstates;
    return true;
  }
  return false;
}

// An interrupt acknowledge (or any cycle that is neither memory nor I/O): no
// access, its length only.
constexpr bool LengthOnly(uint64_t pins) {
  return !(pins & kZ80PinMreq) && (!(pins & kZ80PinIorq) || (pins & kZ80PinM1));
}

// The cycles PagedCycle leaves, on FrameT.
template <bool k128>
KVL_BUS_INLINE uint64_t LongCycle(TKvSpectrumBus& b, int tstates, uint64_t pins) {
  if (pins & kZ80PinMreq) return MemoryCycle<k128>(b, tstates, pins);
  return IoCycle<k128>(b, pins);
}

template <bool k128>
KVL_BUS_INLINE uint64_t BusTick(void* ctx, int tstates, uint64_t pins) {
  TKvSpectrumBus& b = *static_cast<TKvSpectrumBus*>(ctx);
  ++b.CallCount;
  if (LengthOnly(pins)) {
    b.FrameT += tstates;
    return pins;
  }
  if ((pins & kZ80PinMreq) && PagedCycle<k128>(b, b.FrameT, tstates, pins)) return pins;
  return LongCycle<k128>(b, tstates, pins);
}

// Idle T-states are contended one by one wherever a memory cycle at the address
// on the bus would be: 0x4000-0x7FFF, and on the 128K also 0xC000 while a
// contended bank is paged there.
template <bool k128>
KVL_BUS_INLINE void InternalDelay(TKvSpectrumBus& b, int32_t& t, int tstates, uint64_t pins) {
  if (!b.SlotContended[Z80PinAddr(pins) >> 14]) {
    t += tstates;
  } else if (b.Probe.armed) [[unlikely]] {
    for (int i = 0; i < tstates; ++i) {
      Contend<k128>(b, t, kInternal);
      t += 1;
    }
  } else {
    // Each T-state waits at most 6 more, so a run that starts inside the table
    // and cannot leave it reads it without the bounds test.
    constexpr int32_t kStart = Model<k128>::tm.contentionBase;
    constexpr int32_t kEnd = Model<k128>::kContentionEnd;
    if (t >= kEnd || t + tstates <= kStart) {
      t += tstates;
    } else if (t >= 0 && t + 7 * tstates <= kEnd) {
      const uint8_t* delay = Model<k128>::kTable;
      for (int i = 0; i < tstates; ++i) t += delay[t] + 1;
    } else {
      for (int i = 0; i < tstates; ++i) t += Model<k128>::Delay(t) + 1;
    }
  }
}

template <bool k128>
KVL_BUS_INLINE uint64_t InternalTick(void* ctx, int tstates, uint64_t pins) {
  TKvSpectrumBus& b = *static_cast<TKvSpectrumBus*>(ctx);
  ++b.CallCount;
  int32_t t = b.FrameT;
  InternalDelay<k128>(b, t, tstates, pins);
  b.FrameT = t;
  return pins;
}

// The interrupt stays requested while FrameT is at most this after the frame's start.
constexpr int32_t kInterruptWindow = 32;

template <bool k128>
KVL_BUS_INLINE int32_t FrameLength(const TKvSpectrumBus& b) {
  return Model<k128>::tm.frameLength << b.CpuTurboActive;
}

// The sound streams are completed up to the frame end itself and restart their
// frame counts here, so an instruction that runs on past the end is sounded
// once, in the next frame.
KVL_BUS_COLD void FinishFrame(TKvSpectrumBus& b, int32_t length) {
  if (b.Sound) b.Sound->EndFrame(length, b.HalfRateBeeper, b.BeeperLevel != 0);
  FillBorderLines(b, BorderLineAt(b, b.FrameT), b.BorderByte);
  b.BorderLineNext = 0;
  CaptureTo(b, kScreenBitmapBytes);
  b.CaptureIndex = 0;
  ++b.PicturesFinished;
  b.FrameReady = true;
  b.FrameEndT = b.FrameT;
  b.FrameT -= length;
  b.IntLatch = 1;
}

// The end-of-instruction check on the clock t for a frame of that length;
// finish() ends the frame on FrameT (t follows it).
template <class Finish>
KVL_BUS_INLINE int EndFrameAt(TKvSpectrumBus& b, const int32_t& t, int32_t length, Finish finish) {
  // Past the interrupt window and short of the frame end: one test.
  if (static_cast<uint32_t>(t - (kInterruptWindow + 1)) >= static_cast<uint32_t>(length - (kInterruptWindow + 1)))
      [[unlikely]] {
    if (t >= length) finish();
    if (t <= kInterruptWindow) return b.IntLatch;
  }
  b.IntLatch = 0;
  return 0;
}

template <bool k128>
KVL_BUS_INLINE int EndFrame(void* ctx) {
  TKvSpectrumBus& b = *static_cast<TKvSpectrumBus*>(ctx);
  const int32_t length = FrameLength<k128>(b);
  return EndFrameAt(b, b.FrameT, length, [&] { FinishFrame(b, length); });
}

// How many fetches of the HALT at pc can be taken at once, at most `most`,
// and takes them: only while each would be a plain uncontended 4-T read of
// that HALT whose end-of-instruction check neither ends the frame nor sees
// the interrupt window (so it only drops the request latch).
template <bool k128>
uint32_t HaltRun(TKvSpectrumBus& b, uint16_t pc, uint32_t most) {
  const int slot = pc >> 14;
  if (b.ForceRet || pc == kProbeStartAddress || pc == kProbeEndAddress) return 0;
  if (pc >= 0x4000 ? b.TrDosPaged : (pc & 0xFF00) == 0x3D00) return 0;
  if (b.ReadSlots[slot][pc & 0x3FFF] != 0x76) return 0;
  const int32_t length = FrameLength<k128>(b);
  // The first fetch must end past the interrupt window (the contended lines lie further on).
  const int32_t quietFrom = b.SlotContended[slot] ? Model<k128>::kContentionEnd : kInterruptWindow - 3;
  if (b.FrameT < quietFrom || b.FrameT >= length - 4) return 0;
  const uint32_t n = std::min<uint32_t>(most, static_cast<uint32_t>(length - 1 - b.FrameT) / 4);
  if (n == 0) return 0;
  b.FrameT += static_cast<int32_t>(4 * n);
  b.CallCount += n;
  b.IntLatch = 0;
  return n;
}

// The `bytes` at pc as a loop's instructions read them (pc fetched, pc + 1
// fetched when three, the last one read), first byte lowest, when every one
// comes straight from an uncontended page with nothing watching: no forced
// RET, TR-DOS or timing probe, and (with irIdle) IR's address uncontended.
KVL_BUS_COLD bool PlainLoopCode(const TKvSpectrumBus& b, uint8_t i, uint16_t pc, int bytes, bool irIdle,
                                uint32_t& code) {
  if (ForcedOrTrDos(b) || b.Probe.armed || (irIdle && b.SlotContended[i >> 6])) return false;
  code = 0;
  for (int n = 0; n < bytes; ++n) {
    const uint16_t a = static_cast<uint16_t>(pc + n);
    const uint8_t* page = (n + 1 < bytes ? b.FetchPages : b.ReadPages)[0][a >> 8];
    if (!page) return false;
    code |= static_cast<uint32_t>(page[a & 0xFF]) << (8 * n);
  }
  return true;
}

template <bool k128>
KVL_BUS_COLD int32_t MemoryWriteOutOfLine(TKvSpectrumBus& b, int32_t t, int tstates, uint64_t pins, uint16_t pc) {
  MemoryWrite<k128>(b, t, tstates, pins, pc);
  return t;
}

template <bool k128>
KVL_BUS_COLD uint64_t LongCycleOutOfLine(TKvSpectrumBus& b, int tstates, uint64_t pins) {
  return LongCycle<k128>(b, tstates, pins);
}

// The processor over this bus's own routines, called directly. The frame
// clock and the call count stay in the run with the processor's registers;
// the paths that read or change the bus's state (the long cycles, the frame's
// end, the HALT skip) get them stored first and loaded back after.
template <bool k128>
struct InlineBus {
  // Contention goes to the bus's own clock, never into wait states.
  static constexpr bool kWaitStates = false;
  static constexpr bool kIdleKeepsPins = true;
  // What a memory read clears of the run's pins (which hold no wait count).
  static constexpr uint64_t kClearRead = kZ80PinCtrlMask | kZ80PinAddrMask;
  struct Local {
    TKvSpectrumBus* bus;
    int32_t frameT;
    uint32_t calls;
    int32_t frameLength;  // the turbo setting changes only between runs
    // Instructions that end with the clock past the interrupt window and
    // less than this past it need no end-of-instruction check (see Quiet);
    // Load keeps it.
    uint32_t quietSpan = 0;
  };
  static KVL_BUS_INLINE void Load(const TKvZ80& c, Local& l) {
    l.bus = static_cast<TKvSpectrumBus*>(c.Context);
    l.frameT = l.bus->FrameT;
    l.calls = l.bus->CallCount;
    l.frameLength = FrameLength<k128>(*l.bus);
  }
  static KVL_BUS_INLINE void Store(TKvZ80&, const Local& l) {
    l.bus->FrameT = l.frameT;
    l.bus->CallCount = l.calls;
  }

  template <class Run>
  static KVL_BUS_INLINE uint64_t Cycle(TKvZ80& c, Run& k, int n, uint64_t pins) {
    TKvSpectrumBus& b = *k.bus.bus;
    ++k.bus.calls;
    if (LengthOnly(pins)) {
      k.bus.frameT += n;
      return pins;
    }
    if ((pins & kZ80PinMreq) && PagedCycle<k128>(b, k.bus.frameT, n, pins)) [[likely]] return pins;
    return LongWay(c, k, n, pins);
  }
  // A fetch or memory read (kind) that returns its byte and sets the run's
  // cycle bits and data byte itself, with no pin word to merge into.
  template <class Run>
  static KVL_BUS_INLINE uint8_t MemRead(TKvZ80& c, Run& k, int n, uint64_t kind, uint16_t addr) {
    ++k.bus.calls;
    if (const uint8_t* page = ReadPage<k128>(*k.bus.bus, k.bus.frameT, (kind & kZ80PinM1) != 0, addr >> 8))
        [[likely]] {
      k.bus.frameT += n;
      const uint8_t v = page[addr & 0xFF];
      k.cycle = static_cast<uint32_t>(kind | addr);
      k.data = v;
      return v;
    }
    k.SetPins(LongWay(c, k, n, (k.Pins() & ~kClearRead) | kind | addr));
    return k.data;
  }
  // The cycles the pages leave.
  template <class Run>
  static KVL_BUS_INLINE uint64_t LongWay(TKvZ80& c, Run& k, int n, uint64_t pins) {
    TKvSpectrumBus& b = *k.bus.bus;
    // A write the pages leave (the screen, ROM) needs only the clock and PC.
    if ((pins & (kZ80PinMreq | kZ80PinRd | kZ80PinWr)) == (kZ80PinMreq | kZ80PinWr)) {
      k.bus.frameT = MemoryWriteOutOfLine<k128>(b, k.bus.frameT, n, pins, b.Cpu == &c ? k.pc : CurrentPc(b));
      return pins;
    }
    // The long way reads PC and R (statistics, watches) and moves only the clock.
    c.PC = k.pc;
    c.R = k.R();
    Store(c, k.bus);
    pins = LongCycleOutOfLine<k128>(b, n, pins);
    k.bus.frameT = b.FrameT;
    return pins;
  }
  template <class Run>
  static KVL_BUS_INLINE uint64_t Idle(TKvZ80&, Run& k, int n, uint64_t pins) {
    ++k.bus.calls;
    InternalDelay<k128>(*k.bus.bus, k.bus.frameT, n, pins);
    return pins;
  }
  template <class Run>
  static KVL_BUS_INLINE int EndOfInstruction(TKvZ80& c, Run& k) {
    return EndFrameAt(*k.bus.bus, k.bus.frameT, k.bus.frameLength, [&]() KVL_Z80_FORCE_INLINE {
      k.Store(c);
      FinishFrame(*k.bus.bus, k.bus.frameLength);
      k.Load(c);
    });
  }
  // One compare on the clock instead of EndFrameAt: past the window the
  // request latch is already down (the full check that set quietSpan put it
  // there), and the span ends at or before the frame's end and the budget's.
  template <class Run>
  static KVL_BUS_INLINE bool Quiet(const Run& k) {
    return static_cast<uint32_t>(k.bus.frameT - (kInterruptWindow + 1)) < k.bus.quietSpan;
  }
  template <class Run>
  static KVL_BUS_INLINE void Attention(Run& k) {
    k.bus.quietSpan = 0;
  }
  // The clock runs at least as fast as the run's T-states (contention only
  // adds), so the budget cannot end before the clock has moved as far.
  template <class Run>
  static KVL_BUS_INLINE void Rearm(const TKvZ80& c, Run& k, uint32_t limit) {
    if (k.bus.frameT <= kInterruptWindow || c.Halted || c.EiPending || (k.pins & kZ80PinInt)) {
      Attention(k);
      return;
    }
    const int64_t budgetEnd = static_cast<int64_t>(k.bus.frameT) + (static_cast<int64_t>(limit) - k.t);
    k.bus.quietSpan = static_cast<uint32_t>(std::min<int64_t>(k.bus.frameLength, budgetEnd) - (kInterruptWindow + 1));
  }
  // A loop in contended memory (or outside the quiet span) is not worth the call.
  template <class Run>
  static KVL_BUS_INLINE bool LoopMayRun(const Run& k) {
    return Quiet(k) && k.bus.bus->FetchPages[0][k.pc >> 8];
  }
  // The T-states left before an instruction would end outside the quiet span
  // (asked only after LoopMayRun, so the run is quiet).
  template <class Run>
  static KVL_BUS_INLINE uint32_t LoopRoom(const TKvZ80& c, const Run& k, uint16_t pc, int bytes, bool irIdle,
                                          uint32_t& code) {
    if (!PlainLoopCode(*k.bus.bus, c.I, pc, bytes, irIdle, code)) return 0;
    return k.bus.quietSpan - 1 - static_cast<uint32_t>(k.bus.frameT - (kInterruptWindow + 1));
  }
  template <class Run>
  static KVL_BUS_INLINE void LoopAdvance(Run& k, uint32_t tstates, uint32_t calls) {
    k.bus.frameT += static_cast<int32_t>(tstates);
    k.bus.calls += calls;
  }
  template <class Run>
  static KVL_BUS_INLINE void InterruptAcknowledged(TKvZ80&, Run& k) {
    BusInterruptAcknowledged(k.bus.bus);
  }
  template <class Run>
  static KVL_BUS_INLINE uint32_t HaltFetches(TKvZ80& c, Run& k, uint32_t most) {
    k.Store(c);
    const uint32_t n = HaltRun<k128>(*k.bus.bus, k.pc, most);
    k.Load(c);
    return n;
  }
};

}  // namespace

uint64_t BusTick48(void* bus, int tstates, uint64_t pins) { return BusTick<false>(bus, tstates, pins); }
uint64_t BusTick128(void* bus, int tstates, uint64_t pins) { return BusTick<true>(bus, tstates, pins); }
uint64_t ContendedTick48(void* bus, int tstates, uint64_t pins) { return InternalTick<false>(bus, tstates, pins); }
uint64_t ContendedTick128(void* bus, int tstates, uint64_t pins) { return InternalTick<true>(bus, tstates, pins); }
int EndFrame48(void* bus) { return EndFrame<false>(bus); }
int EndFrame128(void* bus) { return EndFrame<true>(bus); }
void BusInterruptAcknowledged(void* bus) { static_cast<TKvSpectrumBus*>(bus)->IntLatch = 0; }

void BusInstallCpuRoutines(TKvZ80& cpu, TKvSpectrumBus& bus, int32_t model) {
  const bool is128 = model == 1;
  cpu.Tick = is128 ? BusTick128 : BusTick48;
  cpu.InternalTick = is128 ? ContendedTick128 : ContendedTick48;
  cpu.EndOfInstruction = is128 ? EndFrame128 : EndFrame48;
  cpu.InterruptAcknowledged = BusInterruptAcknowledged;
  cpu.Context = &bus;
}

int BusExecute(TKvZ80& cpu, int budget) {
  if (cpu.Context && cpu.InterruptAcknowledged == BusInterruptAcknowledged) {
    if (cpu.Tick == BusTick128 && cpu.InternalTick == ContendedTick128 && cpu.EndOfInstruction == EndFrame128)
      return z80core::TKvZ80Core<InlineBus<true>>::Execute(cpu, budget);
    if (cpu.Tick == BusTick48 && cpu.InternalTick == ContendedTick48 && cpu.EndOfInstruction == EndFrame48)
      return z80core::TKvZ80Core<InlineBus<false>>::Execute(cpu, budget);
  }
  return Z80Execute(cpu, budget);
}

int ContentionDelay(int32_t model, int32_t t) {
  return model == 1 ? Model<true>::Delay(t) : Model<false>::Delay(t);
}

void BusColdReset(TKvSpectrumBus& b) {
  b.FrameT = 0;
  b.FrameEndT = 0;
  b.CpuTurboActive = 0;
  b.HalfRateBeeper = 0;
  b.FrameReady = false;
  b.IntLatch = 0;
  b.ForceRet = false;
  b.CallCount = 0;
  b.FrameNumber = 0;
  std::memset(b.Ram, 0, sizeof b.Ram);
  ++b.DirectRamWrites;
  b.Last7FFD = 0;
  SetTrDosPaged(b, false);  // slot 0 reads its ROM again
  b.BorderByte = 0;
  b.BeeperLevel = 0;
  std::memset(b.BorderLines, 0, sizeof b.BorderLines);
  b.BorderLineNext = 0;
  std::memset(b.CapturePixels, 0, sizeof b.CapturePixels);
  std::memset(b.CaptureAttrs, 0x38, sizeof b.CaptureAttrs);
  b.CaptureIndex = 0;
  std::memset(b.KeyRows, 0xFF, sizeof b.KeyRows);
  b.Kempston = 0;
  b.FxColourRequest = 0xFF;
  b.FxBackgroundRequest = -1;
  b.UlaPlusRegister = 0;
  b.ScreenWrites = {};
  b.LastScreenWrites = {};
  b.AttrWatch = {};
  b.IoFrame = {};
  b.IoLastFrame = {};
  b.IoSinceReset = {};
  b.PagingWatch = {};
  b.Probe = {};
  b.ScreenPage = b.Ram[5];
}

void BusSetModel(TKvSpectrumBus& b, int32_t model, const uint8_t* romPage0, const uint8_t* romPage1,
                 const uint8_t* trDosRom, const uint8_t* noTrDosRom) {
  b.model = model == 1 ? 1 : 0;
  b.timings = BusTimingsForModel(b.model);
  b.RomPage0 = romPage0;
  b.RomPage1 = romPage1;
  b.TrDosRom = trDosRom;
  b.NoTrDosRom = noTrDosRom;
  b.TrDosPaged = false;
  SetRomSlot(b, romPage0);
  MapSlot(b, 1, 5);
  MapSlot(b, 2, 2);
  MapSlot(b, 3, 0);
  b.SlotContended[0] = false;
  b.SlotContended[1] = true;
  b.SlotContended[2] = false;
  b.SlotContended[3] = false;
  SyncAllPages(b);
  b.ScreenPage = b.Ram[5];
  b.Last7FFD = b.model == 1 ? 0 : 0x20;
}

bool BusWrite7FFD(TKvSpectrumBus& b, uint8_t value) {
  if (b.model != 1 || (b.Last7FFD & 0x20)) return false;
  Page7FFD(b, value);
  return true;
}

void BusCaptureToBeam(TKvSpectrumBus& b, int32_t t, bool inclusive) {
  const int end = BeamEnd(b, t, inclusive);
  if (end >= 0) CaptureTo(b, end);
}

void BusCaptureComplete(TKvSpectrumBus& b) { CaptureTo(b, kScreenBitmapBytes); }

uint8_t BusPeek(const TKvSpectrumBus& b, uint16_t address) {
  return b.ReadSlots[address >> 14][address & 0x3FFF];
}

void BusPoke(TKvSpectrumBus& b, uint16_t address, uint8_t value) {
  ++b.DirectRamWrites;
  if (uint8_t* page = b.WriteSlots[address >> 14]) page[address & 0x3FFF] = value;
}

uint8_t BusReadKeyboard(const TKvSpectrumBus& b, uint16_t port) {
  const uint8_t high = static_cast<uint8_t>(port >> 8);
  uint8_t v = (high & 1) ? 0xBF : (b.KeyRows[0] & 0xBF);
  for (int n = 1; n < 8; ++n) {
    if (!(high & (1 << n))) v &= b.KeyRows[n];
  }
  return v & 0xBF;  // EAR is never driven
}

void BusBeginFrameStats(TKvSpectrumBus& b) {
  b.ScreenWrites = {};
  b.IoFrame = {};
  b.CallCount = 0;
}

void BusEndFrameStats(TKvSpectrumBus& b) {
  b.LastScreenWrites = b.ScreenWrites;
  b.IoLastFrame = b.IoFrame;
}

}  // namespace kvl
