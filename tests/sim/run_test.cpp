#include "sim/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Seeds played in every test run: a simulated day each, checked against
// the player's promises.
TEST(Simulation, FixedSeedsKeepEveryPromise) {
  for (uint64_t seed : {1, 2, 3}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
    if (std::getenv("VEXO_SIM_TRACE") != nullptr)
      std::printf("seed %llu: %d games\n%s", static_cast<unsigned long long>(seed), o.games, o.trace.c_str());
  }
}

// A longer search, run by hand: VEXO_SIM_SEEDS="<count> <first seed>"
// plays that many seeds of 2 virtual hours each and stops at the first
// broken promise.
TEST(Simulation, SeedsNamedByTheEnvironment) {
  const char* spec = std::getenv("VEXO_SIM_SEEDS");
  if (spec == nullptr) GTEST_SKIP() << "set VEXO_SIM_SEEDS=\"<count> <first seed>\"";
  unsigned long long count = 0, first = 0;
  ASSERT_EQ(std::sscanf(spec, "%llu %llu", &count, &first), 2) << spec;
  int games = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const Outcome o = RunSeed(seed, std::chrono::hours(2));
    games += o.games;
    ASSERT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
  }
  std::printf("%llu seeds from %llu, %d games: every promise kept\n", count, first, games);
}

}  // namespace
}  // namespace sim
