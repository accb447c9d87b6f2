// The life of the player's game as the worker follows it, from champion
// select to its end, as one state machine. It does no I/O: the worker tells
// it what each poll of the client said (the phase, the game's id, the
// champion the game's teams or a late event name) and what the
// champion-select step read, and it answers what to do, in order (save a
// game, read the client's bindings now, tell the player, run the
// champion-select step). It only logs.
//
// A game is known by its id from the moment the client names it while it is
// launched, running or over (not in champion select, which names none, and
// not at GameStart or FailedToLaunch, whose session may still name the game
// before). The states, and what moves each to which next:
//
// idle: no game in mind (a lobby, matchmaking, no session, a game's end
// once its save has started).
//   Matchmaking, the lobby picked -> queued        the first pick's set goes out (sendPick): the
//   champions (Swiftplay)                          usual case has its set long before the game;
//                                                  while a save of the game before has not read
//                                                  the client's keys, the pick waits (see queued)
//   ReadyCheck                    -> matchFound
//   ChampSelect                   -> selecting     a new champion select
//   GameStart                     -> launching     a champion select no poll saw (vexo started late)
//   FailedToLaunch                -> launchFailed
//   InProgress, Reconnect         -> playing       a game seen only running: its teams may say whose
//   a game phase of the game      -> idle          the client reconnects to a game over (it crashed
//   whose end was seen last                        after it), whose save has started: not saved again;
//                                                  or a game first seen over (vexo started after its
//                                                  end), which is not this process's to save, or one
//                                                  whose save an earlier process kept (see Over)
//   any other                     -> idle
//
// queued: matchmaking in a queue whose lobby picked the champions, one per
// position; the first pick's set is out, or waits for the saves of games
// before to read the client's keys (Poll::savesReading), or they would be
// this pick's set. Which pick the game gives is told only from its
// champion select on.
//   any poll, the pick waiting,   -> the same      the pick's set goes out (sendPick); so it does
//   no save reading                                in matchFound
//   Matchmaking                   -> queued        no set goes out again
//   ReadyCheck                    -> matchFound
//   ChampSelect                   -> selecting     the pick's set out stays the one out; a pick
//                                                  still waiting is dropped, the champion-select
//                                                  step sends the given pick's set; after polls
//                                                  failed for a while, the lobby's picks are
//                                                  forgotten (another queue may have begun)
//   GameStart                     -> launching     a champion select no poll saw
//   InProgress, Reconnect         -> playing
//   any other                     -> idle          the queue left: its set stays the one out, not
//                                                  sent again when the same queue starts again (a
//                                                  pick still waiting is dropped, and waits anew)
//
// matchFound: the ready check. From here until the game starts the client
// is looked at every second, stream or not: a champion select may last one
// second.
//   ReadyCheck                    -> matchFound
//   Matchmaking                   -> queued, or idle when the lobby picked none (a ready check declined);
//                                      the pick's set out stays the one out
//   ChampSelect                   -> selecting     the pick's set out (if any) stays the one out
//   GameStart                     -> launching     a champion select no poll saw
//   InProgress, Reconnect         -> playing
//   any other                     -> idle
//
// selecting: champion select; the champion locked in, if the step read one.
//   ChampSelect                   -> selecting     the same one
//   a phase of a game, after      -> as below,     the champion select seen may not be this game's
//   polls failed for a while         the pick      (a dodge, and another one, while the client could
//                                    unsure        not be asked): the pick counts only once the
//                                                  game's teams name it; a game that ends with no
//                                                  champion is told not saved (tellLostPick)
//   GameStart                     -> launching
//   FailedToLaunch                -> launchFailed
//   InProgress, Reconnect         -> playing
//   any other                     -> idle          a dodge, or a lobby between: nothing to save
//
// launching: GameStart seen after champion select, the game not yet seen
// running. When the game's teams (or a late pick) name a champion whose set
// is not the one out, its set goes out now (sendAtLaunch), the best chance
// there is: whether the game took it is told after the game.
//   GameStart, FailedToLaunch     -> launching
//   InProgress, Reconnect         -> playing
//   a post-game phase             -> idle, saved   the client may close as the game starts: a game
//                                                  launched and then over was played
//   ChampSelect                   -> selecting     } the launch left; when the last poll saw GameStart
//   any other                     -> idle          } and the stream kept silent, told that whether
//                                                    the game was played cannot be told
//
// launchFailed: FailedToLaunch straight after champion select.
//   GameStart                     -> launching
//   FailedToLaunch                -> launchFailed
//   InProgress, Reconnect         -> playing       the player reconnected: the same game
//   ChampSelect                   -> selecting
//   any other                     -> idle          no game: nothing to save
//
// playing: the game seen running.
//   InProgress, Reconnect         -> playing
//   GameStart, FailedToLaunch     -> relaunching   a reconnect relaunches the game process; the
//                                                  client's bindings are read now (readHeld), in
//                                                  case it is the next game's launch instead
//   GameStart, FailedToLaunch     -> launching     naming another game: the game in mind ended, and
//                                                  the next champion select passed, between two
//                                                  polls; saved with the bindings read now (no set
//                                                  went out since)
//   ChampSelect                   -> selecting     the game ended unseen: saved with the bindings
//                                                  read now
//   a phase naming another game   -> the same      the game in mind ended and another began unseen;
//                                                  its end is past, so its bindings are nobody's:
//                                                  told not saved; the new game is the champion's
//                                                  its teams name, or nobody's
//   any other                     -> idle, saved   the game's end
//
// relaunching: GameStart or FailedToLaunch after the game ran. Most often a
// reconnect of the game in mind; when a champion select passed unseen, the
// next game's launch. The next phase that names a game tells which; until
// then the game's teams are not read (the next game's launch names the game
// before while its teams are the next game's).
//   a phase naming another game   -> as from launching, the game in mind saved with the bindings held;
//                                                  but when a poll failed since the relaunch,
//                                                  it may have been the game
//                                                  going on, which then ran and ended unseen: the
//                                                  bindings held may be older than its end, and it
//                                                  is told not saved
//   GameStart, FailedToLaunch     -> relaunching
//   InProgress, Reconnect         -> playing       the same game, going on
//   ChampSelect                   -> selecting     the game ended unseen: saved with the bindings
//                                                  read now
//   any other                     -> idle, saved   the game's end (after a reconnect, or a post-game
//                                                  phase of its own)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"

