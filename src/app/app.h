// The program's two tasks and their supervision: the worker, set up again
// after every failed poll, and the console, which answers every line at
// once. Everything they use of the world around them comes in through
// `Surroundings`, so that a test can run the whole program in one process
// with stand-ins (a listing, connectors, the static-data service, time).
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

#include "autostart/autostart.h"
#include "background/background.h"
#include "base/sleeper.h"
#include "datadragon/datadragon.h"
#include "datadragon/localnames.h"
#include "discovery/discovery.h"
#include "lolclient/lolclient.h"
#include "lolclient/stream.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"

namespace app {

// The worker sets up again no sooner than this after its last setup began:
// a client lost is looked for again at once, then as often as a missing
// one (a setup reads the champion list from the cache).
inline constexpr std::chrono::seconds minimumWorkerRun{2};

// The local client's address; the port comes from discovery.
inline constexpr const char* clientURL = "https://127.0.0.1:%s/";

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Surroundings {
  // The processes, where the client is found.
  discovery::Lister listProcesses;
  // A connector to the client a listing showed.
  std::function<std::shared_ptr<const lolclient::LoLClient>(const discovery::ClientInfo&)> connect;
  // The event stream of the client a listing showed, and the wait its news
  // cuts short. Without `streamTo`, the worker only polls.
  std::function<lolclient::StreamDialer(const discovery::ClientInfo&)> streamTo;
  std::function<std::unique_ptr<lolclient::Signal>()> newSignal;
  // A new client of the static-data service, for one worker setup.
  std::function<std::unique_ptr<datadragon::DataDragonClient>()> staticData;
  // Time: what the clock says, and waiting.
  Clock now;
  base::Sleeper sleep;
  // Starts a task that runs beside the others (the worker, after-game saves).
  background::Spawner spawn;
  // Added to the reply when a save cannot be written (see ui::UI), and to
  // the word that a game's save cannot be written.
  std::string writeHint;
  std::string saveHint;
  // The console's input is a console the player types into (see ui::UI).
  bool inputIsConsole = false;
  // Where the log is kept, said at start after the sets' folder ("": not
  // in a file).
  std::string logFile;
  // Where games' saves that wait for the disk are kept across vexo's close
  // (none: they are not).
  std::shared_ptr<const settingsdb::UnsavedGames> unsaved;
  // How vexo starts when the player logs in (none: it cannot here).
  std::shared_ptr<const autostart::AtLogin> atLogin;
};

// The real ones on this host: the host's listing, HTTPS connectors, the
// service (or VEXO_DATADRAGON_URL), the steady clock, threads. The caller
// says whether the input is a console.
Surroundings HostSurroundings(const opsys::OpSys& opSys);

// The program's state shared by its tasks. Lives as long as the process.
class Program {
 public:
  Program(Surroundings surroundings, std::shared_ptr<const settingsdb::SettingsDB> store,
          datadragon::KnownChampions& known);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Says where the sets are kept and whether vexo can use that folder now,
  // starts the worker task (through `spawn`) and runs the console on the
  // calling thread until `input` ends; the worker goes on. Returns why the
  // console ended.
  base::Error Run(std::istream& input);

  // Where the sets are kept, and, when the folder cannot be used now, why,
  // in a player's words. Never fails.
  void AnnounceStore() const;

  // One setup of the worker: waits for the client (holding the start
  // lock), loads the champion list (the service's, else the newest cached,
  // else the one loaded before, else the one built in, said so once), and
  // builds a worker for that client. The service's versions list is asked
  // at most once a minute, and again at once for a client not set up
  // before. A listing that fails before any has
  // shown the client ends the process.
  std::unique_ptr<background::Background> SetupWorker();

  // The worker's: gives `champions` their names in the language of the
  // client found (learned once per client: its command line, else asked),
  // from the client's own list, else a kept or the service's list of that
  // language; English names only when there is none, said once.
  void NameInClientLanguage(datadragon::ChampionMap& champions, const discovery::ClientInfo& client,
                            const lolclient::LoLClient& lolClient, const datadragon::DataDragonClient& service);

  // The worker task: sets up, polls until a poll fails, and sets up again,
  // for ever; never sooner than minimumWorkerRun after the last setup began.
  void WorkerTask();

  // How the console reaches the client: the worker's connector, else a
  // fresh listing.
  ui::ClientAccess ConsoleClients() const;

 private:
  const Surroundings s_;
  const std::shared_ptr<const settingsdb::SettingsDB> store_;
  datadragon::KnownChampions& known_;
  std::mutex startLock_;
  std::string announcedClient_;       // the worker's: the client last said found
  bool firstStartDone_ = false;       // the worker's: see KeepFirstDefault
  plog::WhenChanged noNewList_;       // the worker's: why no new champion list was loaded
  datadragon::NewestVersion newest_;  // the worker's
  // The worker's: the client whose language is known, that language ("":
  // English), its names, and whether they are the client's own list.
  std::string languageOf_;
  std::string locale_;
  std::optional<datadragon::LocalNames> localNames_;
  bool namesFromClient_ = false;
  bool toldEnglishOnly_ = false;
  // Written when their reason changes: asked again at each setup, every
  // few seconds while the client answers errors.
  plog::WhenChanged languageUnknown_, namesSource_, namesFailed_, noFirstDefault_;
  // The player's game outlives each worker: a failed poll or a client
  // closed during the game must not cost the save after it.
  background::GameState game_;
};

// What the console adds when a save is refused access: on macOS, where
// Terminal is allowed into the Documents folder; on Windows, Controlled
// folder access and OneDrive; elsewhere nothing.
std::string WriteHint(const opsys::OpSys& opSys);
std::string SaveHint(const opsys::OpSys& opSys);

// The store's reading of set files' names: the console's rules for a
// typed name, by the champion list `known` gives at the time of asking.
// `known` must outlive what it returns.
settingsdb::SettingsDB::NameRules SetFileNames(const datadragon::KnownChampions& known);

}  // namespace app
