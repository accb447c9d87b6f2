/*
 * Finds the running client by searching a process listing for its port and token options, and
 * polls until they appear. waitForPortAndToken holds the start lock across the whole loop, which
 * also guards the notice flags that getClientInfo reads and writes. Each round lists the
 * processes, extracts the options and returns either a filled ClientInfo, an empty one meaning
 * "not yet", or the listing's error.
 */
#include "discovery.h"

#include <regex>

#include "base/output.h"
#include "plog/plog.h"
#include "processes.h"

namespace vexo {
namespace {

// Guarded by the start lock: true once the player has been told to open the
// client, so that the notice is not repeated on every poll.
bool clientErrorDisplayed = false;
bool elevatedErrorDisplayed = false;

base::Result<ProcessListing> listProcesses(const opsys::OpSys& opSys) {
  if (opSys.IsWindows()) return getProcessesWindows();
  if (opSys.IsMac()) return getProcessesMac();
  return base::Failf("Unrecognized GOOS: %s", opSys.String());
}

}  // namespace

ClientOptions findClientOptions(std::string_view listing) {
  // Static, so each pattern is compiled once. The star also accepts an empty value: "--app-port="
  // alone sets portFound and leaves the port empty.
  static const std::regex portRe("--app-port=([0-9]*)");
  static const std::regex tokenRe("--remoting-auth-token=([0-9A-Za-z_-]*)");
  ClientOptions found;
  std::match_results<std::string_view::const_iterator> m;
  if (std::regex_search(listing.begin(), listing.end(), m, portRe)) {
    found.portFound = true;
    found.info.port = m[1].str();
  }
  if (std::regex_search(listing.begin(), listing.end(), m, tokenRe)) {
    found.tokenFound = true;
    found.info.authToken = m[1].str();
  }
  return found;
}

base::Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys) {
  auto listing = listProcesses(opSys);
  if (!listing) return std::unexpected(listing.error());

  const ClientOptions found = findClientOptions(listing->text);
  if (!found.portFound) {
    if (listing->unreadableClients > 0) {
      // The client is there, but runs with more rights than this program:
      // telling the player to open it would be wrong.
      if (!elevatedErrorDisplayed) {
        base::Print(
            "The League of Legends client is running as administrator. "
            "Please run vexo as administrator too\n");
        elevatedErrorDisplayed = true;
        clientErrorDisplayed = true;
      } else {
        plog::Periodicf("League of Legends client must be running (portMatch)\n");
      }
    } else if (clientErrorDisplayed) {
      plog::Periodicf("League of Legends client must be running (portMatch)\n");
    } else {
      base::Print("Please open the League of Legends client\n");
      clientErrorDisplayed = true;
    }
    return ClientInfo{};
  }
  // Seeing a port rearms both notices, so they can be shown again once the client has gone.
  clientErrorDisplayed = false;
  elevatedErrorDisplayed = false;
  // A port without the token option is dropped: "--app-port=61234" alone yields an empty
  // ClientInfo and the wait goes on.
  if (!found.tokenFound) {
    plog::Periodicf("League of Legends client must be running (authMatch)\n");
    return ClientInfo{};
  }
  return found.info;
}

base::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys, std::mutex& startLock,
                                             const base::Sleeper& sleep) {
  std::lock_guard<std::mutex> lock(startLock);
  for (;;) {
    auto info = getClientInfo(opSys);
    if (!info) return info;
    // One non-empty value is enough to stop, while a listing error has already ended the wait
    // above.
    if (!info->port.empty() || !info->authToken.empty()) return info;
    sleep(clientPollInterval);
  }
}

}  // namespace vexo
