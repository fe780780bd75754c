#pragma once
// A few kept threads that share one job split in parts: the caller runs part
// 0 itself and returns when every part is done. For per-frame work that is
// too big for one core's budget; nothing is allocated per job.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kvl {

class TKvPartWorkers {
 public:
  // parts: the caller plus parts - 1 threads, started on the first job.
  explicit TKvPartWorkers(int parts);
  ~TKvPartWorkers();
  TKvPartWorkers(const TKvPartWorkers&) = delete;
  TKvPartWorkers& operator=(const TKvPartWorkers&) = delete;

  int Parts() const { return parts_; }

  // Calls job(part) once for every part in [0, Parts()), at the same time.
  template <class F>
  void Run(F& job) {
    RunParts([](void* j, int part) { (*static_cast<F*>(j))(part); }, &job);
  }

  // The parts a machine with this many processors is given.
  static int DefaultParts(unsigned processors);

 private:
  void RunParts(void (*call)(void*, int), void* job);
  void Work(int part);

  const int parts_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kvl
