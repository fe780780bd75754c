#include "app/wave_sound_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
