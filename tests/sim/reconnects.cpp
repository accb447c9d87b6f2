#include "sim/reconnects.h"

#include <random>

#include "sim/day.h"

namespace sim {
namespace {

Duration within(World& w, Duration low, Duration high) {
  return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(w.Relaunches()));
}
bool oneIn(World& w, int n) { return std::uniform_int_distribution<int>(0, n - 1)(w.Relaunches()) == 0; }

}  // namespace

bool maybeRelaunch(World& w, Scheduler& s, Checker& c) {
  if (!oneIn(w, 12) || !w.ClientRunning()) return false;
  w.Note("the game's process ends and the client launches it again: a reconnect");
  ++c.relaunches;
  w.SetPhase("GameStart");
  s.Sleep(within(w, seconds(2), seconds(15)));
  // A launch that fails first: the player reconnects, or the client tries
  // the launch again.
  switch (std::uniform_int_distribution<int>(0, 3)(w.Relaunches())) {
    case 0:
      w.SetPhase("FailedToLaunch");
      s.Sleep(within(w, seconds(2), seconds(20)));
      w.SetPhase("Reconnect");
      s.Sleep(within(w, seconds(5), seconds(40)));
      break;
    case 1:
      w.SetPhase("FailedToLaunch");
      s.Sleep(within(w, seconds(2), seconds(20)));
      w.SetPhase("GameStart");
      s.Sleep(within(w, seconds(2), seconds(15)));
      break;
    default: break;
  }
  // Keys changed after the reconnect are the game's too.
  if (oneIn(w, 2)) w.Rebind(someEvent(w), keyText(w));
  // The game ended before the process came back: the client goes from the
  // launch to the game's end.
  if (oneIn(w, 4)) {
    w.Note("the game ends while its process is launched again");
    // The client reloads after such an end now and then, answering errors
    // across the game's end and into the next champion select.
    if (oneIn(w, 2)) w.FailAnswersFor(within(w, seconds(12), seconds(30)));
    return true;
  }
  w.SetPhase("InProgress");
  return false;
}

void maybeReconnectAfterGame(World& w, Scheduler& s, const std::string& phase) {
  if (!oneIn(w, 10) || !w.ClientRunning()) return;
  w.Note("the client crashes after the game and reconnects to it");
  w.SetPhase("Reconnect");
  s.Sleep(within(w, seconds(3), seconds(40)));
  // A key changed meanwhile: a second save of the game would show it.
  if (oneIn(w, 2)) w.Rebind(someEvent(w), keyText(w));
  w.SetPhase(phase);
  s.Sleep(within(w, seconds(1), seconds(5)));
}

void maybeFailAfterGame(World& w, Scheduler& s) {
  auto& draws = w.AfterGameFailures();
  auto within = [&](Duration low, Duration high) {
    return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(draws));
  };
  if (draws() % 12 != 0 || !w.ClientRunning()) return;
  // Past the moment vexo is told the end, short of its first read.
  s.Sleep(within(seconds(1), seconds(3)));
  const Duration spell = within(seconds(130), minutes(5));
  w.FailAnswersFor(spell);
  s.Sleep(spell + within(seconds(5), seconds(60)));
  w.Note("the client answers again, after the game");
}

void errorSpells(World& w, Scheduler& s) {
  if (!oneIn(w, 3)) return;
  for (;;) {
    s.Sleep(within(w, minutes(20), std::chrono::hours(3)));
    const Duration spell = within(w, minutes(1), minutes(10));
    w.FailAnswersFor(spell);
    s.Sleep(spell);
    w.Note("the client answers again");
  }
}

}  // namespace sim
