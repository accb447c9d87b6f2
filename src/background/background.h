// The worker: follows the client's gameflow phase by polling and
//  - while a champion is locked in, sends that champion's stored set (or the
//    "default" set) to the client, on every champion-select poll;
//  - when a game ends, stores the bindings the client then has as that
//    champion's set, so changes made in game carry over.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/sleeper.h"
#include "datadragon/models/champions.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace background {

// Poll intervals, each counted from the end of a step's work.
inline constexpr std::chrono::seconds champSelectInterval{1};
inline constexpr std::chrono::seconds inGameInterval{5};
inline constexpr std::chrono::seconds idleInterval{10};
// How long after a game the client's bindings are read.
inline constexpr std::chrono::seconds afterGameDelay{5};

// Runs a task on a thread of its own without waiting for it.
using Spawner = std::function<void(std::function<void()>)>;
Spawner DetachedThreads();

// Lives for one run of the worker task. Loop and ChampSelect are called from
// the worker thread only; after-game save tasks share the connector and the
// store (both safe for concurrent use) and keep them alive on their own.
class Background {
 public:
  Background(std::shared_ptr<const lolclient::LoLClient> lolClient, std::map<std::string, models::Champion> championMap,
             std::shared_ptr<const settingsdb::SettingsDB> settingsDB, base::Sleeper sleep, Spawner spawn);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Polls until a session, locked-champion or store call fails, and returns
  // that error. The client's "GameStart" keeps the locked-in champion and
  // "Reconnect" counts as part of the game; the log still names both
  // "Unknown".
  base::Error Loop();

  // One champion-select step: the locked-in champion (none when nothing is
  // locked in, or when the number or its name cannot be used), after sending
  // its set. A failed send is logged and is no error.
  base::Result<std::optional<models::Champion>> ChampSelect();

 private:
  void startAfterGameSave(const models::Champion& previousChamp);

  // Constant after construction.
  const std::shared_ptr<const lolclient::LoLClient> lolClient_;
  const std::map<std::string, models::Champion> championMap_;
  const std::shared_ptr<const settingsdb::SettingsDB> settingsDB_;
  const base::Sleeper sleep_;
  const Spawner spawn_;

  // Worker thread only: whose notice the champion-select step printed last.
  std::string lastSetChamp_;
};

std::unique_ptr<Background> NewBackground(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                          std::map<std::string, models::Champion> championMap,
                                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                                          base::Sleeper sleep = base::RealSleeper(), Spawner spawn = DetachedThreads());

}  // namespace background
