#include "sim/day.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>

#include "base/format.h"
#include "sim/names.h"
#include "sim/reconnects.h"

namespace sim {

// Texts a client may hold for a key: plain, chords, a pair, escapes that
// must be kept byte for byte, and (rarely) one vexo cannot read.
std::string keyText(World& w) {
  static const char* const forms[] = {
      "[q]",     "[Shift][w]",  "[e],[<Unbound>]", "[Ctrl][1]", "[a\" b]",
      "[\\\\ ]", "[<Unbound>]", "[F%d]",           "[k%d]",     "[m%d]",
  };
  std::string form = pick(w, forms);
  if (std::uniform_int_distribution<int>(0, 199)(w.Rng()) == 0) form = "q%d]";  // not in brackets
  const int n = std::uniform_int_distribution<int>(0, 99)(w.Rng());
  if (form.find("%d") != std::string::npos) form.replace(form.find("%d"), 2, std::to_string(n));
  return form;
}
std::string someEvent(World& w) {
  const auto& events = SpellEvents();
  return events[std::uniform_int_distribution<size_t>(0, events.size() - 1)(w.Rng())];
}

// Now and then the player types a name seconds after the client started
// again, when vexo may not know the new client yet.
void typeSoon(World& w, Scheduler& s, Checker& c) {
  if (!c.typeAName || !chance(w, 40)) return;
  s.Spawn("typist", [&w, &s, &c, generation = w.ClientGeneration()] {
    const auto started = s.Now();
    // As soon as it answers: vexo may not have found it yet.
    s.WaitUntil([&] { return w.ClientReady() || s.Now() - started > minutes(1); }, Duration(100));
    if (w.ClientGeneration() != generation) return;
    // Sometimes the system cannot list the processes at that moment.
    if (chance(w, 30)) w.FailListingsFor(between(w, Duration(500), seconds(3)));
    c.typeAName();
  });
}

namespace {

Duration drawn(std::mt19937_64& rng, Duration low, Duration high) {
  return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(rng));
}
int64_t anyOf(std::mt19937_64& rng) {
  return champions[std::uniform_int_distribution<size_t>(0, std::size(champions) - 1)(rng)];
}

// A draft's opening, `lasting` in all, as the real captures play it: the
// session made at PLANNING with the player's ban in progress, a ban
// hovered, BAN_PICK, the ban done, and now and then a pick declared
// before the player's turn. (Its draws its own: the day's other moves play
// as they did.)
void draftOpening(World& w, Scheduler& s, Duration lasting) {
  auto& r = w.Selects();
  const auto end = s.Now() + lasting;
  const auto part = [&](int percent) {
    const auto left = std::chrono::ceil<Duration>(end - s.Now());
    return std::min(left, Duration(lasting.count() * percent / 100));
  };
  if (w.SelectKind() == simulator::SelectKind::draft) {
    s.Sleep(part(std::uniform_int_distribution<int>(5, 25)(r)));
    w.Ban(anyOf(r), false);
    s.Sleep(part(std::uniform_int_distribution<int>(5, 20)(r)));
    w.SelectTimer("BAN_PICK");
    s.Sleep(part(std::uniform_int_distribution<int>(5, 25)(r)));
    w.Ban(anyOf(r), true);
  }
  if (std::uniform_int_distribution<int>(0, 1)(r) == 0) {
    s.Sleep(part(std::uniform_int_distribution<int>(0, 20)(r)));
    w.Declare(anyOf(r));
  }
  s.Sleep(std::chrono::ceil<Duration>(end - s.Now()));
}

}  // namespace

