#include "files/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/files_and_env.h"

namespace files {
namespace {

using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// The platform's own steps, each written down as it is taken (paths by
// their file name, "temp" for the temporary file), and failed on request.
class RecordingEnv final : public Env {
 public:
  explicit RecordingEnv(std::filesystem::path target) : target_(std::move(target)) {}

  std::vector<std::string> steps;
  std::string failing;  // the step that fails, once

  base::Result<std::unique_ptr<NewFile>> CreateNew(const std::filesystem::path& path) override {
    if (auto no = take("create " + name(path)); !no) return std::unexpected(no.error());
    auto file = DefaultEnv().CreateNew(path);
    if (!file) return file;
    return std::make_unique<File>(*this, std::move(*file));
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (auto no = take("rename " + name(from) + " " + name(to)); !no) return no;
    return DefaultEnv().Rename(from, to);
  }
  base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (auto no = take("rename-no-replace " + name(from) + " " + name(to)); !no) return std::unexpected(no.error());
    return DefaultEnv().RenameNoReplace(from, to);
  }
  base::Status SyncFolder(const std::filesystem::path& folder) override {
    if (auto no = take("sync-folder " + name(folder)); !no) return no;
    return DefaultEnv().SyncFolder(folder);
  }
  void Remove(const std::filesystem::path& path) override {
    steps.push_back("remove " + name(path));
    DefaultEnv().Remove(path);
  }

 private:
  class File final : public NewFile {
   public:
    File(RecordingEnv& env, std::unique_ptr<NewFile> real) : env_(env), real_(std::move(real)) {}
    base::Status Write(std::string_view data) override {
      if (auto no = env_.take("write"); !no) return no;
      return real_->Write(data);
    }
    base::Status Sync() override {
      if (auto no = env_.take("sync"); !no) return no;
      return real_->Sync();
    }
    base::Status Close() override {
      if (auto no = env_.take("close"); !no) return no;
      return real_->Close();
    }

   private:
    RecordingEnv& env_;
    std::unique_ptr<NewFile> real_;
  };

  base::Status take(std::string step) {
    const bool fail = !failing.empty() && step.starts_with(failing);
    steps.push_back(std::move(step));
    if (!fail) return {};
    failing.clear();
    return base::Fail("planted failure");
  }
  std::string name(const std::filesystem::path& path) const {
    if (path == target_) return "target";
    if (path == target_.parent_path()) return "folder";
    return path.filename().string().starts_with("." + target_.filename().string() + ".tmp-") ? "temp" : path.string();
  }

  const std::filesystem::path target_;
};

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> all;
  for (const auto& e : std::filesystem::directory_iterator(folder)) all.push_back(e.path().filename());
  return all;
}

// A power cut at any moment leaves the old content or the new, whole: the
// data reaches the disk before the rename, and the rename after it.
TEST(DurableFiles, AReplaceSyncsTheDataBeforeTheRenameAndTheFolderAfter) {
  ScopedTempDir tmp;
  const auto target = tmp.path() / "ahri.json";
  WriteFile(target, "old");
  RecordingEnv env(target);
  ASSERT_TRUE(ReplaceFileAtomically(target, "new", env));
  EXPECT_EQ(env.steps, (std::vector<std::string>{"create temp", "write", "sync", "close", "rename temp target",
                                                 "sync-folder folder"}));
  EXPECT_EQ(ReadFile(target), "new");

  const auto fresh = tmp.path() / "history.json";
  RecordingEnv create(fresh);
  ASSERT_EQ(CreateFileAtomically(fresh, "kept", create), true);
  EXPECT_EQ(create.steps,
            (std::vector<std::string>{"create temp", "write", "sync", "close", "rename-no-replace temp target",
                                      "remove temp", "sync-folder folder"}));
  EXPECT_EQ(ReadFile(fresh), "kept");
  // A name that is taken stays as it was.
  EXPECT_EQ(CreateFileAtomically(fresh, "other"), false);
  EXPECT_EQ(ReadFile(fresh), "kept");
  EXPECT_EQ(filesIn(tmp.path()).size(), 2u) << "no temporary file is left";
}

TEST(DurableFiles, AFailedStepLeavesTheOldContentAndNoTemporaryFile) {
  ScopedTempDir tmp;
  const auto target = tmp.path() / "ahri.json";
  for (const char* step : {"create", "write", "sync", "close", "rename"}) {
    SCOPED_TRACE(step);
    WriteFile(target, "old");
    RecordingEnv env(target);
    env.failing = step;
    auto replaced = ReplaceFileAtomically(target, "new", env);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_THAT(replaced.error().Text(), HasSubstr(target.string() + ": planted failure"));
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(filesIn(tmp.path()), std::vector<std::filesystem::path>{"ahri.json"});
    EXPECT_TRUE(std::find(env.steps.begin(), env.steps.end(), "rename temp target") == env.steps.end() ||
                std::string(step) == "rename")
        << "nothing is renamed into place after a failed step";
  }
}

// The file is in place once moved: a folder the disk then fails to flush
// is said, not reported as a write that did not happen (its caller would
// undo what goes with it, a history copy, and tell the player "not saved"
// of a set in use).
TEST(DurableFiles, AFolderNotFlushedAfterTheMoveIsSaidNotFailed) {
  ScopedTempDir tmp;
  const auto target = tmp.path() / "ahri.json";
  WriteFile(target, "old");
  RecordingEnv env(target);
  env.failing = "sync-folder";
  std::optional<base::Error> unconfirmed;
  ASSERT_TRUE(ReplaceFileAtomically(target, "new", env, &unconfirmed));
  EXPECT_EQ(ReadFile(target), "new");
  ASSERT_TRUE(unconfirmed.has_value());
  EXPECT_THAT(unconfirmed->Text(), HasSubstr("sync the folder of " + target.string() + ": planted failure"));

  const auto fresh = tmp.path() / "history.json";
  RecordingEnv create(fresh);
  create.failing = "sync-folder";
  unconfirmed.reset();
  ASSERT_EQ(CreateFileAtomically(fresh, "kept", create, &unconfirmed), true);
  EXPECT_EQ(ReadFile(fresh), "kept");
  EXPECT_TRUE(unconfirmed.has_value());
}

}  // namespace
}  // namespace files
