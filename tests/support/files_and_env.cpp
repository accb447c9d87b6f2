/*
 * Gives tests throwaway directories, environment changes that undo themselves, whole-file access
 * and a file layer that fails on demand. The failing layer keeps a cause, a scope and a step under
 * one lock: Refuse sets them, file operations consult them, and what is not refused goes on to the
 * platform's own env. A new file may also be made for real and handed back in a wrapper, so that
 * the failure comes only at its write or flush.
 */
#include "support/files_and_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

ScopedTempDir::ScopedTempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("vexo-test-" + std::to_string(rd()));
    // create_directory gives false for a directory that is already there, so a taken name draws
    // another number and two objects never share a directory.
    if (std::filesystem::create_directory(path_)) break;
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // A test may have taken the directory's permissions away, and removal needs them back to list
  // and delete the entries. Both calls take an error code because an exception leaving a
  // destructor would end the test binary.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The wide environment is the one the program reads on Windows; an empty
  // value removes the variable there.
  const std::filesystem::path n(std::u8string(name.begin(), name.end()));
  // Unset and empty therefore come out the same here, while setenv below keeps a variable that is
  // set to an empty value.
  const std::filesystem::path v(value ? std::u8string(value->begin(), value->end()) : std::u8string());
  _wputenv_s(n.c_str(), v.c_str());
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied before setEnv runs, since the pointer from getenv need not survive a
  // change to the environment. A variable that was not set leaves old_ empty, and the destructor
  // then unsets it. Objects for the same name must die in reverse order to restore the first
  // value.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::filesystem::path& path) {
#ifndef _WIN32
  // The simulation's judge reads a set after each of vexo's writes: setting
  // up a stream cost more than the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file; an error other than an interrupted read also stops here and
    // keeps what was read so far. A file of 40000 bytes typically arrives as 16384, 16384 and
    // 7232, then 0.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
#else
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
#endif
}

