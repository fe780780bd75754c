/*
 * Tests the AY chip and beeper streams from single register writes up to whole frames. A port
 * write first ticks the chip up to the given frame T-state, one tick per 16 T-states or 32 at half
 * rate, and then changes the register. Every second tick puts a filtered sample in a ring, while
 * the beeper packs one bit per 4 T-states into 16-bit words. EndFrame completes the frame and
 * restarts its counts. The last group replays scripted programs on the streams and on a plain
 * tick-by-tick model and compares their state bit for bit, so both must start equal and get the
 * same steps.
 */
#include "emulator/ay_chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kvl {
namespace {

// A sound state as a fresh power-on leaves it.
TKvSoundStreams FreshStreams(int32_t model) {
  TKvSoundStreams s;
  // PowerOn leaves the mirror alone, so it has to be cleared separately.
  s.mirror.Clear();
  s.PowerOn();
  s.SetModel(model);
  return s;
}

// With the default frameT of 0 the catch-up has no ticks to make, so the register changes before
// the chip moves on.
void WriteReg(TKvSoundStreams& s, uint8_t reg, uint8_t value, int32_t frameT = 0) {
  s.AyPortSelect(reg);
  s.AyPortWrite(frameT, 0, value);
}

// Reads up to a full ring and cuts the vector to the count that the read returns. This consumes
// the samples, so a second drain returns only newer ones.
std::vector<int16_t> DrainAy(TKvSoundStreams& s) {
  std::vector<int16_t> out(TKvAySampleRing::kSize);
  out.resize(static_cast<std::size_t>(s.ReadAySamples(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

// Returns completed words only. Bits of the word still being filled stay behind until later bits
// complete it.
std::vector<uint16_t> DrainBeeper(TKvSoundStreams& s) {
  std::vector<uint16_t> out(TKvBeeperRing::kSize);
  out.resize(static_cast<std::size_t>(s.ReadBeeperWords(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

// ---- chip ----------------------------------------------------------------------

TEST(AyChip, PowerOnState) {
  // The fields are dirtied first, so the test shows that PowerOn sets them and does not merely
  // find the defaults of a new object.
  TKvAyChip chip;
  chip.weights = {0.5f, 0.25f, 0.75f, 0.1f};
  chip.regs[3] = 9;
  chip.tickCounter = 77;
  chip.noiseShift = 12345;
  chip.PowerOn();
  EXPECT_EQ(chip.tickCounter, 0u);
  EXPECT_EQ(chip.selected, 0);
  for (uint8_t r : chip.regs) EXPECT_EQ(r, 0);
  for (const auto& ch : chip.channels) {
    EXPECT_EQ(ch.tonePeriod, 1);
    EXPECT_FALSE(ch.toneDisabled);
    EXPECT_FALSE(ch.noiseDisabled);
  }
  // The shift register must not start at zero: its feedback is an XOR of its own bits, so zero
  // would stay zero and the noise would never change.
  EXPECT_EQ(chip.noiseShift, 1u);
  EXPECT_TRUE(chip.holdAtEnd);
  // Register 13 is 0 after power-on, and shape 0 falls from level 15.
  EXPECT_EQ(chip.envelopeVolume, 15);
  // The weights follow the settings, not the power-on.
  EXPECT_FLOAT_EQ(chip.weights.b, 0.25f);
}

TEST(AyChip, RegisterWritesKeepOnlyTheChipsBits) {
  struct Case {
    uint8_t reg;
    uint8_t stored;
  };
  const Case cases[] = {{0, 0xFF},  {1, 0x0F},  {2, 0xFF},  {3, 0x0F}, {4, 0xFF}, {5, 0x0F},
                        {6, 0x1F},  {7, 0xFF},  {8, 0x1F},  {9, 0x1F}, {10, 0x1F}, {11, 0xFF},
                        {12, 0xFF}, {13, 0x0F}, {14, 0xFF}, {15, 0xFF}};
  for (const Case& c : cases) {
    // A new state for each register keeps the cases independent of each other.
    TKvSoundStreams s = FreshStreams(1);
    WriteReg(s, c.reg, 0xFF);
    uint8_t v = 0;
    ASSERT_TRUE(s.AyPortRead(v)) << int(c.reg);
    EXPECT_EQ(v, c.stored) << "register " << int(c.reg);
    // The mirror keeps the written value unmasked (entry 13 with bit 7).
    EXPECT_EQ(s.mirror.regs[c.reg], 0xFF);
  }
}

// A zero period is stored as 1. For channel A the coarse register supplies the bits above the fine
// one: $12 is masked to 2, so with $34 below it the period is $234, or 564 ticks.
TEST(AyChip, PeriodsDerivedFromRegistersAndNeverZero) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 0, 0x34);
  WriteReg(s, 1, 0x12);  // masked to 0x02
  EXPECT_EQ(s.chip.channels[0].tonePeriod, 0x234);
  WriteReg(s, 4, 0x00);
  WriteReg(s, 5, 0x00);
  EXPECT_EQ(s.chip.channels[2].tonePeriod, 1);
  WriteReg(s, 6, 0x20);  // masked to 0
  EXPECT_EQ(s.chip.noisePeriod, 1);
  WriteReg(s, 11, 0x00);
  WriteReg(s, 12, 0x00);
  EXPECT_EQ(s.chip.envelopePeriod, 1);
  WriteReg(s, 12, 0x01);
  EXPECT_EQ(s.chip.envelopePeriod, 256);
  // Bits 0 to 2 switch the tones of A, B and C off and bits 3 to 5 their noise. $29 has bits 0, 3
  // and 5 set.
  WriteReg(s, 7, 0x29);  // tone A, noise A and noise C off
  EXPECT_TRUE(s.chip.channels[0].toneDisabled);
  EXPECT_FALSE(s.chip.channels[1].toneDisabled);
  EXPECT_TRUE(s.chip.channels[0].noiseDisabled);
  EXPECT_FALSE(s.chip.channels[1].noiseDisabled);
  EXPECT_TRUE(s.chip.channels[2].noiseDisabled);
}

// Period 0 acts as 1, so the counter reaches the period on every tick. Registers 2 and 3 belong to
// channel B.
TEST(AyChip, TonePeriodZeroFlipsOnEveryTick) {
  TKvAyChip chip;
  chip.WriteRegister(2, 0);
  chip.WriteRegister(3, 0);
  uint8_t last = chip.channels[1].toneOutput;
  for (int i = 0; i < 10; ++i) {
    chip.Tick();
    EXPECT_NE(chip.channels[1].toneOutput, last) << "tick " << i;
    last = chip.channels[1].toneOutput;
  }
}

// The period counts the ticks between two flips, so a full wave takes twice as long: 100 ticks at
// period 5 give 20 flips, or 10 waves.
TEST(AyChip, TonePeriodSetsTheHalfWaveLength) {
  TKvAyChip chip;
  chip.WriteRegister(0, 5);
  int flips = 0;
  uint8_t last = chip.channels[0].toneOutput;
  for (int i = 0; i < 100; ++i) {
    chip.Tick();
    if (chip.channels[0].toneOutput != last) ++flips;
    last = chip.channels[0].toneOutput;
  }
  EXPECT_EQ(flips, 20);
}

// After 100 ticks the counter stands at 100, far above the new period of 10. The chip compares
// with "at least", so the next tick flips the output and restarts the counter. A comparison for
// equality would miss 10.
TEST(AyChip, TonePeriodShortenedBelowTheCounterFlipsAtOnce) {
  TKvAyChip chip;
  chip.WriteRegister(0, 200);
  for (int i = 0; i < 100; ++i) chip.Tick();
  const uint8_t before = chip.channels[0].toneOutput;
  chip.WriteRegister(0, 10);
  chip.Tick();
  EXPECT_NE(chip.channels[0].toneOutput, before);
}

// Tick returns true when it has made a sample. The tick counter starts at 0, so the first tick is
// odd and gives none.
TEST(AyChip, SamplesComeOnEvenTicks) {
  TKvAyChip chip;
  std::vector<bool> produced;
  for (int i = 0; i < 6; ++i) produced.push_back(chip.Tick());
  EXPECT_EQ(produced, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST(AyChip, NoiseGeneratorIsTheFullSeventeenBitSequence) {
  // Bit 16 takes bit 0 XOR bit 3: a maximal sequence of 2^17 - 1 states,
  // one shift every second noise period.
  TKvAyChip chip;
  chip.WriteRegister(6, 1);
  chip.Tick();
  chip.Tick();
  // The first shift of state 1 feeds bit 0 back into bit 16 and drops the old bit 0, leaving
  // $10000.
  EXPECT_EQ(chip.noiseShift, 0x10000u);
  int shifts = 1;
  // Counts shifts until the start state returns. The limit of 200000 keeps a generator that never
  // gets back to 1 from looping forever.
  while (chip.noiseShift != 1u && shifts < 200000) {
    chip.Tick();
    chip.Tick();
    ++shifts;
    ASSERT_LT(chip.noiseShift, 1u << 17);
  }
  EXPECT_EQ(shifts, 131071);
}

// Levels of an envelope shape per step, 64 steps after the R13 write.
std::vector<int> EnvelopeRun(uint8_t shape) {
  TKvAyChip chip;
  // Period 1 moves the envelope on every even tick, which is when Tick returns true, so each
  // recorded level is one step.
  chip.WriteRegister(11, 1);
  chip.WriteRegister(13, shape);
  std::vector<int> levels{chip.envelopeVolume};
  while (levels.size() < 64) {
    if (chip.Tick()) levels.push_back(chip.envelopeVolume);
  }
  return levels;
}

// An envelope pass has 32 steps, so four runs of 16 cover two passes. The third and fourth runs
// tell the repeating shapes from those that hold: shape 8 falls again, while shape 11 stays at 15.
TEST(AyChip, EnvelopeShapes) {
  enum Seg { Down, Up, Low, High };
  struct Case {
    uint8_t shape;
    Seg segs[4];  // four runs of 16 steps
  };
  const Case cases[] = {
      {0, {Down, Low, Low, Low}},    {3, {Down, Low, Low, Low}},    {4, {Up, Low, Low, Low}},
      {7, {Up, Low, Low, Low}},      {8, {Down, Down, Down, Down}}, {9, {Down, Low, Low, Low}},
      {10, {Down, Up, Down, Up}},    {11, {Down, High, High, High}}, {12, {Up, Up, Up, Up}},
      {13, {Up, High, High, High}},  {14, {Up, Down, Up, Down}},    {15, {Up, Low, Low, Low}},
  };
  for (const Case& c : cases) {
    std::vector<int> expected;
    for (Seg seg : c.segs) {
      for (int i = 0; i < 16; ++i) {
        expected.push_back(seg == Down ? 15 - i : seg == Up ? i : seg == Low ? 0 : 15);
      }
    }
    EXPECT_EQ(EnvelopeRun(c.shape), expected) << "shape " << int(c.shape);
  }
}

// The period counts even ticks. With period 3 the third one already brings level 14, so the
// starting level shows up twice and the later ones three times each.
TEST(AyChip, EnvelopePeriodStretchesSteps) {
  TKvAyChip chip;
  chip.WriteRegister(11, 3);
  chip.WriteRegister(13, 0);  // falling
  std::vector<int> levels;
  while (levels.size() < 7) {
    if (chip.Tick()) levels.push_back(chip.envelopeVolume);
  }
  EXPECT_EQ(levels, (std::vector<int>{15, 15, 14, 14, 14, 13, 13}));
}

// 100 ticks are 50 envelope steps at period 1, past step 31, where shape 11 stops and holds.
// Writing the same shape again must still restart it, so the write cannot be skipped as unchanged.
TEST(AyChip, EnvelopeRestartsOnEveryR13Write) {
  TKvAyChip chip;
  chip.WriteRegister(11, 1);
  chip.WriteRegister(13, 11);
  for (int i = 0; i < 100; ++i) chip.Tick();
  ASSERT_TRUE(chip.holding);
  chip.WriteRegister(13, 11);
  EXPECT_FALSE(chip.holding);
  EXPECT_EQ(chip.envelopeStep, 0);
  EXPECT_EQ(chip.envelopeVolume, 15);
}

TEST(AyChip, ConstantOutputIsRemovedWithin512Samples) {
  TKvAyChip chip;
  chip.weights = {1.0f, 1.0f, 1.0f, 0.5f};
  chip.WriteRegister(7, 0xFF);
  chip.WriteRegister(8, 15);
  int samples = 0;
  float first = 0.0f;
  while (samples < 512) {
    if (chip.Tick()) {
      if (samples == 0) first = chip.output;
      ++samples;
    }
  }
  // Both disabled: the channel contributes level x weight x (1 + noise weight).
  EXPECT_FLOAT_EQ(first, 1.5f - 1.5f / 512.0f);
  // After 512 samples the filter's ring holds nothing but the value 1.5. Its sum is 768, and 1.5 -
  // 768 / 512 is 0.
  EXPECT_FLOAT_EQ(chip.output, 0.0f);
}

TEST(AyChip, ToneSquareWaveThroughTheMixer) {
  // Tone period 8: the output flips every 8 ticks, a sample every 2 ticks, so
  // 4 samples high and 4 low. Noise is off for the channel, which adds the
  // constant level x weight x noise weight that the DC removal takes out.
  struct Case {
    int channel;
    uint8_t volume;
    TKvAyWeights weights;
    double amplitude;  // in sample units
  };
  // A tone between 0 and full level has a mean of one half, which the filter removes, leaving plus
  // and minus 0.5 of the level. Samples are scaled by 4096, so level 1 at weight 1 gives 2048. The
  // 512-sample window spans 64 whole waves, which keeps the mean steady.
  const Case cases[] = {
      {0, 15, {1.0f, 1.0f, 1.0f, 0.5f}, 2048.0},
      {1, 15, {1.0f, 0.5f, 1.0f, 0.5f}, 1024.0},
      {2, 13, {1.0f, 1.0f, 1.0f, 0.5f}, 0.635325 * 2048.0},
      {0, 15, {0.0f, 1.0f, 1.0f, 0.5f}, 0.0},
  };
  for (const Case& c : cases) {
    TKvSoundStreams s = FreshStreams(1);
    s.SetWeights(c.weights);
    WriteReg(s, static_cast<uint8_t>(2 * c.channel), 8);
    // A set bit switches a source off, so clearing one of the six bits leaves one tone on: channel
    // 1 gives $3D.
    WriteReg(s, 7, static_cast<uint8_t>(0x3F & ~(1 << c.channel)));  // only this tone on
    WriteReg(s, static_cast<uint8_t>(8 + c.channel), c.volume);
    s.AyCatchUp(16 * 2 * 1024, 0);  // 1024 samples: the filter has settled
    const std::vector<int16_t> v = DrainAy(s);
    ASSERT_EQ(v.size(), 1024u);
    for (std::size_t i = 1000; i < v.size(); ++i) {
      EXPECT_NEAR(std::abs(v[i]), c.amplitude, 1.0) << "channel " << c.channel << " sample " << i;
      // Runs of four samples of one sign.
      if (c.amplitude > 0) {
        // Half a wave is four samples, so the sample four places back must have the opposite sign.
        EXPECT_EQ(v[i] > 0, v[i - 4] < 0) << "channel " << c.channel << " sample " << i;
      }
    }
  }
}

// The low bits of $1F would mean volume 15. The output is silent because bit 4 takes the envelope
// level instead, and the rising shape is still at 0.
TEST(AyChip, VolumeBitFourTakesTheEnvelope) {
  TKvAyChip chip;
  chip.WriteRegister(7, 0xFF);
  chip.WriteRegister(11, 0xFF);
  chip.WriteRegister(12, 0xFF);  // the envelope holds its first level
  chip.WriteRegister(13, 13);    // rising: level 0 at step 0
  chip.WriteRegister(8, 0x1F);   // envelope mode, low bits ignored
  chip.Tick();
  chip.Tick();
  EXPECT_FLOAT_EQ(chip.output, 0.0f);
}

// ---- ports and mirror ---------------------------------------------------------

TEST(AyPorts, RegisterSixteenAndAboveSelectNothing) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 7, 0x38);
  // Register 7 was selected before. The write that follows must not reach it, and the failed read
  // must leave v at $AA.
  s.AyPortSelect(16);
  const auto before = s.chip.regs;
  s.AyPortWrite(0, 0, 0x12);
  EXPECT_EQ(s.chip.regs, before);
  uint8_t v = 0xAA;
  EXPECT_FALSE(s.AyPortRead(v));
  EXPECT_EQ(v, 0xAA);
}

TEST(AyPorts, MirrorFollowsThePortsNotTheChip) {
  TKvSoundStreams s = FreshStreams(1);
  const auto before = s.chip.regs;
  // The chip ignores selection 17, while the mirror keeps its low four bits and so files the write
  // under entry 1.
  s.AyPortSelect(17);
  s.AyPortWrite(0, 0, 0x55);
  EXPECT_EQ(s.chip.regs, before);
  EXPECT_EQ(s.mirror.index, 1);
  EXPECT_EQ(s.mirror.regs[1], 0x55);

  // The mirror stores $0E with bit 7 added, which gives $8E, while the chip keeps the plain shape
  // number.
  WriteReg(s, 13, 0x0E);
  EXPECT_EQ(s.mirror.regs[13], 0x8E);
  EXPECT_EQ(s.chip.regs[13], 0x0E);
  EXPECT_EQ(s.chip.envelopeVolume, 0);  // shape 14 starts rising

  WriteReg(s, 8, 0xF3);  // the chip keeps 5 bits, the mirror all 8
  EXPECT_EQ(s.chip.regs[8], 0x13);
  EXPECT_EQ(s.mirror.regs[8], 0xF3);
}

// After AyReset every register is 0 except the mixer, which is $FF and so switches all tones and
// noise off. The chip ends with register 7 selected, but the mirror keeps its index, here 3.
TEST(AyPorts, AyResetSetsRegistersAndMirrorButKeepsGenerators) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 0, 40);
  WriteReg(s, 8, 15);
  WriteReg(s, 11, 1);
  WriteReg(s, 13, 8);
  s.AyPortSelect(3);
  s.AyCatchUp(4000, 0);
  // A copy taken after 250 ticks, when the generators are in mid-course. The reset changes
  // registers and periods but must not move the tone counter or the envelope step. Unlike a port
  // write to register 13, it does not restart the envelope.
  const TKvAyChip before = s.chip;
  s.AyReset();
  for (int r = 0; r < 16; ++r) EXPECT_EQ(s.chip.regs[r], r == 7 ? 0xFF : 0) << r;
  EXPECT_EQ(s.chip.selected, 7);
  EXPECT_EQ(s.chip.channels[0].tonePeriod, 1);
  for (const auto& ch : s.chip.channels) {
    EXPECT_TRUE(ch.toneDisabled);
    EXPECT_TRUE(ch.noiseDisabled);
  }
  EXPECT_EQ(s.chip.channels[0].toneCounter, before.channels[0].toneCounter);
  EXPECT_EQ(s.chip.envelopeStep, before.envelopeStep);
  EXPECT_EQ(s.chip.envelopeVolume, before.envelopeVolume);
  EXPECT_EQ(s.chip.tickCounter, before.tickCounter);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(s.mirror.regs[r], r == 7 ? 0xFF : 0) << r;
  EXPECT_EQ(s.mirror.index, 3);
}

// Only the chip is cleared by PowerOn. The mirror keeps both its entries and its index, which is
// why FreshStreams clears it by hand.
TEST(AyPorts, PowerOnKeepsTheMirror) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 2, 0x77);
  s.PowerOn();
  EXPECT_EQ(s.chip.regs[2], 0);
  EXPECT_EQ(s.mirror.regs[2], 0x77);
  EXPECT_EQ(s.mirror.index, 2);
}

// 1600 T-states make 100 ticks and 50 samples before the new volume counts. Without this order the
// samples already due would be made with volume 15.
TEST(AyPorts, WriteBringsTheChipUpToTheBeamFirst) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 8, 15, 1600);
  EXPECT_EQ(s.frameAyTicks, 100);
  EXPECT_EQ(s.chip.tickCounter, 100u);
  EXPECT_EQ(s.ayRing.produced, 50u);
  // Samples before the write were made with volume 0.
  for (int16_t v : DrainAy(s)) EXPECT_EQ(v, 0);
  s.AyPortSelect(8);
  // 3200 / 32 is 100, a tick count the frame has already reached, so nothing new is made. Taken at
  // the normal rate, the same time would mean 200.
  s.AyPortWrite(3200, 1, 15);  // half rate: one tick per 32 T-states
  EXPECT_EQ(s.frameAyTicks, 100);
}

// ---- frame streams ------------------------------------------------------------

TEST(SoundStreams, RatesAndLimitsPerModel) {
  struct Case {
    int32_t model;
    int32_t ticks, bits;
    double ayRate, beeperRate;
  };
  // The counts per frame round down: 70908 / 16 is 4431.75, giving 4431 ticks. The sample rate
  // uses the exact frame length at 50 frames a second: 70908 * 50 / 32 = 110793.75. Models other
  // than 1 get the 48K figures.
  const Case cases[] = {{0, 4368, 17472, 109200.0, 873600.0},
                        {1, 4431, 17727, 110793.75, 886350.0},
                        {2, 4368, 17472, 109200.0, 873600.0},
                        {-1, 4368, 17472, 109200.0, 873600.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SoundTimingForModel(c.model).ayTicksPerFrame, c.ticks) << c.model;
    EXPECT_EQ(SoundTimingForModel(c.model).beeperBitsPerFrame, c.bits) << c.model;
    EXPECT_EQ(AySampleRateForModel(c.model), c.ayRate) << c.model;
    EXPECT_EQ(BeeperBitRateForModel(c.model), c.beeperRate) << c.model;
  }
}

TEST(SoundStreams, OneFrameOfSamplesAndBits) {
  struct Case {
    int32_t model;
    int32_t frameLength;
    uint32_t samples;  // ticks / 2
    uint32_t words;    // bits / 16
    uint16_t mask;     // next bit of the word in progress
  };
  // On the 128K 4431 ticks give 2215 samples and leave one tick over, and 17727 bits give 1107
  // words and 15 bits, so the mask has moved to the last bit.
  const Case cases[] = {{0, 69888, 2184, 1092, 0x8000}, {1, 70908, 2215, 1107, 0x8000 >> 15}};
  for (const Case& c : cases) {
    TKvSoundStreams s = FreshStreams(c.model);
    // On the 128K 70915 / 16 would give 4432 ticks. The limit per frame holds the count at 4431,
    // so frames that run over by a few T-states still yield the same amount.
    s.EndFrame(c.frameLength + 7, 0, true);  // the overshoot makes no more
    EXPECT_EQ(s.ayRing.produced, c.samples) << c.model;
    EXPECT_EQ(s.beeperRing.completed, c.words) << c.model;
    EXPECT_EQ(s.beeperRing.mask, c.mask) << c.model;
    EXPECT_EQ(s.frameAyTicks, 0);
    EXPECT_EQ(s.frameBeeperBits, 0);
    const std::vector<uint16_t> words = DrainBeeper(s);
    ASSERT_EQ(words.size(), c.words);
    for (uint16_t w : words) ASSERT_EQ(w, 0xFFFF);
  }
}

TEST(SoundStreams, BeeperBitsCarryOverFrames) {
  // 128K: 17727 bits a frame, so the word in progress spans the frame end.
  TKvSoundStreams s = FreshStreams(1);
  s.EndFrame(70908, 0, true);
  const std::vector<uint16_t> first = DrainBeeper(s);
  ASSERT_EQ(first.size(), 1107u);
  EXPECT_EQ(first.back(), 0xFFFF);
  // Level 0 in the second frame makes the join visible: any one bits in the next words come from
  // the first frame.
  s.EndFrame(70908, 0, false);
  // 35454 bits: 2215 words and 14 bits.
  EXPECT_EQ(s.beeperRing.completed, 2215u);
  EXPECT_EQ(s.beeperRing.mask, 0x8000 >> 14);
  const std::vector<uint16_t> second = DrainBeeper(s);
  ASSERT_EQ(second.size(), 1108u);
  // The word that spans the frame end: 15 bits of the first frame, 1 of the second.
  EXPECT_EQ(second[0], 0xFFFE);
  EXPECT_EQ(second[1], 0x0000);
}

TEST(SoundStreams, LevelChangeTakesEffectAtTheBeam) {
  TKvSoundStreams s = FreshStreams(0);
  // The level passed in fills the bits from the last catch-up to the given T-state. To change the
  // level, catch up with the old one first and pass the new one from then on.
  s.BeeperCatchUp(400, 0, false);  // 100 bits at 0
  s.BeeperCatchUp(402, 0, true);   // same bit: nothing new
  s.EndFrame(69888, 0, true);
  const std::vector<uint16_t> words = DrainBeeper(s);
  ASSERT_EQ(words.size(), 1092u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], 0) << i;
  // 100 zero bits are six whole words and four more bits. Bits enter from the top of the word, so
  // the seventh word is four zeros followed by twelve ones.
  EXPECT_EQ(words[6], 0x0FFF);
  EXPECT_EQ(words[7], 0xFFFF);
}

