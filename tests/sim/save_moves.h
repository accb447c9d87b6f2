// Moves of a simulated day around a game's save: vexo closed at any moment
// of a save's life (in its wait, just after its write, while it keeps the
// save for its next start), two games of one champion waiting for a
// refusing disk, the player's names and undos while a save waits, the
// machine's clock jumping between saves, and files of others dropped into
// the history and the kept-saves folder. Their draws are their own, so that
// the days found before these moves play their other moves as they did.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "base/output.h"
#include "datadragon/datadragon.h"
#include "sim/disk.h"
#include "sim/judge.h"
#include "sim/judge_saves.h"
#include "sim/scheduler.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {

struct SaveMoves {
  World& w;
  Scheduler& s;
  Checker& c;
  SaveJudge& judge;
  const datadragon::KnownChampions& known;
  base::ScopedOutputCapture& out;
  testing_support::RefusingEnv& disk;
  Disk& keepDisk;  // the kept-saves folder's steps
  fs::path cache;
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
  void afterEnd(size_t game);
  void twoGamesWaiting();
  void dropOddFiles();
};

}  // namespace sim
