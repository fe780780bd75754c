#include "common/part_workers.h"

#include <algorithm>

namespace kvl {

TKvPartWorkers::TKvPartWorkers(int parts) : parts_(std::max(1, parts)) {}

TKvPartWorkers::~TKvPartWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

int TKvPartWorkers::DefaultParts(unsigned processors) {
  // Beyond four the parts are bound by memory, not by cores.
  return static_cast<int>(std::clamp(processors, 1u, 4u));
}

void TKvPartWorkers::RunParts(void (*call)(void*, int), void* job) {
  if (parts_ == 1) {
    call(job, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty())
      for (int part = 1; part < parts_; ++part) threads_.emplace_back(&TKvPartWorkers::Work, this, part);
    call_ = call;
    job_ = job;
    pending_ = parts_ - 1;
    ++generation_;
  }
  wake_.notify_all();
  call(job, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void TKvPartWorkers::Work(int part) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    void (*call)(void*, int) = call_;
    void* job = job_;
    lock.unlock();
    call(job, part);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace kvl