TEST(SoundStreams, HalfRateFramesGiveOneFramesWorth) {
  // Two frames with the half rate (double emulation), or one stretched frame
  // (CPU turbo), give what one normal frame gives.
  struct Case {
    int32_t model, frameLength;
  };
  for (const Case c : {Case{0, 69888}, Case{1, 70908}}) {
    TKvSoundStreams normal = FreshStreams(c.model);
    normal.EndFrame(c.frameLength, 0, true);
    normal.EndFrame(c.frameLength, 0, true);
    TKvSoundStreams twice = FreshStreams(c.model);
    for (int i = 0; i < 4; ++i) twice.EndFrame(c.frameLength, 1, true);
    TKvSoundStreams stretched = FreshStreams(c.model);
    stretched.EndFrame(2 * c.frameLength, 1, true);
    stretched.EndFrame(2 * c.frameLength, 1, true);
    // 48K exactly; the 128K's odd frame length loses at most a tick or bit per half.
    const int slack = c.model == 1 ? 2 : 0;
    // produced counts all samples ever made, so it does not matter that two frames are more than
    // the ring holds. For the 128K a half-rate frame makes 70908 / 32 = 2215 ticks, so four give
    // 8860 where two normal frames give 8862.
    EXPECT_NEAR(twice.ayRing.produced, normal.ayRing.produced, slack) << c.model;
    EXPECT_NEAR(twice.beeperRing.completed * 16.0, normal.beeperRing.completed * 16.0, 16 * slack) << c.model;
    EXPECT_EQ(stretched.ayRing.produced, normal.ayRing.produced) << c.model;
    EXPECT_EQ(stretched.beeperRing.completed, normal.beeperRing.completed) << c.model;
  }
  TKvSoundStreams s = FreshStreams(0);
  s.EndFrame(69888, 1, false);
  s.EndFrame(69888, 1, false);
  EXPECT_EQ(s.ayRing.produced, 2184u);
  EXPECT_EQ(s.beeperRing.completed, 1092u);
}