// One game from the lobby back to the lobby, with what a player and a
// client do along the way.
void playGame(World& w, Scheduler& s, Checker& c, int& games) {
  // After a game whose end the stream kept silent about, the next champion
  // select may come before a poll in game sees the end.
  const bool quick = std::exchange(w.quickRequeue, false);
  // Now and then a queue whose lobby picks (Swiftplay): two champions, one
  // per position, and a champion select of a second that names the one
  // the game gave, not always the first.
  // (Drawn apart from the day's other moves, so that the days of other
  // queues play as they did before these queues were played.)
  auto& queues = w.Quirks();
  const bool swift = !quick && std::uniform_int_distribution<int>(0, 99)(queues) < 15;
  int64_t firstPick = 0, secondPick = 0;
  if (swift) {
    const auto anyChampion = [&] { return champions[std::uniform_int_distribution<size_t>(0, 8)(queues)]; };
    firstPick = anyChampion();
    do {
      secondPick = anyChampion();
    } while (secondPick == firstPick);
    w.Note(base::Sprintf("a Swiftplay lobby: champions %s and %s", firstPick, secondPick));
  }
  c.swiftGame(0, 0);
  w.SetLobbyPicks(swift ? std::vector<int64_t>{firstPick, secondPick} : std::vector<int64_t>{});
  w.SetPhase("Lobby");
  s.Sleep(quick ? seconds(1) : between(w, seconds(2), seconds(60)));
  // The first pick's set may go out as the queue starts.
  if (swift) {
    c.locks.emplace_back(s.Now(), firstPick);
    c.lobbyQueueStarts();
    // The queue's start is news of its own: a set the champion select left
    // just before sent meanwhile does not make it old (seed 42560).
    w.SetLobbyPicks({firstPick, secondPick});
  }
  w.SetPhase("Matchmaking");
  s.Sleep(quick ? seconds(2) : between(w, seconds(5), seconds(90)));
  w.SetPhase("ReadyCheck");
  s.Sleep(quick ? seconds(2) : seconds(8));
  if (!quick && chance(w, 5)) return;  // declined
  const int64_t given = !swift ? 0 : std::uniform_int_distribution<int>(0, 1)(queues) == 0 ? firstPick : secondPick;
  if (swift) c.swiftGame(given, given == firstPick ? secondPick : firstPick);
  // Now and then a champion select the player only watches.
  const bool watching = !swift && !quick && std::uniform_int_distribution<int>(0, 99)(w.Selects()) < 4;
  if (swift) w.SetSelectKind(simulator::SelectKind::given);
  if (watching) w.SetSelectKind(simulator::SelectKind::spectator);
  c.newChampSelect();
  w.SetPhase("ChampSelect");
  if (quick) {
    // The stream is heard again seconds into champion select, or only once
    // the next game runs: silent across a game's end, a whole champion
    // select and the next start.
    const bool wholeSelect = std::uniform_int_distribution<int>(0, 1)(w.Quirks()) == 0;
    if (wholeSelect) w.Note("the stream stays silent until the next game runs");
    s.Spawn("stream heard again", [&w, &s, wholeSelect] {
      if (wholeSelect) {
        s.WaitUntil([&] { return w.Phase() != "ChampSelect" && w.Phase() != "GameStart"; }, Duration(500));
      } else {
        s.Sleep(seconds(5));
      }
      w.SetStreamFault(World::StreamFault::none);
    });
  }
  s.Spawn("allies", [&w, &s] {
    while (w.Phase() == "ChampSelect") {
      s.Sleep(between(w, Duration(300), seconds(3)));
      w.AllyHovers();
    }
  });
  if (watching) {
    s.Sleep(drawn(w.Selects(), seconds(10), seconds(60)));
    w.SetPhase("Lobby");
    return;
  }
  const size_t phasesAtSelect = w.PhasesTold().size();
  auto lockIn = [&](int64_t hovered = 0) {
    const int64_t champion = hovered != 0 ? hovered : pick(w, champions);
    c.locks.emplace_back(s.Now(), champion);
    w.LockIn(champion);
    c.lockedIn(champion);
    return champion;
  };
  int64_t champion = 0;
  Duration selectLasted{};
  if (!swift) {
    const bool late = chance(w, 25);  // a pick in the last seconds, then the finalization
    if (chance(w, 20)) {              // ARAM: a champion at once, then bench swaps and rerolls
      w.SetSelectKind(simulator::SelectKind::aram);
      champion = lockIn();
      for (int n = std::uniform_int_distribution<int>(0, 4)(w.Rng()); n > 0; --n) {
        s.Sleep(between(w, Duration(200), seconds(10)));
        const int64_t rolled = pick(w, champions);
        const auto& bench = w.Bench();
        const bool swap = !bench.empty() && std::uniform_int_distribution<int>(0, 1)(w.Selects()) == 0;
        champion =
            lockIn(swap ? bench[std::uniform_int_distribution<size_t>(0, bench.size() - 1)(w.Selects())] : rolled);
      }
    } else {
      draftOpening(w, s, between(w, seconds(5), seconds(40)));
      // Mostly a hover first, in the player's turn, then its lock-in (now
      // and then of another champion), as a real draft goes.
      if (chance(w, 70)) {
        const int64_t hovered = pick(w, champions);
        // The hover changes now and then before it settles.
        for (int n = std::uniform_int_distribution<int>(-2, 2)(w.Selects()); n > 0; --n) {
          w.Hover(anyOf(w.Selects()));
          s.Sleep(drawn(w.Selects(), Duration(300), seconds(3)));
        }
        w.Hover(hovered);
        s.Sleep(between(w, Duration(300), seconds(15)));
        champion = lockIn(chance(w, 80) ? hovered : 0);
      } else {
        champion = lockIn();
      }
      if (chance(w, 20)) {  // a trade
        s.Sleep(between(w, seconds(1), seconds(30)));
        champion = lockIn();
      }
    }
    if (chance(w, 5)) {
      // The client's window restarts in champion select (a crash of its
      // interface): a new port and token, the same champion select and pick,
      // before or after the set went out.
      s.Sleep(between(w, Duration(0), seconds(4)));
      w.StopClient();
      s.Sleep(between(w, seconds(1), seconds(20)));
      w.StartClient();
      typeSoon(w, s, c);
      // Once the new client answers, it is owed the set.
      s.Spawn("new client", [&w, &s, &c, generation = w.ClientGeneration()] {
        const auto started = s.Now();
        s.WaitUntil([&] { return w.ClientReady() || s.Now() - started > minutes(1); }, Duration(100));
        if (w.ClientGeneration() == generation) c.newClient(started);
      });
      // Champion select goes on a while: time for vexo to find the new client.
      if (chance(w, 50)) s.Sleep(between(w, seconds(10), seconds(40)));
    }
    if (late) {
      s.Sleep(between(w, Duration(500), seconds(3)));
    } else {
      s.Sleep(between(w, seconds(3), seconds(30)));
      if (chance(w, 15)) {  // a rebind in champion select
        w.Rebind(someEvent(w), keyText(w));
        s.Sleep(between(w, seconds(1), seconds(10)));
      }
    }
    if (chance(w, late ? 70 : 30)) {  // the last seconds: no pick to read
      // Now and then the client, under load, sends its events seconds late:
      // a trade a request reads first, then both pick requests fail while
      // its event still lags behind, and only the stream tells a swap after.
      const bool lagging = std::uniform_int_distribution<int>(0, 2)(w.Quirks()) == 0;
      if (lagging) {
        w.Note("the stream lags by seconds");
        w.LagStream(s.Now() + seconds(20));
        if (std::uniform_int_distribution<int>(0, 1)(w.Quirks()) == 0) {
          w.Note("a trade as the stream lags");
          champion = lockIn();
          // Long enough for a poll (the heartbeat's, 3 s) to read it.
          s.Sleep(between(w, Duration(3200), Duration(3800)));
        }
      }
      w.SetNoDelegate(true);
      // A real client may answer "No active delegate" for the whole of
      // champion select then, not only for the pick.
      if (chance(w, 60)) w.SetNoSelectSession(true);
      s.Sleep(between(w, seconds(1), seconds(8)));
      // A bench swap or a trade accepted in the last seconds, when the pick
      // can no longer be read: the game is that champion's.
      if (chance(w, 30)) {
        w.Note("a swap in the last seconds");
        champion = lockIn();
        s.Sleep(between(w, Duration(0), seconds(3)));
      }
    }
    if (chance(w, 8)) {  // a dodge
      w.SetPhase(chance(w, 50) ? "Lobby" : "");
      return;
    }
    // A pick in the very last second (a last-pick lock-in, a bench swap as
    // the timer ends): with the stream up, its set must still make it.
    if (chance(w, 20)) {
      w.Note("a pick in the last second");
      champion = lockIn();
      s.Sleep(between(w, Duration(50), Duration(1500)));
    }
  } else {
    champion = lockIn(given);
    selectLasted = Duration(std::uniform_int_distribution<int64_t>(300, 1500)(queues));
    s.Sleep(selectLasted);
  }
  // The timer's last phase: the champion stays as it is now.
  if (!swift) {
    w.SelectTimer("GAME_STARTING");
    s.Sleep(drawn(w.Selects(), Duration(300), seconds(3)));
  }
  // The newest pick told vexo, by request or by its stream. One vexo read
  // itself it holds; one the stream told it holds once it had a moment to
  // look: a second before the start, on a connection still open (on a day
  // of error answers, a request that hangs holds it up longer). Otherwise
  // it may hold any pick told in this champion select.
  int64_t told = w.Heard();
  std::vector<int64_t> picks = w.PicksHeard();
  const auto heardAt = w.PickHeardAt();
  bool heard =
      told == champion && (!w.HeardByStream() || (heardAt && s.Now() - *heardAt >= seconds(1) && w.ErrorRate() == 0));
  const int startsAtTold = w.VexoStarts();
  if (told != champion && !heard) w.Note(base::Sprintf("the client never told champion %s", champion));
  w.ForgetTeamsTold();
  if (swift) c.swiftStarts(selectLasted);
  c.gameStarts();
  w.SetPhase("GameStart");
  s.Sleep(between(w, seconds(2), seconds(15)));
  if (chance(w, 4)) {
    w.SetPhase("FailedToLaunch");
    s.Sleep(between(w, seconds(2), seconds(20)));
    if (chance(w, 50)) return;  // back to the lobby: no game
    // The player reconnects: the same game.
    w.SetPhase("Reconnect");
    s.Sleep(between(w, seconds(5), seconds(40)));
  }
  bool closedAtStart = false;
  if (chance(w, 3)) {  // closed before vexo saw the game run, back after it
    w.StopClient();
    closedAtStart = true;
  } else {
    w.SetPhase("InProgress");
    c.playing = true;
  }
  const auto end = s.Now() + between(w, minutes(2), minutes(50));
  bool endedInRelaunch = false;
  while (!closedAtStart && s.Now() < end) {
    s.Sleep(std::min<Duration>(between(w, seconds(30), minutes(10)), std::chrono::ceil<Duration>(end - s.Now())));
    if (chance(w, 30)) w.Rebind(someEvent(w), keyText(w));
    if (chance(w, 5)) {
      w.SetPhase("Reconnect");
      s.Sleep(between(w, seconds(5), seconds(60)));
      if (chance(w, 20)) break;  // the game ended while reconnecting
      w.SetPhase("InProgress");
    }
    if (maybeRelaunch(w, s, c)) {
      endedInRelaunch = true;
      break;
    }
    if (chance(w, 3)) {  // the client closes during the game and comes back
      w.StopClient();
      s.Sleep(between(w, seconds(10), minutes(5)));
      w.StartClient();
    }
  }
  if (closedAtStart) {
    s.Sleep(std::chrono::ceil<Duration>(end - s.Now()));
    w.StartClient();
  }
  // A set that went out only as the game launched may have come after the
  // game read its keys: its end then writes back the keys it started on.
  if (c.launchTake && std::uniform_int_distribution<int>(0, 1)(w.LaunchSets()) == 0) {
    w.GiveBack(c.launchTake->before, c.launchTake->after);
  }
  // The game is over: its save is due from the first post-game phase, for
  // the champion played. When the client never told vexo that champion (not
  // in champion select, not in the game's teams), vexo keeps the last pick
  // it read, and may save the game as that one's.
  ++games;
  c.playing = false;
  c.lastGameEnded = s.Now();
  // A process started since knows nothing of what the client told before.
  if (w.VexoStarts() != startsAtTold) {
    told = 0;
    picks.clear();
    heard = false;
  }
  const bool known = heard || w.TeamsTold();
  // A champion the list lacks gets no save; unless vexo never learnt of it,
  // and its save may go to the last pick read.
  std::string lastRead = nameOf(told);
  for (auto it = picks.rbegin(); it != picks.rend() && lastRead.empty(); ++it) lastRead = nameOf(*it);
  // vexo never saw this champion select (the client answered errors all
  // through it): the last pick it knows is the game's before (seed 41200).
  bool selectSeen = false;
  for (size_t i = phasesAtSelect; i < w.PhasesTold().size(); ++i) selectSeen |= w.PhasesTold()[i] == "ChampSelect";
  if (lastRead.empty() && !selectSeen && !c.games.empty()) lastRead = c.games.back().name;
  if (const std::string name = nameOf(champion).empty() && !known ? lastRead : nameOf(champion); !name.empty()) {
    Checker::Game g{name, w.History().size(), s.Now(), w.PhasesTold().size(), false, false, {}};
    // What vexo's process knows of the set that went out: nothing, when it
    // started since.
    if (c.lastSet && c.lastSet->process == w.VexoStarts()) {
      g.setUp = c.lastSet;
      g.setUpUnknown = c.lastSet->answerLost;
    }
    const bool defaultKept = c.keepsTheDefault(g);
    bool toldPlayed = false;
    for (size_t i = phasesAtSelect; i < w.PhasesTold().size(); ++i) {
      const std::string& p = w.PhasesTold()[i];
      toldPlayed |= p == "GameStart" || p == "InProgress" || p == "Reconnect";
    }
    g.toldPlayed = toldPlayed && known;
    bool toldSelect = false;
    for (size_t i = phasesAtSelect; i < w.PhasesTold().size(); ++i) toldSelect |= w.PhasesTold()[i] == "ChampSelect";
    g.defaultKept = defaultKept;
    if (!known) {
      picks.push_back(told);
      for (int64_t p : picks) {
        if (!nameOf(p).empty() && nameOf(p) != name) g.lastPicks.push_back(nameOf(p));
      }
      // vexo never saw this champion select (a client closed in it, back
      // after the game): the game before is the last it knew of.
      if (!toldSelect && !c.games.empty() && c.games.back().name != name) g.lastPicks.push_back(c.games.back().name);
      // ... or the pick vexo took that one for, when it never learnt that
      // game's champion either.
      if (!toldSelect && !c.games.empty()) {
        for (const std::string& p : c.games.back().lastPicks) {
          if (p != name) g.lastPicks.push_back(p);
        }
      }
    }
    // ... and so may be the set that went out for it, the last vexo sent
    // (unless it saw the next game launch).
    if (!toldSelect && !g.setUp && !c.games.empty() && c.games.back().setUp &&
        c.games.back().setUp->process == w.VexoStarts()) {
      g.setUpBefore = c.games.back().setUp;
    }
    // ... or the set of a champion select left before this one, when vexo
    // was told nothing since (it never saw the way back to champion select).
    // The launch of that select's game told since (GameStart, a failure to
    // launch) is no way back either: vexo takes a game found running after
    // it for that launch's, reconnected (seed 3843).
    const auto launchOnly = [&](size_t from) {
      for (size_t i = from; i < phasesAtSelect && i < w.PhasesTold().size(); ++i) {
        if (w.PhasesTold()[i] != "GameStart" && w.PhasesTold()[i] != "FailedToLaunch") return false;
      }
      return from <= phasesAtSelect;
    };
    // It is newer than the set of the game before, when both may be.
    if (!toldSelect && !g.setUp && c.leftSelect && (!g.setUpBefore || g.setUpBefore->told < c.leftSelect->told) &&
        c.leftSelect->process == w.VexoStarts() && launchOnly(c.leftSelect->told)) {
      g.setUpBefore = c.leftSelect;
    }
    // ... or, whatever vexo saw of the way to this game, the last set the
    // client took from this process when it is this champion's own: none
    // went out since, so the game was played on it (a client started
    // again keeps its keys).
    if (!g.setUp && !g.setUpBefore && c.leftSelect && c.leftSelect->process == w.VexoStarts() &&
        c.leftSelect->champion == name && c.leftSelect->own && c.leftSelect->at >= c.lastTake) {
      g.setUpBefore = c.leftSelect;
    }
    g.launchSetNotTaken = c.launchSetNotTaken();
    if (g.launchSetNotTaken) {
      g.launchBefore = c.launchTake->before;
      g.launchAfter = c.launchTake->after;
    }
    g.generation = w.ClientGeneration();
    // Left in champion select, found in a game, a minute between: vexo may
    // take the game for nobody's, and say so.
    if (w.SelectLeftInSilence() && !w.TeamsTold()) {
      w.Note("vexo may not know this game's champion: it heard nothing for a minute after champion select");
      g.excused = true;
    }
    if (c.said) g.saidAtEnd = c.said().size();
    c.games.push_back(g);
    w.Note("the game of " + name + " is over: " + (defaultKept ? "the default set stays" : "its save is due") +
           (known ? "" : " (vexo was never told the champion played)"));
  }
  // A game that ended in its relaunch ends as silently as the stream may
  // be then: often the polls see neither its end nor the next champion
  // select's start.
  const bool silentEnd = w.StreamFaultNow() == World::StreamFault::none &&
                         (endedInRelaunch ? std::uniform_int_distribution<int>(0, 1)(w.Relaunches()) == 0
                                          : std::uniform_int_distribution<int>(0, 29)(w.Quirks()) == 0);
  if (silentEnd) {
    w.Note("the stream falls silent as the game ends; the next champion select comes at once");
    w.SetStreamFault(World::StreamFault::stalled);
    w.SetPhase("WaitingForStats");
    s.Sleep(seconds(1));
    w.SetPhase("EndOfGame");
    s.Sleep(seconds(2));
    w.quickRequeue = true;
    return;
  }
  if (chance(w, 3)) {
    w.SetPhase("TerminatedInError");
  } else {
    w.SetPhase("WaitingForStats");
    maybeFailAfterGame(w, s);
    s.Sleep(between(w, seconds(2), seconds(10)));
    maybeReconnectAfterGame(w, s, "WaitingForStats");
    if (chance(w, 50)) {
      w.SetPhase("PreEndOfGame");
      s.Sleep(between(w, seconds(1), seconds(10)));
      maybeReconnectAfterGame(w, s, "PreEndOfGame");
    }
    w.SetPhase("EndOfGame");
    maybeReconnectAfterGame(w, s, "EndOfGame");
  }
  if (chance(w, 5)) {  // the client restarts while the save waits
    s.Sleep(between(w, seconds(1), seconds(30)));
    w.StopClient();
    s.Sleep(between(w, seconds(1), seconds(30)));
    w.StartClient();
    typeSoon(w, s, c);
  }
  // Requeued at once (a new champion select seconds after the game's end),
  // back to back, or a break.
  const int next = std::uniform_int_distribution<int>(0, 99)(w.Rng());
  s.Sleep(next < 10   ? between(w, seconds(1), seconds(10))
          : next < 40 ? between(w, seconds(10), seconds(60))
                      : between(w, minutes(1), minutes(20)));
  if (chance(w, 10)) w.SetPhase("");
}

