/*
 * Lets one vexo run per user and, for a console window that would close with the program, decides
 * on and carries out the wait for Enter.
 */
#include "setup.h"

#include <memory>

#include "base/output.h"
#include "instance/instance.h"
#include "plog/plog.h"

namespace vexo {

bool ShouldPauseBeforeExit(unsigned long consoleProcesses, bool inputIsConsole) {
  return inputIsConsole && consoleProcesses == 1;
}

void PauseBeforeExit(const std::function<void()>& readLine) {
  base::Print("Press Enter to close\n");
  base::FlushOutput();
  readLine();
}

void ensureOnlyInstance(const opsys::OpSys& opSys) {
  // Held until the process ends.
  static std::unique_ptr<instance::InstanceLock> held;
  // Three outcomes: an error lets the program go on without a lock, null means another vexo holds
  // it, and a lock moves into `held`.
  auto lock = instance::AcquireInstanceLock(opSys);
  if (!lock) {
    plog::ErrorfWithBackup("unable to tell whether another vexo runs, going on: %s\n", lock.error());
    return;
  }
  if (*lock == nullptr) {
    base::Print("vexo is already running. Close this window; the one already running keeps working.\n");
    plog::ExitWithoutRecord(0);
  }
  held = std::move(*lock);
}

}  // namespace vexo
