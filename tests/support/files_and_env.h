// Files and environment for the tests: a real temporary directory, scoped
// environment changes, whole-file reads and writes, and executable scripts
// standing in for host tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// Writes an executable shell script `name` into `dir` with the given body.
void WriteScript(const std::filesystem::path& dir, const std::string& name, const std::string& body);

}  // namespace testing_support
