// The host's process listing, one implementation per platform
// (processes_posix.cpp, processes_windows.cpp), chosen by the build.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace discovery {

struct ProcessListing {
  // Text in which each client process's command line appears as it does on
  // the client's own command line, one process a line.
  std::string text;
  // Client processes that are running but whose command line this program
  // may not read (the client runs elevated and this program does not).
  int unreadableClients = 0;
};

// Windows: the command lines of the processes named LeagueClientUx.exe.
// Fails with "Unable to get current windows processes: %s".
base::Result<ProcessListing> getProcessesWindows();

// How long a listing may take before it is stopped and counts as failed.
inline constexpr std::chrono::seconds listingTimeLimit{10};

// macOS: the lines of "ps -A -ww -o command=" (ps found through the
// executable search path, run with no shell) that name LeagueClientUx. Fails
// with "Unable to get current mac processes: %s" when ps cannot start, exits
// with a status other than 0 (its first line on standard error included) or
// runs past `limit`, when it is killed. What ps writes on standard error
// with status 0 is logged, and the listing stands.
base::Result<ProcessListing> getProcessesMac(std::chrono::milliseconds limit);
inline base::Result<ProcessListing> getProcessesMac() { return getProcessesMac(listingTimeLimit); }

}  // namespace discovery
