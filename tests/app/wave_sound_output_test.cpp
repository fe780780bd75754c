#include "app/wave_sound_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <vector>

namespace kvl {
namespace {

// A device whose queue drains only when the test says so.
struct FakeState {
  bool openOk = true;
  bool writeOk = true;
  int opens = 0, closes = 0, resets = 0, writes = 0;
  uint32_t queuedBytes = 0;
  std::vector<int16_t> written;
};

class FakeDevice : public TWaveDevice {
 public:
  explicit FakeDevice(FakeState& s) : s_(s) {}
  bool Open() override {
    ++s_.opens;
    return s_.openOk;
  }
  void Close() override { ++s_.closes; }
  bool Write(const int16_t* samples, int count) override {
    ++s_.writes;
    if (!s_.writeOk) return false;
    s_.written.insert(s_.written.end(), samples, samples + count);
    s_.queuedBytes += static_cast<uint32_t>(count) * 2;
    return true;
  }
  uint32_t QueuedBytes() override { return s_.queuedBytes; }
  void Reset() override {
    ++s_.resets;
    s_.queuedBytes = 0;
  }

 private:
  FakeState& s_;
};

// Rates chosen so that one AY sample and one beeper word make one output
// sample: feeding n + 1 of each first, then n per frame, mixes n per frame.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out = std::make_unique<TWaveSoundOutput>(std::make_unique<FakeDevice>(dev));
    out->Open();
    out->PcmRate = 48000.0;
    out->BitRate = 48000.0 * 16;
    out->Volume = 1.0;
    out->BeeperScale = 1.0;
  }
  void Feed(int n, int16_t ay, uint16_t word) {
    std::vector<int16_t> a(n, ay);
    std::vector<uint16_t> w(n, word);
    out->FeedFrame(a.data(), n, w.data(), n);
  }
  FakeState dev;
  std::unique_ptr<TWaveSoundOutput> out;
};

TEST_F(SoundTest, PlaybackStartsOnlyAt3840QueuedSamples) {
  Feed(961, 0, 0xAAAA);  // 960 mixed
  out->Pump();
  EXPECT_EQ(out->OutQueued(), 960u);
  for (int f = 0; f < 2; ++f) {
    Feed(960, 0, 0xAAAA);
    out->Pump();
  }
  EXPECT_EQ(out->OutQueued(), 2880u);
  EXPECT_EQ(dev.writes, 0);
  EXPECT_FALSE(out->Playing());
  Feed(960, 0, 0xAAAA);  // 3840
  out->Pump();
  EXPECT_TRUE(out->Playing());
  EXPECT_EQ(dev.writes, 4);
  EXPECT_EQ(dev.written.size(), 3840u);
  EXPECT_EQ(out->OutQueued(), 0u);
  EXPECT_EQ(out->BusyBufferCount(), 4);
}

TEST_F(SoundTest, AtMostTenBuffersAreWithTheDeviceAndBusyFollowsQueuedBytes) {
  Feed(12001, 0, 0xAAAA);
  out->Pump();
  EXPECT_EQ(dev.writes, 10);
  EXPECT_EQ(out->OutQueued(), 12000u - 9600u);
  // The device plays two and a half buffers: the half-played one stays busy.
  dev.queuedBytes -= 1920 * 2 + 960;
  EXPECT_EQ(out->BusyBufferCount(), 8);
  out->Pump();
  EXPECT_EQ(dev.writes, 12);
  EXPECT_EQ(out->OutQueued(), 12000u - 11520u);
}

TEST_F(SoundTest, UnderrunStopsPlaybackUntil3840AreQueuedAgain) {
  Feed(3841, 0, 0xAAAA);
  out->Pump();
  ASSERT_TRUE(out->Playing());
  dev.queuedBytes = 0;  // the device ran dry
  Feed(959, 0, 0xAAAA);
  out->Pump();
  EXPECT_FALSE(out->Playing());
  const int writes = dev.writes;
  Feed(960 * 2, 0, 0xAAAA);
  out->Pump();
  EXPECT_EQ(dev.writes, writes) << "must wait for a fresh pre-fill";
  Feed(961, 0, 0xAAAA);
  out->Pump();
  EXPECT_TRUE(out->Playing());
  EXPECT_EQ(dev.writes, writes + 4);
}

