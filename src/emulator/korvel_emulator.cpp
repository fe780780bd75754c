/*
 * Drives the single machine held by KvMachine() through power-on, resets, frames, settings, sound
 * and keys. The emulator object keeps its own Settings record and key rows, which are pushed into
 * the machine by PackSettings and WriteBusKeyRows. A reset first clears the state and then lets
 * SetModel choose ROMs, build the memory map and reset the CPU. RunFrame executes slices until the
 * bus reports a frame, then runs the effects and reads the live block back into Settings.
 */
#include "emulator/korvel_emulator.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "data/builtin_data.h"
#include "emulator/fx_colour_table.h"
#include "emulator/fx_manager.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {

// Bounds one emulated frame to 4096 slices, so the slice loop in RunFrame ends even if the bus
// never reports a finished frame.
constexpr int kMaxSlices = 4096;
constexpr int kSliceBudget = 100000;

const uint8_t* BuiltinRomImage() { return kvl::data::BuiltinRom().data(); }

}  // namespace

// The parts are joined by raw pointers to sibling members, so the state has to stay at one
// address; its copy operations are deleted for that reason.
TKvMachineState::TKvMachineState() {
  Bus.Cpu = &Cpu;
  Bus.Sound = &Sound;
  Bus.SettingsBlock = LiveBlock.data();
  Cpu.Context = &Bus;
  Bus.BetaPortRead = BetaBusPortRead;
  Bus.BetaPortWrite = BetaBusPortWrite;
  Bus.BetaContext = &Beta;
  RomPlaces = DefaultRomSearchPlaces();
  LiveBlock = FactorySettingsBlock();
  DefaultsBase = LiveBlock;
  Sound.PowerOn();
  BusColdReset(Bus);
  // A usable memory map even before the first machine object sets the model.
  BusSetModel(Bus, 1, BuiltinRomImage(), BuiltinRomImage(), Roms.trdos.data(), Roms.rom128_0.data());
}

TKvMachineState& KvMachine() {
  static TKvMachineState state;
  return state;
}

void KvResetProcessStateForTests() {
  TKvMachineState& state = KvMachine();
  // A new machine in the old one's place: its RAM counts as written behind
  // the processor, so no screen probe takes it for the old one.
  const uint32_t directRamWrites = state.Bus.DirectRamWrites;
  // Destroying and rebuilding in the same storage keeps the address that KvMachine() returns, so
  // references taken earlier reach the new state.
  state.~TKvMachineState();
  new (&state) TKvMachineState();
  state.Bus.DirectRamWrites = directRamWrites + 1;
  KvFxManager() = TKvFxManagerRuntime{};  // the FX manager block outlives resets too
}

// ---------------------------------------------------------------------------
// Power-on and reset

TKorvelEmulator::TKorvelEmulator() {
  TKvMachineState& m = KvMachine();
  RomStatus = std::string(kRomStatusBuiltin);
  ClearTimingProbe();
  Settings = DefaultSettings();
  // The record's defaults are packed over the factory bytes, and the defaults base is copied only
  // afterwards so that it contains both.
  m.LiveBlock = FactorySettingsBlock();
  PackSettings();
  m.DefaultsBase = m.LiveBlock;
  KeyRows.fill(0xFF);
  AutoTypeMasks.fill(0xFF);
  Reset(1);
}

void TKorvelEmulator::Reset(int32_t model) {
  TKvMachineState& m = KvMachine();
  // Any value other than 1 selects the 48K model.
  Model = model == 1 ? 1 : 0;
  ClearTimingProbe();
  FrameCount = 0;
  TotalTStates = 0;
  TrapStops = 0;
  // The watch is emptied along with TimingProbe, whose hit counts are now 0. A watch still holding
  // 3 hits would look new to UpdateTimingProbe and be copied again.
  m.Bus.Probe = {};
  TapeImage.clear();
  TapeBlocks.clear();
  TapeBlockIndex = -1;
  m.AutoloadHold = 0;
  m.KeyboardScanFrames = 0;
  AutoTypeQueue.clear();
  AutoTypeStep = -1;
  AutoTypeFramesLeft = 0;
  AutoTypeMasks.fill(0xFF);
  std::copy(KeyRows.begin(), KeyRows.end(), m.Bus.KeyRows);
  ColdReset();
  SetModel(Model);
}