namespace gamelife {

enum class State { idle, queued, matchFound, selecting, launching, launchFailed, playing, relaunching };
std::string_view Name(State state);

// The client's phases as the machine reads them. A real client passes
// phases the six of its published list do not name: GameStart lies between
// champion select and the game for some seconds, Reconnect comes back to a
// game that crashed or a player who dropped, and four phases follow a game.
enum class Kind { matchmaking, readyCheck, champSelect, gameStart, failedToLaunch, inGame, postGame, other };
Kind KindOf(std::string_view phase);

// The catalogue's champion for a number the client gave (none: the list
// lacks it, or its name cannot name a file). Asked only for a champion the
// machine takes, so a word it says to the player is said when it matters.
using Resolver = std::function<std::optional<models::Champion>(int64_t number)>;

// What one poll of the gameflow session said.
struct Poll {
  std::string phase;  // the client's own name; "" for no session
  int64_t gameId = 0;
  // A heartbeat poll saw another phase than the last: the stream kept
  // silent, and any phase may have passed unseen since.
  bool unseen = false;
  // The champion number the game's teams give the player (0: they name
  // none, or were not read).
  int64_t teams = 0;
  // A lock-in of the champion select just ended that the event stream told
  // only now, a client sending its events seconds late (0: none).
  int64_t latePick = 0;
  // Polls failed for a while (longer than any champion select takes) since
  // the last one answered: the client answered errors, or was lost and
  // found again, and any phase may have passed.
  bool gap = false;
  // Some poll failed since the last one answered, for however short.
  bool failed = false;
  // The champions the lobby picked, one per position, in the lobby's order
  // (Swiftplay, Quickplay: an empty list for a queue that picks in champion
  // select). Read in the lobby, matchmaking and the ready check; nullopt:
  // not read at this poll, the last read stands.
  std::optional<std::vector<int64_t>> lobbyPicks{};
  // Saves of games before have not read the client's keys yet, and the
  // queue's first pick still waits for them (the worker decides for how
  // long).
  bool savesReading = false;
};

// What the worker does after a poll, in the order given.
enum class Do {
  endSelects,        // count a champion select begun: saves still reading give up
  readHeld,          // read the client's bindings now and hold them (see relaunching)
  saveNow,           // save `champion`'s game with the bindings the client holds now
  saveHeld,          // save `champion`'s game with the bindings held at its relaunch
  tellNotSaved,      // another game began before the end of `champion`'s (none: no game in mind) was seen
  tellUnseenLaunch,  // whether `champion`'s launched game was played cannot be told
  tellLostPick,      // a game ended whose champion cannot be told: `champion` was picked before a gap
  save,              // start the after-game save of `champion`'s game
  forget,            // the game in mind is gone: forget what went out for it and the bindings held
  newSelect,         // a champion select began: forget the pick the stream told before; `champion`:
                     // the lobby's pick whose set is out, which stays the one out
  champSelect,       // run the champion-select step
  sendPick,          // the queue started: send `champion`'s set, the lobby's first pick
  sendAtLaunch,      // send `champion`'s set as the game launches, the client's bindings read first
};
struct Action {
  Do what;
  std::optional<models::Champion> champion{};
};
// "save Ahri", "forget", ...: for logs and tests.
std::string Describe(const Action& action);

class Life {
 public:
  // Moves the machine by one poll and returns what to do.
  std::vector<Action> Observe(const Poll& poll, const Resolver& resolve);

