// The real step reaches the disk: fsync is replaced, for this test binary
// alone, by one that writes down which file each call was for and then does
// the real work. A Sync that only claimed success would write down nothing.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "files/files.h"
#include "support/files_and_env.h"

namespace {

std::mutex syncedMu;
std::vector<std::string> synced;  // guarded by syncedMu: the paths, in order

std::string pathOf(int fd) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n < 0 ? std::string("?") : std::string(target, static_cast<size_t>(n));
}

}  // namespace

extern "C" int fsync(int fd) {
  {
    std::lock_guard<std::mutex> lock(syncedMu);
    synced.push_back(pathOf(fd));
  }
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace files {
namespace {

TEST(DurableFilesOnLinux, TheNewContentAndTheFolderReachTheDisk) {
  testing_support::ScopedTempDir tmp;
  const auto folder = std::filesystem::canonical(tmp.path());
  const auto target = folder / "ahri.json";
  testing_support::WriteFile(target, "old");
  {
    std::lock_guard<std::mutex> lock(syncedMu);
    synced.clear();
  }
  ASSERT_TRUE(ReplaceFileAtomically(target, "new"));
  std::lock_guard<std::mutex> lock(syncedMu);
  ASSERT_EQ(synced.size(), 2u) << testing::PrintToString(synced);
  // The temporary file, written whole and synced before it is renamed over
  // the target; then the folder, so that the rename survives a power cut.
  const std::filesystem::path first(synced[0]);
  EXPECT_EQ(first.parent_path(), folder);
  EXPECT_NE(first.filename(), "ahri.json") << "synced before the rename, under its temporary name";
  EXPECT_EQ(std::filesystem::path(synced[1]), folder);
  EXPECT_EQ(testing_support::ReadFile(target), "new");
}

}  // namespace
}  // namespace files

// The kind of a refusal, read from the system's words in the error: macOS
// answers a privacy setting's refusal with EPERM, a permission's with
// EACCES; a read-only disk is no refusal of access.
TEST(Refusal, IsReadFromTheSystemsWords) {
  const struct {
    std::string text;
    files::Refusal kind;
  } cases[] = {
      {"open /Users/p/Documents/VexoData/.ahri.json.tmp-1: " + std::string(std::strerror(EPERM)),
       files::Refusal::accessRefused},
      {"vexo cannot write to /Users/p/Documents/VexoData (" + std::string(std::strerror(EACCES)) + ")",
       files::Refusal::accessRefused},
      {"open /Volumes/ro/VexoData/x: " + std::string(std::strerror(EROFS)), files::Refusal::readOnly},
      {"vexo cannot make /x (" + std::string(std::strerror(ENOTDIR)) + ")", files::Refusal::other},
      {"write: " + std::string(std::strerror(ENOSPC)), files::Refusal::other},
      // The words inside a path are no reason.
      {"open /Permission denied/x: " + std::string(std::strerror(ENOENT)), files::Refusal::other},
  };
  for (const auto& c : cases) EXPECT_EQ(files::RefusalOf(base::Error(c.text)), c.kind) << c.text;
}