void TKorvelEmulator::ColdReset() {
  TKvMachineState& m = KvMachine();
  BusColdReset(m.Bus);  // RAM, capture, border, frame clock, requests, statistics, Kempston
  // A reset keeps the user's settings, because the current record is packed again instead of the
  // defaults.
  PackSettings();
  m.Sound.PowerOn();    // AY registers and generators, both rings; the mirror stays
  KeyRows.fill(0xFF);
  AutoTypeMasks.fill(0xFF);
  m.AutoloadHold = 0;   // before the rows go to the bus, so ENTER is not held there
  WriteBusKeyRows();
  m.FxTransparency = 0x0F;
  BetaControllerReset(m.Beta);  // the disk image stays in the drive
  ClearTapeTrapTrace();
  ClearTimingProbe();
  m.FrameStamp = 0;
}

void TKorvelEmulator::SetModel(int32_t model) {
  TKvMachineState& m = KvMachine();
  Model = model == 1 ? 1 : 0;
  // Cleared before the install below, so a hook that this model does not set cannot linger from
  // the previous one.
  m.Cpu.Tick = nullptr;
  m.Cpu.InternalTick = nullptr;
  m.Cpu.EndOfInstruction = nullptr;
  // Has to run before BusSetModel, which is given the two page pointers chosen here.
  SelectRoms();
  BusInstallCpuRoutines(m.Cpu, m.Bus, Model);
  m.Sound.SetModel(Model);
  BusSetModel(m.Bus, Model, m.Bus.RomPage0, m.Bus.RomPage1, m.Roms.trdos.data(), m.Roms.rom128_0.data());
  Z80Reset(m.Cpu);
}

void TKorvelEmulator::SelectRoms() {
  TKvMachineState& m = KvMachine();
  // The kvl:: prefix is required, since the member of the same name hides the free function.
  const TKvRomSelection sel =
      kvl::SelectRoms(m.Roms, CustomRomsOn(m.LiveBlock), Model, m.RomPlaces, TrDosRomFound);
  // Each page falls back to the built-in image separately, so the bus is not left with a null
  // page.
  m.Bus.RomPage0 = sel.page0 ? sel.page0 : BuiltinRomImage();
  m.Bus.RomPage1 = sel.page1 ? sel.page1 : BuiltinRomImage();
  CustomRomActive = sel.customRomActive;
  m.CustomRomActive = sel.customRomActive;
  RomStatus = sel.status;
}

// ---------------------------------------------------------------------------
// Frame loop

void TKorvelEmulator::RunFrame() {
  TKvMachineState& m = KvMachine();
  TKvSpectrumBus& bus = m.Bus;
  BusBeginFrameStats(bus);
  bus.FrameReady = false;

  // Turbo decision; an out-of-range mode byte counts as off.
  const uint8_t turbo = m.LiveBlock[settings_offset::kTurboMode];
  // Mode 1 sets the CPU turbo flag and still runs one frame per call, while mode 2 runs two whole
  // frames. Both halve the beeper rate flag.
  const bool doubleEmulation = turbo == 2;
  bus.CpuTurboActive = turbo == 1 ? 1 : 0;
  bus.HalfRateBeeper = (turbo == 1 || turbo == 2) ? 1 : 0;
  if (doubleEmulation) bus.CaptureIndex = kScreenBitmapBytes;  // only the second frame's picture

  const uint8_t* customRom0 = m.Roms.rom128_0.data();
  // The frame's AY-tick and beeper-bit counts restart at the bus's frame end
  // itself, so nothing here clears them between or after the frames.
  for (int frame = 0; frame < (doubleEmulation ? 2 : 1); ++frame) {
    bus.FrameReady = false;
    for (int slice = 0; slice < kMaxSlices; ++slice) {
      const int ran = BusExecute(m.Cpu, kSliceBudget);
      TotalTStates += static_cast<uint64_t>(ran);
      // Comes after the total is updated, because the probe copies TotalTStates.
      UpdateTimingProbe();
      const bool trap = m.Cpu.StoppedAtTrap != 0;
      if (trap) {
        ++TrapStops;
        // The trap loads a block only with a tape inserted and something other than the custom
        // 128K ROM 0 in slot 0; otherwise the stop is just counted.
        if (!TapeBlocks.empty() && bus.MemorySlots[0] != customRom0) TapeTrapLoadBlock();
      }
      // A trap stop may have run nothing and still deserves another slice, but zero progress
      // without a trap would only spin through the remaining slices.
      if (ran == 0 && !trap) break;
      if (bus.FrameReady) break;
    }
  }

  // Runs ahead of ApplyFxRequests, so that requests it posts take effect within the same frame.
  if (m.LiveBlock[settings_offset::kFxManagerFlags] & 1) FxManagerFrame();
  BusEndFrameStats(bus);
  ApplyFxRequests();
  // The effects work on the live block, so the record is refreshed from it; a stale record would
  // undo their changes at the next PackSettings.
  Settings = kvl::UnpackSettings(m.LiveBlock);
  bus.FrameReady = false;
  // Counts calls, not emulated frames: double emulation also adds just 1 here and to FrameStamp.
  ++FrameCount;
  ++m.FrameStamp;
  bus.FrameNumber = m.FrameStamp;
  StepAutoType();
}