  // The champion-select step read the pick (none: nothing locked in), and
  // sent its set. Ignored outside champion select.
  void Picked(std::optional<models::Champion> champion);

  // The champions the lobby picked (see Poll::lobbyPicks), empty for a
  // queue that picks in champion select.
  const std::vector<int64_t>& LobbyPicks() const { return picks_; }
  // Whether the queue's first pick waits for the saves of games before to
  // read the client's keys: the client is looked at again soon.
  bool PickWaits() const { return pickDue_.has_value(); }
  // Whether the client is looked at every second, stream or not: from the
  // match found until the game starts.
  bool Quick() const { return state_ == State::matchFound || state_ == State::selecting || state_ == State::launching; }

  // Whether a poll of `phase` should carry the game's teams: the phases of
  // a game, and those after one while a game is in mind.
  bool FollowsGame(std::string_view phase) const;
  // Whether a late pick would be taken: the game's teams have not named the
  // player's champion yet.
  bool TakesLatePick() const { return played_ == 0; }

  // A game whose save an earlier process kept across its close: the client
  // reconnecting to it (it crashed after the game) is that game over, as if
  // this process had seen its end.
  void Over(int64_t gameId) { ended_ = gameId; }
  // The id of the game whose end was seen last (0: none, or not named).
  int64_t Ended() const { return ended_; }

  State Now() const { return state_; }
  // The game's champion: the one locked in, until the game's own teams name
  // the one played (a swap or trade in the last seconds).
  const std::optional<models::Champion>& Champion() const { return champ_; }
  // The phase of the last poll ("" before the first).
  const std::string& Phase() const { return phase_; }

 private:
  void forget(std::vector<Action>& out);
  void dropUnsure(std::vector<Action>& out);
  void noteGame(const Poll& poll, std::vector<Action>& out);
  void follow(const Poll& poll, Kind kind, const Resolver& resolve);
  bool gameInMind() const;

  State state_ = State::idle;
  std::optional<models::Champion> champ_;
  int64_t gameId_ = 0;  // the client's id of the game in mind (0: not named yet)
  int64_t ended_ = 0;   // the id of the game whose end was seen last, until the next champion select
  int64_t played_ = 0;  // the champion number the game's teams last gave the player (0: none yet)
  int64_t out_ = 0;     // the champion number whose set last went out for the game to come (0: none)
  // The queue's first pick, whose set waits for the saves reading (queued
  // and matchFound only).
  std::optional<models::Champion> pickDue_;
  std::vector<int64_t> picks_;
  // The pick of a champion select seen before polls failed for a while,
  // which the game that followed may not be (until its teams tell).
  std::optional<models::Champion> unsure_;
  bool silentInRelaunch_ = false;  // a poll failed since the relaunch
  std::string phase_;
};

}  // namespace gamelife