// Reads with a null buffer or a count of zero or less return 0 and must not consume anything: the
// later reads still get 8 and then 23 samples, all 31 that were made.
TEST(SoundStreams, DrainsRespectTheirArguments) {
  TKvSoundStreams s = FreshStreams(0);
  int16_t ay[8];
  uint16_t bw[8];
  EXPECT_EQ(s.ReadAySamples(ay, 8), 0);
  EXPECT_EQ(s.ReadBeeperWords(bw, 8), 0);
  s.EndFrame(1000, 0, true);  // 31 samples, 250 bits = 15 words
  EXPECT_EQ(s.ReadAySamples(nullptr, 8), 0);
  EXPECT_EQ(s.ReadAySamples(ay, 0), 0);
  EXPECT_EQ(s.ReadAySamples(ay, -3), 0);
  EXPECT_EQ(s.ReadBeeperWords(nullptr, 8), 0);
  EXPECT_EQ(s.ReadAySamples(ay, 8), 8);
  EXPECT_EQ(s.ayRing.readIndex, 8);
  std::vector<int16_t> rest = DrainAy(s);
  EXPECT_EQ(rest.size(), 23u);
  EXPECT_EQ(DrainBeeper(s).size(), 15u);
  // The word in progress (10 bits) is never read.
  EXPECT_EQ(s.ReadBeeperWords(bw, 8), 0);
}

