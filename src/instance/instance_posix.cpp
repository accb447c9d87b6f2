#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix_fd.h"
#include "files/files.h"
#include "instance/instance.h"

namespace instance {
namespace {

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}

 private:
  base::ScopedFd fd_;  // closing it drops the lock
};

}  // namespace

base::Result<std::filesystem::path> LockFolder(const opsys::OpSys& opSys) {
  // Not the cache folder: deleting that is always safe, and must not let a
  // second vexo start beside the first.
  if (!opSys.IsMac()) return base::Failf("unrecognized OS: %s", opSys.String());
  auto home = files::HomeDirectory();
  if (!home) return std::unexpected(home.error());
  auto path = files::PathFromUtf8(*home);
  if (!path) return base::Failf("home directory: %s", path.error());
  return *path / "Library" / "Application Support" / "vexo";
}

base::Result<std::unique_ptr<InstanceLock>> AcquireInstanceLock(const opsys::OpSys& opSys) {
  auto folder = LockFolder(opSys);
  if (!folder) return std::unexpected(folder.error());
  if (auto made = files::CreateDirectories(*folder); !made) return std::unexpected(made.error());
  const auto path = *folder / "vexo.lock";
  base::ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return base::Failf("open %s: %s", files::PathToUtf8(path), std::strerror(errno));
  // flock, not fcntl locks: those belong to the process, so a second open of
  // the same file in one process would not see them.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return nullptr;
    if (errno != EINTR) return base::Failf("lock %s: %s", files::PathToUtf8(path), std::strerror(errno));
  }
  return std::make_unique<FileLock>(fd.release());
}

}  // namespace instance
