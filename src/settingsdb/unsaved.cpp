#include "settingsdb/unsaved.h"

#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace settingsdb {

base::Result<std::filesystem::path> UnsavedGames::fileFor(std::string_view champion) const {
  if (!IsValidChampionName(champion)) return base::Failf("invalid champion name: %s", champion);
  auto name = files::PathFromUtf8(championToFileName(champion));
  if (!name) return base::Failf("invalid champion name: %s", name.error());
  return folder_ / *name;
}

base::Status UnsavedGames::Keep(std::string_view champion, const std::string& text) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  if (auto made = env_.MakeFolders(folder_); !made) return made;
  return files::ReplaceFileAtomically(*file, text, env_);
}

void UnsavedGames::Forget(std::string_view champion, const std::function<bool(const std::string& text)>& ours) const {
  auto file = fileFor(champion);
  if (!file) return;
  // Between this read and the removal only this process writes the file:
  // one save task per champion keeps it at a time.
  auto held = env_.Read(*file);
  if (held && *held && ours(**held)) env_.Remove(*file);
}

void UnsavedGames::RemoveLeftovers() const {
  for (const std::filesystem::path& entry : files::RemoveLeftovers(env_, folder_)) {
    plog::Infof("removing %s, left by a write that never ended\n", files::PathToUtf8(entry));
  }
}

std::vector<UnsavedGames::Kept> UnsavedGames::List() const {
  std::vector<Kept> kept;
  auto entries = env_.List(folder_);
  if (!entries) return kept;
  for (const auto& entry : *entries) {
    std::string name = files::PathToUtf8(entry.filename());
    // A temporary file a crash left, or anything else that is not ours.
    if (name.starts_with(".") || !name.ends_with(".json")) continue;
    auto text = env_.Read(entry);
    if (!text || !*text) continue;
    name.resize(name.size() - 5);
    kept.push_back({std::move(name), std::move(**text)});
  }
  return kept;
}

}  // namespace settingsdb
