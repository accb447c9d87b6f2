// Games whose save waits for the sets folder, kept outside it (in the
// cache folder) so that closing vexo, or its end, does not lose them: the
// next start writes them. One file per champion, named as its set file;
// the newest game of a champion is the one kept. Beside them, the id of the
// last game whose save ended, for the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "files/files.h"

namespace settingsdb {

// Any thread may use it; a write replaces a file whole.
class UnsavedGames {
 public:
  // `env` must outlive the object.
  explicit UnsavedGames(std::filesystem::path folder, files::Env& env = files::DefaultEnv())
      : folder_(std::move(folder)), env_(env) {}

  // Keeps `text` (what the caller needs to write the save later) for
  // `champion`, replacing what was kept for it; makes the folder when
  // missing. Fails when it cannot be written, or the name could not be a
  // file's.
  base::Status Keep(std::string_view champion, const std::string& text) const;
  // Forgets what is kept for `champion` when `ours` says it is still the
  // caller's: a newer game's save kept since stays.
  void Forget(std::string_view champion, const std::function<bool(const std::string& text)>& ours) const;

  // Removes the temporary files a write cut short left. Only the one vexo
  // that runs writes the folder, so any such file is a leftover.
  void RemoveLeftovers() const;

  // What is kept, in no order; files that cannot be read are passed over.
  struct Kept {
    std::string champion;  // from the file's name: lower case
    std::string text;
  };
  std::vector<Kept> List() const;

  // Notes that the save of the client's game `game` ended (its keys were
  // written, or stayed the player's): a next start that finds the client
  // reconnecting to that game (it crashed after it) knows the game is over
  // and saved. Replaces the note whole; one that cannot be written is
  // logged, and the next start then knows no such game.
  void NoteSaved(int64_t game) const;
  // The game last noted; 0 when none was, or the note cannot be read.
  int64_t LastSaved() const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  base::Result<std::filesystem::path> fileFor(std::string_view champion) const;
  const std::filesystem::path folder_;
  files::Env& env_;
};

}  // namespace settingsdb
