/*
 * Turns TAP images into block tables, keeps the shared tape-trap trace, and produces key scripts
 * that type a load command. A script is a list of steps, each holding eight half-row masks for a
 * number of frames. The AutoTypeSteps functions hand such scripts to callers, while
 * MakeBuiltinTapeStartupImage plays its own through a TKvRomDriver and saves the resulting machine
 * state as a 48K SNA image.
 */
#include "emulator/tape_format.h"

#include <memory>

#include "data/builtin_data.h"
#include "emulator/snapshot_format.h"
#include "emulator/spectrum_keys.h"
#include "emulator/startup_state.h"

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

// Keys must be real matrix positions, since KeyRowMasks indexes its array by row unchecked. For
// example, {kJ} clears bit 3 of row 6, giving 0xF7 there and 0xFF elsewhere.
TKvAutoTypeStep Step(std::initializer_list<TKvKeyPos> keys, uint32_t frames) {
  TKvAutoTypeStep s;
  s.masks = KeyRowMasks(keys);
  s.frames = frames;
  return s;
}

// Presses of 6 frames with 6-frame gaps after a 45-frame wait.
std::vector<TKvAutoTypeStep> Presses(std::initializer_list<std::initializer_list<TKvKeyPos>> presses,
                                     bool endWithEnter) {
  std::vector<TKvAutoTypeStep> steps{Step({}, 45)};
  for (const auto& keys : presses) {
    steps.push_back(Step(keys, 6));
    // The release separates equal neighbours: without it the two SYMBOL SHIFT+P steps would be one
    // long press.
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
    // At least 2 bytes remain here, so the subtraction cannot wrap. A length word of 19 at offset
    // 0 needs 21 bytes and puts the next block at 21.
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
  // The loop ends only with offset equal to the image size, so the closing entry points just past
  // the last block and keeps length at its default.
  TKvTapeBlock closing;
  closing.lengthWordOffset = static_cast<uint32_t>(offset);
  blocks.push_back(closing);
  // Replaced only on success; a refused image leaves the caller's table as it was.
  table = std::move(blocks);
  return true;
}

TKvTapeTrapTrace& KvTapeTrapTrace() { return TraceStorage(); }

void ClearTapeTrapTrace() {
  TKvTapeTrapTrace cleared;
  cleared.blockAfter = -1;
  cleared.lastFailedBlock = -1;
  // Assigned in place, so references from KvTapeTrapTrace stay valid.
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
  // A private 48K with the built-in ROM in both ROM pages; the running
  // machine is not touched.
  const uint8_t* rom = kvl::data::BuiltinRom().data();
  auto machine = std::make_unique<TKvPrivateMachine>(0, rom, rom, nullptr);
  TKvRomDriver& d = machine->driver;
  auto runSteps = [&](const std::vector<TKvAutoTypeStep>& steps) {
    for (const TKvAutoTypeStep& s : steps) {
      d.HoldRows(s.masks);
      d.RunFrames(static_cast<int>(s.frames));
    }
  };

  // Boot to the edit line, then the command as the auto-type would spell it,
  // without its ENTER: the image waits for the ENTER the loader holds.
  runSteps({Step({}, 150)});
  // Six presses take 45 + 6 * 12 = 117 frames, so the snapshot is taken after 150 + 117 + 25 =
  // 292.
  runSteps(Presses({{kL}, {kO}, {kA}, {kD}, {kSymbolShift, kP}, {kSymbolShift, kP}}, false));
  runSteps({Step({}, 25)});

  ByteBuffer image;
  std::string message;
  if (!BuildSnaImage(machine->state.cpu, machine->state.bus, 0, image, message)) return {};
  return image;
}

const ByteBuffer& BuiltinTapeStartupImage() {
  // An empty result is cached too, so a failure is not retried.
  static const ByteBuffer image = MakeBuiltinTapeStartupImage();
  return image;
}

}  // namespace kvl
