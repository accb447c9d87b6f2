// Finding the running client: its user-interface process carries the port
// and the password (remoting auth token) of the client's local HTTPS API on
// its command line, both new every time the client starts.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sleeper.h"
#include "discovery/processes.h"
#include "opsys/opsys.h"

namespace discovery {

struct ClientInfo {
  std::string port;       // decimal digits, possibly empty
  std::string authToken;  // letters, digits, "_" and "-", possibly empty
  std::string locale;     // the client's language ("zh_CN"); empty when its command line does not say
};

// How the processes are listed: the host's own listing, or a stand-in.
using Lister = std::function<base::Result<ProcessListing>()>;

// The host's listing for `opSys`; fails on a host that has no client.
Lister HostLister(const opsys::OpSys& opSys);

// How often a missing client is looked for again: a client that starts (or
// starts again, at a new port and token) is found within this. A listing
// costs little, and only while no client is followed.
inline constexpr std::chrono::seconds clientPollInterval{2};

// Blocks, holding `startLock` the whole time, until a listing shows the
// client, and returns its port and token. A listing's error is logged and
// the listing tried again; before the client was ever seen, the player is
// also told once. While the client is absent the player is told once to
// open it. Call from any thread; `startLock` serialises the callers.
base::Result<ClientInfo> waitForPortAndToken(const Lister& list, std::mutex& startLock,
                                             const base::Sleeper& sleep = base::RealSleeper());
// The same with the host's listing; fails at once on a host that has no
// client ("unrecognized OS: %s").
base::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys, std::mutex& startLock,
                                             const base::Sleeper& sleep = base::RealSleeper());

// A listing, for a task that must answer at once: the port and token of
// the running client, or nullopt when no client shows both. A listing that
// fails is made once more (the system may refuse one for a moment); when
// that fails too, so does this, with its error. Says nothing to the player
// and needs no lock.
base::Result<std::optional<ClientInfo>> findClientNow(const Lister& list);

// Forgets that a listing has shown the client, as at start. For tests; hold
// the start lock or run alone.
void ForgetClientFound();

// One attempt. Both texts empty (and no error) means "not found yet".
// Call only while holding the start lock: it reads and writes the
// process-wide "notice shown" flag.
base::Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys);
base::Result<ClientInfo> getClientInfo(const Lister& list);

// What getClientInfo makes of a listing once it has one, notices included.
// Same locking rule as getClientInfo.
ClientInfo clientInfoFromListing(const ProcessListing& listing);

// What the two command-line options say in a listing text: the leftmost
// "--app-port=" and the digits after it, the leftmost
// "--remoting-auth-token=" and the letters, digits, "_" and "-" after it,
// the leftmost "--locale=" and the letters, digits and "_" after it.
// Linear in the text, whatever its length.
struct ClientOptions {
  bool portFound = false;
  bool tokenFound = false;
  ClientInfo info;
};
ClientOptions findClientOptions(std::string_view listing);

}  // namespace discovery
