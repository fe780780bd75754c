#include "emulator/ay_chip.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kvl {

const std::array<float, 16> kAyVolumeTable = {
    0.0f,      0.009995f, 0.01445f,  0.021057f, 0.030701f, 0.045548f, 0.0645f,   0.107362f,
    0.126589f, 0.20499f,  0.29221f,  0.372839f, 0.492531f, 0.635325f, 0.805585f, 1.0f};

const std::array<uint8_t, 16> kAyRegisterMasks = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                                  0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

namespace {

enum class Ramp { Down, Up, Low, High };

constexpr std::array<uint8_t, 32> MakeShape(Ramp first, Ramp second) {
  std::array<uint8_t, 32> s{};
  auto level = [](Ramp r, int i) -> uint8_t {
    switch (r) {
      case Ramp::Down: return static_cast<uint8_t>(15 - i);
      case Ramp::Up: return static_cast<uint8_t>(i);
      case Ramp::Low: return 0;
      case Ramp::High: return 15;
    }
    return 0;
  };
  for (int i = 0; i < 16; ++i) {
    s[i] = level(first, i);
    s[16 + i] = level(second, i);
  }
  return s;
}

}  // namespace

const std::array<std::array<uint8_t, 32>, 16> kAyEnvelopeShapes = {
    MakeShape(Ramp::Down, Ramp::Low),   // 0
    MakeShape(Ramp::Down, Ramp::Low),   // 1
    MakeShape(Ramp::Down, Ramp::Low),   // 2
    MakeShape(Ramp::Down, Ramp::Low),   // 3
    MakeShape(Ramp::Up, Ramp::Low),     // 4
    MakeShape(Ramp::Up, Ramp::Low),     // 5
    MakeShape(Ramp::Up, Ramp::Low),     // 6
    MakeShape(Ramp::Up, Ramp::Low),     // 7
    MakeShape(Ramp::Down, Ramp::Down),  // 8
    MakeShape(Ramp::Down, Ramp::Low),   // 9
    MakeShape(Ramp::Down, Ramp::Up),    // 10
    MakeShape(Ramp::Down, Ramp::High),  // 11
    MakeShape(Ramp::Up, Ramp::Up),      // 12
    MakeShape(Ramp::Up, Ramp::High),    // 13
    MakeShape(Ramp::Up, Ramp::Down),    // 14
    MakeShape(Ramp::Up, Ramp::Low),     // 15
};

// ---- chip ----------------------------------------------------------------------

void TKvAyChip::PowerOn() {
  const TKvAyWeights keep = weights;
  *this = TKvAyChip{};
  weights = keep;
}

void TKvAyChip::UpdateDerived(int reg) {
  auto period = [](uint8_t lo, uint8_t hi) {
    const uint16_t p = static_cast<uint16_t>(lo | (hi << 8));
    return p == 0 ? uint16_t{1} : p;
  };
  switch (reg) {
    case 0: case 1: channels[0].tonePeriod = period(regs[0], regs[1]); break;
    case 2: case 3: channels[1].tonePeriod = period(regs[2], regs[3]); break;
    case 4: case 5: channels[2].tonePeriod = period(regs[4], regs[5]); break;
    case 6: noisePeriod = regs[6] == 0 ? 1 : regs[6]; break;
    case 7:
      for (int ch = 0; ch < 3; ++ch) {
        channels[ch].toneDisabled = (regs[7] >> ch) & 1;
        channels[ch].noiseDisabled = (regs[7] >> (3 + ch)) & 1;
      }
      break;
    case 11: case 12: envelopePeriod = period(regs[11], regs[12]); break;
    default: break;
  }
}

void TKvAyChip::WriteRegister(int reg, uint8_t value) {
  if (reg < 0 || reg >= 16) return;
  regs[reg] = static_cast<uint8_t>(value & kAyRegisterMasks[reg]);
  UpdateDerived(reg);
  if (reg == 13) {
    const uint8_t shape = regs[13];
    holding = false;
    envelopeStep = 0;
    holdAtEnd = (shape & 9) != 8;
    envelopeVolume = kAyEnvelopeShapes[shape][0];
  }
}

