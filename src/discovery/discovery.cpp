#include "discovery/discovery.h"

#include <optional>

#include "base/output.h"
#include "discovery/processes.h"
#include "plog/plog.h"

namespace discovery {
namespace {

// Guarded by the start lock: true once the player has been told to open the
// client, so that the notice is not repeated on every poll.
bool clientErrorDisplayed = false;
bool elevatedErrorDisplayed = false;
// Guarded by the start lock: a listing has shown the client once.
bool clientFoundOnce = false;
// What the listings showed last: written when it changes, not every 15 s.
plog::WhenChanged clientState;

}  // namespace

Lister HostLister(const opsys::OpSys& opSys) {
  return [opSys]() -> base::Result<ProcessListing> {
    if (opSys.IsWindows()) return getProcessesWindows();
    if (opSys.IsMac()) return getProcessesMac();
    return base::Failf("unrecognized OS: %s", opSys.String());
  };
}

namespace {

// The leftmost "<option>" and the run of `allowed` characters after it: the
// leftmost-first match of "<option>([allowed]*)". A plain scan, because a
// backtracking matcher recurses once per character and a command line can
// hold 32,767 of them.
std::optional<std::string> optionValue(std::string_view listing, std::string_view option, bool (*allowed)(char)) {
  const size_t at = listing.find(option);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + option.size();
  size_t end = start;
  while (end < listing.size() && allowed(listing[end])) ++end;
  return std::string(listing.substr(start, end - start));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isTokenChar(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

}  // namespace

ClientOptions findClientOptions(std::string_view listing) {
  ClientOptions found;
  if (auto port = optionValue(listing, "--app-port=", isDigit)) {
    found.portFound = true;
    found.info.port = std::move(*port);
  }
  if (auto token = optionValue(listing, "--remoting-auth-token=", isTokenChar)) {
    found.tokenFound = true;
    plog::NeverLog(*token);
    found.info.authToken = std::move(*token);
  }
  return found;
}

base::Result<std::optional<ClientInfo>> findClientNow(const Lister& list) {
  auto listing = list();
  if (!listing) listing = list();
  if (!listing) return std::unexpected(listing.error());
  ClientOptions found = findClientOptions(listing->text);
  if (found.info.port.empty() || found.info.authToken.empty()) return std::nullopt;
  return std::move(found.info);
}

void ForgetClientFound() { clientFoundOnce = false; }

base::Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys) { return getClientInfo(HostLister(opSys)); }

base::Result<ClientInfo> getClientInfo(const Lister& list) {
  auto listing = list();
  if (!listing) return std::unexpected(listing.error());
  return clientInfoFromListing(*listing);
}

ClientInfo clientInfoFromListing(const ProcessListing& listing) {
  const ClientOptions found = findClientOptions(listing.text);
  if (!found.portFound) {
    clientState.Write(listing.unreadableClients > 0 ? "the client runs with rights vexo lacks"
                                                    : "the client is not running");
    // The two notices are tracked apart: each is shown again once the other
    // state has been seen, so a player who closes an elevated client is told
    // to open it again, and one who then starts it elevated again is told
    // about the rights again.
    if (listing.unreadableClients > 0) {
      // The client is there, but runs with more rights than this program:
      // telling the player to open it would be wrong.
      clientErrorDisplayed = false;
      if (!elevatedErrorDisplayed) {
        base::Print(
            "The League of Legends client is running as administrator. "
            "Please run vexo as administrator too\n");
        elevatedErrorDisplayed = true;
      }
    } else {
      elevatedErrorDisplayed = false;
      if (!clientErrorDisplayed) {
        base::Print("Please open the League of Legends client\n");
        clientErrorDisplayed = true;
      }
    }
    return ClientInfo{};
  }
  clientErrorDisplayed = false;
  elevatedErrorDisplayed = false;
  if (!found.tokenFound) {
    clientState.Write("the client's command line shows no password yet");
    return ClientInfo{};
  }
  clientFoundOnce = true;
  clientState.Write(base::Sprintf("found the client on port %s", found.info.port));
  return found.info;
}

base::Result<ClientInfo> waitForPortAndToken(const Lister& list, std::mutex& startLock, const base::Sleeper& sleep) {
  std::lock_guard<std::mutex> lock(startLock);
  plog::Failing listingFails("the process listing works again");
  bool told = false;
  for (;;) {
    auto info = getClientInfo(list);
    if (!info) {
      // A listing that fails (ps killed at its time limit on a machine busy
      // starting up, or during a game) is tried again: ending the process
      // would lose the game in progress and its save. Before the client was
      // ever seen the player is told once, as a listing that never works
      // (ps missing) would otherwise look like a client not yet started.
      if (!clientFoundOnce && !told) {
        base::Print(base::Sprintf(
            "vexo cannot list the running programs to find the League of Legends client (%s); it tries again "
            "every %s seconds.\n",
            info.error(), clientPollInterval.count()));
        told = true;
      }
      listingFails.Failed(base::Sprintf("unable to list the processes, trying again: %s", info.error()));
      sleep(clientPollInterval);
      continue;
    }
    listingFails.Succeeded();
    if (!info->port.empty() || !info->authToken.empty()) {
      return info;
    }
    sleep(clientPollInterval);
  }
}

base::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys, std::mutex& startLock,
                                             const base::Sleeper& sleep) {
  // A host without a client never will have one: no wait.
  if (!opSys.IsWindows() && !opSys.IsMac()) return base::Failf("unrecognized OS: %s", opSys.String());
  return waitForPortAndToken(HostLister(opSys), startLock, sleep);
}

}  // namespace discovery
