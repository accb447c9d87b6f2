#include "sim/run.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/app.h"
#include "base/output.h"
#include "json/json.h"
#include "plog/plog.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

Duration between(World& w, Duration low, Duration high) {
  return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(w.Rng()));
}

bool chance(World& w, int percent) { return std::uniform_int_distribution<int>(0, 99)(w.Rng()) < percent; }

// The champions of the simulator's list, and one it lacks.
constexpr int64_t champions[] = {103, 1, 145, 20, 36, 62, 86, 200, 9999};

std::string nameOf(int64_t champion) {
  switch (champion) {
    case 103: return "ahri";
    case 1: return "annie";
    case 145: return "kai'sa";
    case 20: return "nunu & willump";
    case 36: return "dr. mundo";
    case 62: return "wukong";
    case 86: return "garen";
    case 200: return "bel'veth";
    default: return "";
  }
}

// The promises, checked as the day goes; the first one broken is kept.
struct Checker {
  Scheduler& s;
  std::filesystem::path folder;
  Clock::time_point start;
  std::string broken;
  std::vector<std::pair<Clock::time_point, int64_t>> locks;  // every lock-in

  void fail(const std::string& what) {
    if (!broken.empty()) return;
    broken = base::Sprintf("at %s s: %s", std::chrono::duration_cast<seconds>(s.Now() - start).count(), what);
  }

  // The set stored under a name, when its file holds one.
  std::optional<keybindings::KeyBindings> stored(const std::string& name) const {
    const auto file = folder / (name + ".json");
    if (!std::filesystem::exists(file)) return std::nullopt;
    keybindings::KeyBindings kb;
    if (!json::Decode(testing_support::ReadFile(file), kb, json::Trailing::forbid)) return std::nullopt;
    if (keybindings::HoldsNoBinding(kb)) return std::nullopt;
    return kb;
  }

  // What a lock-in of `champion` sends: its own set, else the default.
  std::optional<keybindings::KeyBindings> expected(int64_t champion) const {
    const std::string name = nameOf(champion);
    if (name.empty()) return std::nullopt;
    if (auto own = stored(name)) return own;
    return stored("default");
  }

  // P1 and P4, at each set the client takes.
  void taken(const World& w, const World::Sent& sent) {
    if (!w.ChangedSinceLastTake()) {
      fail("P4: a set went out again with no new lock-in, champion or client: it undoes the player's changes");
    }
    // The champion locked in now, or one locked in a moment ago (a trade
    // that came while the set was on its way).
    bool fits = false;
    for (auto it = locks.rbegin(); it != locks.rend() && !fits; ++it) {
      if (s.Now() - it->first > seconds(15) && it != locks.rbegin()) break;
      const auto want = expected(it->second);
      fits = want && keybindings::SameBindings(*want, sent.set);
    }
    if (!fits)
      fail(base::Sprintf("P1: the client took a set that is not champion %s's nor the default", sent.champion));
  }
};

// One game from the lobby back to the lobby, with what a player and a
// client do along the way.
void playGame(World& w, Scheduler& s, Checker& c, int& games) {
  w.SetPhase("Lobby");
  s.Sleep(between(w, seconds(5), seconds(60)));
  w.SetPhase("Matchmaking");
  s.Sleep(between(w, seconds(5), seconds(90)));
  w.SetPhase("ReadyCheck");
  s.Sleep(seconds(8));
  w.SetPhase("ChampSelect");
  s.Sleep(between(w, seconds(5), seconds(40)));
  auto lockIn = [&] {
    const int64_t champion = champions[std::uniform_int_distribution<size_t>(0, std::size(champions) - 1)(w.Rng())];
    c.locks.emplace_back(s.Now(), champion);
    w.LockIn(champion);
    return champion;
  };
  int64_t champion = lockIn();
  s.Sleep(between(w, seconds(1), seconds(30)));
  if (chance(w, 20)) {  // a trade
    champion = lockIn();
    s.Sleep(between(w, seconds(1), seconds(20)));
  }
  if (chance(w, 15)) {  // a rebind in champion select
    w.Rebind("c" + std::to_string(std::uniform_int_distribution<int>(0, 99)(w.Rng())));
    s.Sleep(between(w, seconds(1), seconds(10)));
  }
  if (chance(w, 10)) {  // a dodge
    w.SetPhase("Lobby");
    return;
  }
  w.SetPhase("GameStart");
  s.Sleep(between(w, seconds(2), seconds(15)));
  if (chance(w, 5)) {
    w.SetPhase("FailedToLaunch");
    s.Sleep(seconds(5));
    w.SetPhase("Lobby");
    return;
  }
  w.SetPhase("InProgress");
  const auto length = between(w, minutes(2), minutes(50));
  const auto end = s.Now() + length;
  bool restarted = false;
  while (s.Now() < end) {
    s.Sleep(between(w, seconds(30), minutes(10)));
    if (chance(w, 30)) w.Rebind("g" + std::to_string(std::uniform_int_distribution<int>(0, 99)(w.Rng())));
    if (chance(w, 5)) {
      w.SetPhase("Reconnect");
      s.Sleep(between(w, seconds(5), seconds(60)));
      w.SetPhase("InProgress");
    }
    if (chance(w, 3)) {  // the client closes during the game and comes back
      w.StopClient();
      s.Sleep(between(w, seconds(10), minutes(5)));
      w.StartClient();
      restarted = true;
    }
  }
  w.SetPhase("WaitingForStats");
  s.Sleep(between(w, seconds(2), seconds(10)));
  w.SetPhase("EndOfGame");
  ++games;
  const keybindings::KeyBindings atEnd = w.Bindings();
  const std::string name = nameOf(champion);
  const auto ownBefore = name.empty() ? std::nullopt : c.stored(name);
  // P2: the game's bindings are saved for its champion, whatever the
  // client did during the game, unless they are the default set of a
  // champion without a set of its own. The player stays on the end screen
  // long enough for the save's two minutes; this client always answers
  // again by then.
  const auto fallback = c.stored("default");
  const bool defaultKept = !ownBefore && fallback && keybindings::SameBindings(*fallback, atEnd);
  auto saved = [&] {
    const auto set = c.stored(name);
    return set && keybindings::SameBindings(*set, atEnd);
  };
  const auto ended = s.Now();
  s.Sleep(between(w, seconds(5), seconds(40)));
  while (!name.empty() && !defaultKept && !saved() && s.Now() - ended < minutes(3)) s.Sleep(seconds(10));
  if (!name.empty() && !defaultKept && !saved()) {
    c.fail("P2: the game of " + name + " ended and its bindings were not saved" +
           (restarted ? " (the client was started again during the game)" : ""));
  }
}

}  // namespace

