// The host platform, decided once when the program is built.
#pragma once

#include <string>
#include <utility>

namespace opsys {

enum opSysEnum : int { none = 0, windows = 1, mac = 2 };

// A small value type, copied freely. Every platform-dependent choice asks
// IsWindows first, then IsMac, and treats anything else as unsupported.
class OpSys {
 public:
  OpSys(opSysEnum kind, std::string name) : opSys_(kind), name_(std::move(name)) {}

  bool IsWindows() const { return opSys_ == windows; }
  bool IsMac() const { return opSys_ == mac; }
  // The platform's own name for itself; only shown in messages.
  const std::string& String() const { return name_; }

 private:
  opSysEnum opSys_;
  std::string name_;
};

// The platform this program was built for. The build may force it (the
// VEXO_HOST option), which is how the macOS paths run on Linux in tests.
OpSys Current();

}  // namespace opsys
