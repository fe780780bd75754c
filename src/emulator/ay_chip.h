// The machine's sound: the AY-3-8912 sound chip of the 128K and the beeper
// stream of the ULA speaker bit, both run in emulated time by the bus.
//
// The bus brings the streams up to the beam position only when it must (an AY
// register write, a ULA port write, the end of the frame); the frame loop
// drains the two rings after every frame. Nothing here allocates.
//
// Rates (frame length x 50 / 32 for AY samples, x 50 / 4 for beeper bits):
//   model  AY ticks/frame  AY samples/s  beeper bits/frame  beeper bits/s
//   48K    4368            109200.0      17472              873600.0
//   128K   4431            110793.75     17727              886350.0
// One AY tick per 16 T-states (32 with the half rate of the double modes), a
// sample every second tick; one beeper bit per 4 T-states (8 at half rate).
#pragma once

#include <array>
#include <cstdint>

namespace kvl {

struct TKvAySampleRing;

// Channel weights of the AY mixer (channel A, B, C and the noise share), set
// from the settings block when settings are packed; all 1.0 before that.
struct TKvAyWeights {
  float a = 1.0f;
  float b = 1.0f;
  float c = 1.0f;
  float noise = 1.0f;
};

// Output level of the AY's 4-bit volume, 0..15.
extern const std::array<float, 16> kAyVolumeTable;
// Envelope levels: 16 shapes x 32 steps (steps 0-15 the first ramp, 16-31 the second half).
extern const std::array<std::array<uint8_t, 32>, 16> kAyEnvelopeShapes;
// Bits a register keeps on a write (R1, R3, R5, R13: 4 bits; R6, R8, R9, R10: 5 bits).
extern const std::array<uint8_t, 16> kAyRegisterMasks;

// The AY chip: registers and tone, noise and envelope generators with the DC
// removal of the mixed output.
struct TKvAyChip {
  uint32_t tickCounter = 0;     // AY ticks since power-on
  uint8_t selected = 0;         // selected register; 16 and above select nothing
  std::array<uint8_t, 16> regs{};

  struct Channel {
    uint16_t tonePeriod = 1;    // never 0
    uint16_t toneCounter = 0;
    uint8_t toneOutput = 0;     // 0 or 1
    bool toneDisabled = false;  // R7 bits 0..2
    bool noiseDisabled = false; // R7 bits 3..5
  };
  std::array<Channel, 3> channels{};

  uint16_t noisePeriod = 1;     // never 0
  uint16_t noiseCounter = 0;
  uint32_t noiseShift = 1;      // 17 bits used; bit 0 is the noise output
  uint8_t noiseDivider = 0;     // 0 or 1

  uint16_t envelopePeriod = 1;  // never 0
  uint16_t envelopeCounter = 0;
  bool holding = false;
  bool holdAtEnd = true;
  uint8_t envelopeStep = 0;     // 0..31
  uint8_t envelopeVolume = 15;  // 0..15

  float output = 0.0f;          // last sample after DC removal
  float dcSum = 0.0f;           // running sum of the DC ring
  uint16_t dcIndex = 0;         // 0..511
  std::array<float, 512> dcRing{};

  TKvAyWeights weights;         // kept by PowerOn: they follow the settings

  // Power-on state (everything above except the weights).
  void PowerOn();
  // Recomputes what depends on register reg (periods, disable flags).
  void UpdateDerived(int reg);
  // Stores value into register reg (masked) and derives; a write to R13
  // restarts the envelope. Registers 16 and above are ignored.
  void WriteRegister(int reg, uint8_t value);
  // The chip part of the AY reset of a tape, snapshot or disk start: every
  // register 0 in turn, then R7 = 0xFF, selected register 7. Generators,
  // counters, outputs and envelope state are kept.
  void ResetRegisters();
  // One AY tick; true when it produced a sample (every even tick) in output.
  bool Tick();
  // Runs ticks in a row (registers do not change meanwhile), pushing every
  // sample into ring. Gives exactly what as many Tick calls would; a chip
  // whose channels are all at level 0 is advanced in bulk, and otherwise the
  // ticks between two changes of the mix are counted in one go.
  void Run(int32_t ticks, TKvAySampleRing& ring);
};

// Sixteen register bytes and an index that follow the AY ports, not the chip
// (the Z80 snapshot writer saves them; the reader restores only them). A
// machine reset leaves them alone; Clear gives the state of a fresh process.
struct TKvAyRegisterMirror {
  std::array<uint8_t, 16> regs{};
  uint8_t index = 0;  // 0..15

  void Clear() { *this = TKvAyRegisterMirror{}; }
};

// Ring of signed 16-bit AY samples. The producer never waits: 4096 samples
// ahead of the reader overwrite unread data.
struct TKvAySampleRing {
  static constexpr int kSize = 4096;
  std::array<int16_t, kSize> samples{};
  uint16_t writeIndex = 0;
  uint16_t readIndex = 0;
  uint32_t produced = 0;  // samples appended since power-on

