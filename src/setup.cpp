/*
 * Decides what happens around the start and end of the process: whether a second instance may go
 * on, whether a console exit waits for Enter, and where the log file lives for the given system.
 */
#include "setup.h"

#include <memory>

#include "base/output.h"
#include "datadragon/cache.h"
#include "files/files.h"
#include "instance/instance.h"
#include "plog/plog.h"

namespace vexo {

bool ShouldPauseBeforeExit(unsigned long consoleProcesses, bool inputIsConsole) {
  return inputIsConsole && consoleProcesses == 1;
}

void PauseBeforeExit(const std::function<void()>& readLine) {
  base::Print("Press Enter to close.\n");
  // Flushed before `readLine` blocks, so that the prompt is not left in a buffer while the player
  // waits.
  base::FlushOutput();
  readLine();
}

void ensureOnlyInstance(const opsys::OpSys& opSys) {
  // Held until the process ends.
  static std::unique_ptr<instance::InstanceLock> held;
  auto lock = instance::AcquireInstanceLock(opSys);
  if (!lock) {
    plog::ErrorfWithBackup("unable to tell whether another vexo runs, going on: %s\n", lock.error());
    return;
  }
  // A null lock without an error means another instance holds it. An error was handled above and
  // does not stop the start; otherwise the lock moves into the static, since a local one would be
  // destroyed on return.
  if (*lock == nullptr) {
    base::Print("vexo is already running. Close this window; the one already running keeps working.\n");
    plog::ExitWithoutRecord(0);
  }
  held = std::move(*lock);
}

base::Result<std::filesystem::path> LogFile(const opsys::OpSys& opSys) {
  // On Windows beside the champion lists, in vexo's own local folder.
  if (opSys.IsWindows()) {
    auto folder = datadragon::CacheFolder(opSys);
    if (!folder) return std::unexpected(folder.error());
    return *folder / "vexo.log";
  }
  if (opSys.IsMac()) {
    auto home = files::HomeDirectory();
    if (!home) return std::unexpected(home.error());
    auto path = files::PathFromUtf8(*home);
    if (!path) return base::Failf("home directory: %s", path.error());
    return *path / "Library" / "Logs" / "vexo" / "vexo.log";
  }
  return base::Failf("unrecognized OS: %s", opSys.String());
}

}  // namespace vexo