// The lines a player types, as they come.
const char* const typedLines[] = {
    "Ahri",      "Kai'Sa",     "Nunu & Willump",
    "Dr. Mundo", "Wukong",     "Bel'Veth",
    "kaisa",     "mundo",      "MonkeyKing",
    "wu",        "ahr",        "nunu and willump",
    "default",   "DEFAULT",    "zed",
    "ahrii",     "defualt",    "",
    "   ",       "\"\"",       "\" \"",
    "\"Ahri\"",  "\"kai'sa\"", "garen ",
    "a",         "con",        "bel",
};

// The last whole line of `said` that `isReply` takes for an answer; empty
// when there is none yet.
std::string lastLineSaid(const std::string& said, const std::function<bool(const std::string&)>& isReply) {
  std::string reply;
  for (size_t at = 0; at < said.size();) {
    const size_t eol = said.find('\n', at);
    if (eol == std::string::npos) break;
    const std::string l = said.substr(at, eol - at);
    at = eol + 1;
    if (isReply(l)) reply = l;
  }
  return reply;
}

// What the console should answer to `typed`, checked when it answers.
void typeLine(World& w, Scheduler& s, Checker& c, const std::string& typedLine, const datadragon::KnownChampions& known,
              base::ScopedOutputCapture& out) {
  if (c.inputClosed || c.typing) return;  // no window to type into, or a line on its way
  c.typing = true;
  struct Done {
    Checker& c;
    ~Done() { c.typing = false; }
  } done{c};
  std::string typed = typedLine;
  typed.erase(std::remove(typed.begin(), typed.end(), '"'), typed.end());
  typed.erase(0, typed.find_first_not_of(' '));
  typed.erase(typed.find_last_not_of(' ') + 1);
  // The window's own words are no names, and "quit" would close vexo: the
  // player here types names only.
  std::string word = typed;
  for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* own : {"help", "?", "sets", "quit", "exit", "autostart", "autostart on", "autostart off"}) {
    if (word == own) return;
  }
  // By the judge's own reading of the README's rules, against the list the
  // console holds now.
  std::optional<std::string> named;
  if (!typed.empty()) named = NamedBy(typed, *known.Get());
  // A name of the client's language, by the judge's own reading of its
  // list: vexo knows it once that list has reached it from this client
  // (a second before, for it to be taken in); before, either answer is
  // true.
  std::string listed;
  bool maybe = false;
  if (!typed.empty() && c.localList) {
    if (const auto local = NamedLocally(typed, *known.Get(), *c.localList)) {
      if (named && *named != local->name) {
        named.reset();  // two champions across the two languages
      } else if (!named) {
        named = local->name;
        listed = local->listed;
        const auto& served = w.ChampionListServed();
        maybe = !served || served->generation != w.ClientGeneration() || served->at < c.startedAt ||
                served->at + seconds(1) > s.Now();
      }
    }
  }
  const bool saves = named.has_value();
  const std::string file = saves ? fileOf(*named) : "";
  c.line = Checker::Line{file, w.History().size(), saves, c.down};
  const size_t from = out.Text().size();
  const int generation = w.ClientGeneration();
  const bool ready = w.ClientReady() && Readable(w.Bindings());
  // No key bound at some moment before the answer: vexo may have read none.
  const bool noneBoundAtTyping = CountBound(w.Bindings()) == 0;
  const int resetsAtTyping = w.BindingsResets();
  const bool runningAtTyping = w.ClientRunning();
  const uint64_t failures = w.FailuresGiven();
  const uint64_t listingFailures = w.ListingFailures();
  const bool refusingAtTyping = c.refusing;
  const int refusalsAtTyping = c.refusals;
  const auto typedAt = s.Now();
  const int crashesAtTyping = c.crashes;
  w.Type(typedLine);
  // The answer, at once: at most two exchanges that may each run out of
  // time, and a listing; typed while vexo's process is down, counted from
  // its next start.
  std::string reply;
  size_t answersFrom = from;
  // (A process that started since has read it already.)
  bool endOfInputFirst = std::exchange(c.endOfInputUnread, false) && c.down;
  while (reply.empty() && (c.down || s.Now() - std::max(typedAt, c.startedAt) < seconds(30))) {
    s.Sleep(Duration(100));
    if (endOfInputFirst) {
      const std::string text = out.Text().substr(from);
      if (const size_t at = text.find("Empty input"); at != std::string::npos) {
        const size_t end = text.find('\n', at);
        answersFrom = from + (end == std::string::npos ? text.size() : end + 1);
        endOfInputFirst = false;
      }
    }
    reply = lastLineSaid(out.Text().substr(answersFrom), [](const std::string& l) {
      for (const char* start :
           {"Key bindings saved", "Not saved", "No champion is called", "Empty input", "Cannot save", "\""}) {
        if (l.starts_with(start)) return true;
      }
      return false;
    });
  }
  c.audit();
  c.line.active = false;
  if (c.crashes != crashesAtTyping) {
    w.Note("vexo's process died while the line was answered");
    return;
  }
  const bool refusedMeanwhile = refusingAtTyping || c.refusing || c.refusals != refusalsAtTyping;
  w.Note("vexo answers: " + reply);
  if (reply.empty()) {
    c.fail("P5: \"" + typedLine + "\" had no answer within 30 s");
    return;
  }
  // A player waits on the answer: two asks of the client that may each run
  // out of time and a look for it in between, then the disk's moments.
  if (const auto took = s.Now() - std::max(typedAt, c.startedAt); took > Duration(2500)) {
    c.fail(base::Sprintf("P5: \"%s\" was answered only after %s ms", typedLine,
                         std::chrono::duration_cast<Duration>(took).count()));
    return;
  }
  if (typed.empty()) {
    if (!reply.starts_with("Empty input")) c.fail("P5: \"" + typedLine + "\" is not called empty: " + reply);
    return;
  }
  if (!IsUtf8(typed) && !reply.starts_with("Cannot save key bindings under that name: it is not UTF-8 text")) {
    c.fail("P5: \"" + typedLine + "\" is not UTF-8 text, yet: " + reply);
    return;
  }
  if (maybe && reply.starts_with("No champion is called")) return;
  if (!saves) {
    if (reply.starts_with("Key bindings saved")) c.fail("P5: \"" + typedLine + "\" names no champion, yet: " + reply);
    return;
  }
  if (reply.starts_with("Key bindings saved")) {
    // The player's save is newer than a game's still waiting: vexo gives
    // way to it, even when it wrote the very text the file held.
    for (Checker::Game& g : c.games) {
      if (!g.closed && !g.saved && fileOf(g.name) == file && typedAt >= g.ended) g.held = true;
    }
    const std::string said = *named == "default" ? "Key bindings saved as the default set."
                             : listed.empty()    ? "Key bindings saved for " + *named + "."
                                                 : "Key bindings saved for " + listed + " (" + *named + ").";
    const auto set = c.stored(file);
    if (!reply.starts_with(said)) c.fail("P5: \"" + typedLine + "\" was answered " + reply);
    // The player's own edit of the file as the answer came is newer.
    const auto edit = c.edited.find(file);
    const bool editedSince = edit != c.edited.end() && edit->second >= typedAt;
    if (!editedSince && (!set || !c.hadSince(c.line.since, *set))) {
      c.fail("P5: \"" + typedLine + "\" was said saved, but " + file + " does not hold the client's bindings");
    }
    return;
  }
  // No client ran from the line to its answer, and the system listed the
  // processes every time: "not running" is the one true answer.
  if (!runningAtTyping && !w.ClientRunning() && generation == w.ClientGeneration() &&
      w.ListingFailures() == listingFailures &&
      !reply.starts_with("Not saved: the League of Legends client is not running")) {
    c.fail("P5: \"" + typedLine + "\" was answered, with no client running: " + reply);
    return;
  }
  if (reply.starts_with("Not saved: the League of Legends client is not running")) {
    if (generation == w.ClientGeneration() && ready && w.ClientReady() && failures == w.FailuresGiven() &&
        Readable(w.Bindings())) {
      c.fail("P5: \"" + typedLine + "\" was answered that the client is not running, while it answered");
    }
    return;
  }
  if (reply.starts_with("Not saved: vexo could not look for the client")) {
    // Said only when the system refused the fresh look, tried twice.
    if (w.ListingFailures() < listingFailures + 2) {
      c.fail("P5: \"" + typedLine + "\" was answered that vexo could not look, while the listing answered");
    }
    return;
  }
  // A set replaced must be kept first: a disk that refused its copy
  // refused the save.
  if (reply.starts_with("Not saved: vexo cannot keep the set it would replace")) {
    const auto copy = c.refusedCopies.find(file);
    const bool copyRefused = (copy != c.refusedCopies.end() && copy->second >= typedAt) ||
                             (c.historyFolderRefused && *c.historyFolderRefused >= typedAt);
    if (!refusedMeanwhile && !copyRefused)
      c.fail(
          "P5: "
          " + typedLine + "
          " was answered that the set replaced cannot be kept, while the disk kept it");
    return;
  }
  if (reply.starts_with("Not saved: vexo cannot write")) {
    if (!refusedMeanwhile)
      c.fail("P5: \"" + typedLine + "\" was answered that the folder refused, while it took writes");
    return;
  }
  if (!reply.starts_with("Not saved")) {
    c.fail("P5: \"" + typedLine + "\" is a name, yet: " + reply);
    return;
  }
  // Any other reason (an error of the client's, no bindings) is true only
  // when the client did not answer bindings to read.
  const bool noneBound = noneBoundAtTyping || resetsAtTyping != w.BindingsResets() || CountBound(w.Bindings()) == 0;
  if (generation == w.ClientGeneration() && ready && w.ClientReady() && failures == w.FailuresGiven() &&
      Readable(w.Bindings()) && !noneBound) {
    c.fail("P5: \"" + typedLine + "\" was not saved while the client answered its bindings: " + reply);
  }
}

