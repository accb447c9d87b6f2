/*
 * Turns after-game saves kept on disk when the program closed back into save tasks at the next
 * start. ResumeUnsavedGames lists the kept files, has resumedSave rebuild a task from each, marks
 * their games as over in the shared GameState and hands the tasks to the caller's spawner.
 * UnsavedChampions only reads the same files, to name their champions.
 */
#include <utility>

#include "background/saves.h"
#include "base/output.h"
#include "plog/plog.h"

namespace background {

std::optional<AfterGameSave> resumedSave(const settingsdb::UnsavedGames::Kept& file, GameState& state,
                                         std::shared_ptr<const settingsdb::SettingsDB> store, base::Sleeper sleep,
                                         std::string hint) {
  KeptGame kept;
  keybindings::KeyBindings bindings;
  // The champion inside the file must match the file's own name: "Ahri" maps to "ahri.json", so
  // file.champion has to be "ahri". The bindings are JSON text held within the JSON, hence a
  // second decode.
  if (!json::Decode(file.text, kept, json::Trailing::forbid) ||
      settingsdb::championToFileName(kept.Champion) != file.champion + ".json" ||
      !json::Decode(kept.Bindings, bindings, json::Trailing::forbid)) {
    plog::ErrorfWithBackup("a kept after-game save of %s cannot be read; it is left where it is\n", file.champion);
    return std::nullopt;
  }
  std::optional<GameState::SetOut> out;
  if (kept.SetOut) {
    GameState::SetOut set;
    set.champion = kept.Champion;
    set.own = kept.Own;
    if (!json::Decode(kept.Set, set.set, json::Trailing::forbid)) return std::nullopt;
    // An empty After leaves set.after without a value, which differs from holding an empty set.
    if (!kept.After.empty()) {
      keybindings::KeyBindings after;
      if (!json::Decode(kept.After, after, json::Trailing::forbid)) return std::nullopt;
      set.after = std::move(after);
    }
    out = std::move(set);
  }
  const std::string name = kept.Champion;
  // Read before the task is built: its initializers run left to right, and the second one moves
  // store away.
  const uint64_t writes = store->WritesOf(name);
  // Copied out because kept is moved into the task before gameId is assigned.
  const int64_t game = kept.Game;
  AfterGameSave task{state.client,
                     std::move(store),
                     std::move(sleep),
                     name,
                     state.champSelects,
                     state.champSelects->load(),
                     std::move(hint),
                     std::move(out),
                     std::move(bindings),
                     state.saves,
                     state.saves->Take(name),
                     writes,
                     state.unsaved,
                     std::move(kept)};
  task.gameId = game;
  return task;
}

std::vector<std::string> ResumeUnsavedGames(GameState& state, std::shared_ptr<const settingsdb::SettingsDB> store,
                                            base::Sleeper sleep, const Spawner& spawn, const std::string& saveHint) {
  std::vector<std::string> names;
  if (!state.unsaved) return names;
  // Runs before List, so temporary files from a keep cut short are gone by then.
  state.unsaved->RemoveLeftovers();
  // The client may reconnect to the game last saved (it crashed after it):
  // that game is over, and saved. A kept save's game, whose save did not
  // end, is newer.
  if (const int64_t saved = state.unsaved->LastSaved(); saved != 0) state.life.Over(saved);
  for (const auto& file : state.unsaved->List()) {
    auto task = resumedSave(file, state, store, sleep, saveHint);
    if (!task) continue;
    names.push_back(task->name);
    // The client may reconnect to that game (it crashed after it): the
    // game is over, and this save is its only one.
    if (task->gameId != 0) state.life.Over(task->gameId);
    base::Print(base::Sprintf(
        "vexo was closed before it could save the key bindings of your %s game; it kept them, and saves them now.\n",
        task->name));
    // The closure owns the task, as the spawner may run it after this loop has ended. The move
    // comes last because the name and game id are read above.
    spawn([task = std::move(*task)] { task.Run(); });
  }
  return names;
}

std::vector<std::string> UnsavedChampions(const settingsdb::UnsavedGames& unsaved) {
  std::vector<std::string> names;
  for (const auto& file : unsaved.List()) {
    KeptGame kept;
    // A file that can't be decoded, or names no champion, is still listed, under its file's name:
    // "ahri" rather than "Ahri".
    names.push_back(json::Decode(file.text, kept, json::Trailing::forbid) && !kept.Champion.empty() ? kept.Champion
                                                                                                    : file.champion);
  }
  return names;
}

}  // namespace background
