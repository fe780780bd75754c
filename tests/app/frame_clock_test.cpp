/*
 * Drives a frame clock and a timer beat with hand-set microsecond values, so no result depends on
 * real time. A tick reads the counter, adds the elapsed time to an accumulator measured in 20 ms
 * frames, and returns how many whole frames to run. The cases pin the catch-up limits, pausing and
 * restarting, then when a running timer may keep its beat.
 */
#include "app/frame_clock.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// A counter in microseconds that the test moves by hand.
struct ManualCounter {
  int64_t now = 1000000;
  int64_t frequency = 1000000;
  TFrameClock::CounterSource Source() {
    // Captures the counter by pointer, so later changes to its fields reach the clock; the counter
    // must outlive the clock.
    return [this] { return TPerfCounter{frequency, now}; };
  }
};

TEST(FrameClock, SteadyFiveMillisecondTicksRunFiftyFramesPerSecond) {
  ManualCounter c;
  TFrameClock clock(c.Source());
  int frames = 0, ticksWithFrames = 0;
  for (int i = 0; i < 200; ++i) {
    c.now += 5000;
    const int n = clock.Tick(true);
    frames += n;
    ticksWithFrames += n > 0;
    EXPECT_LE(n, 1);
  }
  // 200 ticks of 5 ms make 1 s, so one tick in four completes a 20 ms frame.
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(ticksWithFrames, 50);
}

TEST(FrameClock, GapsAreCaughtUpWithinLimits) {
  struct Case {
    const char* name;
    int64_t gapMicros;
    int frames;
    double accumulatorAfter;
  } cases[] = {
      {"60 ms gives 3", 60000, 3, 0.0},
      {"200 ms gives 5, the rest dropped", 200000, 5, 0.0},
      {"1 s counts as 0.25 s", 1000000, 5, 0.0},
      {"backwards counts as 0", -50000, 0, 0.0},
      {"15 ms leaves a fraction", 15000, 0, 0.75},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ManualCounter c;
    TFrameClock clock(c.Source());
    c.now += k.gapMicros;
    // For 200 ms, 10 frames are due, 5 run and the other 5 are discarded, not carried over.
    EXPECT_EQ(clock.Tick(true), k.frames);
    EXPECT_NEAR(clock.Accumulator(), k.accumulatorAfter, 1e-9);
  }
}

TEST(FrameClock, ClampedStepAddsTwelveAndAHalfFramesToTheBacklogAtMost) {
  // Just below the clamp: 0.24 s = 12 frames due, 5 run, the backlog dropped.
  ManualCounter c;
  TFrameClock clock(c.Source());
  c.now += 240000;
  EXPECT_EQ(clock.Tick(true), 5);
  EXPECT_EQ(clock.Accumulator(), 0.0);
  c.now += 100000;  // 5 frames due exactly: not a backlog
  EXPECT_EQ(clock.Tick(true), 5);
}

TEST(FrameClock, WithoutAValidCounterEachTickCountsAsOneFrame) {
  ManualCounter c;
  // With a zero frequency the 123 added below cannot be turned into time, yet a frame still runs.
  c.frequency = 0;
  TFrameClock clock(c.Source());
  for (int i = 0; i < 3; ++i) {
    c.now += 123;
    EXPECT_EQ(clock.Tick(true), 1);
  }
}

TEST(FrameClock, PauseRunsNothingAndResumeCatchesNothingUp) {
  ManualCounter c;
  TFrameClock clock(c.Source());
  c.now += 15000;
  EXPECT_EQ(clock.Tick(true), 0);
  for (int i = 0; i < 100; ++i) {
    c.now += 5000;
    EXPECT_EQ(clock.Tick(false), 0);
  }
  EXPECT_EQ(clock.Accumulator(), 0.0);
  c.now += 5000;
  // Had the 0.75 frame from before the pause survived, these 5 ms would complete a frame.
  EXPECT_EQ(clock.Tick(true), 0);  // only this tick's 5 ms counts
  EXPECT_NEAR(clock.Accumulator(), 0.25, 1e-9);
}

TEST(FrameClock, RestartForgetsTheTimeSinceTheLastTick) {
  ManualCounter c;
  TFrameClock clock(c.Source());
  c.now += 15000;
  clock.Tick(true);
  c.now += 3000000;  // a slow load
  clock.Restart();
  EXPECT_EQ(clock.Accumulator(), 0.0);
  c.now += 5000;
  EXPECT_EQ(clock.Tick(true), 0);
  c.now += 15000;
  // 5 ms and 15 ms after the restart add up to exactly one frame.
  EXPECT_EQ(clock.Tick(true), 1);
}

// A timer started at 0 with a 20 ms beat (microseconds), 2 ms of slack.
TEST(TimerBeat, KeepsItsBeatOnlyWhileTheNextShotFallsJustAfterTheFrame) {
  struct Case {
    const char* name;
    int64_t now, due;
    bool keeps;
  } cases[] = {
      {"next shot 0.5 ms after the frame", 20100, 39500, true},
      {"next shot on the frame", 20100, 40000, true},
      {"next shot before the frame", 20100, 40050, false},
      {"next shot 3 ms after the frame", 20100, 37000, false},
      {"a tick long after its shot: the timer may have moved on", 22500, 40000, false},
      {"many beats later", 1000100, 1019900, true},
      {"before the first shot", 15000, 20000, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TTimerBeat beat;
    beat.Started(0, 20000);
    // Shots fall on multiples of 20000. At 20100 the next is 40000, so a frame due at 39500 is 500
    // ahead of it, within the slack of 2000; one due at 37000 is 3000 ahead and fails.
    EXPECT_EQ(beat.Keeps(k.now, k.due, 2000), k.keeps);
  }
  TTimerBeat beat;
  EXPECT_FALSE(beat.Keeps(20100, 39500, 2000)) << "never started";
  beat.Started(0, 20000);
  beat.Forget();
  // The same times pass in the first case above, so only the forgotten start makes this false.
  EXPECT_FALSE(beat.Keeps(20100, 39500, 2000));
}

}  // namespace
}  // namespace kvl