namespace {

// The history's copies of `file`, by the README's rule: newest first by the
// number in their names ("<name>.<UTC time>.<number>.json", one more with
// each copy); then those an earlier vexo named by their time alone
// ("<name>.<UTC time>.json", "-2", "-3" within a second), newest first by
// that time, a copy dated later than now last; then any other file whose
// name begins with the set's, by name. The sim's vexo writes only the
// first kind; the days begin with no history.
struct Copy {
  fs::path path;
  std::string text;
  bool foreign = false;  // a name vexo does not give: listed, never put back
};
std::vector<Copy> copiesOf(const fs::path& folder, const std::string& file, std::chrono::system_clock::time_point now) {
  const std::string stem = file.substr(0, file.size() - 5) + ".";
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const auto day = std::chrono::floor<std::chrono::days>(secs);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{secs - day};
  char stampNow[40];
  std::snprintf(stampNow, sizeof stampNow, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  struct Entry {
    int rank;  // numbered, by time, by time ahead, other
    unsigned long long number;
    std::string stamp;
    unsigned long n;
    Copy copy;
  };
  std::vector<Entry> found;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder / "history", missing)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(stem) || !name.ends_with(".json")) continue;
    std::string rest = name.substr(stem.size(), name.size() - stem.size() - 5);
    Entry e{3, 0, "", 1, {entry.path(), testing_support::ReadFile(entry.path())}};
    // A time that names no real moment is no time of vexo's.
    if (rest.size() >= 16 && vexoCopyName(rest.substr(0, 16) + ".1")) {
      e.stamp = rest.substr(0, 16);
      const std::string after = rest.substr(16);
      if (after.empty()) {
        e.rank = e.stamp > std::string(stampNow) ? 2 : 1;
      } else if (after[0] == '-' && digits(after.substr(1))) {
        e.rank = e.stamp > std::string(stampNow) ? 2 : 1;
        e.n = std::stoul(after.substr(1));
      } else if (after[0] == '.' && digits(after.substr(1)) && vexoCopyName(rest)) {
        e.rank = 0;
        e.number = std::stoull(after.substr(1));
      }
    }
    found.push_back(std::move(e));
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 3) return a.copy.path.filename() < b.copy.path.filename();
    return std::tie(a.number, a.stamp, a.n) > std::tie(b.number, b.stamp, b.n);
  });
  std::vector<Copy> copies;
  for (Entry& e : found) {
    e.copy.foreign = e.rank == 3;
    copies.push_back(std::move(e.copy));
  }
  return copies;
}

}  // namespace

