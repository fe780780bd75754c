// Everything of the Spectrum around the Z80: memory and its paging, ULA memory
// and I/O contention, the beam-following capture of the picture and the
// border, the keyboard, Kempston, AY, ULA+ and console FX ports, the floating
// bus, the routing of the Beta disk ports, the end of each frame with its
// interrupt, and the counters and watches the debug panel shows.
//
// Contention never reaches the processor as wait states: it is added to the
// bus's own frame clock FrameT. Picture, border and sound are brought up to
// the beam lazily, at the writes that change them and at the end of the frame.
//
// The bus is plain state plus three callbacks per model that the machine
// installs into the processor (BusTick*, ContendedTick*, EndFrame*), each
// taking the TKvSpectrumBus as its context.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/ay_chip.h"
#include "emulator/z80.h"

namespace kvl {

inline constexpr int kBankSize = 0x4000;
inline constexpr int kRamBanks = 8;
inline constexpr int kScreenBitmapBytes = 6144;   // 192 rows x 32 bytes
inline constexpr int kScreenAttrBytes = 768;      // 24 rows x 32 cells
inline constexpr int kScreenBytes = kScreenBitmapBytes + kScreenAttrBytes;  // 6912
inline constexpr int kBorderLineCount = 320;

// Model timings (T-states). The 128K's are per its 228-T line.
struct TKvBusTimings {
  int32_t frameLength;       // before the CPU-turbo doubling
  int32_t lineLength;
  int32_t contentionBase;    // B: delay 6 at T = B
  int32_t captureBase;       // B - 2: the beam reaches the first bitmap byte
  int32_t floatingBase;      // B + 3
  int32_t lastCaptureT;      // captureBase + 192 lines
  int32_t firstPaperLine;    // scan line where the paper area starts
};
// The delay of 6 falls one T-state before the top-left pixel (14336 after the
// interrupt on the 48K, 14362 on the 128K).
inline constexpr TKvBusTimings kTimings48{69888, 224, 14335, 14333, 14338, 14333 + 192 * 224, 64};
inline constexpr TKvBusTimings kTimings128{70908, 228, 14361, 14359, 14364, 14359 + 192 * 228, 63};
inline const TKvBusTimings& BusTimingsForModel(int32_t model) { return model == 1 ? kTimings128 : kTimings48; }

// Delays by (T - B) mod line length, AND 7.
inline constexpr uint8_t kContentionPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};

// The 36 colour pairs the FX port's values 200..235 request (colour A low digit,
// colour B high digit, 0 = none).
extern const std::array<uint8_t, 36> kFxColourPairs;

// Kinds of the port-read statistics.
enum TKvIoReadKind : uint8_t {
  kIoKempston = 1,
  kIoUla = 2,
  kIoAyRegister = 3,
  kIoAyData = 4,
  kIoBeta = 5,
  kIoUlaPlus = 6,
  kIoFloating = 7,
};

// Writes to the screen area (bank 5 or 7, offset below 6912) in one frame.
struct TKvScreenWriteStats {
  uint32_t writes = 0;
  uint32_t attrWrites = 0;
  uint32_t attrZeroWrites = 0;
  uint32_t attrNonZeroWrites = 0;
  uint32_t displayedWrites = 0;
  uint32_t displayedAttrWrites = 0;
  uint32_t displayedAttrZeroWrites = 0;
  uint32_t displayedAttrNonZeroWrites = 0;
  int32_t firstDisplayedWriteT = -1;
  int32_t lastDisplayedWriteT = -1;
  uint16_t lastDisplayedWriteOffset = 0;
  uint8_t lastDisplayedWriteValue = 0;
  int32_t lastAttrWriteT = -1;
  int32_t lastAttrWriteBank = -1;
  uint16_t lastAttrWriteOffset = 0;
  uint16_t lastAttrWritePc = 0;
  uint8_t lastAttrWriteValue = 0;
  int32_t lastDisplayedAttrWriteT = -1;
  uint16_t lastDisplayedAttrWriteOffset = 0;
  uint16_t lastDisplayedAttrWritePc = 0;
  uint8_t lastDisplayedAttrWriteValue = 0;
  uint32_t floatingReads = 0;
  uint32_t floatingReadsInWindow = 0;
  int32_t lastFloatingReadT = -1;
  uint16_t lastFloatingReadPort = 0;
  uint8_t lastFloatingReadValue = 0;
  // The 32-byte rows written, one bit each: [0] bank 5, [1] bank 7.
  uint32_t rowsWritten[2][(kScreenBytes / 32 + 31) / 32] = {};
};

