// The sets folder's disk as vexo meets it in a simulated day: every step of
// vexo's file work takes a moment of virtual time, in which other tasks run
// (a lock-in may read a set while the console writes it), and vexo's
// process may die at any step, a write halfway through its data.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "files/files.h"

namespace sim {

class Disk final : public files::Env {
 public:
  explicit Disk(files::Env& inner) : inner_(inner) {}

  // Before each step: lets virtual time pass.
  std::function<void()> pause;
  // Whether vexo's process dies at this step (of a file at `path`);
  // `crash` then ends the process and never returns.
  std::function<bool(std::string_view step, const std::filesystem::path& path)> dies;
  std::function<void(std::string_view step, const std::filesystem::path& path)> crash;
  // Whether another program holds the file open (a scanner looking at a
  // new file, as on Windows): it cannot be removed meanwhile.
  std::function<bool(const std::filesystem::path& path)> holds;

  base::Result<std::unique_ptr<files::NewFile>> CreateNew(const std::filesystem::path& path) override {
    step("create", path);
    auto file = inner_.CreateNew(path);
    if (!file) return file;
    return std::unique_ptr<files::NewFile>(std::make_unique<File>(*this, std::move(*file), path));
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step("rename", to);
    return inner_.Rename(from, to);
  }
  base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step("rename", to);
    return inner_.RenameNoReplace(from, to);
  }
  base::Status SyncFolder(const std::filesystem::path& folder) override {
    step("sync the folder", folder);
    return inner_.SyncFolder(folder);
  }
  void Remove(const std::filesystem::path& path) override {
    step("remove", path);
    if (holds && holds(path)) return;
    inner_.Remove(path);
  }
  base::Status MakeFolders(const std::filesystem::path& folder) override {
    step("make folders", folder);
    return inner_.MakeFolders(folder);
  }
  base::Result<std::optional<std::string>> Read(const std::filesystem::path& path) override {
    step("read", path);
    return inner_.Read(path);
  }
  base::Result<std::vector<std::filesystem::path>> List(const std::filesystem::path& folder) override {
    step("list", folder);
    return inner_.List(folder);
  }

 private:
  class File final : public files::NewFile {
   public:
    File(Disk& disk, std::unique_ptr<files::NewFile> file, std::filesystem::path path)
        : disk_(disk), file_(std::move(file)), path_(std::move(path)) {}
    base::Status Write(std::string_view data) override {
      if (disk_.pause) disk_.pause();
      if (disk_.dies && disk_.dies("write", path_)) {
        (void)file_->Write(data.substr(0, data.size() / 2));
        disk_.crash("write", path_);
      }
      return file_->Write(data);
    }
    base::Status Sync() override {
      disk_.step("sync", path_);
      return file_->Sync();
    }
    base::Status Close() override {
      disk_.step("close", path_);
      return file_->Close();
    }

   private:
    Disk& disk_;
    std::unique_ptr<files::NewFile> file_;
    const std::filesystem::path path_;
  };

  void step(std::string_view name, const std::filesystem::path& path) {
    if (pause) pause();
    if (dies && dies(name, path)) crash(name, path);
  }

  files::Env& inner_;
};

}  // namespace sim