// The writer never waits for the reader. Once it has gone round the whole ring, a drain returns
// only what lies past the full turn, 4368 - 4096 = 272 samples.
TEST(SoundStreams, UnreadSamplesAreOverwritten) {
  TKvSoundStreams s = FreshStreams(0);
  s.EndFrame(69888, 0, true);
  s.EndFrame(69888, 0, true);  // 4368 samples, ring of 4096
  EXPECT_EQ(s.ayRing.produced, 4368u);
  EXPECT_EQ(DrainAy(s).size(), 4368u - 4096u);
}

TEST(SoundStreams, LoudestMixStaysWithinRange) {
  TKvSoundStreams s = FreshStreams(1);
  s.SetWeights({1.0f, 1.0f, 1.0f, 0.5f});
  WriteReg(s, 7, 0x00);
  WriteReg(s, 0, 200);
  WriteReg(s, 2, 3);
  WriteReg(s, 4, 255);
  WriteReg(s, 5, 15);
  WriteReg(s, 6, 1);
  WriteReg(s, 8, 15);
  WriteReg(s, 9, 15);
  WriteReg(s, 10, 0x10);
  WriteReg(s, 11, 40);
  WriteReg(s, 13, 14);
  int maxAbs = 0;
  for (int frame = 0; frame < 20; ++frame) {
    // Channels switched off and on again swing the DC filter hardest.
    WriteReg(s, 7, frame % 2 ? 0x3F : 0x00, 100);
    s.EndFrame(70908, 0, false);
    for (int16_t v : DrainAy(s)) maxAbs = std::max(maxAbs, std::abs(static_cast<int>(v)));
  }
  EXPECT_GT(maxAbs, 4096);
  // Three channels at level 1 with tone weight 1 and noise weight 0.5 mix to at most 4.5. The mean
  // that is subtracted lies between 0 and 4.5 too, so the output stays within 4.5 * 4096 = 18432.
  EXPECT_LE(maxAbs, 18432);
}


