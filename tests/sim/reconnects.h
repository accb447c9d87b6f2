// The client's reconnects and error spells in a simulated day: a game
// process launched again under the same game id, a client that crashes and
// reconnects after a game, and a client whose services answer errors for
// minutes. Their draws are the world's Relaunches(), so that the days found
// before these moves play their other moves as they did.
#pragma once

#include <string>

#include "sim/judge.h"
#include "sim/scheduler.h"
#include "sim/world.h"

namespace sim {

// The game runs: now and then its process crashes or the player drops, and
// the client launches it again (GameStart, sometimes FailedToLaunch and a
// Reconnect or another GameStart), the session naming the same game.
// Returns true when the game ended while its process was launched again
// (the team finished it meanwhile): the next phase is the game's end.
bool maybeRelaunch(World& w, Scheduler& s, Checker& c);

// The client crashes in the post-game phase `phase` and reconnects to it.
void maybeReconnectAfterGame(World& w, Scheduler& s, const std::string& phase);

// Now and then, as a game's end is told, the client's services fail every
// request for two to five minutes, long enough for vexo to give up reading
// the game's keys, and the player waits for them in the game's end, no
// champion select before they answer again. Drawn from
// AfterGameFailures().
void maybeFailAfterGame(World& w, Scheduler& s);

// Now and then the client answers every request with a JSON error body for
// one to ten minutes, whatever phase it is in.
void errorSpells(World& w, Scheduler& s);

}  // namespace sim