void typeUndo(World& w, Scheduler& s, Checker& c, std::mt19937_64& rng, const datadragon::KnownChampions& known,
              base::ScopedOutputCapture& out, const std::string& only) {
  if (c.inputClosed || c.typing || c.down) return;
  // A set the folder holds, as the player sees it there.
  std::vector<std::string> sets;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(c.folder, missing)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".json") && !name.starts_with(".")) sets.push_back(name);
  }
  if (sets.empty()) return;
  std::sort(sets.begin(), sets.end());
  std::string file = sets[std::uniform_int_distribution<size_t>(0, sets.size() - 1)(rng)];
  if (!only.empty()) {
    if (std::find(sets.begin(), sets.end(), only) == sets.end()) return;
    file = only;
  }
  const std::string stem = file.substr(0, file.size() - 5);
  const auto named = NamedBy(stem, *known.Get());
  if (!named || fileOf(*named) != file) return;
  const bool undo = rng() % 3 != 0;
  const std::string typedLine = (undo ? "undo " : "history ") + stem;

  c.typing = true;
  struct Done {
    Checker& c;
    ~Done() {
      c.typing = false;
      c.undoing.active = false;
    }
  } done{c};
  const auto copies = copiesOf(c.folder, file, w.WallNow());
  const std::string current = testing_support::ReadFile(c.folder / file);
  const Copy* due = nullptr;
  for (const Copy& copy : copies) {
    if (copy.text != current) {
      due = &copy;
      break;
    }
  }
  if (undo) {
    c.undoing.file = file;
    c.undoing.active = true;
  }
  const int changesBefore = c.changes[file];
  const int replacedAtTyping = c.replaced[file];
  const int refusals = c.refusals;
  const bool refusing = c.refusing;
  const int crashes = c.crashes;
  const size_t from = out.Text().size();
  const auto typedAt = s.Now();
  w.Type(typedLine);
  std::string reply;
  while (reply.empty() && s.Now() - typedAt < seconds(30) && c.crashes == crashes) {
    s.Sleep(Duration(100));
    reply = lastLineSaid(out.Text().substr(from), [](const std::string& l) {
      // A copy of the player's own has no save's time: it is named by its file.
      return l.starts_with("The history keeps") || l.find(" from before its save of ") != std::string::npos ||
             l.find(" set from history/") != std::string::npos || l.starts_with("Not put back") ||
             l.starts_with("vexo cannot read");
    });
  }
  c.audit();
  // The copy put back leaves the history: it is the set now.
  const auto put = std::find_if(copies.begin(), copies.end(), [&](const Copy& copy) {
    return !fs::exists(copy.path) && copy.text == testing_support::ReadFile(c.folder / file);
  });
  // Sets trimmed from the history before never come back: it keeps one
  // fewer than before.
  // A file of the player's put back was never one the history owed.
  if (undo && put != copies.end() && !put->foreign) {
    // Nor is it a set the history owes a save made before: it is the set.
    std::erase_if(c.replacedSets, [&](const Checker::Replaced& r) { return r.file == file && r.old == put->text; });
    c.replaced[file] = std::max(0, std::min(replacedAtTyping, historyKept) + (c.replaced[file] - replacedAtTyping) - 1);
  }
  // A game's save of the same set landing with the undo, either first:
  // which copy went back is the undo's to choose, and the history owes
  // what it holds once both are done.
  if (undo && c.changes[file] - changesBefore > 1) {
    w.Note("a save of " + file + " came with the undo");
    std::erase_if(c.replacedSets, [&](const Checker::Replaced& r) { return r.file == file; });
    // Of vexo's own copies: the player's files dropped there are none it owes.
    const auto held = copiesOf(c.folder, file, w.WallNow());
    c.replaced[file] = static_cast<int>(std::count_if(held.begin(), held.end(), [&](const Copy& copy) {
      const std::string name = copy.path.filename().string();
      return vexoCopyName(name.substr(stem.size() + 1, name.size() - stem.size() - 6));
    }));
  }
  if (c.crashes != crashes) {
    w.Note("vexo's process died while the line was answered");
    return;
  }
  w.Note("vexo answers: " + reply);
  if (reply.empty()) {
    c.fail("P5: \"" + typedLine + "\" had no answer within 30 s");
    return;
  }
  const bool refusedMeanwhile = refusing || c.refusing || c.refusals != refusals;
  // Another save of the file between the line and its answer changes what
  // is due.
  const bool quiet = c.changes[file] - changesBefore <= (undo ? 1 : 0);
  if (reply.starts_with("Not put back") || reply.starts_with("vexo cannot read")) {
    if (!refusedMeanwhile) c.fail("P5: \"" + typedLine + "\" was answered that the disk refused, while it did not");
    return;
  }
  if (!undo) {
    const std::string none = "The history keeps no earlier ";
    const std::string some = base::Sprintf("The history keeps %s earlier ", copies.size());
    if (quiet && !reply.starts_with(copies.empty() ? none : some)) {
      c.fail(base::Sprintf("P5: \"%s\" was answered \"%s\", with %s copies in the history", typedLine, reply,
                           copies.size()));
    }
    return;
  }
  if (reply.starts_with("The history keeps no earlier ")) {
    if (quiet && due != nullptr)
      c.fail("P5: \"" + typedLine + "\" found nothing to put back, yet the history has " +
             due->path.filename().string());
    return;
  }
  const std::string now = testing_support::ReadFile(c.folder / file);
  if (due == nullptr && quiet) {
    c.fail("P5: \"" + typedLine + "\" put back a set, with none in the history to put back: " + reply);
  } else if (quiet && due != nullptr && now != due->text) {
    c.fail("P5: \"" + typedLine + "\" put back " + file + " as " + now.substr(0, 60) + ", not " +
           due->path.filename().string());
  }
}

