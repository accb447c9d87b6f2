#include "setup.h"

#include "datadragon/datadragon.h"
#include "discovery.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"

namespace vexo {

std::unique_ptr<background::Background> setupBackground(const opsys::OpSys& opSys,
                                                        std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                                                        std::mutex& startLock) {
  auto client = waitForPortAndToken(opSys, startLock);
  if (!client) plog::FatalfWithCode("error getting port and auth token: %s\n", client.error());
  auto lolClient = lolclient::NewLoLClient(client->authToken, clientURL, client->port);

  auto dataDragon = datadragon::NewDataDragonClient();
  auto version = dataDragon->GetMostRecentVersion();
  if (!version) plog::FatalfWithCode("unable to get most recent datadragon version: %s\n", version.error());
  auto championMap = dataDragon->GetChampionMapByKey(*version);
  if (!championMap) plog::FatalfWithCode("unable to get champion map by key: %s\n", championMap.error());

  return background::NewBackground(std::move(lolClient), std::move(*championMap), std::move(settingsDB));
}

std::unique_ptr<ui::UI> setupUI(const opsys::OpSys& opSys, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                                std::mutex& startLock, std::istream& input) {
  auto client = waitForPortAndToken(opSys, startLock);
  if (!client) plog::FatalfWithCode("error getting port and auth token: %s\n", client.error());
  return ui::NewUI(lolclient::NewLoLClient(client->authToken, clientURL, client->port), std::move(settingsDB),
                   input);
}

}  // namespace vexo
