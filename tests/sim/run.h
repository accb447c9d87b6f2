// One simulated day of vexo beside a random client and player, from one
// seed: the whole program (its worker, console and save tasks) on virtual
// time, with the player's promises checked as it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// A day whose task blocked outside virtual time cannot be taken down: the
// blocked thread holds what it holds. RunSeed then hands its outcome to
// this hook, which must not return (a process of its own reports and
// ends); without one, it prints the outcome and aborts.
void SetAbandonDay(std::function<void(const Outcome&)> hook);

}  // namespace sim
