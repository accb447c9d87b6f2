#include "setup.h"

#include "base/output.h"
#include "datadragon/builtin.h"
#include "datadragon/datadragon.h"
#include "discovery.h"
#include "instance/instance.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"

namespace vexo {

std::unique_ptr<background::Background> setupBackground(const opsys::OpSys& opSys,
                                                        std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                                                        std::mutex& startLock, background::GameState& game,
                                                        datadragon::KnownChampions& known) {
  auto client = waitForPortAndToken(opSys, startLock);
  if (!client) plog::FatalfWithCode("error getting port and auth token: %s\n", client.error());
  auto lolClient = lolclient::NewLoLClient(client->authToken, clientURL, client->port);

  // The champion list is kept on disk: a restart downloads only the
  // versions list, and a service that cannot be reached is no longer fatal
  // once a list has been kept.
  auto dataDragon = datadragon::NewDataDragonClient();
  auto championMap = datadragon::LoadCatalogue(*dataDragon, known.Cache());
  if (!championMap) {
    // A list loaded before is still good: a failed poll must not end vexo
    // in the middle of a game because the service and the cache are gone.
    if (auto loaded = known.Published()) {
      plog::ErrorfWithBackup("no new champion list, going on with the one loaded before: %s\n",
                             championMap.error().error);
      return background::NewBackground(std::move(lolClient), *loaded, std::move(settingsDB), game);
    }
    // Never reached and nothing cached (a first start offline): the list
    // built in is older, but names nearly every champion.
    plog::ErrorfWithBackup("the champion list could not be downloaded: %s\n", championMap.error().error);
    base::Print(
        base::Sprintf("vexo could not download the champion list and uses its own, of game version %s, until it can.\n",
                      datadragon::BuiltInVersion()));
    championMap = datadragon::BuiltInChampions();
  }

  known.Publish(*championMap);
  return background::NewBackground(std::move(lolClient), std::move(*championMap), std::move(settingsDB), game);
}

bool ShouldPauseBeforeExit(unsigned long consoleProcesses, bool inputIsConsole) {
  return inputIsConsole && consoleProcesses == 1;
}

void PauseBeforeExit(const std::function<void()>& readLine) {
  base::Print("Press Enter to close\n");
  base::FlushOutput();
  readLine();
}

ui::ClientAccess consoleClients(const opsys::OpSys& opSys, std::shared_ptr<const lolclient::CurrentClient> followed) {
  return ui::ClientAccess{
      .current = [followed] { return followed->Get(); },
      .find = [opSys]() -> std::shared_ptr<const lolclient::LoLClient> {
        auto info = findClientNow(opSys);
        if (!info) return nullptr;
        return lolclient::NewLoLClient(info->authToken, clientURL, info->port);
      },
  };
}

std::string writeHint(const opsys::OpSys& opSys) {
  if (!opSys.IsMac()) return "";
  return "If macOS asked whether Terminal may use your Documents folder, allow it in System Settings > Privacy & "
         "Security > Files and Folders > Terminal, then type the name again.";
}

void ensureOnlyInstance(const opsys::OpSys& opSys) {
  // Held until the process ends.
  static std::unique_ptr<instance::InstanceLock> held;
  auto lock = instance::AcquireInstanceLock(opSys);
  if (!lock) {
    plog::ErrorfWithBackup("unable to tell whether another vexo runs, going on: %s\n", lock.error());
    return;
  }
  if (*lock == nullptr) {
    base::Print("vexo is already running. Close this window; the one already running keeps working.\n");
    plog::ExitWithoutRecord(0);
  }
  held = std::move(*lock);
}

}  // namespace vexo