// ---------------------------------------------------------------------------
// Settings

void TKorvelEmulator::PackSettings() {
  TKvMachineState& m = KvMachine();
  kvl::PackSettings(Settings, m.LiveBlock);
  m.Sound.SetWeights(AyWeightsFromBlock(m.LiveBlock));
  BuildPixelPaletteFromBlock(m.PixelPalette.data(), m.FxControl, m.LiveBlock.data());
}

TKvSettings TKorvelEmulator::UnpackSettings() const { return kvl::UnpackSettings(KvMachine().LiveBlock); }

void TKorvelEmulator::ApplySettings(const TKvSettings& record) {
  const bool previousCustomRoms = Settings.CustomRoms;
  Settings = record;
  // Packed before the reset because SelectRoms reads the custom ROM switch from the live block.
  PackSettings();
  if (Settings.CustomRoms != previousCustomRoms) Reset(Model);
}

void TKorvelEmulator::GetSettingsBlock(uint8_t* destination) const {
  if (!destination) return;
  std::memcpy(destination, KvMachine().LiveBlock.data(), kSettingsBlockSize);
}

TKvSettingsBlock TKorvelEmulator::GetSettingsBlock() const { return KvMachine().LiveBlock; }

void TKorvelEmulator::SetSettingsBlock(const uint8_t* source) {
  if (!source) return;
  TKvMachineState& m = KvMachine();
  std::memcpy(m.LiveBlock.data(), source, kSettingsBlockSize);
  Settings = kvl::UnpackSettings(m.LiveBlock);
  // Packing after unpacking brings the AY weights and colour table in line with the new bytes. A
  // changed custom ROM switch takes effect only when ROMs are next selected.
  PackSettings();
}

// ---------------------------------------------------------------------------
// Sound

double TKorvelEmulator::GetAySampleRate() const { return AySampleRateForModel(Model); }
double TKorvelEmulator::GetBeeperBitRate() const { return BeeperBitRateForModel(Model); }

int32_t TKorvelEmulator::ReadAySamples(int16_t* destination, int32_t n) {
  if (!destination || n <= 0) return 0;
  return KvMachine().Sound.ReadAySamples(destination, n);
}

int32_t TKorvelEmulator::ReadBeeperWords(uint16_t* destination, int32_t n) {
  if (!destination || n <= 0) return 0;
  return KvMachine().Sound.ReadBeeperWords(destination, n);
}

// ---------------------------------------------------------------------------
// Input

void TKorvelEmulator::WriteBusKeyRows() {
  TKvMachineState& m = KvMachine();
  // A clear bit means pressed, so AND merges both sources: 0xFE from the user and 0xFD from
  // auto-type give 0xFC, two keys down.
  for (int row = 0; row < 8; ++row) m.Bus.KeyRows[row] = KeyRows[row] & AutoTypeMasks[row];
  if (m.AutoloadHold != 0) m.Bus.KeyRows[6] &= 0xFE;  // ENTER held after a start-up snapshot
}

