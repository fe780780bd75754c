#include "common/part_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace kvl {

namespace {

// Every chunk of every job runs exactly once and is done when Run returns,
// whatever the number of threads and chunks; a pool that never ran a job
// ends cleanly.
TEST(PartWorkers, EveryChunkRunsOnceBeforeRunReturns) {
  for (const int threads : {1, 2, 4}) {
    TKvPartWorkers workers(threads);
    ASSERT_EQ(workers.Threads(), threads);
    for (const int chunks : {0, 1, 3, 25}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << chunks << " chunks");
      for (int job = 0; job < 100; ++job) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(chunks));
        std::vector<int> results(static_cast<size_t>(chunks), 0);
        auto work = [&](int chunk) {
          runs[static_cast<size_t>(chunk)].fetch_add(1);
          results[static_cast<size_t>(chunk)] = chunk * 3 + job;
        };
        workers.Run(chunks, work);
        for (int c = 0; c < chunks; ++c) {
          ASSERT_EQ(runs[static_cast<size_t>(c)].load(), 1) << "job " << job << " chunk " << c;
          ASSERT_EQ(results[static_cast<size_t>(c)], c * 3 + job) << "seen by the caller";
        }
      }
    }
  }
  TKvPartWorkers idle(4);
}

// The helpers take chunks beside the caller: a job whose chunks each wait
// for the one after them to start can only finish with several threads.
TEST(PartWorkers, HelpersRunChunksBesideTheCaller) {
  TKvPartWorkers workers(4);
  std::atomic<int> started{0};
  std::set<std::thread::id> ids;
  std::mutex idsMutex;
  auto work = [&](int) {
    {
      std::lock_guard<std::mutex> lock(idsMutex);
      ids.insert(std::this_thread::get_id());
    }
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
  };
  workers.Run(2, work);
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(ids.size(), 2u);
}

TEST(PartWorkers, DefaultThreadsFollowTheProcessors) {
  EXPECT_EQ(TKvPartWorkers::DefaultThreads(0), 1);
  EXPECT_EQ(TKvPartWorkers::DefaultThreads(1), 1);
  EXPECT_EQ(TKvPartWorkers::DefaultThreads(3), 3);
  EXPECT_EQ(TKvPartWorkers::DefaultThreads(64), 4);
  EXPECT_EQ(TKvPartWorkers(0).Threads(), 1);
}

}  // namespace
}  // namespace kvl
