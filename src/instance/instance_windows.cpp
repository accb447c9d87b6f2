#include <windows.h>

#include "base/win32.h"
#include "instance/instance.h"

namespace instance {
namespace {

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}

 private:
  base::ScopedHandle mutex_;  // the name goes with the last handle
};

}  // namespace

base::Result<std::unique_ptr<InstanceLock>> AcquireInstanceLock(const opsys::OpSys&) {
  // "Local\": one per user's logon session, as a double click would start.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\vexo-one-per-user");
  if (mutex == nullptr) return base::Failf("CreateMutex: %s", base::WindowsErrorText(GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexLock>(mutex);
}

}  // namespace instance
