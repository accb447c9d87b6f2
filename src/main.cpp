// vexo: keeps one set of spell-casting key bindings per champion and switches
// between them beside the League of Legends client.
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "datadragon/datadragon.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "setup.h"

int main() {
  vexo::prepareProcess();
  const opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("%s", settingsDB.error());
  vexo::ensureOnlyInstance(opSys);
  const std::shared_ptr<const settingsdb::SettingsDB> store = *settingsDB;
  std::mutex startLock;
  // The champion list: kept on disk per version for the worker's setups,
  // and for the console's name checks the worker's, or else the newest one
  // kept from an earlier run.
  std::optional<datadragon::ChampionListCache> cache;
  if (auto folder = datadragon::CacheFolder(opSys)) {
    cache.emplace(std::move(*folder));
  } else {
    plog::ErrorfWithBackup("no folder for the champion list cache, running without it: %s\n", folder.error());
  }
  datadragon::KnownChampions known(std::move(cache));

  std::thread worker([&] {
    // The player's game outlives each worker: a failed poll or a client
    // closed during the game must not cost the save after it.
    background::GameState game;
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      auto background = vexo::setupBackground(opSys, store, startLock, game, known);
      plog::ErrorfWithBackup("background loop failed: %s\n", background->Loop());
      // A loop that fails at once (a settings file it cannot read, a client
      // that is up but not yet listening) would otherwise set up again and
      // again, downloading the champion catalogue every time.
      std::this_thread::sleep_until(started + vexo::minimumWorkerRun);
    }
  });

  for (;;) {
    auto console = vexo::setupUI(opSys, store, startLock, std::cin, known);
    plog::ErrorfWithBackup("ui loop failed: %s\n", console->Loop());
    if (console->InputEnded()) {
      // Every new console would fail at once: stop it and leave the worker
      // running until the process is killed.
      plog::Infof("standard input has ended; the console stops and the worker goes on");
      break;
    }
  }
  worker.join();  // never returns: the worker runs for ever
  return 0;
}
