// One vexo per user: two copies (a double click too many) would each send
// and save everything twice. One implementation per platform
// (instance_posix.cpp: a lock on a file in LockFolder;
// instance_windows.cpp: a named mutex). The system drops the hold when the
// process ends, however it ends, so a vexo that crashed never blocks the
// next one.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "opsys/opsys.h"

namespace instance {

// The hold on being the one vexo of this user, kept while alive.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Where the POSIX lock file is: "~/Library/Application Support/vexo" on
// macOS, a folder the player has no reason to clear (the cache folder may be
// deleted at any time). Fails on other hosts.
base::Result<std::filesystem::path> LockFolder(const opsys::OpSys& opSys);

// The hold, or nullptr when another vexo of this user has it. Fails, with a
// text saying why, when the lock cannot be made at all (no home folder):
// the caller goes on without it rather than refuse to run. Call once at
// start, before any task runs.
base::Result<std::unique_ptr<InstanceLock>> AcquireInstanceLock(const opsys::OpSys& opSys);

}  // namespace instance
