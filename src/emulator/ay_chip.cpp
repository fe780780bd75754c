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

bool TKvAyChip::Tick() {
  ++tickCounter;
  for (Channel& ch : channels) {
    if (++ch.toneCounter >= ch.tonePeriod) {
      ch.toneCounter = 0;
      ch.toneOutput ^= 1;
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
  if (tickCounter & 1) return false;

  if (++envelopeCounter >= envelopePeriod) {
    envelopeCounter = 0;
    if (!holding) {
      envelopeStep = static_cast<uint8_t>((envelopeStep + 1) & 31);
      if (holdAtEnd && envelopeStep == 31) holding = true;
    }
  }
  envelopeVolume = kAyEnvelopeShapes[regs[13] & 15][envelopeStep];

  // Gates are 0 or 1, so adding a closed gate's term adds exactly 0.
  const float channelWeight[3] = {weights.a, weights.b, weights.c};
  const unsigned noiseBit = noiseShift & 1u;
  float mix = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const Channel& ch = channels[i];
    const uint8_t vol = regs[8 + i];
    const float level = kAyVolumeTable[(vol & 0x10) ? envelopeVolume : (vol & 15)];
    const float lw = level * channelWeight[i];
    const float toneGate = static_cast<float>(static_cast<unsigned>(ch.toneDisabled) | ch.toneOutput);
    const float noiseGate = static_cast<float>(static_cast<unsigned>(ch.noiseDisabled) | noiseBit);
    mix += lw * toneGate;
    mix += lw * weights.noise * noiseGate;
  }

  dcSum -= dcRing[dcIndex];
  dcSum += mix;
  dcRing[dcIndex] = mix;
  dcIndex = static_cast<uint16_t>((dcIndex + 1) & 511);
  output = mix - dcSum / 512.0f;
  return true;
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
  while (frameAyTicks < target) {
    ++frameAyTicks;
    if (chip.Tick()) {
      // Truncation toward zero; the clamp only guards the conversion.
      const double s = std::clamp(static_cast<double>(chip.output) * 4096.0, -32768.0, 32767.0);
      ayRing.Push(static_cast<int16_t>(s));
    }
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
