// Moves of a simulated day around a save kept for vexo's next start: the
// disk refusing from a game's end, before the save's first try, the player
// closing vexo while the save waits for it, and the disk taking writes
// again while vexo is down or soon after its start. Their draws are their
// own, so that the days found before these moves play as they did.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "sim/judge.h"
#include "sim/scheduler.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {

struct KeptMoves {
  World& w;
  Scheduler& s;
  Checker& c;
  testing_support::RefusingEnv& disk;
  // Ends vexo's process as the player closes it; `whileDown` runs before
  // the next start.
  std::function<void(const std::string& where, std::function<void()> whileDown)> close;
  std::mt19937_64 rng;

  // Spawns the day's moves.
  void Start();

 private:
  bool oneIn(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; }
  Duration within(Duration low, Duration high) {
    return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(rng));
  }
  void refusedAcrossClose(size_t game);
  void allow(int refusal);
};

}  // namespace sim