// An end of input at the console: typed (Ctrl+D), read as an empty line;
// or the input closed, said once, after which the player types no more.
void endInput(World& w, Scheduler& s, Checker& c, base::ScopedOutputCapture& out, bool close) {
  // One thing typed at a time: each answer is judged as the answer to it.
  if (c.inputClosed || c.typing) return;
  c.typing = true;
  struct Done {
    Checker& c;
    ~Done() { c.typing = false; }
  } done{c};
  const size_t from = out.Text().size();
  const int crashesAtTyping = c.crashes;
  const bool downAtTyping = c.down;
  if (close) {
    w.EndInput();
  } else {
    w.TypeEndOfInput();
  }
  s.Sleep(seconds(1));
  const std::string said = out.Text().substr(from);
  const bool closing = close || !c.console;
  const bool saidClosed = said.find("Typing no longer works") != std::string::npos;
  w.Note("vexo answers: " + said.substr(0, 120));
  // No process to answer: a closed input stays closed all the same.
  if (downAtTyping || c.crashes != crashesAtTyping) {
    if (closing) c.inputClosed = true;
    if (!closing && downAtTyping) c.endOfInputUnread = true;
    return;
  }
  if (closing) {
    c.inputClosed = true;
    if (!saidClosed) c.fail("P5: the console's input closed, and vexo did not say that typing no longer works");
  } else if (saidClosed || said.find("Empty input. Please try again") == std::string::npos) {
    c.fail("P5: an end of input typed at the console was not answered as an empty line: " + said.substr(0, 200));
  }
}

