#include "sim/scheduler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace {

using std::chrono::milliseconds;

// Three tasks that sleep in steps, two of them due at the same moments:
// what ran when, as one text.
std::string play(uint64_t seed) {
  Scheduler s(seed);
  std::string trace;
  const auto start = s.Now();
  auto at = [&] { return std::to_string((s.Now() - start) / milliseconds(1)); };
  for (const char* name : {"a", "b"}) {
    s.Spawn(name, [&, name] {
      for (int i = 0; i < 3; ++i) {
        trace += std::string(name) + "@" + at() + " ";
        s.Sleep(milliseconds(1000));
      }
    });
  }
  s.Spawn("c", [&] {
    s.Sleep(milliseconds(1500));
    trace += "c@" + at() + " ";
    s.Spawn("d", [&] { trace += "d@" + at() + " "; });
  });
  s.RunUntil(start + std::chrono::hours(1));
  EXPECT_EQ(s.Live(), 0u);
  EXPECT_EQ(s.Now(), start + std::chrono::hours(1));
  return trace;
}

TEST(Scheduler, OneTaskAtATimeInVirtualTimeTheSeedPicksAmongTies) {
  const std::string first = play(1);
  // Time moves by the sleeps alone, at once.
  for (const char* event : {"a@0 ", "b@0 ", "a@1000 ", "b@1000 ", "c@1500 ", "d@1500 ", "a@2000 ", "b@2000 "}) {
    EXPECT_NE(first.find(event), std::string::npos) << event << " in " << first;
  }
  EXPECT_LT(first.find("c@1500"), first.find("d@1500")) << "a task spawned by another runs after it";
  EXPECT_LT(first.find("a@1000"), first.find("c@1500"));
  // The same seed gives the same run; some other seed orders the ties
  // otherwise.
  EXPECT_EQ(play(1), first);
  bool otherOrder = false;
  for (uint64_t seed = 2; seed < 20 && !otherOrder; ++seed) otherOrder = play(seed) != first;
  EXPECT_TRUE(otherOrder);
}

TEST(Scheduler, StopsAtTheLimitAndTasksWaitForWhatTheyNeed) {
  Scheduler s(7);
  const auto start = s.Now();
  bool ready = false;
  int turns = 0;
  s.Spawn("waiter", [&] { s.WaitUntil([&] { return ++turns, ready; }, milliseconds(100)); });
  s.Spawn("setter", [&] {
    s.Sleep(milliseconds(450));
    ready = true;
  });
  s.RunUntil(start + milliseconds(300));
  EXPECT_EQ(s.Live(), 2u);
  EXPECT_EQ(s.Now(), start + milliseconds(300));
  s.RunUntil(start + milliseconds(1000));
  EXPECT_EQ(s.Live(), 0u);
  EXPECT_EQ(turns, 6) << "looked at 0, 100, 200, 300, 400 and 500 ms";

  // A parked task takes no turns until another wakes it, at that moment.
  uint64_t sleeper = 0;
  Clock::time_point woken{};
  s.Spawn("parked", [&] {
    sleeper = s.Self();
    s.Park();
    woken = s.Now();
  });
  s.Spawn("waker", [&] {
    s.Sleep(milliseconds(5000));
    s.Wake(sleeper);
  });
  EXPECT_EQ(s.RunUntil(start + milliseconds(4000)), 2u) << "each task's first turn only";
  EXPECT_EQ(s.Live(), 2u);
  s.RunUntil(start + std::chrono::hours(1));
  EXPECT_EQ(s.Live(), 0u);
  EXPECT_EQ(woken, start + milliseconds(6000));

  // A sleep a wake cuts short ends at the wake; one nobody wakes ends when
  // its time is up.
  const auto now = s.Now();
  uint64_t napper = 0;
  std::vector<std::pair<bool, Clock::time_point>> naps;
  s.Spawn("napper", [&] {
    napper = s.Self();
    for (int i = 0; i < 2; ++i) {
      const bool cut = s.SleepUnlessWoken(milliseconds(1000));
      naps.emplace_back(cut, s.Now());
    }
  });
  s.Spawn("waker", [&] {
    s.Sleep(milliseconds(300));
    s.Wake(napper);
  });
  s.RunUntil(now + std::chrono::hours(1));
  ASSERT_EQ(naps.size(), 2u);
  EXPECT_TRUE(naps[0].first);
  EXPECT_EQ(naps[0].second, now + milliseconds(300));
  EXPECT_FALSE(naps[1].first);
  EXPECT_EQ(naps[1].second, now + milliseconds(1300));
}

// A process killed: its tasks, and those they spawned, run no more; the
// rest go on. A mutex held across a sleep makes another task wait in
// virtual time, not block the one thread every task runs on.
TEST(Scheduler, AKilledGroupStopsAndATakenMutexWaitsInVirtualTime) {
  Scheduler s(3);
  const auto start = s.Now();
  int worker = 0, child = 0, other = 0;
  s.SpawnIn(1, "worker", [&] {
    s.Spawn("child", [&] {
      for (;; ++child) s.Sleep(milliseconds(100));
    });
    for (;; ++worker) s.Sleep(milliseconds(100));
  });
  s.Spawn("killer", [&] {
    s.Sleep(milliseconds(1050));
    s.Kill(1);
  });
  s.Spawn("other", [&] {
    for (;; ++other) s.Sleep(milliseconds(100));
  });
  s.RunUntil(start + milliseconds(5000));
  EXPECT_EQ(worker, 10);
  EXPECT_EQ(child, 10);
  EXPECT_EQ(other, 50);

  std::mutex mu;
  Clock::time_point got{};
  s.Spawn("holder", [&] {
    std::lock_guard<std::mutex> lock(mu);
    s.Sleep(milliseconds(2000));
  });
  s.Spawn("waiter", [&] {
    s.Sleep(milliseconds(10));
    std::lock_guard<std::mutex> lock(mu);
    got = s.Now();
  });
  s.RunUntil(start + milliseconds(10000));
  EXPECT_GE(got, start + milliseconds(7000));
  EXPECT_LE(got, start + milliseconds(7010));
}

}  // namespace
}  // namespace sim