// ---- runs of ticks against the chip ticked one at a time ----------------------

// The chip as it has always been ticked, one tick at a time: the runs must
// reproduce it bit for bit.
bool ReferenceTick(TKvAyChip& c) {
  // Counts first, because the parity of the new value decides whether this tick makes a sample.
  // Tones and noise move on every tick, the envelope and the mixer on even ones only.
  ++c.tickCounter;
  for (TKvAyChip::Channel& ch : c.channels) {
    // The comparison is "at least", so a counter left above a shortened period flips the tone on
    // the very next tick.
    if (++ch.toneCounter >= ch.tonePeriod) {
      ch.toneCounter = 0;
      ch.toneOutput ^= 1;
    }
  }
  if (++c.noiseCounter >= c.noisePeriod) {
    c.noiseCounter = 0;
    // The divider lets the register shift at every second period end only.
    c.noiseDivider ^= 1;
    if (c.noiseDivider) {
      const uint32_t r = c.noiseShift;
      // Bit 0 XOR bit 3 is placed at bit 17 and then shifted down to bit 16. From state 8 the
      // feedback is 1 and the next state is $10004.
      c.noiseShift = (r ^ (((r ^ (r >> 3)) & 1) << 17)) >> 1;
    }
  }
  if (c.tickCounter & 1) return false;

  if (++c.envelopeCounter >= c.envelopePeriod) {
    c.envelopeCounter = 0;
    // While holding, the period counter goes on but the step does not, so the fields still change
    // in a steady envelope. A fast path has to follow this as well.
    if (!c.holding) {
      c.envelopeStep = static_cast<uint8_t>((c.envelopeStep + 1) & 31);
      if (c.holdAtEnd && c.envelopeStep == 31) c.holding = true;
    }
  }
  // The level is read again for each sample from the current shape register, so a change of that
  // register shows at the current step even without a restart.
  c.envelopeVolume = kAyEnvelopeShapes[c.regs[13] & 15][c.envelopeStep];

  const float channelWeight[3] = {c.weights.a, c.weights.b, c.weights.c};
  const unsigned noiseBit = c.noiseShift & 1u;
  float mix = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const TKvAyChip::Channel& ch = c.channels[i];
    const uint8_t vol = c.regs[8 + i];
    const float level = kAyVolumeTable[(vol & 0x10) ? c.envelopeVolume : (vol & 15)];
    const float lw = level * channelWeight[i];
    // A disabled source counts as constantly high, not as silent. With tone and noise both off, a
    // channel therefore gives a steady level set by its volume.
    const float toneGate = static_cast<float>(static_cast<unsigned>(ch.toneDisabled) | ch.toneOutput);
    const float noiseGate = static_cast<float>(static_cast<unsigned>(ch.noiseDisabled) | noiseBit);
    mix += lw * toneGate;
    // The order of these products and sums is part of the result: float rounding depends on it,
    // and the comparison below is bit for bit.
    mix += lw * c.weights.noise * noiseGate;
  }

  // Keeps the sum of the last 512 mixes by taking the oldest out and adding the newest. Rounding
  // errors stay in the sum, so adding up the ring afresh could give different bits.
  c.dcSum -= c.dcRing[c.dcIndex];
  c.dcSum += mix;
  c.dcRing[c.dcIndex] = mix;
  c.dcIndex = static_cast<uint16_t>((c.dcIndex + 1) & 511);
  c.output = mix - c.dcSum / 512.0f;
  return true;
}

// Scales each sample by 4096, limits it to the 16-bit range and drops the fraction. A tick count
// of zero or less does nothing.
void ReferenceTicks(TKvAyChip& c, int64_t ticks, TKvAySampleRing& ring) {
  for (int64_t i = 0; i < ticks; ++i) {
    if (ReferenceTick(c)) {
      const double v = std::clamp(static_cast<double>(c.output) * 4096.0, -32768.0, 32767.0);
      ring.Push(static_cast<int16_t>(v));
    }
  }
}

// The streams' catch-up as it has always worked, on the reference chip.
struct ReferenceStreams {
  TKvAyChip chip;
  TKvAySampleRing ring;
  // Ticks made so far in the current frame. Targets are worked out from the frame start, so no
  // remainder is lost: T-state 31 gives one tick and 32 brings it to two.
  int32_t frameTicks = 0;
  int32_t ticksPerFrame = 0;

