#include <mutex>

#include "discovery.h"
#include "opsys/opsys.h"
#include "plog/plog.h"

int main() {
  const opsys::OpSys opSys = opsys::Current();
  std::mutex startLock;
  auto info = vexo::waitForPortAndToken(opSys, startLock);
  if (!info) plog::FatalfWithCode("error getting port and auth token: %s\n", info.error());
  plog::Infof("client found on port %s", info->port);
  return 0;
}
