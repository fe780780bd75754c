#pragma once
// The frame clock: how many machine frames a tick of the 5 ms frame timer
// runs, measured against a steady counter. 50 frames per second; a tick's
// elapsed time is clamped to 0..0.25 s (0.02 s without a valid earlier
// sample); at most 5 frames per tick, a larger backlog is dropped.
#include <cstdint>
#include <functional>

namespace kvl {

struct TPerfCounter {
  int64_t frequency = 0;  // counts per second
  int64_t count = 0;
};

class TFrameClock {
 public:
  static constexpr double kFrameRate = 50.0;
  static constexpr double kMaxStep = 0.25;
  static constexpr int kMaxFramesPerTick = 5;

  using CounterSource = std::function<TPerfCounter()>;
  // Reads std::chrono::steady_clock in nanoseconds.
  static TPerfCounter SteadyCounter();

  explicit TFrameClock(CounterSource source = SteadyCounter);

  // Accumulator 0, frequency and counter read again: nothing missed before
  // this moment is caught up.
  void Restart();

  // One timer tick. When the machine does not run (paused, a console screen
  // shown), the accumulator is emptied and 0 is returned. Otherwise the
  // number of frames to run now (0..5).
  int Tick(bool machineRuns);

  double Accumulator() const { return accumulator_; }
  // The counter as the last Restart or Tick read it, and its counts per second.
  int64_t LastCount() const { return lastPerfCount_; }
  int64_t Frequency() const { return perfFrequency_; }

 private:
  CounterSource source_;
  int64_t perfFrequency_ = 0;
  int64_t lastPerfCount_ = 0;
  double accumulator_ = 0;
};

// Where a periodic timer started at a known moment shoots next, in counter
// counts. Restarting a timer costs more than its tick, and a timer left alone
// can wake a hair before the frame is due, which is a wasted wake: the frame
// timer is restarted only when its next shot would come before the next frame
// or more than `slack` after it. The timer starts its count a little after
// the moment given here, so the real shots are never earlier than these.
class TTimerBeat {
 public:
  void Started(int64_t at, int64_t interval) {
    start_ = at;
    interval_ = interval;
  }
  void Forget() { interval_ = 0; }
  // A tick `slack` or more after its shot may have been one the timer moved
  // on from; then where it shoots is no longer known.
  bool Keeps(int64_t now, int64_t due, int64_t slack) const {
    if (interval_ <= 0 || now < start_ + interval_) return false;
    const int64_t shot = start_ + (now - start_) / interval_ * interval_;
    if (now - shot >= slack) return false;
    const int64_t next = shot + interval_;
    return next >= due && next - due <= slack;
  }

 private:
  int64_t start_ = 0;
  int64_t interval_ = 0;
};

}  // namespace kvl
