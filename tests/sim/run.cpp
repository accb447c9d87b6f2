#include "sim/run.h"

#include <filesystem>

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

// One game from the lobby back to the lobby, with what a player and a
// client do along the way.
void playGame(World& w, Scheduler& s, int& games) {
  w.SetPhase("Lobby");
  s.Sleep(between(w, seconds(5), seconds(60)));
  w.SetPhase("Matchmaking");
  s.Sleep(between(w, seconds(5), seconds(90)));
  w.SetPhase("ReadyCheck");
  s.Sleep(seconds(8));
  w.SetPhase("ChampSelect");
  s.Sleep(between(w, seconds(5), seconds(40)));
  w.LockIn(champions[std::uniform_int_distribution<size_t>(0, std::size(champions) - 1)(w.Rng())]);
  s.Sleep(between(w, seconds(1), seconds(30)));
  if (chance(w, 20)) {  // a trade
    w.LockIn(champions[std::uniform_int_distribution<size_t>(0, std::size(champions) - 1)(w.Rng())]);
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
    }
  }
  w.SetPhase("WaitingForStats");
  s.Sleep(between(w, seconds(2), seconds(10)));
  w.SetPhase("EndOfGame");
  ++games;
  s.Sleep(between(w, seconds(5), seconds(40)));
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
  s.Spawn("world", [&] {
    w.StartClient();
    for (;;) playGame(w, s, outcome.games);
  });
  s.RunUntil(start + length);

  // What every file holds is a set the client really had: never an error
  // answer, never empty.
  for (const auto& entry : std::filesystem::directory_iterator((*store)->Path())) {
    if (!entry.is_regular_file()) continue;
    keybindings::KeyBindings kb;
    const std::string text = testing_support::ReadFile(entry.path());
    const bool reads = json::Decode(text, kb, json::Trailing::forbid).has_value();
    const bool real = std::find(w.History().begin(), w.History().end(), kb) != w.History().end();
    if (!reads || keybindings::HoldsNoBinding(kb) || !real) {
      outcome.kept = false;
      outcome.broken = "P3: " + entry.path().filename().string() + " holds what the client never had";
    }
  }
  for (const Event& e : w.Events()) {
    outcome.trace += base::Sprintf("%s s  %s\n", std::chrono::duration_cast<seconds>(e.at - start).count(), e.text);
  }
  outcome.trace += "--- said\n" + out.Text();
  return outcome;
}

}  // namespace sim
