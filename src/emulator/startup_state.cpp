#include "emulator/startup_state.h"

#include <zlib.h>

#include <string>

#include "emulator/snapshot_format.h"

namespace kvl {

namespace {

constexpr int kSliceTStates = 10000;
constexpr int kFrameSlices = 4096;
constexpr int kSingleStepSlices = 200000;

constexpr uint16_t kSysELine = 0x5C59;  // start of the edit line

// The load: ENTER held as the tape loader holds it, then this long for the
// ROM to reach its tape loader.
constexpr int kEnterHoldFrames = 10;
constexpr int kLoaderFrames = 50;

constexpr char kTokenLoad = '\xEF';
constexpr TKvKeyPos kKeyJ = SpectrumKeyOf('j');
constexpr TKvKeyPos kKeyP = SpectrumKeyOf('p');
constexpr TKvKeyPos kKeyZero = SpectrumKeyOf('0');

// LOAD "" typed on the edit line of a 48K BASIC that waits for a key. The
// Spectrum's BASIC takes the keyword from J alone; a BASIC that takes words
// letter by letter shows a j, which is deleted and the word spelled.
bool TypeLoadCommand(TKvRomDriver& d) {
  d.Type({kKeyJ});
  std::string expected;
  if (d.EditLineIs(std::string{kTokenLoad, '\r'})) {
    expected = std::string{kTokenLoad};
  } else if (d.EditLineIs("j\r")) {
    d.Type({kKeyCapsShift, kKeyZero});  // DELETE
    d.TypeText("load");
    expected = "load";
  } else {
    return false;
  }
  d.Type({kKeySymbolShift, kKeyP});
  d.Type({kKeySymbolShift, kKeyP});
  return d.EditLineIs(expected + "\"\"\r");
}

}  // namespace

TKvRomDriver::TKvRomDriver(TKvZ80& cpu, TKvSpectrumBus& bus, const uint8_t* noTrapRom)
    : cpu_(cpu), bus_(bus), noTrapRom_(noTrapRom) {}

void TKvRomDriver::RunFrame() {
  BusBeginFrameStats(bus_);
  bus_.FrameReady = false;
  bus_.CpuTurboActive = 0;
  bus_.HalfRateBeeper = 0;
  const int budget = singleStep ? 0 : kSliceTStates;
  const int maxSlices = singleStep ? kSingleStepSlices : kFrameSlices;
  for (int slice = 0; slice < maxSlices && !bus_.FrameReady; ++slice) {
    const int ran = BusExecute(cpu_, budget);
    if (bus_.TrDosPaged) trDosSeen = true;
    if (cpu_.StoppedAtTrap && bus_.MemorySlots[0] != noTrapRom_) loaderReached = true;
    if (ran == 0 && !cpu_.StoppedAtTrap) break;
  }
  BusEndFrameStats(bus_);
  bus_.FrameReady = false;
  ++bus_.FrameNumber;
  ++frames;
  scanStreak = KeyboardScanned(bus_.IoLastFrame) ? scanStreak + 1 : 0;
}

void TKvRomDriver::RunFrames(int n) {
  for (int i = 0; i < n; ++i) RunFrame();
}

void TKvRomDriver::HoldRows(const std::array<uint8_t, 8>& rows) {
  for (int row = 0; row < 8; ++row) bus_.KeyRows[row] = rows[row];
}

void TKvRomDriver::Hold(std::initializer_list<TKvKeyPos> keys) { HoldRows(KeyRowMasks(keys)); }

void TKvRomDriver::Type(std::initializer_list<TKvKeyPos> keys) {
  Hold(keys);
  RunFrames(kTypeDownFrames);
  Hold({});
  RunFrames(kTypeUpFrames);
}

void TKvRomDriver::TypeText(std::string_view text) {
  for (char c : text) Type({SpectrumKeyOf(c)});
}

bool TKvRomDriver::EditLineIs(std::string_view bytes) const {
  uint16_t at = static_cast<uint16_t>(BusPeek(bus_, kSysELine) | BusPeek(bus_, kSysELine + 1) << 8);
  for (char b : bytes) {
    if (BusPeek(bus_, at++) != static_cast<uint8_t>(b)) return false;
  }
  return true;
}

TKvPrivateMachine::TKvPrivateMachine(int32_t machineModel, const uint8_t* rom0, const uint8_t* rom1,
                                     const uint8_t* noTrapRom)
    : driver(state.cpu, state.bus, noTrapRom) {
  const int32_t model = machineModel == 1 ? 1 : 0;
  TKvZ80& cpu = state.cpu;
  TKvSpectrumBus& bus = state.bus;
  bus.Cpu = &cpu;
  bus.Sound = &state.sound;
  bus.SettingsBlock = block.data();
  state.sound.PowerOn();
  state.sound.SetModel(model);
  BusColdReset(bus);
  // rom0 as the slot-0 image that never pages TR-DOS in: there is none here.
  BusSetModel(bus, model, rom0, rom1, noTrDos.data(), rom0);
  BusInstallCpuRoutines(cpu, bus, model);
  Z80Reset(cpu);
}

uint32_t RomPagesChecksum(const TKvSpectrumBus& bus) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, bus.RomPage0, static_cast<uInt>(kBankSize));
  return static_cast<uint32_t>(crc32(crc, bus.RomPage1, static_cast<uInt>(kBankSize)));
}

ByteBuffer MakeCustomTapeStartupImage(TKvTapeStartup kind, const uint8_t* rom0, const uint8_t* rom1,
                                      int32_t frameBudget) {
  const int32_t model = kind == TKvTapeStartup::Basic48 ? 0 : 1;
  // The 128K serves no tape block while its editor ROM is paged.
  auto machine = std::make_unique<TKvPrivateMachine>(model, rom0, rom1, model == 1 ? rom0 : nullptr);
  TKvRomDriver& d = machine->driver;
  // USR 0 starts the 48K BASIC ROM at address 0 with it paged in and RAM
  // bank 0 at 0xC000: its own start-up follows, as on the 48K.
  if (kind == TKvTapeStartup::Usr0) BusWrite7FFD(machine->state.bus, 0x10);

  auto candidate = std::make_unique<TKvPrivateMachine::State>();
  uint32_t settle = kKeyboardSettleFrames;
  while (d.frames < frameBudget) {
    d.RunFrame();
    if (d.scanStreak < settle) continue;
    // The ROM reads the keyboard: try the state from here on a copy. A try
    // that does not reach the tape loader goes back to the copy, and the ROM
    // gets twice as long as before until the next try, so that one that
    // reads the keyboard long before it waits for a key still gets there
    // within the budget.
    *candidate = machine->state;
    const bool typed = kind == TKvTapeStartup::Menu128 || TypeLoadCommand(d);
    ByteBuffer image;
    std::string message;
    if (typed && BuildSnaImage(machine->state.cpu, machine->state.bus, model, image, message)) {
      // From here as the load goes on from the image: a 128K image is
      // followed by a reset of the AY chip, then ENTER is held.
      if (model == 1) machine->state.sound.AyReset();
      d.loaderReached = false;
      d.Hold({kKeyEnter});
      for (int i = 0; i < kEnterHoldFrames + kLoaderFrames && !d.loaderReached; ++i) {
        if (i == kEnterHoldFrames) d.Hold({});
        d.RunFrame();
      }
      if (d.loaderReached) return image;
    }
    machine->state = *candidate;
    d.Hold({});
    d.scanStreak = 0;
    settle *= 2;
  }
  return {};
}

}  // namespace kvl
