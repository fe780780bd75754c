#include "common/part_workers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

namespace kvl {
namespace {

// Every part of every job runs exactly once, each on its own thread, and the
// job is over when Run returns; a pool that never ran a job ends cleanly.
TEST(PartWorkers, EveryPartRunsOnceOnItsOwnThreadBeforeRunReturns) {
  for (const int parts : {1, 2, 4}) {
    SCOPED_TRACE(parts);
    TKvPartWorkers workers(parts);
    ASSERT_EQ(workers.Parts(), parts);
    for (int job = 0; job < 200; ++job) {
      std::array<std::atomic<int>, 4> runs{};
      std::array<std::thread::id, 4> ids{};
      auto work = [&](int part) {
        ids[part] = std::this_thread::get_id();
        runs[part].fetch_add(1);
      };
      workers.Run(work);
      std::set<std::thread::id> distinct;
      for (int p = 0; p < parts; ++p) {
        ASSERT_EQ(runs[p].load(), 1) << "job " << job << " part " << p;
        distinct.insert(ids[p]);
      }
      for (int p = parts; p < 4; ++p) ASSERT_EQ(runs[p].load(), 0);
      ASSERT_EQ(static_cast<int>(distinct.size()), parts);
      ASSERT_EQ(ids[0], std::this_thread::get_id()) << "part 0 runs on the caller";
    }
  }
  TKvPartWorkers idle(4);
}

// The parts really run at the same time: each waits for all the others.
TEST(PartWorkers, PartsRunTogether) {
  TKvPartWorkers workers(4);
  std::atomic<int> arrived{0};
  auto work = [&](int) {
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  };
  workers.Run(work);
  EXPECT_EQ(arrived.load(), 4);
}

TEST(PartWorkers, DefaultPartsFollowTheProcessors) {
  EXPECT_EQ(TKvPartWorkers::DefaultParts(0), 1);
  EXPECT_EQ(TKvPartWorkers::DefaultParts(1), 1);
  EXPECT_EQ(TKvPartWorkers::DefaultParts(3), 3);
  EXPECT_EQ(TKvPartWorkers::DefaultParts(64), 4);
  EXPECT_EQ(TKvPartWorkers(0).Parts(), 1);
}

}  // namespace
}  // namespace kvl