TEST_F(SoundTest, ResetDropsEverythingAndNeedsANewPrefill) {
  Feed(5001, 100, 0xAAAA);
  out->Pump();
  ASSERT_TRUE(out->Playing());
  out->Reset();
  EXPECT_EQ(dev.resets, 1);
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->OutQueued(), 0u);
  EXPECT_EQ(out->PcmQueued(), 0u);
  EXPECT_EQ(out->BitsQueued(), 0u);
  EXPECT_EQ(out->BusyBufferCount(), 0);
  const int writes = dev.writes;
  Feed(2001, 0, 0xAAAA);
  out->Pump();
  EXPECT_EQ(dev.writes, writes);
}

TEST_F(SoundTest, BeeperHeldHighFadesToSilenceButToggledKeepsAmplitude) {
  // Held high: the DC filter follows and removes it.
  for (int f = 0; f < 60; ++f) {
    Feed(f == 0 ? 961 : 960, 0, 0xFFFF);
    dev.queuedBytes = 0;
    out->Pump();
  }
  ASSERT_GE(dev.written.size(), 48000u);
  EXPECT_NEAR(dev.written.front(), 8200, 20);
  EXPECT_LE(std::abs(dev.written.back()), 1);

  // Toggling every output sample: the mean stays 0, the amplitude stays.
  out->Reset();
  dev.written.clear();
  for (int f = 0; f < 60; ++f) {
    const int n = f == 0 ? 961 : 960;
    std::vector<int16_t> a(n, 0);
    std::vector<uint16_t> w(n);
    for (int i = 0; i < n; ++i) w[i] = (i & 1) ? 0x0000 : 0xFFFF;
    out->FeedFrame(a.data(), n, w.data(), n);
    dev.queuedBytes = 0;
    out->Pump();
  }
  ASSERT_GE(dev.written.size(), 48000u);
  EXPECT_GE(std::abs(dev.written.back()), 8100);
  EXPECT_GE(std::abs(dev.written[dev.written.size() - 2]), 8100);
}

TEST_F(SoundTest, AyIsInterpolatedScaledAndClamped) {
  out->PcmRate = 24000.0;  // two output samples per AY sample
  out->BitRate = 48000.0 * 16;
  std::vector<int16_t> a = {0, 1000, 30000, 30000};
  std::vector<uint16_t> w(8, 0xAAAA);  // beeper average 0.5: silent
  out->FeedFrame(a.data(), 4, w.data(), 8);
  const auto& q = out->OutQueue();
  ASSERT_GE(q.size(), 5u);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 900);   // 500 * 1.8
  EXPECT_EQ(q[2], 1800);  // 1000 * 1.8
  EXPECT_EQ(q[4], 32767); // 30000 * 1.8 clamped
}

TEST_F(SoundTest, MutedStillQueuesZeroSamples) {
  out->Volume = 0;
  out->BeeperScale = 0;
  Feed(3841, 12000, 0xFFFF);
  out->Pump();
  EXPECT_TRUE(out->Playing());
  ASSERT_EQ(dev.written.size(), 3840u);
  for (int16_t s : dev.written) ASSERT_EQ(s, 0);
}

TEST_F(SoundTest, OnePcmSampleMixesNothing) {
  Feed(1, 500, 0xFFFF);
  EXPECT_EQ(out->OutQueued(), 0u);
}