// Lifts only the user's keys; auto-type masks and the held ENTER still reach the bus.
void TKorvelEmulator::ReleaseAllKeys() {
  KeyRows.fill(0xFF);
  WriteBusKeyRows();
}

void TKorvelEmulator::SetKey(uint8_t row, uint8_t bit, bool pressed) {
  if (row > 7 || bit > 4) return;
  // For bit 2 the mask is 0x04: pressing turns 0xFF into 0xFB, and releasing restores 0xFF.
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  if (pressed) KeyRows[row] &= static_cast<uint8_t>(~mask);
  else KeyRows[row] |= mask;
  WriteBusKeyRows();
}

void TKorvelEmulator::SetKempston(uint8_t value) { KvMachine().Bus.Kempston = value; }

// ---------------------------------------------------------------------------
// Probes

int32_t TKorvelEmulator::GetScreenBank() const { return BusScreenBank(KvMachine().Bus); }

void TKorvelEmulator::ClearTimingProbe() { TimingProbe = TKvTimingProbe{}; }

void TKorvelEmulator::UpdateTimingProbe() {
  TKvMachineState& m = KvMachine();
  const TKvProbeWatch& w = m.Bus.Probe;
  TKvTimingProbe& p = TimingProbe;
  // A changed hit count marks a new pass: with 3 in the watch and 2 here the values are copied,
  // and the next call finds 3 in both and skips them.
  if (w.start.seen && w.start.hits != p.StartHits) {
    p.StartSeen = true;
    p.StartHits = w.start.hits;
    p.StartFrame = static_cast<int32_t>(w.start.frame);
    p.StartFrameT = w.start.frameT;
    p.StartPrevFrameEndT = w.start.frameEndT;
    p.StartPc = w.start.address;
    p.StartBc = w.start.bc;
    p.StartWord8182 = w.start.word8182;
    p.StartI = w.start.i;
    p.StartR = w.start.r;
    p.Start7FFD = w.start.port7ffd;
    p.StartScreenBank = w.start.screenBank;
  }
  if (w.end.seen && w.end.hits != p.EndHits) {
    p.EndSeen = true;
    p.EndHits = w.end.hits;
    p.EndFrame = static_cast<int32_t>(w.end.frame);
    p.EndFrameT = w.end.frameT;
    p.EndPrevFrameEndT = w.end.frameEndT;
    p.EndPc = w.end.address;
    p.EndBc = w.end.bc;
    p.EndWord8182 = w.end.word8182;
    p.EndI = w.end.i;
    p.EndR = w.end.r;
    p.End7FFD = w.end.port7ffd;
    p.EndScreenBank = w.end.screenBank;
    p.Counters = w.counters;
    // This is the total at the end of the slice, not at the moment the mark was reached.
    p.EndTotalTStates = TotalTStates;
  } else if (m.Cpu.PC == kProbeEndAddress) {
    // Without a new hit in the watch, a CPU standing on the end mark is sampled directly from its
    // registers and the bus; Counters keeps its earlier values.
    const TKvSpectrumBus& b = m.Bus;
    ++p.EndHits;
    p.EndSeen = true;
    p.EndFrame = static_cast<int32_t>(m.FrameStamp);
    p.EndTotalTStates = TotalTStates;
    p.EndFrameT = b.FrameT;
    p.EndPrevFrameEndT = b.FrameEndT;
    p.EndPc = kProbeEndAddress;
    p.EndBc = m.Cpu.BC();
    // The low byte comes first: 0x34 at 0x8182 and 0x12 at 0x8183 give 0x1234.
    p.EndWord8182 = static_cast<uint16_t>(BusPeek(b, 0x8182) | BusPeek(b, 0x8183) << 8);
    p.EndI = m.Cpu.I;
    p.EndR = m.Cpu.R;
    p.End7FFD = b.Last7FFD;
    p.EndScreenBank = BusScreenBank(b);
  }
}

}  // namespace kvl
