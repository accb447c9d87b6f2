// One vexo per user: two copies (a double click too many) would each send
// and save everything twice. One implementation per platform
// (instance_posix.cpp: a lock on a file in the cache folder;
// instance_windows.cpp: a named mutex). The system drops the hold when the
// process ends, however it ends, so a vexo that crashed never blocks the
// next one.
#pragma once

#include <memory>

#include "base/error.h"
#include "opsys/opsys.h"

namespace instance {

// The hold on being the one vexo of this user, kept while alive.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The hold, or nullptr when another vexo of this user has it. Fails, with a
// text saying why, when the lock cannot be made at all (no cache folder):
// the caller goes on without it rather than refuse to run. Call once at
// start, before any task runs.
base::Result<std::unique_ptr<InstanceLock>> AcquireInstanceLock(const opsys::OpSys& opSys);

}  // namespace instance
