// The host's process listing, one implementation per platform
// (processes_posix.cpp, processes_windows.cpp), chosen by the build.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace vexo {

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

// macOS: what "bash -c 'ps -A | grep LeagueClientUx'" writes to standard
// output, the programs found through the executable search path. Fails with
// "Unable to get current mac processes: %s" when a program cannot start, the
// pipeline fails (ps's message on standard error included) or it runs past
// `limit`, when it is killed. Only grep's own "no line matched" (status 1,
// nothing written to either output) is an empty listing.
base::Result<ProcessListing> getProcessesMac(std::chrono::milliseconds limit);
inline base::Result<ProcessListing> getProcessesMac() { return getProcessesMac(listingTimeLimit); }

}  // namespace vexo