// Names a player gives a set file by hand, as they would type the champion.
const std::map<std::string, std::string> byHand = {{"Kai'Sa", "kaisa.json"}, {"Wukong", "monkeyking.json"}};

// The player away from the games: at the console, in the set files, in
// the cache folder; and the machine's clock.
void playerMoves(World& w, Scheduler& s, Checker& c, const datadragon::KnownChampions& known,
                 base::ScopedOutputCapture& out, const fs::path& cache) {
  for (;;) {
    s.Sleep(between(w, seconds(20), minutes(20)));
    const int move = std::uniform_int_distribution<int>(0, 99)(w.Rng());
    if (move < 45) {
      if (chance(w, 5)) {  // Ctrl+D out of habit; now and then a window whose input is gone
        endInput(w, s, c, out, chance(w, 3));
        continue;
      }
      // Lines of every kind, for every champion of the list in use.
      typeLine(w, s, c,
               chance(w, 50) ? std::string(pick(w, typedLines))
                             : SomeTypedName(w.Rng(), *known.Get(), c.localList ? &*c.localList : nullptr),
               known, out);
    } else if (move < 55) {  // a player tinkering: rebind, save, again
      const char* names[] = {"default", "Ahri", "Garen", "kaisa"};
      const std::string name = pick(w, names);
      for (int n = std::uniform_int_distribution<int>(3, 25)(w.Rng()); n > 0; --n) {
        w.Rebind(someEvent(w), keyText(w));
        typeLine(w, s, c, name, known, out);
        // Now and then twice within a second: two sets to keep in the
        // history under the same second.
        s.Sleep(chance(w, 30) ? between(w, Duration(50), Duration(900)) : between(w, seconds(1), seconds(5)));
      }
    } else if (move < 75 && w.Phase() != "ChampSelect" && !c.readOnly) {  // a set file edited by hand
      const char* names[] = {"default", "Ahri", "Annie", "Kai'Sa", "Garen", "Wukong"};
      const std::string name = pick(w, names);
      std::string file = fileOf(name);
      // A set made by hand for a champion without one may be named as the
      // player types the champion, not as vexo names its file. Told by the
      // clock, not the world's draws: other days play as they did.
      std::error_code missing;
      if (const auto typed = byHand.find(name); typed != byHand.end() && file == settingsdb::championToFileName(name) &&
                                                !fs::exists(c.folder / file, missing) &&
                                                s.Now().time_since_epoch().count() / 1000 % 2 == 0) {
        file = typed->second;
      }
      Spells full;
      for (const auto& e : SpellEvents()) full[e] = w.Bindings().contains(e) ? w.Bindings().at(e) : "";
      std::optional<std::string> text;
      switch (std::uniform_int_distribution<int>(0, 6)(w.Rng())) {
        case 0: {
          // Some events bound, and now and then one named without a key
          // (unbound), as an empty text or the text "null".
          Spells some;
          for (int n = std::uniform_int_distribution<int>(1, 3)(w.Rng()); n > 0; --n) {
            const int kind = std::uniform_int_distribution<int>(0, 7)(w.Rng());
            some[someEvent(w)] = kind == 0 ? "" : kind == 1 ? "null" : keyText(w);
          }
          text = SpellsText(some);
          break;
        }
        case 1: text = R"({"GameEvents":{}})"; break;
        case 2: text = "\xEF\xBB\xBF" + SpellsText(full); break;
        case 3: text = R"({"GameEvents":{"evtCastSpell1":"[q]")"; break;
        case 4: break;
        case 5: {
          std::string t = SpellsText(full);
          for (size_t at; (at = t.find('<')) != std::string::npos;) t.replace(at, 1, "\\u003C");
          text = t;
          break;
        }
        default: text = ""; break;
      }
      w.Note("player edits " + file + (text ? ": " + text->substr(0, 80) : ": removed"));
      c.edit(file, text);
    } else if (move < 80) {
      // Or a clean-up tool leaves a file where the folder was.
      const bool file = chance(w, 20);
      w.Note(file ? "a file takes the cache folder's place" : "player deletes the cache folder");
      fs::remove_all(cache);
      c.cacheGone(file);
      if (file) testing_support::WriteFile(cache, "not a folder");
    } else if (move < 87) {
      w.StepClock(chance(w, 50) ? between(w, seconds(1), std::chrono::hours(3))
                                : -between(w, seconds(1), std::chrono::hours(3)));
    } else if (move < 94) {
      const World::Service states[] = {World::Service::up, World::Service::up, World::Service::down,
                                       World::Service::errorPages, World::Service::unpublished};
      w.SetService(pick(w, states));
    } else if (chance(w, 10)) {
      w.ClearBindings();
    } else {
      w.Rebind(someEvent(w), keyText(w));
    }
  }
}

