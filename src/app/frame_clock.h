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

 private:
  CounterSource source_;
  int64_t perfFrequency_ = 0;
  int64_t lastPerfCount_ = 0;
  double accumulator_ = 0;
};

}  // namespace kvl