void WriteScript(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // WriteFile has closed its stream by now, which matters because Linux will not execute a file
  // still open for writing. The mode becomes 0750.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

std::optional<std::string> RealFixture(const std::string& name) {
#ifdef VEXO_SHARED_FIXTURES
  const auto path = std::filesystem::path(VEXO_SHARED_FIXTURES) / "real" / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return ReadFile(path);
#endif
  (void)name;
  return std::nullopt;
}

std::string NoRealFixture(const std::string& name) {
#ifdef VEXO_SHARED_FIXTURES
  return "the real captures are not beside the clone: no " +
         (std::filesystem::path(VEXO_SHARED_FIXTURES) / "real" / name).string();
#else
  (void)name;
  return "this test binary is built without the real captures";
#endif
}

// A new refusal replaces the earlier one whole; refusals do not add up.
void RefusingEnv::Refuse(std::string cause, Scope scope, Step at) {
  std::lock_guard<std::mutex> lock(mu_);
  refusing_ = std::move(cause);
  scope_ = scope;
  step_ = at;
}
void RefusingEnv::Allow() {
  std::lock_guard<std::mutex> lock(mu_);
  // Clearing the cause is enough: scope and step keep their last values, but refusing() then hands
  // back an empty cause.
  refusing_.reset();
}
// `kind` is what the caller is about to do: writes for making, replaces for moving over a file,
// everything for reading, listing or removing. The scope decides which kinds it covers.
std::optional<std::string> RefusingEnv::refusing(Scope kind, const std::filesystem::path& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (step_ == Step::folderSync && scope_ != Scope::everything) return std::nullopt;  // see SyncFolder
  bool refused = false;
  switch (scope_) {
    case Scope::writes: refused = kind != Scope::everything; break;  // making and moving; reads work
    case Scope::replaces: refused = kind == Scope::replaces; break;
    case Scope::everything: refused = true; break;
    case Scope::history:
      // Both the folder and what lies directly in it count: making set/history or set/history/a is
      // refused, set/a is not. Moves have another kind and pass.
      refused = kind == Scope::writes && (path.filename() == "history" || path.parent_path().filename() == "history");
      break;
    // The parent's name decides: set/a is refused, set/history/a is let through. Reads pass
    // because their kind is everything.
    case Scope::folder: refused = kind != Scope::everything && path.parent_path().filename() != "history"; break;
  }
  if (!refused) return std::nullopt;
  return refusing_;
}

namespace {

// A new file whose writing or flushing fails with `cause`.
class FailingFile final : public files::NewFile {
 public:
  FailingFile(std::unique_ptr<files::NewFile> file, std::string cause, bool atFlush)
      : file_(std::move(file)), cause_(std::move(cause)), atFlush_(atFlush) {}
  base::Status Write(std::string_view data) override {
    // Failing at the write step refuses the first Write already; failing at the flush step lets
    // the data reach the real file, and only Sync reports the cause.
    if (!atFlush_) return base::Fail(cause_);
    return file_->Write(data);
  }
  base::Status Sync() override { return base::Fail(cause_); }
  base::Status Close() override { return file_->Close(); }

 private:
  std::unique_ptr<files::NewFile> file_;
  const std::string cause_;
  const bool atFlush_;
};

}  // namespace

base::Result<std::unique_ptr<files::NewFile>> RefusingEnv::CreateNew(const std::filesystem::path& path) {
  auto cause = refusing(Scope::writes, path);
  bool atCreate = true;
  {
    // refusing() has released the lock by now and must not be called under it, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mu_);
    atCreate = step_ == Step::create || scope_ == Scope::everything;
  }
  // The hook runs without the lock and may call Allow; the cause already copied still fails this
  // file, and the next one goes through.
  if (cause && onRefused) onRefused("create", path);
  if (cause && atCreate) return base::Fail(*cause);
  auto file = files::DefaultEnv().CreateNew(path);
  // A failure of the platform's own passes through unchanged. Otherwise a refused file now exists
  // on disk, and the caller has to clean it up as after a real failed write.
  if (!file || !cause) return file;
  std::lock_guard<std::mutex> lock(mu_);
  return std::unique_ptr<files::NewFile>(std::make_unique<FailingFile>(std::move(*file), *cause, step_ == Step::flush));
}
base::Status RefusingEnv::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The destination is what the scope judges, since that is the file being replaced.
  if (auto cause = refusing(Scope::replaces, to)) {
    if (onRefused) onRefused("replace", to);
    return base::Fail(*cause);
  }
  if (beforeReplace) beforeReplace(from, to);
  auto moved = files::DefaultEnv().Rename(from, to);
  if (moved && afterChange) afterChange(to);
  return moved;
}
base::Result<bool> RefusingEnv::RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto placed = files::DefaultEnv().RenameNoReplace(from, to);
  // Only a success holding true counts as a change; one holding false does not reach the hook.
  if (placed && *placed && afterChange) afterChange(to);
  return placed;
}
base::Status RefusingEnv::SyncFolder(const std::filesystem::path& folder) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (refusing_ && step_ == Step::folderSync && scope_ != Scope::everything) {
      if (onRefused) onRefused("sync the folder", folder);
      return base::Failf("fsync %s: %s", files::PathToUtf8(folder), *refusing_);
    }
  }
  return files::DefaultEnv().SyncFolder(folder);
}
void RefusingEnv::Remove(const std::filesystem::path& path) {
  bool folderLocked = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Asking refusing() with the kind everything matches just that scope, so the folder scope is
    // checked here by itself. Under writes, replaces and history, removals go on working.
    folderLocked = refusing_ && scope_ == Scope::folder && path.parent_path().filename() != "history";
  }
  if (refusing(Scope::everything) || folderLocked) {  // best effort: refused quietly
    if (onRefused) onRefused("remove", path);
    return;
  }
  files::DefaultEnv().Remove(path);
  if (afterChange) afterChange(path);
}

base::Status RefusingEnv::MakeFolders(const std::filesystem::path& folder) {
  // Making a folder that is there writes nothing: only a missing one fails.
  std::error_code ec;
  auto cause = refusing(Scope::writes, folder);
  // A folder that exists is asked about again as a read would be, so it fails only under the scope
  // everything. With writes refused, an existing folder passes and a missing one gives the mkdir
  // error.
  if (!cause || std::filesystem::is_directory(folder, ec)) cause = refusing(Scope::everything);
  if (cause) {
    if (onRefused) onRefused("make folders", folder);
    return base::Failf("mkdir %s: %s", files::PathToUtf8(folder), *cause);
  }
  return files::DefaultEnv().MakeFolders(folder);
}
base::Result<std::optional<std::string>> RefusingEnv::Read(const std::filesystem::path& path) {
  // No path is needed: the scope everything covers all paths, and the other scopes let reads
  // through.
  if (auto cause = refusing(Scope::everything)) {
    if (onRefused) onRefused("read", path);
    return base::Failf("open %s: %s", files::PathToUtf8(path), *cause);
  }
  return files::DefaultEnv().Read(path);
}
base::Result<std::vector<std::filesystem::path>> RefusingEnv::List(const std::filesystem::path& folder) {
  if (auto cause = refusing(Scope::everything)) {
    if (onRefused) onRefused("list", folder);
    return base::Failf("list %s: %s", files::PathToUtf8(folder), *cause);
  }
  return files::DefaultEnv().List(folder);
}

}  // namespace testing_support