TEST_F(SoundTest, StalledDeviceBoundsEveryQueue) {
  dev.queuedBytes = 1u << 30;  // nothing ever finishes playing
  for (int f = 0; f < 400; ++f) {
    Feed(2000, 1, 0xAAAA);
    out->Pump();
  }
  EXPECT_LE(out->OutQueued(), TWaveSoundOutput::kOutLimit);
  EXPECT_LE(out->PcmQueued(), TWaveSoundOutput::kPcmKept);
  EXPECT_LE(out->BitsQueued(), TWaveSoundOutput::kBitsKept);
  EXPECT_GE(out->PcmPos(), 0.0);

  // Once the device plays again, the backlog drains and fresh sound follows.
  const size_t before = dev.written.size();
  for (int f = 0; f < 400; ++f) {
    Feed(960, 1, 0xAAAA);
    dev.queuedBytes = 0;
    out->Pump();
  }
  EXPECT_GT(dev.written.size(), before + 300u * 960u);
  EXPECT_LT(out->OutQueued(), TWaveSoundOutput::kOutLimit);
  EXPECT_LT(out->PcmQueued(), TWaveSoundOutput::kPcmKept);
}

TEST_F(SoundTest, FailedWriteLosesThatBufferOnly) {
  dev.writeOk = false;
  Feed(3841, 0, 0xAAAA);
  out->Pump();
  EXPECT_EQ(dev.writes, 1);
  EXPECT_EQ(out->OutQueued(), 2880u);
  EXPECT_EQ(out->SlotsInUse(), 0);
  dev.writeOk = true;
  out->Pump();
  EXPECT_EQ(dev.writes, 4);
  EXPECT_EQ(out->OutQueued(), 0u);
}

// The mix as a plain loop over every beeper cell, kept to check the faster
// mix against, sample for sample, with the machine's own uneven rates.
struct ReferenceMix {
  double pcmRate = 0, bitRate = 0, volume = 0, beeperScale = 0;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> bits;
  double pcmPos = 0, bitPos = 0, dc = 0;
  std::vector<int16_t> out;
  // Samples mixed but not yet played stay under limit.
  size_t limit = SIZE_MAX, played = 0;

  void Feed(const std::vector<int16_t>& ay, const std::vector<uint16_t>& words) {
    pcm.insert(pcm.end(), ay.begin(), ay.end());
    for (uint16_t w : words)
      for (int b = 15; b >= 0; --b) bits.push_back(static_cast<uint8_t>((w >> b) & 1));
    const double pcmStep = pcmRate / TWaveSoundOutput::kOutputRate;
    const double bitStep = bitRate / TWaveSoundOutput::kOutputRate;
    for (;;) {
      const size_t i = static_cast<size_t>(pcmPos);
      if (i + 1 >= pcm.size() || out.size() - played >= limit) break;
      const double bitEnd = bitPos + bitStep;
      if (!(bitEnd < static_cast<double>(bits.size()))) break;
      const double a = pcm[i] + (pcmPos - static_cast<double>(i)) * (pcm[i + 1] - pcm[i]);
      double sum = 0;
      const double len = bitEnd - bitPos;
      const size_t first = static_cast<size_t>(bitPos);
      const size_t end = std::min(bits.size(), static_cast<size_t>(std::ceil(bitEnd)));
      for (size_t j = first; j < end; ++j) {
        if (!bits[j]) continue;
        const double lo = std::max(bitPos, static_cast<double>(j));
        const double hi = std::min(bitEnd, static_cast<double>(j) + 1.0);
        if (hi > lo) sum += hi - lo;
      }
      const double beep = (2.0 * (sum / len) - 1.0) * 8200.0 * volume * beeperScale;
      dc += (beep - dc) * 0.0015;
      const double v = std::clamp(std::trunc(a * 1.8 * volume + beep - dc), -32768.0, 32767.0);
      out.push_back(static_cast<int16_t>(v));
      pcmPos += pcmStep;
      bitPos = bitEnd;
    }
    const size_t pi = static_cast<size_t>(pcmPos);
    if (pi >= 4097 && pcm.size() > pi) {
      pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pi));
      pcmPos -= static_cast<double>(pi);
    }
    const size_t bi = static_cast<size_t>(bitPos);
    if (bi >= 32769 && bits.size() > bi) {
      bits.erase(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(bi));
      bitPos -= static_cast<double>(bi);
    }
  }
};