// The sets folder, now and then refusing for a while, whatever the player
// is doing meanwhile, in the ways a real disk does: every write refused
// (turned read-only, full, failing), every access refused (macOS took
// Terminal's access away, a disk gone), or (on Windows) a set held open by
// another program, so that it cannot be replaced. The day may begin so, for
// `atStart`.
void diskMoves(World& w, Scheduler& s, Checker& c, testing_support::RefusingEnv& disk, Duration atStart) {
  using Scope = testing_support::RefusingEnv::Scope;
  auto allow = [&] {
    disk.Allow();
    if (c.readsRefusedUntil == Clock::time_point::max()) c.readsRefusedUntil = s.Now();
    c.refusing = c.readOnly = false;
    c.refusalEnded = s.Now();
    w.Note("the disk takes writes again");
    // A game's save waits for the disk: the player may save that champion
    // from the console first, sometimes with a key changed since.
    for (const Checker::Game& g : c.games) {
      if (g.closed || g.saved || !c.typeThis || !chance(w, 40)) continue;
      s.Spawn("typist", [&w, &s, &c, name = g.name] {
        s.Sleep(between(w, Duration(0), seconds(4)));
        if (chance(w, 50)) w.Rebind(someEvent(w), keyText(w));
        c.typeThis(name);
      });
      break;
    }
  };
  if (atStart > Duration(0)) {
    s.Sleep(atStart);
    allow();
  }
  for (;;) {
    s.Sleep(between(w, minutes(20), std::chrono::hours(3)));
    using Step = testing_support::RefusingEnv::Step;
    struct Refusal {
      Scope scope;
      const char* cause;
      Step at;
    };
    const Refusal refusals[] = {{Scope::writes, "Read-only file system", Step::create},
                                {Scope::writes, "No space left on device", Step::write},
                                {Scope::writes, "No space left on device", Step::flush},
                                {Scope::writes, "Input/output error", Step::flush},
                                {Scope::writes, "Input/output error", Step::folderSync},
                                {Scope::replaces, "Permission denied", Step::create},
                                {Scope::everything, "Operation not permitted", Step::create},
                                {Scope::everything, "Input/output error", Step::create},
                                {Scope::history, "Not a directory", Step::create}};
    Refusal r = pick(w, refusals);
    // Now and then the sets folder's own permissions are taken away: its
    // history and the folders around it still take writes.
    if (std::uniform_int_distribution<int>(0, 5)(w.Quirks()) == 0)
      r = {Scope::folder, "Permission denied", Step::create};
    w.Note(std::string(r.scope == Scope::replaces  ? "the disk refuses to replace files: "
                       : r.scope == Scope::writes  ? "the disk refuses writes: "
                       : r.scope == Scope::history ? "the disk refuses new files in the history: "
                       : r.scope == Scope::folder  ? "the sets folder alone refuses changes: "
                                                   : "the disk refuses every access: ") +
           r.cause);
    disk.Refuse(r.cause, r.scope, r.at);
    if (r.scope == Scope::everything) c.readsRefusedUntil = Clock::time_point::max();
    c.refusing = true;
    ++c.refusals;
    c.readOnly = r.scope != Scope::replaces && r.scope != Scope::history;
    // A moment, or minutes.
    s.Sleep(chance(w, 30) ? between(w, seconds(1), seconds(10)) : between(w, seconds(10), minutes(4)));
    allow();
  }
}

}  // namespace sim
