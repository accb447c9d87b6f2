// The after-game save's task and the form in which a save waiting for the
// disk is kept across a close: shared by the worker, which starts saves, and
// the start of vexo, which resumes the kept ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "background/background.h"
#include "json/json.h"

namespace background {

// The client's bindings with every event named. A client reloading its
// settings (after a game, say) may answer once with no event at all: that
// is no set of the player's, and is a failed read.
base::Result<keybindings::KeyBindings> playersBindings(const lolclient::LoLClient& client);

// A game's save as it is kept outside the sets folder while it waits for
// the disk: what its task needs to go on in the next process.
struct KeptGame {
  std::string Champion;
  std::string Bindings;  // the game's, every event named
  bool SetOut = false;   // the champion's set (or the default for it) set the game up
  bool Own = false;
  std::string Set;    // what went out, its events named
  std::string After;  // the client's bindings just after ("": not read)
  // The champion's set file when the save was kept: a set written since
  // is newer than the game, and stays.
  bool OverKnown = false;
  bool OverExists = false;
  std::string Over;
  // Which save kept it: the one that removes it once it ends, whatever an
  // older save of the champion wrote into it meanwhile.
  std::string Id;
  // The client's id of the game (0: not known): a next start that finds the
  // client reconnecting to it knows that game is over.
  int64_t Game = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("champion", &KeptGame::Champion),
                      json::Field("bindings", &KeptGame::Bindings),
                      json::Field("setOut", &KeptGame::SetOut),
                      json::Field("own", &KeptGame::Own),
                      json::Field("set", &KeptGame::Set),
                      json::Field("after", &KeptGame::After),
                      json::Field("overKnown", &KeptGame::OverKnown),
                      json::Field("overExists", &KeptGame::OverExists),
                      json::Field("over", &KeptGame::Over),
                      json::Field("id", &KeptGame::Id),
                      json::Field("game", &KeptGame::Game)};
  }
};

// One finished game's save: waits a moment, reads the client's bindings
// (trying again while the client cannot answer), and stores them as the
// champion's set, trying again while the disk refuses. Gives up reading
// once another champion select has begun. Holds its own references: it may
// outlive the worker that started it.
struct AfterGameSave {
  std::shared_ptr<lolclient::CurrentClient> current;
  std::shared_ptr<const settingsdb::SettingsDB> store;
  base::Sleeper sleep;
  std::string name;
  std::shared_ptr<std::atomic<uint64_t>> champSelects;
  uint64_t atEnd;    // champSelects at the game's end
  std::string hint;  // follows the word that the save cannot be written
  // The set that set the game up, when it was this champion's (or the
  // default for it).
  std::optional<GameState::SetOut> out;
  std::optional<keybindings::KeyBindings> readAlready;  // the game's bindings
  std::shared_ptr<SaveOrder> order;
  uint64_t ticket;
  // The store's count of writes of `name` at the game's end.
  uint64_t writesAtEnd;
  // Where the save is kept while the disk refuses it (none: nowhere).
  std::shared_ptr<const settingsdb::UnsavedGames> unsaved;
  // A save an earlier process kept: what it kept, and what the set file
  // held then.
  std::optional<KeptGame> resumed{};
  // The champion's set file as read in the game's champion select.
  std::optional<GameState::FileSeen> seen{};
  // The champion's set file at the game's end (its bytes, nullopt: no file;
  // none: it could not be read): an edit the player makes by hand while the
  // save waits is newer than the game.
  std::optional<std::optional<std::string>> fileAtEnd{};
  int64_t gameId = 0;  // the client's id of the game (0: not known)
  // How the window names the champion ("阿狸 (Ahri)"; empty: by `name`).
  std::string shown{};
  // Saves that have not read the client's bindings yet, this one counted
  // in it when it has not (it counts itself out once it read or gave up):
  // a set the worker would send meanwhile waits for them.
  std::shared_ptr<std::atomic<int>> reading{};
  void Run() const;
  // `written`: the text the save wrote ("" none); `readKeys`: the game's
  // keys were read, and the save ended on them.
  void run(std::optional<uint64_t>& wrote, std::string& kept, std::string& written, bool& readKeys) const;
  // This save's id among those kept.
  std::string keptId() const;
  // Tells a newer game's kept save of the champion that the set file now
  // holds `written`, vexo's own write: a later start must not take it for
  // a set the player saved meanwhile.
  void knownWrite(const std::string& written) const;
  // Keeps the save outside the sets folder; the text kept, "" when it
  // could not be.
  std::string keep(const keybindings::KeyBindings& bindings) const;
  // A save kept by an earlier process whose set file was written since
  // (nullopt: the file cannot be read to tell now).
  std::optional<bool> writtenSinceKept() const;
};

// A save an earlier process kept, as its task (none: it cannot be read).
std::optional<AfterGameSave> resumedSave(const settingsdb::UnsavedGames::Kept& file, GameState& state,
                                         std::shared_ptr<const settingsdb::SettingsDB> store, base::Sleeper sleep,
                                         std::string hint);

}  // namespace background