// One attribute write remembered by the since-reset watch.
struct TKvAttrWriteNote {
  uint32_t frame = 0;
  int32_t frameT = 0;
  int32_t bank = 0;
  uint16_t offset = 0;
  uint16_t pc = 0;
  uint8_t value = 0;
};

// Attribute writes since the last reset.
struct TKvAttrEverWatch {
  uint32_t attrWrites = 0;
  uint32_t zeroWrites = 0;
  uint32_t nonZeroWrites = 0;
  TKvAttrWriteNote last;
  TKvAttrWriteNote lastZero;     // value is always 0
  TKvAttrWriteNote lastNonZero;
};

// One port read remembered by the statistics.
struct TKvIoReadNote {
  int32_t frame = -1;
  int32_t frameT = -1;
  uint16_t pc = 0;
  uint16_t port = 0;
  uint8_t value = 0;
  uint8_t kind = 0;
  uint8_t extra = 0;  // floating: 1 inside the window; AY register read: the register
};

// Port reads, kept per frame, for the last frame and since reset.
struct TKvIoStats {
  uint32_t reads = 0;
  std::array<uint32_t, 8> byKind{};  // index = TKvIoReadKind, 0 unused
  uint32_t floatingInWindow = 0;
  TKvIoReadNote last;
  TKvIoReadNote lastNotUla;  // last read that was not of kind 2
};

// Accepted writes to the 128K paging port.
struct TKvPort7FFDWatch {
  uint32_t writes = 0;
  uint32_t frame = 0;
  int32_t frameT = 0;
  uint16_t pc = 0;
  uint8_t oldValue = 0;
  uint8_t newValue = 0;
  uint8_t bankC000 = 0;
  int32_t screenBank = 5;
};

// What the timing-probe watch saw at a start (0x7F00) or end (0x8244) fetch.
struct TKvProbeSample {
  uint32_t hits = 0;
  bool seen = false;
  uint32_t frame = 0;
  int32_t frameT = 0;
  int32_t frameEndT = 0;
  uint16_t address = 0;
  uint16_t bc = 0;
  uint8_t i = 0;
  uint8_t r = 0;
  uint8_t port7ffd = 0;
  uint16_t word8182 = 0;
  int32_t screenBank = 5;
};

inline constexpr uint16_t kProbeStartAddress = 0x7F00;
inline constexpr uint16_t kProbeEndAddress = 0x8244;

// Contention counters of the probe watch, armed from a start fetch to an end fetch.
enum TKvProbeCounter : int {
  kProbeDelayTotal = 0,
  kProbeDelayCount,
  kProbeMemDelay,
  kProbeMemCount,
  kProbeInternalDelay,
  kProbeInternalCount,
  kProbeIoDelay,
  kProbeIoCount,
  kProbeCounterCount
};

struct TKvProbeWatch {
  TKvProbeSample start;
  TKvProbeSample end;
  bool armed = false;
  std::array<uint32_t, kProbeCounterCount> counters{};
};

// The Beta disk interface's ports while TR-DOS is paged in (low byte of the port).
using TKvBetaPortReadFn = uint8_t (*)(void* context, uint8_t port);
using TKvBetaPortWriteFn = void (*)(void* context, uint8_t port, uint8_t value);

struct TKvSpectrumBus {
  // ---- model (set by BusSetModel) ----
  int32_t model = 1;  // 0 48K, 1 128K
  TKvBusTimings timings = kTimings128;

