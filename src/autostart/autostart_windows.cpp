/*
 * Keeps the login entry as a string value under the current user's Run key, and finds the running
 * program's path. RunEntry holds no registry handle or cached state: each call opens the key by
 * name, so it sees changes made elsewhere. TurnOn stores the text RunCommand builds, and Windows
 * runs that at login.
 */
#include <windows.h>

#include <vector>

#include "autostart/autostart.h"
#include "base/win32.h"
#include "files/files.h"

namespace autostart {

namespace {

// The user's own Run key: read at each of this user's logins, written
// without an administrator.
class RunEntry final : public AtLogin {
 public:
  // The members are set in the order they are declared, so valueName_ is converted before
  // shownName_ moves the text away. Keep valueName_ declared first.
  RunEntry(std::string valueName, std::filesystem::path program)
      : valueName_(base::WideFromUtf8(valueName)), shownName_(std::move(valueName)), program_(std::move(program)) {}

  base::Result<bool> IsOn() const override {
    const std::wstring key = base::WideFromUtf8(runKey);
    // No buffer is passed, since only the value's presence matters. A value of another type than
    // REG_SZ gives an error, not true.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) return true;
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return base::Failf("read %s: %s", where(), base::WindowsErrorText(status));
  }

  base::Status TurnOn() const override {
    const std::wstring command = base::WideFromUtf8(RunCommand(program_));
    const std::wstring key = base::WideFromUtf8(runKey);
    // The size is in bytes and counts the closing null: a command of 40 characters gives (40 + 1)
    // * 2 = 82. A value already there is overwritten.
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), valueName_.c_str(), REG_SZ, command.c_str(),
                                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return base::Failf("write %s: %s", where(), base::WindowsErrorText(status));
    return {};
  }

  base::Status TurnOff() const override {
    const std::wstring key = base::WideFromUtf8(runKey);
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), valueName_.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return base::Failf("remove %s: %s", where(), base::WindowsErrorText(status));
    }
    return {};
  }

  std::string Where() const override { return "the entry " + where(); }
  std::string How() const override { return "with its window minimized"; }

 private:
  std::string where() const { return base::Sprintf("%s in HKEY_CURRENT_USER\\%s", shownName_, runKey); }

  const std::wstring valueName_;
  const std::string shownName_;
  const std::filesystem::path program_;
};

}  // namespace

std::unique_ptr<AtLogin> NewRunEntry(std::string valueName, std::filesystem::path program) {
  return std::make_unique<RunEntry>(std::move(valueName), std::move(program));
}

base::Result<std::unique_ptr<AtLogin>> ForHost(const opsys::OpSys& opSys, const std::filesystem::path& program) {
  if (!opSys.IsWindows()) return base::Failf("vexo cannot start by itself at login on %s", opSys.String());
  return NewRunEntry("vexo", program);
}

base::Result<std::filesystem::path> ThisProgram() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return base::Failf("the program's path: %s", base::WindowsErrorText(GetLastError()));
    // A path that does not fit is cut and n equals the buffer's size, so only a smaller n means
    // the whole path. The buffer doubles from 260 up to 33280, the first size past the limit
    // below, before giving up.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return base::Fail("the program's path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace autostart
