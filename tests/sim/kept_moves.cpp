#include "sim/kept_moves.h"

namespace sim {

void KeptMoves::Start() {
  if (!oneIn(3)) return;
  s.Spawn("refused across a close", [this] {
    for (size_t seen = c.games.size();; ++seen) {
      s.WaitUntil([&] { return c.games.size() > seen; }, Duration(500));
      if (c.refusing || c.down || !oneIn(5)) continue;
      refusedAcrossClose(seen);
    }
  });
}

// The disk refuses as the game ends (a disk gone to sleep, access taken
// away, a full disk), the save is refused and kept, and the player closes
// vexo while it waits.
void KeptMoves::refusedAcrossClose(size_t game) {
  using Scope = testing_support::RefusingEnv::Scope;
  using Step = testing_support::RefusingEnv::Step;
  const bool everything = oneIn(2);
  const char* cause = everything ? "Operation not permitted" : "No space left on device";
  w.Note(std::string(everything ? "the disk refuses every access: " : "the disk refuses writes: ") + cause + " (as " +
         c.games[game].name + "'s game ends)");
  disk.Refuse(cause, everything ? Scope::everything : Scope::writes, Step::create);
  if (everything) c.readsRefusedUntil = Clock::time_point::max();
  c.refusing = c.readOnly = true;
  const int refusal = ++c.refusals;
  // Past the save's first try, and its word to the player.
  s.Sleep(within(seconds(8), seconds(60)));
  if (c.refusals != refusal || c.down) return;  // the day's own disk moves took over
  const bool backWhileDown = !oneIn(3);
  close("as the player closes it, the save of " + c.games[game].name + "'s game waiting for the disk",
        [this, refusal, backWhileDown] {
          if (backWhileDown) allow(refusal);
        });
  if (backWhileDown) return;
  s.WaitUntil([&] { return !c.down || c.refusals != refusal; }, Duration(100));
  s.Sleep(within(seconds(1), seconds(60)));
  allow(refusal);
}

void KeptMoves::allow(int refusal) {
  if (c.refusals != refusal || !c.refusing) return;
  disk.Allow();
  if (c.readsRefusedUntil == Clock::time_point::max()) c.readsRefusedUntil = s.Now();
  c.refusing = c.readOnly = false;
  c.refusalEnded = s.Now();
  w.Note("the disk takes writes again");
}

}  // namespace sim