// The output under test, open on a fake device, beside the reference mix
// with the same rates and levels; frames are fed to both.
struct MixBeside {
  MixBeside(double pcmRate, double bitRate) : mix(std::make_unique<FakeDevice>(dev)) {
    mix.Open();
    mix.PcmRate = pcmRate;
    mix.BitRate = bitRate;
    ref.pcmRate = pcmRate;
    ref.bitRate = bitRate;
    ref.volume = mix.Volume;
    ref.beeperScale = mix.BeeperScale;
  }
  void Feed(const std::vector<int16_t>& ay, const std::vector<uint16_t>& words) {
    mix.FeedFrame(ay.data(), static_cast<int>(ay.size()), words.data(), static_cast<int>(words.size()));
    ref.Feed(ay, words);
  }
  // More than least samples were played, and what was played and what is
  // queued are the reference mix, sample by sample.
  void ExpectPlainMix(size_t least) const {
    const std::vector<int16_t>& written = dev.written;
    const auto queued = mix.OutQueue();
    ASSERT_GT(written.size(), least);
    ASSERT_EQ(ref.out.size(), written.size() + queued.size());
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], ref.out[i]) << "sample " << i;
    for (size_t i = 0; i < queued.size(); ++i) ASSERT_EQ(queued[i], ref.out[written.size() + i]) << "queued " << i;
  }
  FakeState dev;
  TWaveSoundOutput mix;
  ReferenceMix ref;
};

std::vector<int16_t> RandomAy(std::mt19937& rng, size_t count) {
  std::vector<int16_t> ay(count);
  for (auto& v : ay) v = static_cast<int16_t>(static_cast<int>(rng() % 6001) - 3000);
  return ay;
}

// The whole cells are added at once only where that comes out as adding
// 1.0 cell by cell: sums with bits too fine for the total must round the
// same way, step by step.
TEST(SoundMix, WholeCellsAddUpAsOneCellAtATime) {
  const double sums[] = {0.0, 1.0, 0.5, 0.1, 1.0 / 3.0, std::nextafter(1.0, 0.0), 1e-17, 0.3 + 1e-16,
                         18.465625 - 18.0};
  int inexact = 0;
  for (const double sum : sums)
    for (unsigned whole = 0; whole <= 40; ++whole) {
      double serial = sum;
      for (unsigned k = 0; k < whole; ++k) serial += 1.0;
      const double got = TWaveSoundOutput::AddWholeCells(sum, whole);
      EXPECT_EQ(std::memcmp(&got, &serial, sizeof got), 0) << sum << " + " << whole;
      if (sum + whole != serial) ++inexact;
    }
  EXPECT_GT(inexact, 0) << "the table must hold sums the one addition gets wrong";
}