void TKvAyChip::ResetRegisters() {
  for (int r = 0; r < 16; ++r) {
    regs[r] = 0;
    UpdateDerived(r);
  }
  regs[7] = 0xFF;
  UpdateDerived(7);
  selected = 7;
}

namespace {

// A sample as the ring keeps it: truncation toward zero; the clamp only
// guards the conversion.
int16_t SampleOf(float output) {
  const double s = std::clamp(static_cast<double>(output) * 4096.0, -32768.0, 32767.0);
  return static_cast<int16_t>(s);
}

// One sample through the DC filter: the mix replaces the ring's oldest entry
// in the running sum; returns the filtered output.
float DcFilterStep(std::array<float, 512>& ring, float& sum, uint16_t& index, float mix) {
  sum -= ring[index];
  sum += mix;
  ring[index] = mix;
  index = static_cast<uint16_t>((index + 1) & 511);
  return mix - sum / 512.0f;
}

// Increments until a generator counter next restarts (1: on the next one).
// An increment that reaches the period restarts the counter at 0, so a
// counter left at or above a shortened period restarts on its next one.
uint32_t UntilRestart(uint16_t counter, uint16_t period) {
  const uint32_t first = static_cast<uint16_t>(counter + 1);
  return first >= period ? 1u : 1u + (period - first);
}

// Advances a generator counter by count increments at once; returns how many
// restarts (output flips) happened.
uint32_t AdvanceCounter(uint16_t& counter, uint16_t period, uint32_t count) {
  if (count == 0) return 0;
  const uint32_t untilFirst = UntilRestart(counter, period);
  if (count < untilFirst) {
    counter = static_cast<uint16_t>(counter + count);
    return 0;
  }
  const uint32_t p = period == 0 ? 1u : period;  // 0 restarts every time, as 1 does
  const uint32_t after = count - untilFirst;
  counter = static_cast<uint16_t>(after % p);
  return 1u + after / p;
}

// Shifts the noise register count times. Bit 17 + j of the register gets bit
// j XOR bit j + 3; up to 14 new bits depend only on the bits already there,
// so they are made 14 at a time.
uint32_t ShiftNoise(uint32_t r, uint32_t count) {
  while (count > 0) {
    const uint32_t k = count < 14 ? count : 14;
    const uint32_t fresh = (r ^ (r >> 3)) & ((1u << k) - 1u);
    r = (r ^ (fresh << 17)) >> k;
    count -= k;
  }
  return r;
}

// The tone, noise and envelope generators of the chip, held in locals for a run.
struct Generators {
  uint32_t tick;
  uint16_t toneCounter[3], tonePeriod[3];
  uint8_t toneOutput[3];
  uint16_t noiseCounter, noisePeriod;
  uint32_t noiseShift;
  uint8_t noiseDivider;
  uint16_t envelopeCounter, envelopePeriod;
  bool holding, holdAtEnd;
  uint8_t envelopeStep;

  explicit Generators(const TKvAyChip& c)
      : tick(c.tickCounter),
        noiseCounter(c.noiseCounter),
        noisePeriod(c.noisePeriod),
        noiseShift(c.noiseShift),
        noiseDivider(c.noiseDivider),
        envelopeCounter(c.envelopeCounter),
        envelopePeriod(c.envelopePeriod),
        holding(c.holding),
        holdAtEnd(c.holdAtEnd),
        envelopeStep(c.envelopeStep) {
    for (int i = 0; i < 3; ++i) {
      toneCounter[i] = c.channels[i].toneCounter;
      tonePeriod[i] = c.channels[i].tonePeriod;
      toneOutput[i] = c.channels[i].toneOutput;
    }
  }

  void StoreTo(TKvAyChip& c) const {
    c.tickCounter = tick;
    for (int i = 0; i < 3; ++i) {
      c.channels[i].toneCounter = toneCounter[i];
      c.channels[i].toneOutput = toneOutput[i];
    }
    c.noiseCounter = noiseCounter;
    c.noiseShift = noiseShift;
    c.noiseDivider = noiseDivider;
    c.envelopeCounter = envelopeCounter;
    c.holding = holding;
    c.envelopeStep = envelopeStep;
  }

  // Samples come on even tick counts: how many among the next count ticks.
  uint32_t SamplesIn(uint32_t count) const { return (tick & 1) ? (count + 1) / 2 : count / 2; }

