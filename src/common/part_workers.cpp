/*
 * Runs a job's chunks on the calling thread and on helpers that sleep between jobs. RunChunks
 * publishes the job under the mutex and wakes the helpers; all threads then claim chunks through
 * one atomic cursor, and the caller waits until the done count is full. The shared fields describe
 * a single job, so calls to RunChunks must not overlap.
 */
#include "common/part_workers.h"

#include <algorithm>

namespace kvl {

TKvPartWorkers::TKvPartWorkers(int threads) : threads_(std::max(1, threads)) {}

TKvPartWorkers::~TKvPartWorkers() {
  {
    // Setting the flag under the mutex keeps a helper from missing it between its test and its
    // sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : helpers_) t.join();
}

int TKvPartWorkers::DefaultThreads(unsigned processors) {
  // Beyond four the work is bound by memory, not by cores.
  return static_cast<int>(std::clamp(processors, 1u, 4u));
}

void TKvPartWorkers::RunChunks(int chunks, void (*call)(void*, int), void* job) {
  if (chunks <= 0) return;
  if (threads_ == 1 || chunks == 1) {
    for (int c = 0; c < chunks; ++c) call(job, c);
    return;
  }
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (helpers_.empty())
      for (int t = 1; t < threads_; ++t) helpers_.emplace_back(&TKvPartWorkers::Help, this);
    generation = ++generation_;
    call_ = call;
    job_ = job;
    chunks_ = chunks;
    done_.store(0, std::memory_order_relaxed);
    cursor_.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
  }
  wake_.notify_all();
  TakeChunks(generation, chunks, call, job);
  // What is left is being run by helpers that are awake: a short wait.
  while (done_.load(std::memory_order_acquire) < chunks) std::this_thread::yield();
}

void TKvPartWorkers::TakeChunks(uint32_t generation, int chunks, void (*call)(void*, int), void* job) {
  uint64_t cursor = cursor_.load(std::memory_order_acquire);
  for (;;) {
    const int next = static_cast<int>(cursor & 0xFFFFFFFFu);
    if (static_cast<uint32_t>(cursor >> 32) != generation || next >= chunks) return;
    // Generation and chunk are compared together, so a late helper cannot claim a chunk of a newer
    // job. On failure the cursor is reloaded and both are tested again.
    if (!cursor_.compare_exchange_weak(cursor, cursor + 1, std::memory_order_acq_rel)) continue;
    call(job, next);
    // Counted after the call, so a full count means finished work, not merely claimed chunks.
    done_.fetch_add(1, std::memory_order_acq_rel);
    cursor = cursor_.load(std::memory_order_acquire);
  }
}

void TKvPartWorkers::Help() {
  uint32_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    void (*call)(void*, int) = call_;
    void* job = job_;
    const int chunks = chunks_;
    lock.unlock();
    TakeChunks(seen, chunks, call, job);
    lock.lock();
  }
}

}  // namespace kvl