TEST(SoundMix, EqualsThePlainPerCellMixForEveryKindOfBeeperSignal) {
  struct Case {
    const char* name;
    int period;  // beeper square wave in cells; 0 random words, -1 silent, -2 always on
  };
  const Case cases[] = {{"silent", -1}, {"always on", -2}, {"random", 0},       {"period 3", 3},
                        {"period 17", 17}, {"period 37", 37}, {"period 123", 123}, {"period 1000", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixBeside both(110793.75, 886350.0);  // the 128K machine's rates
    const FakeState& dev = both.dev;
    std::mt19937 rng(7);
    uint64_t cell = 0;
    for (int frame = 0; frame < 40; ++frame) {
      // Frames of slightly varying length, as the machine gives them.
      const std::vector<int16_t> ay = RandomAy(rng, 2215 + frame % 3);
      std::vector<uint16_t> words(1107 + frame % 2);
      for (auto& w : words) {
        if (c.period == 0) {
          w = static_cast<uint16_t>(rng());
          continue;
        }
        w = 0;
        for (int b = 15; b >= 0; --b, ++cell) {
          const bool on = c.period == -2 || (c.period > 0 && (cell / static_cast<uint64_t>(c.period)) % 2 == 1);
          if (on) w = static_cast<uint16_t>(w | (1u << b));
        }
      }
      both.Feed(ay, words);
      both.mix.Pump();
      both.dev.queuedBytes = 0;  // the device keeps up
    }
    const std::vector<int16_t>& ref = both.ref.out;
    ASSERT_GT(dev.written.size(), 30000u);
    ASSERT_GE(ref.size(), dev.written.size());
    for (size_t i = 0; i < dev.written.size(); ++i) ASSERT_EQ(dev.written[i], ref[i]) << "sample " << i;
  }
}

// A game's BEEPs come in bursts between silent frames: a frame whose own
// cells are all off can still have cells of the last frame left to mix, and
// a single cell at either end of a frame must not be lost.
TEST(SoundMix, BeeperBurstsBetweenSilentFramesEqualThePlainMix) {
  enum Kind { kSilent, kTone, kLastCellOnly, kFirstCellOnly, kAllOn };
  const Kind frames[] = {kSilent, kSilent, kTone,    kSilent,       kSilent, kLastCellOnly, kSilent, kFirstCellOnly,
                         kSilent, kAllOn,  kSilent,  kLastCellOnly, kTone,   kAllOn,        kTone,   kSilent};
  MixBeside both(110793.75, 886350.0);
  std::mt19937 rng(13);
  uint64_t cell = 0;
  for (int round = 0; round < 3; ++round)
    for (size_t f = 0; f < std::size(frames); ++f) {
      // Word counts that are not all multiples of four.
      std::vector<uint16_t> words(1106 + (f + static_cast<size_t>(round)) % 4, 0);
      for (auto& w : words)
        for (int b = 15; b >= 0; --b, ++cell) {
          const bool on = frames[f] == kAllOn || (frames[f] == kTone && (cell / 1000) % 2 == 1);
          if (on) w = static_cast<uint16_t>(w | (1u << b));
        }
      if (frames[f] == kLastCellOnly) words.back() = 1;
      if (frames[f] == kFirstCellOnly) words.front() = 0x8000;
      both.Feed(RandomAy(rng, 2215 + f % 3), words);
      both.mix.Pump();
      both.dev.queuedBytes = 0;
    }
  both.ExpectPlainMix(40000);
}

// The beeper rate follows the machine's speed: below the output rate a
// sample touches one or two cells, at exactly it every sample ends on a
// cell's edge, and at the top a sample spans dozens of cells.
TEST(SoundMix, EveryBeeperRateTheMachineCanGiveEqualsThePlainMix) {
  const double rates[] = {8000.0, 17760.0, 48000.0, 48000.0 * 16, 886350.0, 2000000.0};
  for (const double rate : rates) {
    SCOPED_TRACE(rate);
    MixBeside both(110793.75, rate);
    std::mt19937 rng(17);
    // A frame's worth of cells (20 ms), a little more or less each frame.
    const size_t frameWords = static_cast<size_t>(rate * 0.02 / 16);
    for (int frame = 0; frame < 30; ++frame) {
      std::vector<uint16_t> words(frameWords + frame % 3);
      // Runs of cells on and off, some shorter than a sample, some longer.
      for (auto& w : words) {
        const uint32_t sparse = rng() & rng();
        const uint32_t run = rng() % 3 == 0 ? 0xFF00u : 0u;
        w = frame % 4 == 3 ? 0 : static_cast<uint16_t>(sparse | run);
      }
      both.Feed(RandomAy(rng, 2215 + frame % 3), words);
      both.mix.Pump();
      both.dev.queuedBytes = 0;
    }
    both.ExpectPlainMix(20000);
  }
}

// At a beeper rate far above the machine's, one output sample spans more
// than a word of cells.
TEST(SoundMix, SamplesSpanningManyWordsOfCellsEqualThePlainMix) {
  MixBeside both(110793.75, 48000.0 * 150.3);
  std::mt19937 rng(5);
  for (int frame = 0; frame < 12; ++frame) {
    const std::vector<int16_t> ay = RandomAy(rng, 300);
    std::vector<uint16_t> words(1108 * 3);
    for (auto& w : words) w = static_cast<uint16_t>(rng() & rng());  // a quarter of the cells set
    both.Feed(ay, words);
  }
  const auto queued = both.mix.OutQueue();
  const std::vector<int16_t>& ref = both.ref.out;
  ASSERT_GT(queued.size(), 1000u);
  ASSERT_GE(ref.size(), queued.size());
  for (size_t i = 0; i < queued.size(); ++i) ASSERT_EQ(queued[i], ref[i]) << "sample " << i;
}

// A device that plays a little slower than the machine makes the output
// queue grow for good; what it does get must still be the mix, in order.
TEST(SoundMix, ASlowDeviceGetsEverySampleInOrder) {
  MixBeside both(110793.75, 886350.0);
  TWaveSoundOutput& mix = both.mix;
  FakeState& dev = both.dev;
  const ReferenceMix& ref = both.ref;
  std::mt19937 rng(11);
  size_t most = 0;
  for (int frame = 0; frame < 120; ++frame) {
    const std::vector<int16_t> ay = RandomAy(rng, 2216);
    std::vector<uint16_t> words(1108);
    for (auto& w : words) w = static_cast<uint16_t>(rng());
    both.Feed(ay, words);
    mix.Pump();
    // A frame's worth is 960 samples; the device plays 800 in that time.
    dev.queuedBytes -= std::min<uint32_t>(dev.queuedBytes, 800 * 2);
    most = std::max(most, mix.OutQueued());
  }
  EXPECT_GT(most, 10u * TWaveSoundOutput::kBufferSamples) << "the queue must have grown";
  ASSERT_GT(dev.written.size(), 90000u);
  ASSERT_GE(ref.out.size(), dev.written.size() + mix.OutQueued());
  for (size_t i = 0; i < dev.written.size(); ++i) ASSERT_EQ(dev.written[i], ref.out[i]) << "sample " << i;
  const auto queued = mix.OutQueue();
  for (size_t i = 0; i < queued.size(); ++i) ASSERT_EQ(queued[i], ref.out[dev.written.size() + i]) << "queued " << i;
}

// Behind a stalled device the output queue fills and the cells wait; once it
// plays again, each call mixes only as far as the room it has. A burst within
// that reach must be heard even when the cells before it are silent.
TEST(SoundMix, ADeviceThatStallsAndPlaysAgainGetsEverySample) {
  MixBeside both(110793.75, 886350.0);
  both.ref.limit = TWaveSoundOutput::kOutLimit;
  std::mt19937 rng(17);
  size_t most = 0;
  for (int frame = 0; frame < 400; ++frame) {
    std::vector<uint16_t> words(1108, 0);
    if (rng() % 5 == 0) {
      const size_t at = rng() % 1000;
      for (size_t i = at; i < at + 60; ++i) words[i] = static_cast<uint16_t>(rng());
    }
    both.ref.played = both.dev.written.size();
    both.Feed(RandomAy(rng, 2216), words);
    both.mix.Pump();
    most = std::max(most, both.mix.OutQueued());
    // Playing, stalled from frame 20 to 149, then playing 1000 to 1500 samples a frame.
    if (frame < 20) both.dev.queuedBytes = 0;
    else if (frame >= 150) both.dev.queuedBytes -= std::min<uint32_t>(both.dev.queuedBytes, (1000 + rng() % 500) * 2);
  }
  EXPECT_EQ(most, TWaveSoundOutput::kOutLimit) << "the queue must have filled";
  const std::vector<int16_t>& ref = both.ref.out;
  const std::vector<int16_t>& written = both.dev.written;
  ASSERT_GT(written.size(), 300000u);
  ASSERT_GE(ref.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], ref[i]) << "sample " << i;
}

