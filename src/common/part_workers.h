#pragma once
// A few kept threads that help the calling thread through one job cut in
// chunks. The caller starts on the chunks at once and the helpers take what
// is left as they wake, so a slow wake never makes the job slower than the
// caller alone. Nothing is allocated per job.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kvl {

class TKvPartWorkers {
 public:
  // threads: the caller plus threads - 1 helpers, started on the first job.
  explicit TKvPartWorkers(int threads);
  ~TKvPartWorkers();
  TKvPartWorkers(const TKvPartWorkers&) = delete;
  TKvPartWorkers& operator=(const TKvPartWorkers&) = delete;

  int Threads() const { return threads_; }

  // Calls job(chunk) once for every chunk in [0, chunks) and returns when
  // all are done. Chunks may run at the same time, in any order.
  template <class F>
  void Run(int chunks, F& job) {
    RunChunks(chunks, [](void* j, int chunk) { (*static_cast<F*>(j))(chunk); }, &job);
  }

  // The threads a machine with this many processors is given.
  static int DefaultThreads(unsigned processors);

 private:
  void RunChunks(int chunks, void (*call)(void*, int), void* job);
  // Runs chunks of job `generation` while it has any left.
  void TakeChunks(uint32_t generation, int chunks, void (*call)(void*, int), void* job);
  void Help();

  const int threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // The job's generation (high half) and its next chunk (low half): a
  // helper that wakes after its job is over finds another generation and
  // touches nothing.
  std::atomic<uint64_t> cursor_{0};
  std::atomic<int> done_{0};
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
  int chunks_ = 0;
  uint32_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

// Runs the chunks with the workers' help, or on the caller alone without them.
template <class F>
void RunChunks(TKvPartWorkers* workers, int chunks, F& job) {
  if (workers != nullptr) workers->Run(chunks, job);
  else
    for (int c = 0; c < chunks; ++c) job(c);
}

}  // namespace kvl
