/*
 * Implements the store's file services with POSIX calls. Both atomic writers share writeTemporary,
 * which puts the whole text in a new file beside the target and syncs it. They differ in the last
 * step: rename replaces the target, while link refuses a name that is taken. Errors carry the
 * operation, the path the caller asked for and the system's reason, and errno is saved before any
 * clean-up call can change it.
 */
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
#include "settingsdb/files.h"

namespace settingsdb {

namespace {

// The process's umask can take bits away from both modes.
constexpr mode_t directoryPerms = 0755;
constexpr mode_t filePerms = 0644;

std::string errnoText(const char* op, const std::filesystem::path& path, int err) {
  return base::Sprintf("%s %s: %s", op, path.string(), std::strerror(err));
}

using Fd = base::ScopedFd;

}  // namespace

base::Result<std::filesystem::path> PathFromUtf8(std::string_view text) {
  // The bytes are the path here, but macOS refuses names that are not UTF-8,
  // and a name must mean the same file on every platform.
  if (!base::IsValidUtf8(text)) return base::Fail("not valid UTF-8 text");
  return std::filesystem::path(std::string(text));
}

std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

base::Result<std::string> HomeDirectory() {
  // An empty HOME counts as unset and leads to the user database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with a null `found`, so both are tested. The strings of the
  // entry lie in `buf`, so the directory is copied out before returning.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Fail("$HOME is not defined");
}

std::optional<std::string> GetEnv(const char* name) {
  // A variable that is set but empty gives an empty string, not nullopt.
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

base::Status CreateDirectories(const std::filesystem::path& path) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    // For "a/b" this makes "a", then "a/b". A part that exists already is passed over.
    partial /= part;
    if (::mkdir(partial.c_str(), directoryPerms) != 0 && errno != EEXIST) {
      return base::Fail(errnoText("mkdir", partial, errno));
    }
  }
  // EEXIST is also the answer when a plain file has the name, so the end result is checked. stat
  // follows links: a link to a directory is accepted.
  struct stat st {};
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
    // A read may return less than asked for, so only 0 means the end. One interrupted by a signal
    // is repeated.
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      // A directory can be opened read-only, and is reported here, by its first read.
      return base::Fail(errnoText("read", path, errno));
    }
  }
}

namespace {

// Writes `content` to a new temporary file beside `path` and makes it reach
// the disk; the caller moves it into place.
base::Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temp = temporarySibling(path);
  // O_EXCL makes the open fail if the name exists, so another file is not overwritten.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, filePerms));
  if (fd.get() < 0) return base::Fail(errnoText("open", path, errno));
  // `err` is passed in because close and unlink may change errno. release() gives up the
  // descriptor, so the destructor does not close it a second time.
  auto fail = [&](const char* op, int err) {
    ::close(fd.release());
    ::unlink(temp.c_str());
    return base::Fail(errnoText(op, path, err));
  };
  // A write may take only part: if 4096 of 10000 bytes go out, the next one starts at 4096 with
  // 5904 left.
  for (size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  // Must come before the rename or link; otherwise a crash could leave the final name on a file
  // whose text had not reached the disk.
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  // A delayed write error may show up at close. `fail` cannot be used here, as the descriptor has
  // already been released.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return base::Fail(errnoText("close", path, err));
  }
  return temp;
}

}  // namespace

base::Status ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content) {
  auto written = writeTemporary(path, content);
  if (!written) return std::unexpected(written.error());
  const std::filesystem::path& temp = *written;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return base::Fail(errnoText("rename", path, err));
  }
  return {};
}

base::Result<bool> CreateFileAtomically(const std::filesystem::path& path, const std::string& content) {
  auto written = writeTemporary(path, content);
  if (!written) return std::unexpected(written.error());
  // rename would replace; a hard link fails instead when the name is taken.
  const int rc = ::link(written->c_str(), path.c_str());
  // Saved before unlink changes it, and meaningful only when link failed. After a success the file
  // lives on under `path`, and unlink removes just its temporary name.
  const int err = errno;
  ::unlink(written->c_str());
  if (rc == 0) return true;
  if (err == EEXIST) return false;
  return base::Fail(errnoText("link", path, err));
}

}  // namespace settingsdb
