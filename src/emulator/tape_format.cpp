#include "emulator/tape_format.h"

#include <memory>

#include "data/builtin_data.h"
#include "emulator/snapshot_format.h"
#include "emulator/spectrum_keys.h"

namespace kvl {

namespace {

constexpr TKvKeyPos kEnter = kKeyEnter;
constexpr TKvKeyPos kSymbolShift = kKeySymbolShift;
constexpr TKvKeyPos kJ = SpectrumKeyOf('j');
constexpr TKvKeyPos kL = SpectrumKeyOf('l');
constexpr TKvKeyPos kO = SpectrumKeyOf('o');
constexpr TKvKeyPos kA = SpectrumKeyOf('a');
constexpr TKvKeyPos kD = SpectrumKeyOf('d');
constexpr TKvKeyPos kP = SpectrumKeyOf('p');
static_assert(kJ == TKvKeyPos{6, 3} && kP == TKvKeyPos{5, 0});

TKvAutoTypeStep Step(std::initializer_list<TKvKeyPos> keys, uint32_t frames) {
  TKvAutoTypeStep s;
  for (const TKvKeyPos& k : keys) s.masks[k.row] &= static_cast<uint8_t>(~(1u << k.bit));
  s.frames = frames;
  return s;
}

// Presses of 6 frames with 6-frame gaps after a 45-frame wait.
std::vector<TKvAutoTypeStep> Presses(std::initializer_list<std::initializer_list<TKvKeyPos>> presses,
                                     bool endWithEnter) {
  std::vector<TKvAutoTypeStep> steps{Step({}, 45)};
  for (const auto& keys : presses) {
    steps.push_back(Step(keys, 6));
    steps.push_back(Step({}, 6));
  }
  if (endWithEnter) {
    steps.push_back(Step({kEnter}, 6));
    steps.push_back(Step({}, 15));
  }
  return steps;
}

TKvTapeTrapTrace& TraceStorage() {
  static TKvTapeTrapTrace trace;
  return trace;
}

}  // namespace

bool BuildTapeBlockTable(ByteView image, std::vector<TKvTapeBlock>& table, std::string& message) {
  if (image.size() > kTapMaxSize) {
    message = "TAP file is too large.";
    return false;
  }
  std::vector<TKvTapeBlock> blocks;
  size_t offset = 0;
  while (offset < image.size()) {
    if (image.size() - offset < 2) {
      message = "TAP block header is truncated.";
      return false;
    }
    const uint16_t length = GetU16LE(image.data() + offset);
    if (length == 0 || image.size() - offset - 2 < length) {
      message = "TAP block size is invalid.";
      return false;
    }
    TKvTapeBlock block;
    block.kind = kTapeDataBlock;
    block.lengthWordOffset = static_cast<uint32_t>(offset);
    block.dataOffset = static_cast<uint32_t>(offset + 2);
    block.length = length;
    blocks.push_back(block);
    offset += 2 + static_cast<size_t>(length);
  }
  if (blocks.empty()) {
    message = "TAP has no blocks.";
    return false;
  }
  TKvTapeBlock closing;
  closing.lengthWordOffset = static_cast<uint32_t>(offset);
  blocks.push_back(closing);
  table = std::move(blocks);
  return true;
}

TKvTapeTrapTrace& KvTapeTrapTrace() { return TraceStorage(); }

void ClearTapeTrapTrace() {
  TKvTapeTrapTrace cleared;
  cleared.blockAfter = -1;
  cleared.lastFailedBlock = -1;
  TraceStorage() = cleared;
}

std::vector<TKvAutoTypeStep> AutoTypeSteps48Keyword() {
  return Presses({{kJ}, {kSymbolShift, kP}, {kSymbolShift, kP}}, true);
}

std::vector<TKvAutoTypeStep> AutoTypeSteps128Menu() {
  return {Step({}, 45), Step({kEnter}, 6), Step({}, 15)};
}

std::vector<TKvAutoTypeStep> AutoTypeStepsSpelledLoad() {
  return Presses({{kL}, {kO}, {kA}, {kD}, {kSymbolShift, kP}, {kSymbolShift, kP}}, true);
}

ByteBuffer MakeBuiltinTapeStartupImage() {
  // A private 48K: its own processor, bus and sound, the built-in ROM in both
  // ROM pages and no TR-DOS. Same code as the machine, separate state.
  struct Private {
    TKvZ80 cpu;
    TKvSpectrumBus bus;
    TKvSoundStreams sound;
    TKvSettingsBlock block = FactorySettingsBlock();
    std::array<uint8_t, kBankSize> noTrDos{};
  };
  auto p = std::make_unique<Private>();
  const uint8_t* rom = kvl::data::BuiltinRom().data();
  p->bus.Cpu = &p->cpu;
  p->bus.Sound = &p->sound;
  p->bus.SettingsBlock = p->block.data();
  p->sound.PowerOn();
  p->sound.SetModel(0);
  BusColdReset(p->bus);
  BusSetModel(p->bus, 0, rom, rom, p->noTrDos.data(), rom);
  p->cpu.Tick = BusTick48;
  p->cpu.InternalTick = ContendedTick48;
  p->cpu.EndOfInstruction = EndFrame48;
  p->cpu.InterruptAcknowledged = BusInterruptAcknowledged;
  p->cpu.Context = &p->bus;
  Z80Reset(p->cpu);

  auto runFrames = [&](uint32_t frames, const std::array<uint8_t, 8>& masks) {
    for (int row = 0; row < 8; ++row) p->bus.KeyRows[row] = masks[row];
    for (uint32_t f = 0; f < frames; ++f) {
      p->bus.FrameReady = false;
      for (int slice = 0; slice < 4096 && !p->bus.FrameReady; ++slice) {
        const int ran = BusExecute(p->cpu, 100000);
        if (ran == 0 && !p->cpu.StoppedAtTrap) break;
      }
      p->bus.FrameReady = false;
      ++p->bus.FrameNumber;
    }
  };

  // Boot to the edit line, then the command as the auto-type would spell it,
  // without its ENTER: the image waits for the ENTER the loader holds.
  runFrames(150, Step({}, 0).masks);
  std::vector<TKvAutoTypeStep> steps = Presses({{kL}, {kO}, {kA}, {kD}, {kSymbolShift, kP}, {kSymbolShift, kP}}, false);
  for (const TKvAutoTypeStep& s : steps) runFrames(s.frames, s.masks);
  runFrames(25, Step({}, 0).masks);

  ByteBuffer image;
  std::string message;
  if (!BuildSnaImage(p->cpu, p->bus, 0, image, message)) return {};
  return image;
}

const ByteBuffer& BuiltinTapeStartupImage() {
  static const ByteBuffer image = MakeBuiltinTapeStartupImage();
  return image;
}

}  // namespace kvl
