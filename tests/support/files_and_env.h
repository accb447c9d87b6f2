// Files and environment for the tests: a real temporary directory, scoped
// environment changes, whole-file reads and writes, and executable scripts
// standing in for host tools.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "files/files.h"

namespace testing_support {

// A fresh directory, removed with everything in it when the object dies.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A document captured from the real client or static-data service, from the
// shared fixtures beside the repository; nullopt when it is not there (tests
// skip what needs it).
std::optional<std::string> RealFixture(const std::string& name);
// Why a test that needs the real capture `name` (or, for "", the folder of
// them) skips: the path it looked for, which a clone without the shared
// fixtures beside it does not have.
std::string NoRealFixture(const std::string& name);

// Writes an executable shell script `name` into `dir` with the given body.
void WriteScript(const std::filesystem::path& dir, const std::string& name, const std::string& body);

// The platform's own file steps, except that after Refuse they fail with
// `cause`, as a real disk does: for `writes`, making any file or folder (a
// set, a temporary one, a history copy), as on a folder turned read-only or
// a full disk; for `replaces`, only moving a file over another (a set held
// open on Windows), so that the history's copy is made and the set's
// replace fails; for `everything`, reads, listings and removals too (access
// withdrawn, a disk gone). Safe for concurrent use.
class RefusingEnv final : public files::Env {
 public:
  // `history`: only new files and folders in a folder called "history"
  // (the history of replaced sets full, or a file in its place).
  // `folder`: new files, moves and removals in the folder itself refused
  // (its own permissions taken away), while its history, and the folders
  // around it, still take them.
  enum class Scope { writes, replaces, everything, history, folder };
  // Where a refused write fails: making the file (a read-only folder), or
  // once it is made, writing or flushing it (a disk that fills, or fails),
  // or only when a folder's changes are flushed, after a file was moved
  // into place (a failing disk).
  enum class Step { create, write, flush, folderSync };
  void Refuse(std::string cause, Scope scope = Scope::writes, Step at = Step::create);
  void Allow();
  // Called with each move of a file over another that is about to be made,
  // before it is made (a simulation's judge counts the sets replaced). Set
  // it before the env is in use.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> beforeReplace;
  // Called after each file moved into place (`path` is where it now is)
  // and each file removed: a judge sees every change as it is made.
  std::function<void(const std::filesystem::path& path)> afterChange;
  // Called with each file whose making (`step` "create", also when its
  // writing or flushing will fail), replacing ("replace"), removal
  // ("remove") or reading ("read") is refused, and each folder not flushed
  // ("sync the folder"): a judge knows which copies the disk never took and
  // which it never let go; a test may end the refusal at that very step.
  std::function<void(std::string_view step, const std::filesystem::path& path)> onRefused;

  base::Result<std::unique_ptr<files::NewFile>> CreateNew(const std::filesystem::path& path) override;
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  base::Status SyncFolder(const std::filesystem::path& folder) override;
  void Remove(const std::filesystem::path& path) override;
  base::Status MakeFolders(const std::filesystem::path& folder) override;
  base::Result<std::optional<std::string>> Read(const std::filesystem::path& path) override;
  base::Result<std::vector<std::filesystem::path>> List(const std::filesystem::path& folder) override;

 private:
  // The cause when a step of `kind` is refused now.
  std::optional<std::string> refusing(Scope kind, const std::filesystem::path& path = {}) const;
  mutable std::mutex mu_;
  std::optional<std::string> refusing_;  // guarded by mu_
  Scope scope_ = Scope::writes;          // guarded by mu_
  Step step_ = Step::create;             // guarded by mu_
};

}  // namespace testing_support
