// vexo started when the player logs in, if the player asks once: an entry
// of the user's own that the system reads at each login, and nothing that
// needs an administrator. One implementation per platform
// (autostart_windows.cpp: a value under the user's Run key, which starts
// vexo with its window minimized; autostart_posix.cpp: a LaunchAgent of
// the user's on macOS, which opens vexo in Terminal).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "opsys/opsys.h"

namespace autostart {

// Safe from any thread; each call reads or writes the entry afresh.
class AtLogin {
 public:
  virtual ~AtLogin() = default;
  // Whether the entry is there now.
  virtual base::Result<bool> IsOn() const = 0;
  // Makes the entry (again, for the program as it is now, when one is
  // there). Fails with a text saying why.
  virtual base::Status TurnOn() const = 0;
  // Removes the entry; done when there is none.
  virtual base::Status TurnOff() const = 0;
  // Where the entry is, for the player ("the file ~/Library/...").
  virtual std::string Where() const = 0;
  // How vexo starts then ("with its window minimized").
  virtual std::string How() const = 0;
};

// The host's, starting `program`; fails on a host without one.
base::Result<std::unique_ptr<AtLogin>> ForHost(const opsys::OpSys& opSys, const std::filesystem::path& program);

// The path of the running program. Fails with a text saying why.
base::Result<std::filesystem::path> ThisProgram();

// A LaunchAgent at `file` (its name, less ".plist", is its label) that
// opens `program` in Terminal at login.
std::unique_ptr<AtLogin> NewLaunchAgent(std::filesystem::path file, std::filesystem::path program);
// What that agent's file holds.
std::string LaunchAgentText(const std::string& label, const std::filesystem::path& program);

// Windows only: a value named `valueName` under the user's Run key.
std::unique_ptr<AtLogin> NewRunEntry(std::string valueName, std::filesystem::path program);
// What that value holds: a command that starts `program` minimized.
std::string RunCommand(const std::filesystem::path& program);

// The user's Run key, and the file name of vexo's LaunchAgent.
inline constexpr const char* runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* agentLabel = "local.vexo";

}  // namespace autostart