Outcome RunSeed(uint64_t seed, std::chrono::hours length) {
  Outcome outcome;
  testing_support::ScopedTempDir home;
  testing_support::ScopedEnv homeVar("HOME", home.path().string());
  std::string logged;
  plog::ScopedSink sink([&](std::string_view r) { logged += r; });
  base::ScopedOutputCapture out;

  Scheduler s(seed);
  World w(s, seed);
  const auto start = s.Now();
  auto store = settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  if (!store) {
    outcome.kept = false;
    outcome.broken = "no store: " + store.error().Text();
    return outcome;
  }
  datadragon::KnownChampions known(datadragon::ChampionListCache(home.path() / "cache"));
  int tasks = 0;
  app::Surroundings surroundings{
      .listProcesses = [&] { return w.Listing(); },
      .connect = [&](const discovery::ClientInfo& info) -> std::shared_ptr<const lolclient::LoLClient> {
        return std::make_shared<lolclient::LoLClient>(w.NewHttp(), info.authToken,
                                                      base::Sprintf("https://127.0.0.1:%s/", info.port));
      },
      .staticData = [&] { return std::make_unique<datadragon::DataDragonClient>(w.NewHttp(), "http://static.sim/"); },
      .now = [&] { return s.Now(); },
      .sleep = [&](Duration d) { s.Sleep(d); },
      .spawn = [&](std::function<void()> task) { s.Spawn("task " + std::to_string(++tasks), std::move(task)); },
      .writeHint = "",
  };
  app::Program program(surroundings, *store, known);
  s.Spawn("console", [&] { program.Run(w.Input()); });
  Checker checker{s, (*store)->Path(), start, "", {}};
  w.onTake = [&](const World::Sent& sent) { checker.taken(w, sent); };
  const int rates[] = {0, 0, 5, 50};
  w.SetErrorRate(rates[std::uniform_int_distribution<size_t>(0, std::size(rates) - 1)(w.Rng())]);
  s.Spawn("world", [&] {
    w.StartClient();
    for (;;) playGame(w, s, checker, outcome.games);
  });
  // Step by step, so that a broken promise stops the day where it broke.
  for (auto until = start; until < start + length && checker.broken.empty();) {
    until += minutes(10);
    s.RunUntil(until);
  }
  if (!checker.broken.empty()) {
    outcome.kept = false;
    outcome.broken = checker.broken;
  }

  // What every file holds is a set the client really had: never an error
  // answer, never empty.
  for (const auto& entry : std::filesystem::directory_iterator((*store)->Path())) {
    if (!entry.is_regular_file()) continue;
    keybindings::KeyBindings kb;
    const std::string text = testing_support::ReadFile(entry.path());
    const bool reads = json::Decode(text, kb, json::Trailing::forbid).has_value();
    const bool real = std::any_of(w.History().begin(), w.History().end(), [&](const keybindings::KeyBindings& had) {
      return keybindings::SameBindings(had, kb);
    });
    if (!reads || keybindings::HoldsNoBinding(kb) || !real) {
      outcome.kept = false;
      outcome.broken = "P3: " + entry.path().filename().string() + " holds what the client never had: " + text;
    }
  }
  for (const Event& e : w.Events()) {
    outcome.trace += base::Sprintf("%s s  %s\n", std::chrono::duration_cast<seconds>(e.at - start).count(), e.text);
  }
  outcome.trace += "--- said\n" + out.Text();
  return outcome;
}

}  // namespace sim