  // Ticks until the noise output next changes: every second restart of its
  // counter shifts the register.
  uint32_t UntilNoiseShift() const {
    return UntilRestart(noiseCounter, noisePeriod) + (noiseDivider ? std::max<uint32_t>(noisePeriod, 1) : 0);
  }

  // Ticks until the envelope counter next restarts (it counts samples).
  uint32_t UntilEnvelopeRestart() const {
    const uint32_t firstSample = (tick & 1) ? 1u : 2u;
    return firstSample + 2 * (UntilRestart(envelopeCounter, envelopePeriod) - 1);
  }

  // Advances count ticks in closed form, the noise register shifting only as
  // often as it would; returns the samples among them.
  uint32_t Advance(uint32_t count) {
    const uint32_t samples = SamplesIn(count);
    tick += count;
    for (int i = 0; i < 3; ++i) {
      toneOutput[i] = static_cast<uint8_t>(toneOutput[i] ^ (AdvanceCounter(toneCounter[i], tonePeriod[i], count) & 1u));
    }
    const uint32_t noiseFlips = AdvanceCounter(noiseCounter, noisePeriod, count);
    // The register shifts on the flips that set the divider.
    const uint32_t shifts = noiseDivider ? noiseFlips / 2 : (noiseFlips + 1) / 2;
    noiseDivider = static_cast<uint8_t>(noiseDivider ^ (noiseFlips & 1u));
    noiseShift = ShiftNoise(noiseShift, shifts);

    const uint32_t steps = AdvanceCounter(envelopeCounter, envelopePeriod, samples);
    if (!holding && steps > 0) {
      uint32_t toEnd = static_cast<uint32_t>(31 - envelopeStep) & 31u;
      if (toEnd == 0) toEnd = 32;
      if (holdAtEnd && steps >= toEnd) {
        envelopeStep = 31;
        holding = true;
      } else {
        envelopeStep = static_cast<uint8_t>((envelopeStep + steps) & 31u);
      }
    }
    return samples;
  }

