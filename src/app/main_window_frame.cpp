// The main window's frame timer: the machine's frames with their sound, and
// when the timer wakes next.
#include <algorithm>
#include <cmath>

#include "app/main_window.h"

namespace kvl {

void TForm4::FrameTimerTimer() {
  StepDashboardMotion();
  const bool machineRuns = !Paused && (!ConsoleViewOn || ConsoleMode == kConsoleGame);
  const int n = frameClock_.Tick(machineRuns);
  ScheduleNextTick(machineRuns);
  if (!machineRuns) {
    displaySim_->Render();
    UpdateChangedViewport();
    return;
  }
  if (n < 1) return;
  PollInput();
  TKorvelEmulator& m = displaySim_->Machine;
  for (int f = 0; f < n; ++f) {
    displaySim_->RunFrameAndRender();
    ++framesRun_;
    const double ay = m.GetAySampleRate(), bits = m.GetBeeperBitRate();
    if (ay >= 8000 && ay <= 240000) soundOutput_->PcmRate = ay;
    if (bits >= 8000 && bits <= 2000000) soundOutput_->BitRate = bits;
    const int volume = Muted ? 0 : std::clamp(m.Settings.MasterVolume, 0, 127);
    const int level = Muted ? 0 : std::clamp(m.Settings.BeeperVolume, 0, 100);
    soundOutput_->Volume = volume / 127.0;
    soundOutput_->BeeperScale = level / 100.0;
    const int32_t ayCount = m.ReadAySamples(ayBuffer_.data(), static_cast<int32_t>(ayBuffer_.size()));
    const int32_t wordCount = m.ReadBeeperWords(beeperBuffer_.data(), static_cast<int32_t>(beeperBuffer_.size()));
    soundOutput_->FeedFrame(ayBuffer_.data(), ayCount, beeperBuffer_.data(), wordCount);
    soundOutput_->Pump();
  }
  UpdateDiskIndicator();
  const uint32_t count = m.GetFxSlotApplyCount();
  if (count != LastSlotApplyCount) {
    LastSlotApplyCount = count;
    RefreshFxSlotWindows();
  }
  RefreshFxFrameWindows();
  UpdateStatus();
  UpdateChangedViewport();
}

// The timer wakes when the next frame is due instead of every 5 ms, since a
// tick without a frame has nothing to do; the scheduler's rules stay the
// same. The dashboard's kinetic scrolling moves once per tick, so it keeps
// its 5 ms while it moves; otherwise a stopped machine has only the picture
// to refresh, at the frame rate. A running machine's timer keeps its beat
// while that beat brings it within a millisecond or two after each frame.
void TForm4::ScheduleNextTick(bool machineRuns) {
  const double frameMs = 1000.0 / TFrameClock::kFrameRate;
  int ms = static_cast<int>(frameMs);
  const bool dashboardMoves =
      ConsoleViewOn && ConsoleMode == kConsoleDashboard && DashView && DashView->Velocity() != 0;
  if (dashboardMoves || !machineRuns) {
    if (dashboardMoves) ms = kFrameTickMs;
    timerBeat_.Forget();
    if (frameTimer_.interval() != ms) frameTimer_.setInterval(ms);
    return;
  }
  const double wait = (1.0 - frameClock_.Accumulator()) * frameMs;
  const int64_t now = frameClock_.LastCount(), perMs = frameClock_.Frequency() / 1000;
  const int64_t due = now + static_cast<int64_t>(std::ceil(wait * static_cast<double>(perMs)));
  if (frameTimer_.isActive() && timerBeat_.Keeps(now, due, 2 * perMs)) return;
  ms = std::clamp(static_cast<int>(std::ceil(wait)), 1, ms);
  if (!frameTimer_.isActive()) {
    frameTimer_.setInterval(ms);
    return;
  }
  frameTimer_.start(ms);
  timerBeat_.Started(now, ms * perMs);
}

}  // namespace kvl
