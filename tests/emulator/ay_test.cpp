#include "emulator/ay_chip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kvl {
namespace {

// A sound state as a fresh power-on leaves it.
TKvSoundStreams FreshStreams(int32_t model) {
  TKvSoundStreams s;
  s.mirror.Clear();
  s.PowerOn();
  s.SetModel(model);
  return s;
}

void WriteReg(TKvSoundStreams& s, uint8_t reg, uint8_t value, int32_t frameT = 0) {
  s.AyPortSelect(reg);
  s.AyPortWrite(frameT, 0, value);
}

std::vector<int16_t> DrainAy(TKvSoundStreams& s) {
  std::vector<int16_t> out(TKvAySampleRing::kSize);
  out.resize(static_cast<std::size_t>(s.ReadAySamples(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

std::vector<uint16_t> DrainBeeper(TKvSoundStreams& s) {
  std::vector<uint16_t> out(TKvBeeperRing::kSize);
  out.resize(static_cast<std::size_t>(s.ReadBeeperWords(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

// ---- chip ----------------------------------------------------------------------

TEST(AyChip, PowerOnState) {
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
  EXPECT_EQ(chip.noiseShift, 1u);
  EXPECT_TRUE(chip.holdAtEnd);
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
    TKvSoundStreams s = FreshStreams(1);
    WriteReg(s, c.reg, 0xFF);
    uint8_t v = 0;
    ASSERT_TRUE(s.AyPortRead(v)) << int(c.reg);
    EXPECT_EQ(v, c.stored) << "register " << int(c.reg);
    // The mirror keeps the written value unmasked (entry 13 with bit 7).
    EXPECT_EQ(s.mirror.regs[c.reg], 0xFF);
  }
}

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
  WriteReg(s, 7, 0x29);  // tone A, noise A and noise C off
  EXPECT_TRUE(s.chip.channels[0].toneDisabled);
  EXPECT_FALSE(s.chip.channels[1].toneDisabled);
  EXPECT_TRUE(s.chip.channels[0].noiseDisabled);
  EXPECT_FALSE(s.chip.channels[1].noiseDisabled);
  EXPECT_TRUE(s.chip.channels[2].noiseDisabled);
}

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

TEST(AyChip, TonePeriodShortenedBelowTheCounterFlipsAtOnce) {
  TKvAyChip chip;
  chip.WriteRegister(0, 200);
  for (int i = 0; i < 100; ++i) chip.Tick();
  const uint8_t before = chip.channels[0].toneOutput;
  chip.WriteRegister(0, 10);
  chip.Tick();
  EXPECT_NE(chip.channels[0].toneOutput, before);
}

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
  EXPECT_EQ(chip.noiseShift, 0x10000u);
  int shifts = 1;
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
  chip.WriteRegister(11, 1);
  chip.WriteRegister(13, shape);
  std::vector<int> levels{chip.envelopeVolume};
  while (levels.size() < 64) {
    if (chip.Tick()) levels.push_back(chip.envelopeVolume);
  }
  return levels;
}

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
    WriteReg(s, 7, static_cast<uint8_t>(0x3F & ~(1 << c.channel)));  // only this tone on
    WriteReg(s, static_cast<uint8_t>(8 + c.channel), c.volume);
    s.AyCatchUp(16 * 2 * 1024, 0);  // 1024 samples: the filter has settled
    const std::vector<int16_t> v = DrainAy(s);
    ASSERT_EQ(v.size(), 1024u);
    for (std::size_t i = 1000; i < v.size(); ++i) {
      EXPECT_NEAR(std::abs(v[i]), c.amplitude, 1.0) << "channel " << c.channel << " sample " << i;
      // Runs of four samples of one sign.
      if (c.amplitude > 0) {
        EXPECT_EQ(v[i] > 0, v[i - 4] < 0) << "channel " << c.channel << " sample " << i;
      }
    }
  }
}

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
  s.AyPortSelect(17);
  s.AyPortWrite(0, 0, 0x55);
  EXPECT_EQ(s.chip.regs, before);
  EXPECT_EQ(s.mirror.index, 1);
  EXPECT_EQ(s.mirror.regs[1], 0x55);

  WriteReg(s, 13, 0x0E);
  EXPECT_EQ(s.mirror.regs[13], 0x8E);
  EXPECT_EQ(s.chip.regs[13], 0x0E);
  EXPECT_EQ(s.chip.envelopeVolume, 0);  // shape 14 starts rising

  WriteReg(s, 8, 0xF3);  // the chip keeps 5 bits, the mirror all 8
  EXPECT_EQ(s.chip.regs[8], 0x13);
  EXPECT_EQ(s.mirror.regs[8], 0xF3);
}

TEST(AyPorts, AyResetSetsRegistersAndMirrorButKeepsGenerators) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 0, 40);
  WriteReg(s, 8, 15);
  WriteReg(s, 11, 1);
  WriteReg(s, 13, 8);
  s.AyPortSelect(3);
  s.AyCatchUp(4000, 0);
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

TEST(AyPorts, PowerOnKeepsTheMirror) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 2, 0x77);
  s.PowerOn();
  EXPECT_EQ(s.chip.regs[2], 0);
  EXPECT_EQ(s.mirror.regs[2], 0x77);
  EXPECT_EQ(s.mirror.index, 2);
}

TEST(AyPorts, WriteBringsTheChipUpToTheBeamFirst) {
  TKvSoundStreams s = FreshStreams(1);
  WriteReg(s, 8, 15, 1600);
  EXPECT_EQ(s.frameAyTicks, 100);
  EXPECT_EQ(s.chip.tickCounter, 100u);
  EXPECT_EQ(s.ayRing.produced, 50u);
  // Samples before the write were made with volume 0.
  for (int16_t v : DrainAy(s)) EXPECT_EQ(v, 0);
  s.AyPortSelect(8);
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
  const Case cases[] = {{0, 69888, 2184, 1092, 0x8000}, {1, 70908, 2215, 1107, 0x8000 >> 15}};
  for (const Case& c : cases) {
    TKvSoundStreams s = FreshStreams(c.model);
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
  s.BeeperCatchUp(400, 0, false);  // 100 bits at 0
  s.BeeperCatchUp(402, 0, true);   // same bit: nothing new
  s.EndFrame(69888, 0, true);
  const std::vector<uint16_t> words = DrainBeeper(s);
  ASSERT_EQ(words.size(), 1092u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], 0) << i;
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
  EXPECT_LE(maxAbs, 18432);
}

}  // namespace
}  // namespace kvl