  // One tick; true on a sample tick.
  bool Tick() {
    ++tick;
    for (int i = 0; i < 3; ++i) {
      if (++toneCounter[i] >= tonePeriod[i]) {
        toneCounter[i] = 0;
        toneOutput[i] ^= 1;
      }
    }
    if (++noiseCounter >= noisePeriod) {
      noiseCounter = 0;
      noiseDivider ^= 1;
      if (noiseDivider) {
        const uint32_t r = noiseShift;
        noiseShift = (r ^ (((r ^ (r >> 3)) & 1) << 17)) >> 1;
      }
    }
    if (tick & 1) return false;
    if (++envelopeCounter >= envelopePeriod) {
      envelopeCounter = 0;
      if (!holding) {
        envelopeStep = static_cast<uint8_t>((envelopeStep + 1) & 31);
        if (holdAtEnd && envelopeStep == 31) holding = true;
      }
    }
    return true;
  }
};

// Level of a channel that stays 0 over a run of ticks: a fixed volume of 0,
// or the envelope holding at 0.
bool ChannelStaysSilent(const TKvAyChip& c, int ch) {
  const uint8_t vol = c.regs[8 + ch];
  if (!(vol & 0x10)) return (vol & 15) == 0;
  return c.holding && kAyEnvelopeShapes[c.regs[13] & 15][c.envelopeStep] == 0;
}

// Every channel at level 0 with finite weights: each term of the mix is then
// a zero and the mix exactly +0.
bool ChipIsSilent(const TKvAyChip& c) {
  const TKvAyWeights& w = c.weights;
  if (!std::isfinite(w.a) || !std::isfinite(w.b) || !std::isfinite(w.c) || !std::isfinite(w.noise)) return false;
  return ChannelStaysSilent(c, 0) && ChannelStaysSilent(c, 1) && ChannelStaysSilent(c, 2);
}

// A silent run: the generators jump ahead in closed form and the DC filter
// only runs sample by sample while it still has non-zero mixes to forget.
void RunSilent(TKvAyChip& c, uint32_t ticks, TKvAySampleRing& ring) {
  Generators g(c);
  const uint32_t samples = g.Advance(ticks);
  g.StoreTo(c);
  if (samples == 0) return;
  c.envelopeVolume = kAyEnvelopeShapes[c.regs[13] & 15][c.envelopeStep];

  // The filter forgets the ring's non-zero entries one sample at a time; a
  // zero entry (of either sign) taken out and a +0 mix put in leave the sum
  // as one step of (sum - 0) + 0 does, and that step changes it at most once.
  // A chip silent for a while has a ring of +0 only, which needs no rewrite.
  uint32_t ringBits = 0;
  for (float f : c.dcRing) ringBits |= std::bit_cast<uint32_t>(f);
  const bool ringClear = ringBits == 0;
  const uint32_t firstRun = samples < 512 ? samples : 512;
  uint32_t exact = 0;
  for (uint32_t i = firstRun; i > 0 && !ringClear; --i) {
    if (c.dcRing[(c.dcIndex + i - 1) & 511] != 0.0f) {
      exact = i;
      break;
    }
  }
  // One more sample than the non-zero entries takes the sum to where it stays.
  const float mix = 0.0f;
  const uint32_t stepped = std::min(samples, exact + 1);
  for (uint32_t i = 0; i < stepped; ++i) {
    c.output = DcFilterStep(c.dcRing, c.dcSum, c.dcIndex, mix);
    ring.Push(SampleOf(c.output));
  }
  const uint32_t rest = samples - stepped;
  if (rest == 0) return;
  if (!ringClear) {
    for (uint32_t i = 0, n = rest < 512 ? rest : 512; i < n; ++i) c.dcRing[(c.dcIndex + i) & 511] = mix;
  }
  c.dcIndex = static_cast<uint16_t>((c.dcIndex + rest) & 511);
  ring.PushRepeated(SampleOf(c.output), rest);
}

// Runs ticks with the chip held in locals. The mix only changes when a
// generator that is heard changes its output: the ticks before that are
// advanced in one go and their samples share one mix; the tick of the change
// runs in full. A generator is not heard when its gate is held open by the
// mixer or its channel's fixed level times weight is 0 (its term is then a
// zero whatever the gate); an envelope that holds changes nothing. The mix
// adds the same terms in the same order as ever, so its float results match.
template <typename Sink>
void RunTicks(TKvAyChip& c, uint32_t ticks, Sink&& sink) {
  Generators g(c);
  unsigned toneDisabled[3], noiseDisabled[3];
  for (int i = 0; i < 3; ++i) {
    toneDisabled[i] = c.channels[i].toneDisabled;
    noiseDisabled[i] = c.channels[i].noiseDisabled;
  }
  uint8_t envelopeVolume = c.envelopeVolume;
  const std::array<uint8_t, 32>& shape = kAyEnvelopeShapes[c.regs[13] & 15];

  const float channelWeight[3] = {c.weights.a, c.weights.b, c.weights.c};
  const float noiseWeight = c.weights.noise;
  bool followsEnvelope[3];
  float lw[3], lwNoise[3];  // level x channel weight, and that x noise weight
  auto setLevel = [&](int i, unsigned volume) {
    lw[i] = kAyVolumeTable[volume] * channelWeight[i];
    lwNoise[i] = lw[i] * noiseWeight;
  };
  bool anyEnvelope = false;
  for (int i = 0; i < 3; ++i) {
    const uint8_t vol = c.regs[8 + i];
    followsEnvelope[i] = (vol & 0x10) != 0;
    anyEnvelope = anyEnvelope || followsEnvelope[i];
    setLevel(i, followsEnvelope[i] ? envelopeVolume : (vol & 15u));
  }
  unsigned levelsFor = envelopeVolume;  // envelope level the levels were set for

  bool toneHeard[3];
  bool noiseHeard = false;
  for (int i = 0; i < 3; ++i) {
    toneHeard[i] = !toneDisabled[i] && (followsEnvelope[i] || lw[i] != 0.0f);
    noiseHeard = noiseHeard || (!noiseDisabled[i] && (followsEnvelope[i] || lwNoise[i] != 0.0f));
  }

  float dcSum = c.dcSum;
  uint16_t dcIndex = c.dcIndex;
  float output = c.output;

  auto followEnvelope = [&] {
    envelopeVolume = shape[g.envelopeStep];
    if (anyEnvelope && envelopeVolume != levelsFor) {
      levelsFor = envelopeVolume;
      for (int i = 0; i < 3; ++i) {
        if (followsEnvelope[i]) setLevel(i, envelopeVolume);
      }
    }
  };
  auto mixNow = [&] {
    // Gates are 0 or 1, so adding a closed gate's term adds exactly 0.
    const unsigned noiseBit = g.noiseShift & 1u;
    float mix = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float toneGate = static_cast<float>(toneDisabled[i] | g.toneOutput[i]);
      const float noiseGate = static_cast<float>(noiseDisabled[i] | noiseBit);
      mix += lw[i] * toneGate;
      mix += lwNoise[i] * noiseGate;
    }
    return mix;
  };
  auto filter = [&](float mix) {
    output = DcFilterStep(c.dcRing, dcSum, dcIndex, mix);
    sink(output);
  };

