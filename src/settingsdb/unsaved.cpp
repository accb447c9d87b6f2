/*
 * Stores texts as one file per champion in a single folder, with a small JSON note beside them
 * holding a game id. Nothing is cached in memory: each call goes back to the disk through `env_`.
 * Writing and forgetting derive the path with the same helper, so they meet at the same file,
 * while listing scans the folder and must skip the note. Writes create the folder first, then
 * replace the file atomically.
 */
#include "settingsdb/unsaved.h"

#include <tuple>

#include "json/json.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace settingsdb {
namespace {

// No champion's file: their names come from champion names, which hold no
// such word.
constexpr std::string_view savedNoteName = "last-saved-game.json";

struct SavedNote {
  int64_t Game = 0;
  static constexpr auto jsonFields() { return std::tuple{json::Field("game", &SavedNote::Game)}; }
};

}  // namespace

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
  // An error or an empty optional from the read ends here without asking `ours`, so nothing is
  // removed unless the caller has recognised the text.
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
    if (name.starts_with(".") || !name.ends_with(".json") || name == savedNoteName) continue;
    auto text = env_.Read(entry);
    if (!text || !*text) continue;
    // Cuts the five characters of ".json", so "ahri.json" gives "ahri". The checks above guarantee
    // the suffix, and a bare ".json" was skipped for its leading dot, so the name is never empty.
    name.resize(name.size() - 5);
    kept.push_back({std::move(name), std::move(**text)});
  }
  return kept;
}

void UnsavedGames::NoteSaved(int64_t game) const {
  auto text = json::Encode(SavedNote{game});
  if (!text) return;
  auto written = env_.MakeFolders(folder_);
  // Runs only once the folder exists; `written` then carries whichever step failed, so one log
  // record covers both.
  if (written) written = files::ReplaceFileAtomically(folder_ / savedNoteName, *text, env_);
  if (!written) plog::ErrorfWithBackup("unable to note that the save of game %s ended: %s\n", game, written.error());
}

int64_t UnsavedGames::LastSaved() const {
  const std::filesystem::path file = folder_ / savedNoteName;
  auto text = env_.Read(file);
  // A failed read and an absent note both give 0 without a log record; only a note that was read
  // but does not decode is logged.
  if (!text || !*text) return 0;
  SavedNote note;
  if (auto read = json::Decode(**text, note, json::Trailing::forbid); !read) {
    plog::ErrorfWithBackup("%s cannot be read, so a reconnect to the game before may be saved again: %s\n",
                           files::PathToUtf8(file), read.error());
    return 0;
  }
  return note.Game;
}

}  // namespace settingsdb