// A silent AY gives one value for whole frames, mixed without interpolating
// sample by sample; it must still be the plain mix wherever the value
// changes: between frames, within a frame, at a frame's first or last
// sample, with every kind of beeper signal beside it and at the clamp.
TEST(SoundMix, SilentAndChangingAyLevelsEqualThePlainMixBesideEveryBeeperSignal) {
  enum Ay { kRandom, kFlat, kFallsSilent, kOddFirst, kOddLast };
  enum Beeper { kOff, kTone, kNoise, kOn, kPeriod37, kSampleRuns };
  struct Frame {
    Ay ay;
    int16_t level;
    Beeper beeper;
  };
  struct Case {
    const char* name;
    double bitRate;
    std::vector<Frame> frames;  // repeated
    double cellShare = 1.0;     // of a frame's worth of cells given each frame
    // The AY samples fed alone, then the cells a few words at a time: each
    // call mixes up to where the cells end, at every place in the samples.
    bool apart = false;
  };
  const Case cases[] = {
      {"one level throughout", 886350.0,
       {{kFlat, -1200, kOff}, {kFlat, -1200, kTone}, {kFlat, -1200, kNoise}, {kFlat, -1200, kOn},
        {kFlat, -1200, kPeriod37}, {kFlat, -1200, kOff}}},
      {"zero level", 886350.0, {{kFlat, 0, kOff}, {kFlat, 0, kTone}, {kFlat, 0, kOn}}},
      {"levels past the clamp", 886350.0,
       {{kFlat, 30000, kOff}, {kFlat, 30000, kOn}, {kFlat, -30000, kTone}, {kFlat, -30000, kOff}}},
      {"a new level each frame or two", 886350.0,
       {{kFlat, 500, kOff}, {kFlat, 500, kOff}, {kFlat, -700, kOff}, {kFlat, 900, kTone}, {kFlat, 900, kOn},
        {kFlat, 901, kOff}}},
      {"falls silent within a frame", 886350.0,
       {{kRandom, 0, kOff}, {kFallsSilent, 300, kOff}, {kFlat, 300, kTone}, {kFallsSilent, -300, kTone},
        {kFlat, 0, kOff}}},
      {"one odd sample at a frame's end", 886350.0,
       {{kOddFirst, 250, kOff}, {kFlat, 250, kOff}, {kOddLast, 250, kTone}, {kFlat, 250, kOff},
        {kOddLast, -250, kOff}}},
      // 16 cells a sample: runs of whole words end exactly on a sample's edge.
      {"runs ending on sample edges", 48000.0 * 16,
       {{kFlat, 100, kSampleRuns}, {kRandom, 0, kSampleRuns}, {kFlat, 100, kOff}, {kFlat, 100, kSampleRuns}}},
      // Below a cell a sample: most samples lie within one cell.
      {"a slow beeper", 17760.0, {{kFlat, -50, kTone}, {kFlat, -50, kOn}, {kRandom, 0, kTone}, {kFlat, 7, kNoise}}},
      // Fewer cells than AY samples: the AY queue backs up and each call
      // starts anywhere in a frame's samples, next to an odd one too.
      {"a beeper behind the AY", 886350.0,
       {{kOddLast, 40, kOff}, {kFlat, 39, kTone}, {kOddFirst, 39, kOff}, {kFallsSilent, 60, kOff}, {kFlat, 60, kOn},
        {kOddLast, 60, kOff}, {kFlat, 59, kOff}},
       0.9},
      {"AY and beeper fed apart", 886350.0,
       {{kOddLast, 40, kOff}, {kFlat, 40, kOff}, {kOddLast, 41, kTone}, {kOddFirst, 41, kOff}, {kFallsSilent, 20, kOff}},
       1.02,  // the cells reach each frame's last samples
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixBeside both(110793.75, c.bitRate);
    std::mt19937 rng(23);
    uint64_t cell = 0;
    const size_t frameWords = static_cast<size_t>(c.bitRate * 0.02 / 16 * c.cellShare);
    for (int f = 0; f < 36; ++f) {
      const Frame& fr = c.frames[static_cast<size_t>(f) % c.frames.size()];
      std::vector<int16_t> ay = RandomAy(rng, 2215 + f % 3);
      if (fr.ay != kRandom) {
        const size_t from = fr.ay == kFallsSilent ? ay.size() / 2 + static_cast<size_t>(f) : 0;
        std::fill(ay.begin() + static_cast<std::ptrdiff_t>(from), ay.end(), fr.level);
        if (fr.ay == kOddFirst) ay.front() = static_cast<int16_t>(fr.level + 1);
        if (fr.ay == kOddLast) ay.back() = static_cast<int16_t>(fr.level - 1);
      }
      std::vector<uint16_t> words(frameWords + f % 2);
      for (auto& w : words) {
        if (fr.beeper == kNoise) {
          w = static_cast<uint16_t>(rng());
        } else if (fr.beeper == kSampleRuns) {
          w = rng() % 3 == 0 ? 0xFFFF : 0;
        } else {
          w = 0;
          for (int b = 15; b >= 0; --b, ++cell) {
            const bool on = fr.beeper == kOn || (fr.beeper == kTone && (cell / 1000) % 2 == 1) ||
                            (fr.beeper == kPeriod37 && (cell / 37) % 2 == 1);
            if (on) w = static_cast<uint16_t>(w | (1u << b));
          }
        }
      }
      if (c.apart) {
        both.Feed(ay, {});
        for (size_t at = 0; at < words.size();) {
          const size_t n = std::min<size_t>(words.size() - at, 1 + rng() % 2);
          both.Feed({}, std::vector<uint16_t>(words.begin() + static_cast<std::ptrdiff_t>(at),
                                              words.begin() + static_cast<std::ptrdiff_t>(at + n)));
          at += n;
        }
      } else {
        both.Feed(ay, words);
      }
      both.mix.Pump();
      both.dev.queuedBytes = 0;
    }
    both.ExpectPlainMix(30000);
  }
}

TEST(SoundNoDevice, ClosedOutputQueuesNothing) {
  FakeState dev;
  dev.openOk = false;
  TWaveSoundOutput out(std::make_unique<FakeDevice>(dev));
  out.Open();
  EXPECT_FALSE(out.IsOpen());
  std::vector<int16_t> a(2000, 5);
  std::vector<uint16_t> w(2000, 0xFFFF);
  out.FeedFrame(a.data(), 2000, w.data(), 2000);
  out.Pump();
  EXPECT_EQ(out.OutQueued(), 0u);
  EXPECT_EQ(out.PcmQueued(), 0u);
  EXPECT_EQ(dev.writes, 0);

  TWaveSoundOutput none(nullptr);  // no device at all
  none.Open();
  none.FeedFrame(a.data(), 2000, w.data(), 2000);
  none.Pump();
  none.Reset();
  EXPECT_FALSE(none.IsOpen());
}

TEST(SoundNoDevice, CloseStopsTheDeviceOnce) {
  FakeState dev;
  {
    TWaveSoundOutput out(std::make_unique<FakeDevice>(dev));
    out.Open();
    out.Open();
    out.Close();
    EXPECT_FALSE(out.IsOpen());
  }
  EXPECT_EQ(dev.opens, 1);
  EXPECT_EQ(dev.closes, 1);
}

}  // namespace
}  // namespace kvl
