/*
 * Finds the login entry and the running program's path on POSIX hosts. ForHost builds the path of
 * a LaunchAgent file under the home directory and hands it to NewLaunchAgent, writing nothing
 * itself; a host that is no Mac gets an error. ThisProgram asks the system for the executable's
 * path.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "autostart/autostart.h"
#include "files/files.h"
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace autostart {

base::Result<std::unique_ptr<AtLogin>> ForHost(const opsys::OpSys& opSys, const std::filesystem::path& program) {
  if (!opSys.IsMac()) return base::Failf("vexo cannot start by itself at login on %s", opSys.String());
  auto home = files::HomeDirectory();
  if (!home) return std::unexpected(home.error());
  auto path = files::PathFromUtf8(*home);
  if (!path) return base::Failf("home directory: %s", path.error());
  return NewLaunchAgent(*path / "Library" / "LaunchAgents" / (std::string(agentLabel) + ".plist"), program);
}

base::Result<std::filesystem::path> ThisProgram() {
  std::error_code ec;
#ifdef __APPLE__
  uint32_t size = PATH_MAX;
  std::vector<char> buffer(size);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    // The failed call has stored the size it needs in size, so the second try gets a buffer that
    // fits.
    buffer.resize(size);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return base::Fail("the program's path is too long");
  }
  auto found = std::filesystem::canonical(buffer.data(), ec);
#else
  auto found = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  if (ec) return base::Failf("the program's path: %s", ec.message());
  return found;
}

}  // namespace autostart
