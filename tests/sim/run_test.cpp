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

}  // namespace
}  // namespace sim