  uint32_t left = ticks;
  while (left > 0) {
    // The span ends with the first tick on which the mix may change.
    uint32_t span = left;
    for (int i = 0; i < 3; ++i) {
      if (toneHeard[i]) span = std::min(span, UntilRestart(g.toneCounter[i], g.tonePeriod[i]));
    }
    if (noiseHeard) span = std::min(span, g.UntilNoiseShift());
    if (anyEnvelope && !g.holding) span = std::min(span, g.UntilEnvelopeRestart());
    left -= span;

    if (const uint32_t quiet = span - 1; quiet > 0) {
      if (const uint32_t samples = g.Advance(quiet); samples > 0) {
        followEnvelope();
        const float mix = mixNow();
        for (uint32_t n = 0; n < samples; ++n) filter(mix);
      }
    }
    if (g.Tick()) {
      followEnvelope();
      filter(mixNow());
    }
  }

  g.StoreTo(c);
  c.envelopeVolume = envelopeVolume;
  c.dcSum = dcSum;
  c.dcIndex = dcIndex;
  c.output = output;
}

}  // namespace

bool TKvAyChip::Tick() {
  bool sampled = false;
  RunTicks(*this, 1, [&](float) { sampled = true; });
  return sampled;
}

void TKvAyChip::Run(int32_t ticks, TKvAySampleRing& ring) {
  if (ticks <= 0) return;
  const uint32_t n = static_cast<uint32_t>(ticks);
  if (ChipIsSilent(*this)) {
    RunSilent(*this, n, ring);
  } else {
    // The ring's indexes in locals: stores of samples would otherwise make
    // the compiler reload them for every sample.
    int16_t* samples = ring.samples.data();
    uint16_t write = ring.writeIndex;
    uint32_t produced = ring.produced;
    RunTicks(*this, n, [&](float out) {
      samples[write] = SampleOf(out);
      write = static_cast<uint16_t>((write + 1) & (TKvAySampleRing::kSize - 1));
      ++produced;
    });
    ring.writeIndex = write;
    ring.produced = produced;
  }
}

// ---- rings ---------------------------------------------------------------------

namespace {

// Copies up to n unread entries of a power-of-two ring, in at most two runs.
template <typename T, std::size_t N>
int32_t ReadRing(const std::array<T, N>& ring, uint16_t& readIndex, uint16_t endIndex, T* dest, int32_t n) {
  if (!dest || n <= 0) return 0;
  const std::size_t unread = (endIndex - readIndex) & (N - 1);
  const std::size_t count = std::min<std::size_t>(unread, static_cast<std::size_t>(n));
  const std::size_t first = std::min<std::size_t>(count, N - readIndex);
  std::copy_n(ring.begin() + readIndex, first, dest);
  std::copy_n(ring.begin(), count - first, dest + first);
  readIndex = static_cast<uint16_t>((readIndex + count) & (N - 1));
  return static_cast<int32_t>(count);
}

}  // namespace

int32_t TKvAySampleRing::Read(int16_t* dest, int32_t n) { return ReadRing(samples, readIndex, writeIndex, dest, n); }

