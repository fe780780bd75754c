// Tape loading through the fast-load trap, and the automatic start of a tape.
#include <algorithm>

#include "data/builtin_data.h"
#include "emulator/korvel_emulator.h"
#include "emulator/snapshot_format.h"
#include "emulator/tape_format.h"

namespace kvl {

namespace {

constexpr uint16_t kLoaderReturn = 0x05E2;  // the RET that ends the ROM's loader
constexpr uint8_t kAutoloadHoldFrames = 10;

// Flags of CP 1 with a: S, Z, H, P/V, N, C (bits 3 and 5 clear).
uint8_t FlagsOfCp1(uint8_t a) {
  const uint8_t r = static_cast<uint8_t>(a - 1);
  uint8_t f = kZ80FlagN;
  if (r & 0x80) f |= kZ80FlagS;
  if (r == 0) f |= kZ80FlagZ;
  if ((a & 0x0F) == 0) f |= kZ80FlagH;
  if (a == 0x80) f |= kZ80FlagPV;
  if (a == 0) f |= kZ80FlagC;
  return f;
}

bool BuiltinRomPaged() { return KvMachine().Bus.MemorySlots[0] == kvl::data::BuiltinRom().data(); }

// What the ROM's byte loader would have done with the next block. On entry A'
// is the expected flag byte, F' bit 0 set to load (clear to verify), IX the
// destination and DE the byte count. True when a block was served.
bool TapeFastLoadTrap(TKorvelEmulator& emu) {
  TKvMachineState& m = KvMachine();
  if (m.LiveBlock[settings_offset::kTapeOptions] & 1) return false;  // fast load off
  const uint32_t count = emu.TapeBlockCount();
  if (count == 0) return false;
  uint32_t next = static_cast<uint32_t>(emu.TapeBlockIndex + 1);
  if (emu.TapeBlockIndex < 0 || next >= count) next = 0;  // rewind after the last block
  emu.TapeBlockIndex = static_cast<int32_t>(next);

  TKvZ80& c = m.Cpu;
  TKvSpectrumBus& bus = m.Bus;
  const TKvTapeBlock& block = emu.TapeBlocks[next];
  const uint8_t* b = emu.TapeImage.data() + block.dataOffset;
  const uint32_t n = block.length;
  const uint16_t de = c.DE();
  const uint32_t transfer = std::min<uint32_t>(de, n - 1);
  const bool load = (c.AltF & kZ80FlagC) != 0;
  const uint8_t expected = c.AltA;
  c.PC = kLoaderReturn;
  c.Halted = 0;
  m.AutoloadHold = 0;  // the first served block ends the ENTER hold

  c.A = 0;
  c.L = b[0];
  if (de == 0) {
    c.A = b[0];
    c.F = FlagsOfCp1(c.A);
    c.B = 0xB0;
    c.C = 1;
    c.H = b[0];
    return true;
  }
  c.AltA = 0x01;
  c.AltF = 0x45;
  if (b[0] != expected) {
    c.F &= static_cast<uint8_t>(~kZ80FlagC);
    c.C = 1;
    c.H = b[0];
    return true;
  }
  uint8_t parity = b[0];
  c.L = b[transfer];
  for (uint32_t k = 0; k < transfer; ++k) {
    const uint8_t byte = b[1 + k];
    const uint16_t address = static_cast<uint16_t>(c.IX + k);
    parity ^= byte;
    if (load) {
      BusPoke(bus, address, byte);
    } else if (BusPeek(bus, address) != byte) {
      c.L = byte;
      c.F &= static_cast<uint8_t>(~kZ80FlagC);
      c.C = 1;
      c.H = parity;
      c.SetDE(static_cast<uint16_t>(de - k));
      c.IX = static_cast<uint16_t>(c.IX + k);
      return true;
    }
  }
  if (de >= n - 1) {  // no checksum byte follows the transferred bytes
    c.L = 1;
    c.F = 0x50;
    c.B = 0;
    c.C = 1;
    c.H = parity;
    c.SetDE(static_cast<uint16_t>(de - transfer));
    c.IX = static_cast<uint16_t>(c.IX + transfer);
    return true;
  }
  parity ^= b[transfer + 1];
  // As the ROM ends: CP 1 of the parity, so the carry (success) means parity 0.
  c.A = parity;
  c.F = FlagsOfCp1(parity);
  c.B = 0xB0;
  c.C = 1;
  c.H = parity;
  c.SetDE(0);
  c.IX = static_cast<uint16_t>(c.IX + transfer);
  return true;
}

}  // namespace

bool TKorvelEmulator::LoadTap(ByteView bytes, std::string& message) {
  std::vector<TKvTapeBlock> table;
  if (!BuildTapeBlockTable(bytes, table, message)) return false;
  TKvMachineState& m = KvMachine();
  Reset(Model);

  bool autoloaded = false;
  const uint8_t autoload = m.LiveBlock[settings_offset::kAutoload];
  if (autoload & 1) {
    // The built-in ROM's image is made once; the custom ROMs' images are made
    // from the user's ROM files. Either way the machine reset above takes it.
    const ByteBuffer* image = nullptr;
    const bool is128 = CustomRomActive && Model == 1;
    if (CustomRomActive) {
      image = &CustomTapeStartupImage(Model == 0         ? TKvTapeStartup::Basic48
                                      : (autoload & 2) ? TKvTapeStartup::Usr0
                                                       : TKvTapeStartup::Menu128);
    } else if (BuiltinRomPaged()) {
      image = &BuiltinTapeStartupImage();
    }
    if (image && !image->empty()) {
      autoloaded = ParseSnaImage(is128, image->data(), image->size());
      if (autoloaded && is128) m.Sound.AyReset();
    }
  }
  TapeImage.assign(bytes.begin(), bytes.end());
  TapeBlocks = std::move(table);
  TapeBlockIndex = -1;
  QueueAutoType(autoloaded);

  if (autoloaded) message = "TAP inserted. Korvel autoload snapshot started.";
  else if (Model == 1 && !BuiltinRomPaged()) message = "TAP inserted. Auto-starting 128K Tape Loader.";
  else message = "TAP inserted. Auto-typing LOAD \"\".";
  return true;
}

const ByteBuffer& TKorvelEmulator::CustomTapeStartupImage(TKvTapeStartup kind) {
  TKvMachineState& m = KvMachine();
  const TKvSpectrumBus& bus = m.Bus;
  TKvRomStateCache& cache = m.TapeStartups[static_cast<size_t>(kind)];
  if (cache.Renew(RomPagesChecksum(bus)))
    cache.image = MakeCustomTapeStartupImage(kind, bus.RomPage0, bus.RomPage1, m.TapeStartupFrameBudget);
  return cache.image;
}

void TKorvelEmulator::QueueAutoType(bool autoloaded) {
  TKvMachineState& m = KvMachine();
  AutoTypeQueue.clear();
  AutoTypeStep = -1;
  AutoTypeFramesLeft = 0;
  AutoTypeMasks.fill(0xFF);
  WriteBusKeyRows();
  if (autoloaded) {
    m.AutoloadHold = kAutoloadHoldFrames;
    m.Bus.KeyRows[6] &= 0xFE;
    return;
  }
  // The built-in ROM tokenises typed words and has no 128K menu: it gets the
  // word spelled out on both models.
  if (BuiltinRomPaged()) AutoTypeQueue = AutoTypeStepsSpelledLoad();
  else if (Model == 1) AutoTypeQueue = AutoTypeSteps128Menu();
  else AutoTypeQueue = AutoTypeSteps48Keyword();
}

void TKorvelEmulator::StepAutoType() {
  TKvMachineState& m = KvMachine();
  if (KeyboardScanned(m.Bus.IoLastFrame)) {
    if (m.KeyboardScanFrames < kKeyboardSettleFrames) ++m.KeyboardScanFrames;
  } else {
    m.KeyboardScanFrames = 0;
  }
  if (!AutoTypeQueue.empty()) {
    if (AutoTypeStep >= 0 && AutoTypeFramesLeft > 0) {
      --AutoTypeFramesLeft;
    } else if (AutoTypeStep == 0 && m.KeyboardScanFrames < kKeyboardSettleFrames) {
      // The opening pause lasts until the ROM reads the keyboard: a ROM still
      // testing its memory would lose the keys.
    } else {
      ++AutoTypeStep;
      if (static_cast<size_t>(AutoTypeStep) >= AutoTypeQueue.size()) {
        AutoTypeQueue.clear();
        AutoTypeStep = -1;
        AutoTypeFramesLeft = 0;
        AutoTypeMasks.fill(0xFF);
      } else {
        const TKvAutoTypeStep& s = AutoTypeQueue[static_cast<size_t>(AutoTypeStep)];
        AutoTypeMasks = s.masks;
        AutoTypeFramesLeft = static_cast<int32_t>(s.frames) - 1;
      }
    }
  }
  for (int row = 0; row < 8; ++row) m.Bus.KeyRows[row] = KeyRows[row] & AutoTypeMasks[row];
  if (m.AutoloadHold != 0) {
    m.Bus.KeyRows[6] &= 0xFE;
    if (--m.AutoloadHold == 0) {
      for (int row = 0; row < 8; ++row) m.Bus.KeyRows[row] = KeyRows[row] & AutoTypeMasks[row];
    }
  }
}

bool TKorvelEmulator::TapeTrapLoadBlock() {
  TKvMachineState& m = KvMachine();
  const TKvZ80& c = m.Cpu;
  const int32_t indexBefore = TapeBlockIndex;
  const uint16_t pcBefore = c.PC;
  const uint16_t ixBefore = c.IX;
  const uint16_t deBefore = c.DE();
  const uint8_t expected = c.AltA;
  const uint8_t port = m.Bus.Last7FFD;
  const int32_t bank = BusBankAtC000(m.Bus);
  int32_t dueLength = 0;
  uint8_t dueFirst = 0;
  const size_t nextEntry = static_cast<size_t>(static_cast<int64_t>(indexBefore) + 1);
  if (nextEntry < TapeBlocks.size() && TapeBlocks[nextEntry].kind == kTapeDataBlock) {
    dueLength = TapeBlocks[nextEntry].length;
    dueFirst = TapeImage[TapeBlocks[nextEntry].dataOffset];
  }

  // A one-block tape serves the same index again, so "served" comes from the
  // trap itself rather than from a changed index.
  const bool served = TapeFastLoadTrap(*this);
  const int32_t status = !served ? kTapeTrapNothingServed
                                 : ((c.F & kZ80FlagC) ? kTapeTrapLoaded : kTapeTrapLoadError);

  TKvTapeTrapTrace& t = KvTapeTrapTrace();
  t.status = status;
  t.blockAfter = TapeBlockIndex;
  t.blockLength = dueLength;
  t.bytesLoaded = static_cast<uint16_t>(c.IX - ixBefore);
  t.ixBefore = ixBefore;
  t.deBefore = deBefore;
  t.expectedFlag = expected;
  t.firstByte = dueFirst;
  if (status != kTapeTrapLoaded) {
    ++t.errorCount;
    t.lastFailedStatus = status;
    t.lastFailedBlock = TapeBlockIndex;
  }
  TKvTapeTrapRingRecord r;
  r.frameStamp = m.FrameStamp;
  r.status = status;
  r.blockBefore = indexBefore;
  r.blockAfter = TapeBlockIndex;
  r.blockLength = dueLength;
  r.bytesLoaded = t.bytesLoaded;
  r.pcBefore = pcBefore;
  r.ixBefore = ixBefore;
  r.deBefore = deBefore;
  r.ixAfter = c.IX;
  r.deAfter = c.DE();
  r.expectedFlag = expected;
  r.firstByte = dueFirst;
  r.port7ffd = port;
  r.bankC000 = bank;
  t.ring[static_cast<size_t>(t.ringNext)] = r;
  t.ringNext = (t.ringNext + 1) % 16;
  if (t.ringFill < 16) ++t.ringFill;
  return served;
}

}  // namespace kvl
