// vexo: keeps one set of spell-casting key bindings per champion and switches
// between them beside the League of Legends client.
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/output.h"
#include "datadragon/datadragon.h"
#include "files/files.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "setup.h"
#include "ui/ui.h"

int main() {
  vexo::prepareProcess();
  const opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("%s", settingsDB.error());
  vexo::ensureOnlyInstance(opSys);
  const std::shared_ptr<const settingsdb::SettingsDB> store = *settingsDB;
  std::mutex startLock;
  // The champion list: kept on disk per version for the worker's setups,
  // and for the console's name checks the worker's, else the newest one
  // kept from an earlier run, else the one built in.
  std::optional<datadragon::ChampionListCache> cache;
  if (auto folder = datadragon::CacheFolder(opSys)) {
    cache.emplace(std::move(*folder));
  } else {
    plog::ErrorfWithBackup("no folder for the champion list cache, running without it: %s\n", folder.error());
  }
  datadragon::KnownChampions known(std::move(cache));
  base::Print(base::Sprintf("Sets are kept in %s\n", files::PathToUtf8(store->Path())));

  // The player's game outlives each worker: a failed poll or a client
  // closed during the game must not cost the save after it.
  background::GameState game;
  std::thread worker([&] {
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      auto background = vexo::setupBackground(opSys, store, startLock, game, known);
      const base::Error lost = background->Loop();
      game.records->polls.Failed(base::Sprintf("lost touch with the client, looking again: %s", lost));
      // A loop that fails at once (a settings file it cannot read, a client
      // that is up but not yet listening) would otherwise set up again and
      // again, downloading the champion catalogue every time.
      std::this_thread::sleep_until(started + vexo::minimumWorkerRun);
    }
  });

  // The console answers every line at once, client or not: it never waits
  // for the worker's setup.
  auto console = ui::NewUI(
      vexo::consoleClients(opSys, game.client), store, std::cin, [&known] { return known.Get(); },
      vexo::writeHint(opSys));
  const base::Error ended = console->Loop();
  plog::Infof("the console stops, the worker goes on: %s", ended);
  worker.join();  // never returns: the worker runs for ever
  return 0;
}
