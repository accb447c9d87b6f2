#include "app/app.h"

#include <map>
#include <mutex>
#include <thread>

#include "app/first_default.h"
#include "base/output.h"
#include "datadragon/builtin.h"
#include "files/files.h"
#include "plog/plog.h"
#include "ui/names.h"

namespace app {

Surroundings HostSurroundings(const opsys::OpSys& opSys) {
  // Beside the champion lists, out of the sets folder whose refusal it
  // outlasts.
  std::shared_ptr<const settingsdb::UnsavedGames> unsaved;
  if (auto cache = datadragon::CacheFolder(opSys)) {
    unsaved = std::make_shared<settingsdb::UnsavedGames>(*cache / "unsaved");
  } else {
    plog::ErrorfWithBackup("no folder to keep games' saves in while the disk refuses them: %s\n", cache.error());
  }
  std::shared_ptr<const autostart::AtLogin> atLogin;
  if (auto program = autostart::ThisProgram(); !program) {
    plog::Infof("vexo cannot start at login: %s", program.error());
  } else if (auto entry = autostart::ForHost(opSys, *program); !entry) {
    plog::Infof("vexo cannot start at login: %s", entry.error());
  } else {
    atLogin = std::move(*entry);
  }
  return Surroundings{
      .listProcesses = discovery::HostLister(opSys),
      .connect = [](const discovery::ClientInfo& info) -> std::shared_ptr<const lolclient::LoLClient> {
        return lolclient::NewLoLClient(info.authToken, clientURL, info.port);
      },
      .streamTo =
          [](const discovery::ClientInfo& info) { return lolclient::ClientStreamDialer(info.port, info.authToken); },
      .newSignal = [] { return lolclient::NewSignal(); },
      .staticData = [] { return datadragon::NewDataDragonClient(); },
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleep = base::RealSleeper(),
      .spawn = background::DetachedThreads(),
      .writeHint = WriteHint(opSys),
      .saveHint = SaveHint(opSys),
      .inputIsConsole = false,
      .logFile = "",
      .unsaved = std::move(unsaved),
      .atLogin = std::move(atLogin),
  };
}

Program::Program(Surroundings surroundings, std::shared_ptr<const settingsdb::SettingsDB> store,
                 datadragon::KnownChampions& known)
    : s_(std::move(surroundings)), store_(std::move(store)), known_(known), newest_(s_.now) {
  game_.unsaved = s_.unsaved;
}

std::unique_ptr<background::Background> Program::SetupWorker() {
  auto client = discovery::waitForPortAndToken(s_.listProcesses, startLock_, s_.sleep);
  if (!client) plog::FatalfWithCode("error getting port and auth token: %s\n", client.error());
  // The player hears of each client found: the first, and one started
  // again after the last went away (not the same one set up again).
  if (std::string which = client->port + " " + client->authToken; which != announcedClient_) {
    announcedClient_ = std::move(which);
    base::Print("Found the League of Legends client.\n");
    // A client restarts to take a new game version: its list may be out.
    newest_.Forget();
  }
  auto lolClient = s_.connect(*client);
  // Once the champion list is in place: the console checks names typed
  // meanwhile against it.
  const auto firstStart = [&] {
    if (!firstStartDone_) {
      firstStartDone_ =
          KeepFirstDefault(*store_, *lolClient, game_.unsaved && !background::UnsavedChampions(*game_.unsaved).empty(),
                           &noFirstDefault_);
    }
  };
  auto worker = [&](std::map<std::string, models::Champion> champions, bool mayBeOlder) {
    // The stream lives as long as this worker: a worker set up again opens
    // its own, to the client it finds.
    std::shared_ptr<lolclient::EventStream> stream;
    if (s_.streamTo) {
      stream = std::make_shared<lolclient::EventStream>(
          s_.streamTo(*client), s_.newSignal ? s_.newSignal() : lolclient::NewSignal(), s_.sleep, s_.spawn);
    }
    return background::NewBackground(lolClient, std::move(champions), store_, game_, s_.sleep, s_.spawn, s_.saveHint,
                                     std::move(stream), mayBeOlder);
  };

  // The champion list is kept on disk: a restart downloads only the
  // versions list, and a service that cannot be reached is no longer fatal
  // once a list has been kept. A client that keeps failing sets up every
  // few seconds, and asks no more than once a minute for it.
  auto dataDragon = s_.staticData();
  bool fellBack = false;
  auto championMap = datadragon::LoadCatalogue(*dataDragon, known_.Cache(), &fellBack, &newest_);
  if (!championMap) {
    // A list loaded before is still good: a failed poll must not end vexo
    // in the middle of a game because the service and the cache are gone.
    if (auto loaded = known_.Published()) {
      // Set up again every few seconds while the client answers errors:
      // written when the reason changes, not at each setup.
      noNewList_.Write(
          base::Sprintf("no new champion list, going on with the one loaded before: %s", championMap.error().error));
      auto champions = *loaded;
      NameInClientLanguage(champions, *client, *lolClient, *dataDragon);
      // The console's names too: the client's list may have come only now.
      const bool mayBeOlder = known_.MayBeOlder();
      known_.Publish(champions, !mayBeOlder);
      firstStart();
      return worker(std::move(champions), mayBeOlder);
    }
    // Never reached and nothing cached (a first start offline): the list
    // built in is older, but names nearly every champion.
    plog::ErrorfWithBackup("the champion list could not be downloaded: %s\n", championMap.error().error);
    base::Print(
        base::Sprintf("vexo could not download the champion list and uses its own, of game version %s, until it can.\n",
                      datadragon::BuiltInVersion()));
    championMap = datadragon::BuiltInChampions();
    fellBack = true;
  }
  NameInClientLanguage(*championMap, *client, *lolClient, *dataDragon);
  known_.Publish(*championMap, !fellBack);
  firstStart();
  return worker(std::move(*championMap), fellBack);
}

void Program::NameInClientLanguage(datadragon::ChampionMap& champions, const discovery::ClientInfo& client,
                                   const lolclient::LoLClient& lolClient, const datadragon::DataDragonClient& service) {
  // Learned once per client. A client still starting answers errors: its
  // champions are named in English meanwhile, and it is asked again at the
  // next setup, not taken for an English client.
  if (std::string which = client.port + " " + client.authToken; which != languageOf_) {
    localNames_.reset();
    namesFromClient_ = false;
    locale_ = client.locale;
    bool known = true;
    if (locale_.empty()) {
      auto asked = lolClient.GetRegionLocale();
      if (asked) {
        locale_ = std::move(*asked);
      } else {
        known = false;
        languageUnknown_.Write(base::Sprintf(
            "the client's language is unknown for now, champions are named in English: %s", asked.error().Text()));
      }
    }
    if (known) {
      languageOf_ = std::move(which);
      if (datadragon::NamesInEnglish(locale_)) locale_.clear();
      if (!locale_.empty()) plog::Infof("the client's language: %s", locale_);
    }
  }
  // The client's own list until it gives one: a client still starting
  // answers errors for a while, and the lists that stand in may be older.
  if (!locale_.empty() && !namesFromClient_) {
    const datadragon::Version version = champions.empty() ? "" : champions.begin()->second.Version;
    auto loaded = datadragon::LoadLocalNames(locale_, lolClient.GetChampionSummary(), service, version, known_.Cache());
    if (loaded) {
      namesSource_.Write(base::Sprintf("champion names in %s from %s", locale_,
                                       loaded->from == datadragon::NamesFrom::client ? "the client"
                                       : loaded->from == datadragon::NamesFrom::keptClientList
                                           ? "the client's list kept"
                                           : "the static data"));
      localNames_ = std::move(loaded->names);
      namesFromClient_ = loaded->from == datadragon::NamesFrom::client;
    } else if (!localNames_) {
      namesFailed_.Write(loaded.error().Text());
      if (!toldEnglishOnly_) {
        base::Print(base::Sprintf(
            "vexo could not get the champions' names in your client's language (%s): it names them in English until "
            "it can.\n",
            locale_));
        toldEnglishOnly_ = true;
      }
    }
  }
  if (localNames_ && !locale_.empty()) {
    datadragon::AddLocalNames(champions, *localNames_);
  } else {
    for (auto& [key, champion] : champions) champion.LocalNames.clear();
  }
}

void Program::WorkerTask() {
  for (;;) {
    const auto started = s_.now();
    auto worker = SetupWorker();
    game_.silentAWhile = game_.unansweredSince && s_.now() - *game_.unansweredSince >= background::hidingSilence;
    const base::Error lost = worker->Loop();
    // Its stream is closed with it, not kept open while no loop reads it.
    worker.reset();
    game_.records->polls.Failed(base::Sprintf("lost touch with the client, looking again: %s", lost));
    if (!game_.unansweredSince) game_.unansweredSince = s_.now();
    // A loop that fails at once (a settings file it cannot read, a client
    // that is up but not yet listening) would otherwise set up again and
    // again, downloading the champion catalogue every time.
    const auto next = started + minimumWorkerRun;
    if (const auto now = s_.now(); now < next) {
      s_.sleep(std::chrono::ceil<std::chrono::milliseconds>(next - now));
    }
  }
}

ui::ClientAccess Program::ConsoleClients() const {
  return ui::ClientAccess{
      .current = [followed = game_.client] { return followed->Get(); },
      .find = [this]() -> base::Result<std::shared_ptr<const lolclient::LoLClient>> {
        auto info = discovery::findClientNow(s_.listProcesses);
        if (!info) return std::unexpected(info.error());
        if (!*info) return nullptr;
        return s_.connect(**info);
      },
  };
}

void Program::AnnounceStore() const {
  base::Print(base::Sprintf("Sets are kept in %s\n", files::Shown(store_->Path())));
  if (!s_.logFile.empty()) base::Print(base::Sprintf("vexo keeps its log in %s\n", s_.logFile));
  // A folder vexo cannot use now (access refused, read-only, a file in its
  // way) is no reason to stop: the player may mend it while vexo runs.
  if (auto ready = store_->Prepare(); !ready) {
    plog::ErrorfWithBackup("the sets folder cannot be used now: %s\n", ready.error());
    std::string text = ready.error().Text() + ". vexo keeps running, and uses the folder as soon as it can.";
    if (!s_.saveHint.empty() && files::RefusalOf(ready.error()) == files::Refusal::accessRefused) {
      text += " " + s_.saveHint;
    }
    base::Print(text + "\n");
  }
}

base::Error Program::Run(std::istream& input) {
  AnnounceStore();
  // Before the worker: a game of this run comes after them in line.
  background::ResumeUnsavedGames(game_, store_, s_.sleep, s_.spawn, s_.saveHint);
  s_.spawn([this] { WorkerTask(); });
  // The console answers every line at once, client or not: it never waits
  // for the worker's setup.
  auto console = ui::NewUI(
      ConsoleClients(), store_, input, [this] { return known_.Get(); }, s_.writeHint,
      [this] { return known_.MayBeOlder(); }, s_.inputIsConsole, s_.atLogin);
  return console->Loop();
}

namespace {
constexpr const char* macAccess =
    "If macOS asked whether Terminal may use your Documents folder, allow it in System Settings > Privacy & Security "
    "> Files and Folders > Terminal";
// Windows Security's ransomware protection refuses programs it does not
// know; a Documents folder that OneDrive keeps refuses while OneDrive is
// stopped or the folder is only online.
constexpr const char* windowsAccess =
    "If Windows Security blocked vexo, allow it in Windows Security > Virus & threat protection > Ransomware "
    "protection > Allow an app through Controlled folder access; if your Documents folder is in OneDrive, make sure "
    "OneDrive is running";
const char* accessHint(const opsys::OpSys& opSys) {
  return opSys.IsMac() ? macAccess : opSys.IsWindows() ? windowsAccess : nullptr;
}
}  // namespace

std::string WriteHint(const opsys::OpSys& opSys) {
  if (!accessHint(opSys)) return "";
  return std::string(accessHint(opSys)) + ", then type the name again.";
}

std::string SaveHint(const opsys::OpSys& opSys) {
  if (!accessHint(opSys)) return "";
  return std::string(accessHint(opSys)) + ".";
}

settingsdb::SettingsDB::NameRules SetFileNames(const datadragon::KnownChampions& known) {
  // A name's reading folds every champion's name: the store asks it of
  // each file in the folder, so each name is read once per list.
  struct Read {
    std::mutex mu;
    std::shared_ptr<const datadragon::ChampionMap> list;                    // guarded by mu
    std::map<std::string, std::vector<std::string>, std::less<>> meanings;  // by `list`; guarded by mu
  };
  return [&known, read = std::make_shared<Read>()](std::string_view stem) {
    auto list = known.Get();
    std::lock_guard<std::mutex> lock(read->mu);
    if (list != read->list) {
      read->list = std::move(list);
      read->meanings.clear();
    }
    if (const auto it = read->meanings.find(stem); it != read->meanings.end()) return it->second;
    auto meant = ui::NamesMeant(stem, *read->list);
    read->meanings.emplace(std::string(stem), meant);
    return meant;
  };
}

}  // namespace app