  // ---- frame clock and interrupt ----
  int32_t FrameT = 0;       // T-states into the frame, contention included
  int32_t FrameEndT = 0;    // FrameT at which the last frame ended
  uint8_t CpuTurboActive = 0;  // 1: the frame lasts twice its T-states
  uint8_t HalfRateBeeper = 0;  // 1: a beeper bit per 8 T, AY ticked at half rate
  bool FrameReady = false;  // set at the frame end, cleared by the frame loop
  uint8_t IntLatch = 0;     // interrupt request of the current frame
  bool ForceRet = false;    // the next opcode fetch reads 0xC9
  bool TrDosPaged = false;  // beside ForceRet: a fetch tests both at once
  uint32_t CallCount = 0;   // bus and internal-cycle calls this frame
  uint32_t FrameNumber = 0; // the machine's frame counter, for the statistics

  // ---- memory ----
  // RAM is written by the processor, through the bus routines that watch
  // screen writes, and otherwise only through BusPoke, BusBankForWrite and
  // BusColdReset, which count in DirectRamWrites: the screen probes compare
  // every row again when it moved.
  alignas(64) uint8_t Ram[kRamBanks][kBankSize] = {};
  uint32_t DirectRamWrites = 0;
  const uint8_t* MemorySlots[4] = {};  // the page seen at 0, 0x4000, 0x8000, 0xC000
  const uint8_t* ReadSlots[4] = {};    // as MemorySlots, with the TR-DOS ROM in slot 0 while paged
  uint8_t* WriteSlots[4] = {};         // null for ROM: writes are dropped
  int8_t SlotBank[4] = {-1, 5, 2, 0};  // RAM bank in each slot, -1 for ROM
  bool SlotContended[4] = {false, true, false, false};  // memory cycles and idle T-states
  uint8_t* ScreenPage = nullptr;       // the bank the ULA displays
  uint8_t Last7FFD = 0;                // bit 5 locks paging
  const uint8_t* RomPage0 = nullptr;   // ROM pages of the memory map
  const uint8_t* RomPage1 = nullptr;
  const uint8_t* TrDosRom = nullptr;   // zero bytes until a TR-DOS ROM is read
  const uint8_t* NoTrDosRom = nullptr; // slot-0 image that never pages TR-DOS in (custom 128-0.rom)
  // Per 256-byte page, where a fetch, read or write goes straight to memory
  // (no watched fetch, ROM write or screen write to see to), in the first
  // table when uncontended, in the second when contended; null in both sends
  // the cycle the long way. Every writer of the slots above keeps them in
  // step; while ForceRet or TrDosPaged is set, every fetch takes the long way.
  const uint8_t* FetchPages[2][256] = {};
  const uint8_t* ReadPages[2][256] = {};
  uint8_t* WritePages[2][256] = {};

  // ---- ULA: border, speaker and the captured picture ----
  uint8_t BorderByte = 0;
  uint8_t BeeperLevel = 0;
  uint8_t BorderLines[kBorderLineCount] = {};
  int32_t BorderLineNext = 0;
  alignas(64) uint8_t CapturePixels[kScreenBitmapBytes] = {};  // top-to-bottom rows
  alignas(64) uint8_t CaptureAttrs[kScreenBitmapBytes] = {};   // attribute per pixel row and column
  int32_t CaptureIndex = 0;  // next byte to capture, 0..6144
  uint32_t PicturesFinished = 0;  // frame ends, each of which completes the captured picture

