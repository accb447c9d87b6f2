#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/posix_fd.h"
#include "base/text.h"
#include "files/files.h"

namespace files {

namespace {

constexpr mode_t directoryPerms = 0755;
constexpr mode_t filePerms = 0644;

std::string errnoText(const char* op, const std::filesystem::path& path, int err) {
  return base::Sprintf("%s %s: %s", op, path.string(), std::strerror(err));
}

std::unexpected<base::Error> cause(int err) { return base::Fail(std::strerror(err)); }

using Fd = base::ScopedFd;

// The descriptor's file on the disk. macOS's fsync only hands the data to
// the drive, whose cache a power cut empties: F_FULLFSYNC asks the drive to
// write it. File systems without it (network shares, some external disks)
// refuse, and fsync is the best they offer.
bool syncFd(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(int fd) : fd_(fd) {}

  base::Status Write(std::string_view data) override {
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return cause(errno);
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }
  base::Status Sync() override {
    if (!syncFd(fd_.get())) return cause(errno);
    return {};
  }
  base::Status Close() override {
    if (::close(fd_.release()) != 0) return cause(errno);
    return {};
  }

 private:
  Fd fd_;
};

class PosixEnv final : public Env {
 public:
  base::Result<std::unique_ptr<NewFile>> CreateNew(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, filePerms);
    if (fd < 0) return cause(errno);
    return std::make_unique<PosixNewFile>(fd);
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return cause(errno);
    return {};
  }
  base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // rename would replace; a hard link fails instead when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    return cause(errno);
  }
  base::Status SyncFolder(const std::filesystem::path& folder) override {
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return cause(errno);
    // Some file systems cannot sync a folder at all, and say so.
    if (!syncFd(fd.get()) && errno != EINVAL && errno != ENOTSUP) return cause(errno);
    return {};
  }
  void Remove(const std::filesystem::path& path) override { ::unlink(path.c_str()); }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

base::Result<std::filesystem::path> PathFromUtf8(std::string_view text) {
  // The bytes are the path here, but macOS refuses names that are not UTF-8,
  // and a name must mean the same file on every platform.
  if (!base::IsValidUtf8(text)) return base::Fail("not valid UTF-8 text");
  return std::filesystem::path(std::string(text));
}

std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

base::Result<std::string> HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Fail("$HOME is not defined");
}

// EPERM is macOS's answer for a folder its privacy settings keep from the
// program; EACCES a permission's.
std::vector<std::string> AccessRefusedTexts() { return {std::strerror(EACCES), std::strerror(EPERM)}; }
std::vector<std::string> ReadOnlyTexts() { return {std::strerror(EROFS)}; }

base::Result<std::filesystem::path> KnownDocumentsFolder() { return base::Fail("known folders are Windows's"); }

std::optional<std::string> GetEnv(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

base::Status CreateDirectories(const std::filesystem::path& path) {
  // Every save makes sure of its folders, which are there almost always:
  // one look, rather than a refused mkdir for each folder from the root.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), directoryPerms) != 0 && errno != EEXIST) {
      return base::Fail(errnoText("mkdir", partial, errno));
    }
  }
  if (::stat(path.c_str(), &st) != 0) return base::Fail(errnoText("stat", path, errno));
  if (!S_ISDIR(st.st_mode)) return base::Fail(errnoText("mkdir", path, ENOTDIR));
  return {};
}

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::Fail(errnoText("open", path, errno));
  std::string content;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      return base::Fail(errnoText("read", path, errno));
    }
  }
}

}  // namespace files
