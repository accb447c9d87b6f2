// A simulated day's world in motion: the games a client plays, the
// player at the console and in the set files, the disk's faults. Each move
// tells the judge what the player is owed.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "base/output.h"
#include "datadragon/datadragon.h"
#include "sim/judge.h"
#include "sim/scheduler.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {

inline Duration between(World& w, Duration low, Duration high) {
  return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(w.Rng()));
}
inline bool chance(World& w, int percent) { return std::uniform_int_distribution<int>(0, 99)(w.Rng()) < percent; }
template <class T, size_t N>
const T& pick(World& w, const T (&from)[N]) {
  return from[std::uniform_int_distribution<size_t>(0, N - 1)(w.Rng())];
}

// The champions of the simulator's list, and one it lacks.
constexpr int64_t champions[] = {103, 1, 145, 20, 36, 62, 86, 200, 9999};

// One game from the lobby back to the lobby, with what a player and a
// client do along the way.
void playGame(World& w, Scheduler& s, Checker& c, int& games);

// The player away from the games: at the console, in the set files, in
// the cache folder; and the machine's clock.
void playerMoves(World& w, Scheduler& s, Checker& c, const datadragon::KnownChampions& known,
                 base::ScopedOutputCapture& out, const fs::path& cache);

// The sets folder refusing now and then (and, for `atStart`, from the
// day's start).
void diskMoves(World& w, Scheduler& s, Checker& c, testing_support::RefusingEnv& disk, Duration atStart);

// A line typed at the console, answered and judged.
void typeLine(World& w, Scheduler& s, Checker& c, const std::string& typedLine, const datadragon::KnownChampions& known,
              base::ScopedOutputCapture& out);

// "undo" or "history" and the name of a set the folder holds, typed at
// the console, answered and judged by the judge's own reading of the
// history; `rng` draws which.
void typeUndo(World& w, Scheduler& s, Checker& c, std::mt19937_64& rng, const datadragon::KnownChampions& known,
              base::ScopedOutputCapture& out, const std::string& only = {});

// A key text and a spell event, as a player sets them.
std::string keyText(World& w);
std::string someEvent(World& w);

}  // namespace sim
