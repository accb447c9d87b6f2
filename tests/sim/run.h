// One simulated day of vexo beside a random client and player, from one
// seed: the whole program (its worker, console and save tasks) on virtual
// time, with the player's promises checked as it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

struct Outcome {
  bool kept = true;    // every promise held
  std::string broken;  // the promise broken, when one was
  std::string trace;   // what happened, for a person to read
  int games = 0;       // games played to their end
};

// Plays `seed` for `length` of virtual time in a scratch home folder.
Outcome RunSeed(uint64_t seed, std::chrono::hours length);

}  // namespace sim
