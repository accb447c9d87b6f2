#include <mutex>

#include "discovery.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

int main() {
  const opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("%s", settingsDB.error());
  std::mutex startLock;
  // The worker and the console are supervised here once they exist; until
  // then the program finds the client and stops.
  auto info = vexo::waitForPortAndToken(opSys, startLock);
  if (!info) plog::FatalfWithCode("error getting port and auth token: %s\n", info.error());
  plog::Infof("client found on port %s", info->port);
  return 0;
}
