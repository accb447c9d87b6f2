// The worker's loop, its after-game save tasks and the console at work at the
// same time on one store and one connector, as in the program. Run in the
// ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "background/background.h"
#include "base/output.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"
#include "ui/ui.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

TEST(Concurrency, WorkerSavesAndConsoleShareOneStoreAndConnector) {
  ScopedTempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  auto sim = simulator::ClientSimulator::Start({});
  ASSERT_NE(sim, nullptr);
  auto client = lolclient::NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  base::ScopedOutputCapture out;
  plog::ScopedSink log([](std::string_view) {});
  auto store = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  std::map<std::string, models::Champion> champions;
  champions["103"].Key = "103";
  champions["103"].Name = "Ahri";

  // Lock-in, a game, its end, again and again; saves run on threads of
  // their own, as in the program, and are joined at the end.
  std::mutex savesMu;
  std::vector<std::thread> saves;
  auto spawn = [&](std::function<void()> task) {
    std::lock_guard<std::mutex> lock(savesMu);
    saves.emplace_back(std::move(task));
  };
  std::atomic<int> ticks{0};
  auto sleeper = [&](std::chrono::milliseconds) {
    const int t = ++ticks;
    if (t >= 60) {
      sim->SetFault("GET", "lol-gameflow/v1/session", {simulator::Fault::Kind::status, 200, "", {}});
      return;
    }
    static const char* phases[] = {"ChampSelect", "InProgress", "EndOfGame"};
    sim->SetPhase(phases[t % 3]);
    sim->SetGameEvent("evtCastSpell1", "[" + std::to_string(t) + "]");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  sim->SetPhase("ChampSelect");
  sim->SetLockedChampion(103);
  ASSERT_TRUE(store->PutKeyBindings("Ahri", *client->GetKeyBindings()));

  background::GameState game;
  std::thread worker([&] { background::NewBackground(client, champions, store, game, sleeper, spawn)->Loop(); });
  std::thread console([&] {
    std::istringstream input([] {
      std::string lines;
      for (int i = 0; i < 40; ++i) lines += (i % 2 ? "Ahri\n" : "default\n");
      return lines;
    }());
    auto known = std::make_shared<const std::map<std::string, models::Champion>>(champions);
    ui::NewUI({[&] { return client; }, [] { return nullptr; }}, store, input, [known] { return known; })->Loop();
  });
  worker.join();
  console.join();
  {
    std::lock_guard<std::mutex> lock(savesMu);
    for (auto& s : saves) s.join();
  }
  EXPECT_FALSE(saves.empty());
  // Whatever the order, every file holds one whole set.
  for (const char* name : {"Ahri", "default"}) {
    auto set = store->GetKeyBindings(name);
    ASSERT_TRUE(set.has_value()) << set.error().Text();
    EXPECT_TRUE(set->has_value()) << name;
  }
}

}  // namespace