  void Clear() { *this = TKvAySampleRing{}; }
  void Push(int16_t sample) {
    samples[writeIndex] = sample;
    writeIndex = static_cast<uint16_t>((writeIndex + 1) & (kSize - 1));
    ++produced;
  }
  // Appends count copies of sample.
  void PushRepeated(int16_t sample, uint32_t count);
  // Copies up to n unread samples into dest; returns how many (0 for n <= 0 or no dest).
  int32_t Read(int16_t* dest, int32_t n);
};

// Ring of beeper words, 16 one-bit samples each, the earliest in bit 15. The
// word at fillIndex is still being filled and is never read.
struct TKvBeeperRing {
  static constexpr int kSize = 2048;
  std::array<uint16_t, kSize> words{};
  uint16_t fillIndex = 0;
  uint16_t mask = 0x8000;  // next bit of the word being filled
  uint32_t completed = 0;  // words completed since power-on
  uint16_t readIndex = 0;

  void Clear() { *this = TKvBeeperRing{}; }
  // Appends count bits of one level.
  void AppendBits(int32_t count, bool level);
  // Copies up to n complete unread words into dest; returns how many.
  int32_t Read(uint16_t* dest, int32_t n);
};

// Per-model limits of the sound streams.
struct TKvSoundTiming {
  int32_t ayTicksPerFrame;     // 4368 (48K) or 4431 (128K)
  int32_t beeperBitsPerFrame;  // 17472 or 17727
};
// Model 1 is the 128K; any other value the 48K.
TKvSoundTiming SoundTimingForModel(int32_t model);
double AySampleRateForModel(int32_t model);    // 109200.0 or 110793.75
double BeeperBitRateForModel(int32_t model);   // 873600.0 or 886350.0

// Everything of the sound that the machine holds: the chip, the two rings,
// the register mirror and the counts of the frame in progress.
//
// Use by the bus and the frame loop:
//   - SetModel when the model is set up (default 128K);
//   - AyPortSelect / AyPortWrite / AyPortRead on the 128K's AY ports, with the
//     bus's FrameT and HalfRateBeeper;
//   - BeeperCatchUp(FrameT, half, oldLevel) at a ULA port write, before the
//     bus changes its BeeperLevel;
//   - EndFrame(FrameT, half, level) at the end of the frame;
//   - ClearFrameCounts at the start of a frame (and of the second frame of
//     the double-emulation mode);
//   - ReadAySamples / ReadBeeperWords to drain;
//   - PowerOn at a cold reset (the mirror and the weights are kept);
//   - AyReset when a tape, snapshot or disk starts.
class TKvSoundStreams {
 public:
  TKvAyChip chip;
  TKvAySampleRing ayRing;
  TKvBeeperRing beeperRing;
  TKvAyRegisterMirror mirror;
  int32_t frameAyTicks = 0;    // AY ticks run in the frame in progress
  int32_t frameBeeperBits = 0; // beeper bits made in the frame in progress

  // Power-on of the chip and the rings; the frame counts 0. Keeps the
  // mirror, the weights and the model.
  void PowerOn();
  void SetModel(int32_t model) { timing_ = SoundTimingForModel(model); }
  const TKvSoundTiming& Timing() const { return timing_; }
  void SetWeights(const TKvAyWeights& w) { chip.weights = w; }

  // AyReset: chip registers reset (R7 = 0xFF, selected 7) and the mirror set
  // to 0 with entry 7 = 0xFF; the mirror index is kept.
  void AyReset();

  // Port 0xFFFD write: selects a register (all 8 bits; 16 and above select
  // nothing); the mirror index becomes value AND 0x0F.
  void AyPortSelect(uint8_t value);
  // Port 0xBFFD write at frameT: brings the chip up to frameT, then writes
  // the selected register (when below 16) and the mirror entry (unmasked,
  // bit 7 set for entry 13).
  void AyPortWrite(int32_t frameT, int halfRate, uint8_t value);
  // Port read: true with the selected register's value when it is below 16;
  // false otherwise (the data bus keeps the previous cycle's value).
  bool AyPortRead(uint8_t& value) const;

  // Ticks the chip up to frameT (limited to the model's ticks per frame).
  void AyCatchUp(int32_t frameT, int halfRate);
  // Emits beeper bits of level up to frameT (limited to the bits per frame).
  void BeeperCatchUp(int32_t frameT, int halfRate, bool level);
  // End of the frame: both streams brought up to frameT, then the frame
  // counts restart at 0. The beeper word in progress carries on.
  void EndFrame(int32_t frameT, int halfRate, bool level);
  void ClearFrameCounts() {
    frameAyTicks = 0;
    frameBeeperBits = 0;
  }

  int32_t ReadAySamples(int16_t* dest, int32_t n) { return ayRing.Read(dest, n); }
  int32_t ReadBeeperWords(uint16_t* dest, int32_t n) { return beeperRing.Read(dest, n); }

 private:
  TKvSoundTiming timing_{4431, 17727};
};

}  // namespace kvl
