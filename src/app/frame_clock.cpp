/*
 * Turns elapsed counter time into whole machine frames. Restart takes a baseline sample; each Tick
 * measures from the previous sample, adds the time to a fractional accumulator and hands out the
 * whole frames in it.
 */
#include "app/frame_clock.h"

#include <chrono>

namespace kvl {

TPerfCounter TFrameClock::SteadyCounter() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return {1000000000, static_cast<int64_t>(ns)};
}

TFrameClock::TFrameClock(CounterSource source) : source_(std::move(source)) { Restart(); }

void TFrameClock::Restart() {
  accumulator_ = 0;
  const TPerfCounter c = source_();
  perfFrequency_ = c.frequency;
  lastPerfCount_ = c.count;
}

int TFrameClock::Tick(bool machineRuns) {
  const int64_t now = source_().count;
  double dt = 1.0 / kFrameRate;
  if (perfFrequency_ >= 1 && lastPerfCount_ >= 1)
    dt = static_cast<double>(now - lastPerfCount_) / static_cast<double>(perfFrequency_);
  // Stored before the paused return, so time spent paused is not caught up later.
  lastPerfCount_ = now;
  if (!machineRuns) {
    accumulator_ = 0;
    return 0;
  }
  if (dt < 0) dt = 0;
  if (dt > kMaxStep) dt = kMaxStep;
  accumulator_ += dt * kFrameRate;
  const int n = static_cast<int>(accumulator_);
  if (n < 1) return 0;
  if (n > kMaxFramesPerTick) {
    accumulator_ = 0;
    return kMaxFramesPerTick;
  }
  // The fraction carries over: 30 ms adds 1.5, so one frame runs and 0.5 waits.
  accumulator_ -= n;
  return n;
}

}  // namespace kvl