void TKvAySampleRing::PushRepeated(int16_t sample, uint32_t count) {
  produced += count;
  // Only the last kSize copies stay in the ring.
  const uint32_t skipped = count > static_cast<uint32_t>(kSize) ? count - kSize : 0;
  writeIndex = static_cast<uint16_t>((writeIndex + skipped) & (kSize - 1));
  uint32_t left = count - skipped;
  while (left > 0) {
    const uint32_t run = std::min<uint32_t>(left, static_cast<uint32_t>(kSize - writeIndex));
    std::fill_n(samples.begin() + writeIndex, run, sample);
    writeIndex = static_cast<uint16_t>((writeIndex + run) & (kSize - 1));
    left -= run;
  }
}

void TKvBeeperRing::AppendBits(int32_t count, bool level) {
  while (count > 0) {
    // Bits left in the word being filled: the mask's bit and all below it.
    const int avail = std::countr_zero(static_cast<unsigned>(mask)) + 1;
    const int take = count < avail ? count : avail;
    if (level) {
      const unsigned upto = (1u << avail) - 1u;           // bits avail-1 .. 0
      const unsigned below = (1u << (avail - take)) - 1u;  // bits that stay untouched
      words[fillIndex] = static_cast<uint16_t>(words[fillIndex] | (upto & ~below));
    }
    count -= take;
    if (take == avail) {
      fillIndex = static_cast<uint16_t>((fillIndex + 1) & (kSize - 1));
      words[fillIndex] = 0;
      ++completed;
      mask = 0x8000;
    } else {
      mask = static_cast<uint16_t>(mask >> take);
    }
  }
}

int32_t TKvBeeperRing::Read(uint16_t* dest, int32_t n) { return ReadRing(words, readIndex, fillIndex, dest, n); }

// ---- rates ---------------------------------------------------------------------

TKvSoundTiming SoundTimingForModel(int32_t model) {
  return model == 1 ? TKvSoundTiming{4431, 17727} : TKvSoundTiming{4368, 17472};
}

double AySampleRateForModel(int32_t model) { return model == 1 ? 110793.75 : 109200.0; }

double BeeperBitRateForModel(int32_t model) { return model == 1 ? 886350.0 : 873600.0; }

// ---- streams -------------------------------------------------------------------

void TKvSoundStreams::PowerOn() {
  chip.PowerOn();
  ayRing.Clear();
  beeperRing.Clear();
  ClearFrameCounts();
}

void TKvSoundStreams::AyReset() {
  chip.ResetRegisters();
  mirror.regs.fill(0);
  mirror.regs[7] = 0xFF;
}

void TKvSoundStreams::AyPortSelect(uint8_t value) {
  chip.selected = value;
  mirror.index = static_cast<uint8_t>(value & 0x0F);
}

void TKvSoundStreams::AyPortWrite(int32_t frameT, int halfRate, uint8_t value) {
  AyCatchUp(frameT, halfRate);
  chip.WriteRegister(chip.selected, value);
  mirror.regs[mirror.index & 0x0F] = mirror.index == 13 ? static_cast<uint8_t>(value | 0x80) : value;
}

bool TKvSoundStreams::AyPortRead(uint8_t& value) const {
  if (chip.selected >= 16) return false;
  value = chip.regs[chip.selected];
  return true;
}

void TKvSoundStreams::AyCatchUp(int32_t frameT, int halfRate) {
  if (frameT <= 0) return;
  int32_t target = frameT / (16 << (halfRate ? 1 : 0));
  if (target > timing_.ayTicksPerFrame) target = timing_.ayTicksPerFrame;
  if (frameAyTicks < target) {
    chip.Run(target - frameAyTicks, ayRing);
    frameAyTicks = target;
  }
}

void TKvSoundStreams::BeeperCatchUp(int32_t frameT, int halfRate, bool level) {
  if (frameT <= 0) return;
  int32_t target = frameT / (4 << (halfRate ? 1 : 0));
  if (target > timing_.beeperBitsPerFrame) target = timing_.beeperBitsPerFrame;
  if (target > frameBeeperBits) {
    beeperRing.AppendBits(target - frameBeeperBits, level);
    frameBeeperBits = target;
  }
}

void TKvSoundStreams::EndFrame(int32_t frameT, int halfRate, bool level) {
  AyCatchUp(frameT, halfRate);
  BeeperCatchUp(frameT, halfRate, level);
  ClearFrameCounts();
}

}  // namespace kvl