  void CatchUp(int32_t frameT, int half) {
    if (frameT <= 0) return;
    int32_t target = frameT / (16 << (half ? 1 : 0));
    // Two limits apply: a frame never makes more than its share of ticks, and a target at or below
    // frameTicks makes none, so time cannot run backwards.
    if (target > ticksPerFrame) target = ticksPerFrame;
    if (target > frameTicks) {
      ReferenceTicks(chip, target - frameTicks, ring);
      frameTicks = target;
    }
  }
};

// Comparing the bits tells 0.0 from -0.0, which == treats as equal.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Every field of the two chips and rings, floats compared bit for bit.
::testing::AssertionResult SameState(const TKvAyChip& a, const TKvAySampleRing& ra, const TKvAyChip& b,
                                     const TKvAySampleRing& rb) {
  auto differ = [](const char* what) { return ::testing::AssertionFailure() << what << " differs"; };
  if (a.tickCounter != b.tickCounter) return differ("tickCounter");
  if (a.selected != b.selected) return differ("selected");
  if (a.regs != b.regs) return differ("regs");
  for (int i = 0; i < 3; ++i) {
    const TKvAyChip::Channel& x = a.channels[i];
    const TKvAyChip::Channel& y = b.channels[i];
    if (x.tonePeriod != y.tonePeriod || x.toneCounter != y.toneCounter || x.toneOutput != y.toneOutput ||
        x.toneDisabled != y.toneDisabled || x.noiseDisabled != y.noiseDisabled) {
      return ::testing::AssertionFailure() << "channel " << i << " differs: counter " << x.toneCounter << " vs "
                                           << y.toneCounter << ", output " << int(x.toneOutput) << " vs "
                                           << int(y.toneOutput);
    }
  }
  if (a.noisePeriod != b.noisePeriod || a.noiseCounter != b.noiseCounter) return differ("noise counter");
  if (a.noiseShift != b.noiseShift) return differ("noiseShift");
  if (a.noiseDivider != b.noiseDivider) return differ("noiseDivider");
  if (a.envelopePeriod != b.envelopePeriod || a.envelopeCounter != b.envelopeCounter) return differ("envelope counter");
  if (a.holding != b.holding || a.holdAtEnd != b.holdAtEnd) return differ("envelope hold");
  if (a.envelopeStep != b.envelopeStep) return differ("envelopeStep");
  if (a.envelopeVolume != b.envelopeVolume) return differ("envelopeVolume");
  if (Bits(a.output) != Bits(b.output)) return differ("output");
  if (Bits(a.dcSum) != Bits(b.dcSum)) return differ("dcSum");
  if (a.dcIndex != b.dcIndex) return differ("dcIndex");
  // The filter's history is compared too. A wrong entry would do no harm at first and change the
  // output only when it leaves the window, up to 512 samples later.
  for (std::size_t i = 0; i < a.dcRing.size(); ++i) {
    if (Bits(a.dcRing[i]) != Bits(b.dcRing[i])) return ::testing::AssertionFailure() << "dcRing[" << i << "] differs";
  }
  if (ra.produced != rb.produced) {
    return ::testing::AssertionFailure() << "samples produced " << ra.produced << " vs " << rb.produced;
  }
  if (ra.writeIndex != rb.writeIndex) return differ("ring write index");
  for (std::size_t i = 0; i < ra.samples.size(); ++i) {
    if (ra.samples[i] != rb.samples[i]) {
      return ::testing::AssertionFailure() << "sample at " << i << ": " << ra.samples[i] << " vs " << rb.samples[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// One action of a scripted program. Fields that a kind does not use keep their defaults, and t is
// measured from the start of the frame, not from the previous step.
struct Step {
  enum Kind { Write, CatchUp, EndFrame, Reset, TicksBeforeWrap } kind;
  int32_t t = 0;  // frame T-state; for TicksBeforeWrap the ticks left before the tick counter wraps
  int half = 0;
  uint8_t reg = 0;
  uint8_t value = 0;
};
Step W(int32_t t, uint8_t reg, uint8_t value, int half = 0) { return {Step::Write, t, half, reg, value}; }
Step C(int32_t t, int half = 0) { return {Step::CatchUp, t, half}; }
// The default length is a 128K frame, so programs for model 0 have to pass 69888 themselves.
Step E(int32_t t = 70908, int half = 0) { return {Step::EndFrame, t, half}; }
Step Reset() { return {Step::Reset}; }

struct Program {
  std::string name;
  std::vector<Step> steps;
  TKvAyWeights weights{1.0f, 1.0f, 1.0f, 0.5f};
  int32_t model = 1;
};

// Runs a program on the streams and on the reference, comparing everything
// after every step.
void ExpectSameAsTickByTick(const Program& p) {
  // Adds the program's name to each failure message, since one test runs many programs.
  SCOPED_TRACE(p.name);
  TKvSoundStreams s = FreshStreams(p.model);
  s.SetWeights(p.weights);
  ReferenceStreams ref;
  ref.chip.PowerOn();
  ref.chip.weights = p.weights;
  ref.ticksPerFrame = SoundTimingForModel(p.model).ayTicksPerFrame;
  for (std::size_t i = 0; i < p.steps.size(); ++i) {
    const Step& st = p.steps[i];
    switch (st.kind) {
      case Step::Write:
        s.AyPortSelect(st.reg);
        s.AyPortWrite(st.t, st.half, st.value);
        // The reference must catch up before the register changes, as the port write does. The
        // other order would apply the new value to ticks that are already past.
        ref.CatchUp(st.t, st.half);
        ref.chip.selected = st.reg;
        ref.chip.WriteRegister(st.reg, st.value);
        break;
      case Step::CatchUp:
        s.AyCatchUp(st.t, st.half);
        ref.CatchUp(st.t, st.half);
        break;
      case Step::EndFrame:
        // The beeper level is fixed at false because the reference models the AY part alone.
        s.EndFrame(st.t, st.half, false);
        ref.CatchUp(st.t, st.half);
        ref.frameTicks = 0;
        break;
      case Step::Reset:
        s.AyReset();
        ref.chip.ResetRegisters();
        break;
      case Step::TicksBeforeWrap:
        // Unsigned subtraction puts the counter t ticks before zero: 5 gives $FFFFFFFB. Both chips
        // get the same value, so sample parity stays equal.
        s.chip.tickCounter = 0u - static_cast<uint32_t>(st.t);
        ref.chip.tickCounter = s.chip.tickCounter;
        break;
    }
    // Checking after each step makes the failure point at the first step that went wrong, not at a
    // later effect of it.
    ASSERT_EQ(s.frameAyTicks, ref.frameTicks) << "step " << i;
    ASSERT_TRUE(SameState(s.chip, s.ayRing, ref.chip, ref.ring)) << "after step " << i;
  }
}

void Append(std::vector<Step>& to, std::initializer_list<Step> steps) { to.insert(to.end(), steps); }

// Tone on A, B and C with noise on A and the envelope on C.
const std::initializer_list<Step> kBusySetup = {W(0, 0, 200), W(0, 2, 33), W(0, 4, 7),   W(0, 5, 1),
                                                W(0, 6, 9),   W(0, 7, 0x30), W(0, 8, 15), W(0, 9, 12),
                                                W(0, 10, 0x10), W(0, 11, 60), W(0, 13, 14)};

void ExpectAllSameAsTickByTick(const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    ExpectSameAsTickByTick(p);
    // An ASSERT inside a helper leaves only that helper, so the loop has to look for a fatal
    // failure itself and stop.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(AyRuns, SilentChipMatchesTheChipTickedOneTickAtATime) {
  std::vector<Program> programs;
  programs.push_back({"silent after the reset, whole frames", {Reset(), E(), E(), E(), E(), E(), E()}});
  // The times are absolute, so the run lengths are their differences: the step from 16 * 102 to 16
  // * 613 is 511 ticks, followed by runs of 1 and 513. Repeated or barely later times give runs of
  // no ticks at all.
  programs.push_back({"silent, catch-ups of 0, 1 and odd tick counts",
                      {Reset(), C(0), C(16), C(16), C(31), C(32), C(48), C(80), C(81), C(16 * 101),
                       C(16 * 102), C(16 * 613), C(16 * 614), C(16 * 1127), E(), C(16), C(48, 1), E(70908, 1),
                       C(16 * 4000), E()}});
  {
    // The filter still holds the audible samples while the chip falls silent:
    // silent catch-ups shorter and longer than its 512 samples.
    Program p{"volume from 0 to audible and back", {W(0, 7, 0x3E), W(0, 0, 20)}};
    // The loud stretches last 190, 10 and 1000 ticks. The silence from tick 311 to 1500 is about
    // 594 samples, enough to empty the filter, while the earlier one after tick 201 is too short
    // for that.
    Append(p.steps, {W(16 * 11, 8, 15), W(16 * 201, 8, 0), C(16 * 203), C(16 * 204), C(16 * 300),
                     W(16 * 301, 8, 9), W(16 * 311, 8, 0), C(16 * 313), C(16 * 1500), W(16 * 1600, 8, 7),
                     W(16 * 2600, 8, 0), E(), W(16 * 700, 8, 15), E(), E()});
    programs.push_back(p);
  }
  {
    // Clicks in a long silence: the filter holds one or two loud samples,
    // the newest entries of its ring, when the next silent run starts.
    Program p{"single loud samples after a long silence", {Reset(), E(), E()}};
    // A stretch of one tick may fall between two samples and leave no trace, while four ticks hold
    // two samples. The odd tick count of a 128K frame also changes the parity from one frame to
    // the next.
    for (int32_t ticks : {1, 2, 3, 4}) Append(p.steps, {W(16 * 100, 8, 15), W(16 * (100 + ticks), 8, 0), E()});
    programs.push_back(p);
  }
  {
    // Sample ticks are the even tick counts, across the counter's wrap too.
    Program p{"tick counter wrapping", {{Step::TicksBeforeWrap, 5}, W(0, 8, 0)}};
    // The first part crosses the wrap while silent, in the step from tick 3 to tick 8. The second
    // crosses it with channel A at full volume.
    Append(p.steps, {C(16 * 3), C(16 * 8), C(16 * 9), E(), {Step::TicksBeforeWrap, 2}, W(0, 8, 15), C(16 * 3), E()});
    programs.push_back(p);
  }
  ExpectAllSameAsTickByTick(programs);
}

TEST(AyRuns, TonesAndNoiseMatchTheChipTickedOneTickAtATime) {
  std::vector<Program> programs;
  programs.push_back({"tones only, mid-frame changes",
                      {W(0, 7, 0x38), W(0, 1, 0), W(0, 0, 1), W(0, 2, 0), W(0, 3, 0), W(0, 4, 0xFF),
                       W(0, 5, 0x0F), W(0, 8, 15), W(0, 9, 9), W(0, 10, 4), E(), W(16 * 777, 2, 57),
                       W(16 * 1001, 9, 0), W(16 * 3001, 0, 3), E(), E()}});
  for (uint8_t period : {0, 1, 2, 5, 17, 31}) {
    // The volumes go to zero one after another, two ticks apart, so short runs occur with three,
    // two, one and no channels sounding.
    programs.push_back({"noise only, period " + std::to_string(period),
                        {W(0, 7, 0x07), W(0, 6, period), W(0, 8, 15), W(0, 9, 11), W(0, 10, 6), E(), E(),
                         W(16 * 333, 8, 0), W(16 * 335, 9, 0), W(16 * 337, 10, 0), E(), E(), W(16 * 9, 9, 13),
                         E()}});
  }
  for (uint8_t volume : {0, 15}) {
    const std::string loud = volume ? "audible" : "silent";
    // The counter is at 150 when the period drops to 10, and in the thousands when it later drops
    // to 1. The silent variant checks that counters nobody hears are followed just as exactly,
    // since the volume comes back at the end.
    programs.push_back({"tone period shortened below the counter, " + loud,
                        {W(0, 7, 0x3E), W(0, 0, 200), W(0, 8, volume), C(16 * 150), W(16 * 150, 0, 10),
                         C(16 * 151), W(16 * 300, 1, 0x0F), C(16 * 4000), W(16 * 4001, 1, 0), W(16 * 4001, 0, 0),
                         E(), W(16 * 3, 8, 15), E()}});
    // The same for noise: the counter stands at 25 when the period goes from 31 to 2.
    programs.push_back({"noise period shortened below the counter, " + loud,
                        {W(0, 7, 0x37), W(0, 6, 31), W(0, 8, volume), C(16 * 25), W(16 * 25, 6, 2), C(16 * 27),
                         W(16 * 40, 6, 0), E(), W(16 * 3, 8, 15), E()}});
  }
  ExpectAllSameAsTickByTick(programs);
}

TEST(AyRuns, EnvelopesMatchTheChipTickedOneTickAtATime) {
  std::vector<Program> programs;
  for (uint8_t shape = 0; shape < 16; ++shape) {
    // Period 1 steps on every sample, while period 3 lets runs begin and end with the envelope
    // counter partway.
    for (uint8_t period : {1, 3}) {
      // Audible all along, then followed only while silent (the envelope
      // running or holding) and heard again where it got to.
      programs.push_back({"envelope shape " + std::to_string(shape) + ", period " + std::to_string(period),
                          {W(0, 7, 0x3F), W(0, 8, 0x10), W(0, 11, period), W(0, 13, shape), E(),
                           W(16 * 5, 8, 0), W(16 * 5, 13, shape), C(16 * 37), C(16 * 38), W(16 * 70, 8, 0x10),
                           W(16 * 71, 8, 0), C(16 * 150), W(16 * 301, 8, 0x1F), E(), W(0, 9, 0x10), E(),
                           W(16 * 2, 13, shape), C(16 * 1200), E(), E()}});
    }
  }
  for (uint8_t shape : {12, 13, 14}) {
    // Noise alone on a channel whose envelope rises from level 0.
    programs.push_back({"noise through envelope shape " + std::to_string(shape),
                        {W(0, 7, 0x37), W(0, 6, 3), W(0, 8, 0x10), W(0, 11, 2), W(0, 13, shape), E(), E()}});
  }
  for (uint8_t shape : {0, 4, 11, 13, 10}) {
    // A silent run that ends just before, at and just after the envelope's
    // last step, at both tick parities (frames have an odd tick count).
    Program p{"envelope shape " + std::to_string(shape) + " ending within a silent run", {W(0, 11, 1)}};
    for (int32_t ticks = 58; ticks <= 67; ++ticks) Append(p.steps, {W(32, 13, shape), C(32 + 16 * ticks), E()});
    // At period 3 the last step, 31, comes after 31 * 3 even ticks, which is 186 ticks, so the
    // catch-ups stop one tick before it, on it and one after.
    Append(p.steps, {W(0, 11, 3), W(32, 13, shape), C(32 + 16 * 185), C(32 + 16 * 186), C(32 + 16 * 187), E()});
    programs.push_back(p);
  }
  for (uint8_t volume : {0, 15}) {
    const std::string loud = volume ? "audible" : "silent";
    // Register 12 at 4 makes the period 1024. After 2001 ticks the counter is near 1000 without a
    // step, and then the period falls to 1 and 5, far below it.
    programs.push_back({"envelope period shortened below the counter, " + loud,
                        {W(0, 7, 0x3F), W(0, 8, static_cast<uint8_t>(volume ? 0x10 : 0)), W(0, 12, 4),
                         W(0, 13, 12), C(16 * 2001), W(16 * 2001, 12, 0), W(16 * 2001, 11, 5), C(16 * 2002),
                         W(16 * 2100, 11, 0), E(), W(16 * 3, 8, 0x10), E()}});
  }
  ExpectAllSameAsTickByTick(programs);
}

TEST(AyRuns, MixedProgramsMatchTheChipTickedOneTickAtATime) {
  std::vector<Program> programs;
  {
    Program p{"busy chip at half rate", kBusySetup};
    // At half rate a tick takes 32 T-states, so 33 gives one tick and 32 * 7 gives seven. A frame
    // of 2 * 70908 reaches the full tick count, one of 70908 only half of it.
    Append(p.steps, {E(70908, 1), W(16 * 1500, 8, 3, 1), E(70908, 1), C(33, 1), C(32 * 7, 1), E(2 * 70908, 1),
                     W(0, 8, 0, 1), W(0, 9, 0, 1), W(0, 10, 0, 1), E(70908, 1), E(70908, 1)});
    programs.push_back(p);
  }
  {
    // Channel A pulls the mix below zero, and C adds nothing although its volume is set, so volume
    // alone does not tell what a channel contributes.
    Program p{"busy chip with negative and zero weights", kBusySetup, {-1.0f, 0.5f, 0.0f, -0.25f}};
    Append(p.steps, {E(), W(16 * 2000, 8, 0), W(16 * 2000, 9, 0), E(), W(16 * 700, 10, 0), E(), E()});
    programs.push_back(p);
  }
  {
    Program p{"48K frames", kBusySetup, {1.0f, 1.0f, 1.0f, 0.5f}, 0};
    // The frame that is 7 T-states too long must still stop at 4368 ticks.
    Append(p.steps, {E(69888), W(16 * 1234, 6, 0), E(69888 + 7), Reset(), E(69888), E(69888)});
    programs.push_back(p);
  }
  {
    // Writes at random moments, silent volumes drawn often.
    Program p{"seeded random program", {}};
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(31);
    for (int frame = 0; frame < 60; ++frame) {
      const int half = rng() % 4 == 0 ? 1 : 0;
      // A half-rate frame is made twice as long, so it still covers a whole frame's worth of
      // ticks.
      const int32_t length = 70908 << half;
      std::vector<int32_t> times(rng() % 24);
      for (int32_t& t : times) t = static_cast<int32_t>(rng() % static_cast<uint32_t>(length));
      // Steps within a frame must not go back in time: a write with an earlier T-state than the
      // last would add no ticks.
      std::sort(times.begin(), times.end());
      for (int32_t t : times) {
        // Of 20 picks one is a reset, seven set a volume, two only catch up and ten write a random
        // value to a random register.
        const uint32_t pick = rng() % 20;
        if (pick == 0) {
          p.steps.push_back(Reset());
        } else if (pick < 8) {
          // At least half of the volumes are zero, so that all three channels are often silent
          // together and the silent runs get used.
          const uint8_t volume = rng() % 2 ? 0 : static_cast<uint8_t>(rng() & 0x1F);
          p.steps.push_back(W(t, static_cast<uint8_t>(8 + rng() % 3), volume, half));
        } else if (pick < 10) {
          p.steps.push_back(C(t, half));
        } else {
          p.steps.push_back(W(t, static_cast<uint8_t>(rng() % 16), static_cast<uint8_t>(rng()), half));
        }
      }
      p.steps.push_back(E(length, half));
    }
    programs.push_back(p);
  }
  ExpectAllSameAsTickByTick(programs);
}

TEST(AyRuns, LongRunsMatchAndKeepTheLastSamplesInTheRing) {
  // Runs of the chip itself, longer than the sample ring.
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, uint8_t>> regs;
    std::initializer_list<int32_t> runs;
  };
  // Odd run lengths shift the sample parity between runs. 100001 ticks make about 50000 samples
  // and go round the ring of 4096 several times, and runs of 0 and -5 must change nothing.
  const Case cases[] = {
      {"silent", {{7, 0xFF}}, {1, 7, 100001, 3, 8193, 0, -5}},
      {"silent after a loud start", {{8, 15}, {0, 3}}, {1001, 0}},
      {"busy", {{0, 200}, {2, 33}, {6, 9}, {7, 0x30}, {8, 15}, {9, 12}, {10, 0x10}, {11, 60}, {13, 14}},
       {1, 7, 20001, 3, 8193}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKvAyChip chip;
    TKvAySampleRing ring;
    TKvAyChip ref;
    TKvAySampleRing refRing;
    for (auto [reg, value] : c.regs) {
      chip.WriteRegister(reg, value);
      ref.WriteRegister(reg, value);
    }
    for (int32_t n : c.runs) {
      // Run is called directly, without the limit of ticks per frame that the streams apply, which
      // is what allows runs this long.
      chip.Run(n, ring);
      ReferenceTicks(ref, n, refRing);
      ASSERT_TRUE(SameState(chip, ring, ref, refRing)) << "run of " << n;
    }
    // The loud start then fades through the filter while silent.
    chip.WriteRegister(8, 0);
    ref.WriteRegister(8, 0);
    // The first two runs stop at about 300 samples, while the filter still holds sound. The third
    // goes past its 512 samples, and the last makes 4500, more than the sample ring holds.
    for (int32_t n : {5, 600, 1025, 9000}) {
      chip.Run(n, ring);
      ReferenceTicks(ref, n, refRing);
      ASSERT_TRUE(SameState(chip, ring, ref, refRing)) << "silent run of " << n;
    }
  }
}

}  // namespace
}  // namespace kvl
