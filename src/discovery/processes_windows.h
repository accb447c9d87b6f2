// How the Windows listing judges each client process it tries to read: the
// part of processes_windows.cpp that needs no live process, so that tests can
// drive it with the codes Windows gives. Windows builds only.
#pragma once

#include <string>
#include <vector>

#include "discovery/processes.h"

namespace discovery::winlisting {

enum class Read {
  ok,           // the command line was read
  denied,       // the process runs with more rights than this program
  unsupported,  // this Windows lacks the query: try the other way
  failed,       // anything else, such as a process that has just ended
};

// OpenProcess failed and GetLastError() said `error`.
Read FromOpenError(unsigned long error);

// NtQueryInformationProcess returned `status` (an NTSTATUS). Success, and
// the "give me a bigger buffer" answers of a size query, are ok.
Read FromQueryStatus(long status);

// One client process: how reading it went, and its command line when ok.
struct ClientRead {
  Read read = Read::failed;
  std::string commandLine;
};

// The listing: each command line read, one a line; each denied read counts
// as an unreadable client, since the client is there all the same.
ProcessListing ListingFrom(const std::vector<ClientRead>& reads);

}  // namespace discovery::winlisting