  // ---- inputs ----
  uint8_t KeyRows[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // bit clear = pressed
  uint8_t Kempston = 0;

  // ---- FX and ULA+ ports ----
  uint8_t FxColourRequest = 0xFF;     // pending colour pair, 0xFF none
  int16_t FxBackgroundRequest = -1;   // pending background or FX slot, -1 none
  uint8_t UlaPlusRegister = 0;
  uint8_t UlaPlusPalette[64] = {};    // stored only; a reset keeps it

  // ---- peers ----
  TKvZ80* Cpu = nullptr;
  TKvSoundStreams* Sound = nullptr;
  const uint8_t* SettingsBlock = nullptr;  // live 315-byte block (ULA+ byte)
  TKvBetaPortReadFn BetaPortRead = nullptr;
  TKvBetaPortWriteFn BetaPortWrite = nullptr;
  void* BetaContext = nullptr;

  // ---- statistics and watches ----
  TKvScreenWriteStats ScreenWrites;      // this frame
  TKvScreenWriteStats LastScreenWrites;  // the last completed frame
  TKvAttrEverWatch AttrWatch;
  TKvIoStats IoFrame;
  TKvIoStats IoLastFrame;
  TKvIoStats IoSinceReset;
  TKvPort7FFDWatch PagingWatch;
  TKvProbeWatch Probe;
};

// ---- callbacks (context: the TKvSpectrumBus) ----
uint64_t BusTick48(void* bus, int tstates, uint64_t pins);
uint64_t BusTick128(void* bus, int tstates, uint64_t pins);
uint64_t ContendedTick48(void* bus, int tstates, uint64_t pins);
uint64_t ContendedTick128(void* bus, int tstates, uint64_t pins);
int EndFrame48(void* bus);
int EndFrame128(void* bus);
// The processor took the interrupt: the request latch drops.
void BusInterruptAcknowledged(void* bus);

// ---- operations used by the machine ----

// Installs the model's set of this bus's routines in the processor (1 =
// 128K, anything else 48K), with bus as their context.
void BusInstallCpuRoutines(TKvZ80& cpu, TKvSpectrumBus& bus, int32_t model);

// Z80Execute, with this bus's routines compiled in when the processor has the
// 48K or the 128K set installed (same cycles, same order); any other set runs
// through Z80Execute itself.
int BusExecute(TKvZ80& cpu, int budget);

// Contention delay at FrameT = t for the model (0 outside the 192 screen lines
// and the 128 contended T-states of each line).
int ContentionDelay(int32_t model, int32_t t);

// Power-on state of everything the bus holds except the peers, the ROM
// pointers and the ULA+ palette (which a reset keeps).
void BusColdReset(TKvSpectrumBus& bus);

// Model set-up: timings, the ROM pages, memory map (ROM page 0, banks 5, 2, 0),
// displayed bank 5, TR-DOS out, 7FFD = 0x20 (locked) on the 48K, 0 on the 128K.
// noTrDosRom names a slot-0 image that never pages TR-DOS in (may be null).
void BusSetModel(TKvSpectrumBus& bus, int32_t model, const uint8_t* romPage0, const uint8_t* romPage1,
                 const uint8_t* trDosRom, const uint8_t* noTrDosRom);

// Writes the port-7FFD value as the paging port does, lock included (128K only;
// used by snapshot loaders that restore the paging state). Returns false when
// the lock or the model refused it.
bool BusWrite7FFD(TKvSpectrumBus& bus, uint8_t value);

// The picture capture brought up to the beam at FrameT = t (end exclusive).
void BusCaptureToBeam(TKvSpectrumBus& bus, int32_t t, bool inclusive);
// Every byte not yet captured this frame, up to 6143.
void BusCaptureComplete(TKvSpectrumBus& bus);

// Displayed screen bank: 7 or 5.
inline int32_t BusScreenBank(const TKvSpectrumBus& bus) {
  return bus.ScreenPage == bus.Ram[7] ? 7 : 5;
}
// RAM bank paged at 0xC000, or -1 when slot 3 holds none.
inline int32_t BusBankAtC000(const TKvSpectrumBus& bus) { return bus.SlotBank[3]; }

// Reads and writes through the current paging without timing or side effects
// (ROM writes are dropped). For loaders, tools and tests.
uint8_t BusPeek(const TKvSpectrumBus& bus, uint16_t address);
void BusPoke(TKvSpectrumBus& bus, uint16_t address, uint8_t value);

// A RAM bank (0..7) to write behind the processor's back, whatever the paging
// (snapshot loaders, POKEs into a bank).
inline uint8_t* BusBankForWrite(TKvSpectrumBus& bus, int bank) {
  ++bus.DirectRamWrites;
  return bus.Ram[bank];
}

// The keyboard port's value for a port address (bit 6, EAR, is always 0).
uint8_t BusReadKeyboard(const TKvSpectrumBus& bus, uint16_t port);

// Start-of-frame clearing of the per-frame statistics, and their copy at the end.
void BusBeginFrameStats(TKvSpectrumBus& bus);
void BusEndFrameStats(TKvSpectrumBus& bus);

}  // namespace kvl
