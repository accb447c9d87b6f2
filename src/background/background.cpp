#include "background/background.h"

#include <thread>

#include "base/output.h"
#include "game/game.h"
#include "plog/plog.h"

namespace background {
namespace {

// What a poll of the session asks of the loop.
enum class Step { champSelect, inGame, gameStarting, other };

Step stepFor(const game::Game& session) {
  // A real client passes phases that the six Phase values do not name. Two
  // of them belong to the game: GameStart lies between champion select and
  // the game for some seconds, and Reconnect (the game crashed, or the
  // player dropped) comes back to it. Read as "other", the first would
  // forget the champion before the game, so no save would ever follow, and
  // the second would save in mid-game and lose what changes after it.
  if (session.Phase == "GameStart") return Step::gameStarting;
  if (session.Phase == "Reconnect") return Step::inGame;
  switch (session.GetPhase()) {
    case game::Phase_IN_PROGRESS: return Step::inGame;
    case game::Phase_CHAMP_SELECT: return Step::champSelect;
    default: return Step::other;
  }
}

}  // namespace

Spawner DetachedThreads() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

Background::Background(std::shared_ptr<const lolclient::LoLClient> lolClient,
                       std::map<std::string, models::Champion> championMap,
                       std::shared_ptr<const settingsdb::SettingsDB> settingsDB, base::Sleeper sleep, Spawner spawn)
    : lolClient_(std::move(lolClient)),
      championMap_(std::move(championMap)),
      settingsDB_(std::move(settingsDB)),
      sleep_(std::move(sleep)),
      spawn_(std::move(spawn)) {}

base::Error Background::Loop() {
  plog::Infof("Background loop started");
  bool gameStarted = false;
  std::optional<models::Champion> champ;
  for (;;) {
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    plog::Periodicf("Current phase: %s\n", game::String(session->GetPhase()));
    switch (stepFor(*session)) {
      case Step::inGame:
        sleep_(inGameInterval);
        gameStarted = true;
        break;
      case Step::gameStarting:
        // The game is on its way: the champion stays, nothing ends.
        sleep_(inGameInterval);
        break;
      case Step::champSelect: {
        auto selected = ChampSelect();
        if (!selected) return selected.error();
        sleep_(champSelectInterval);
        gameStarted = false;
        champ = std::move(*selected);
        break;
      }
      case Step::other:
        // Only champion select with a champion, then a game, then anything
        // else is a finished game; a lobby between select and game forgets
        // it, and so does a game that failed to launch.
        if (gameStarted && champ) startAfterGameSave(*champ);
        sleep_(idleInterval);
        gameStarted = false;
        champ.reset();
        break;
    }
  }
}

base::Result<std::optional<models::Champion>> Background::ChampSelect() {
  auto number = lolClient_->GetLockedChampion();
  if (!number) return std::unexpected(number.error());
  if (*number == 0) return std::nullopt;

  const auto found = championMap_.find(std::to_string(*number));
  if (found == championMap_.end()) {
    // A champion newer than the catalogue: nothing to send, nothing to save.
    plog::Periodicf("locked-in champion %s is not in the champion catalogue\n", *number);
    return std::nullopt;
  }
  const models::Champion& champ = found->second;
  if (!settingsdb::IsValidChampionName(champ.Name)) {
    plog::Periodicf("champion %s has a name that cannot name a settings file: %s\n", *number, champ.Name);
    return std::nullopt;
  }

  auto keyBindings = settingsDB_->GetKeyBindings(champ.Name);
  if (!keyBindings) return std::unexpected(keyBindings.error());
  if (!*keyBindings) {
    keyBindings = settingsDB_->GetDefaultKeyBindings();
    if (!keyBindings) return std::unexpected(keyBindings.error());
    if (!*keyBindings) {
      if (champ.Name != lastSetChamp_) {
        base::Print("No default key bindings found. Keybindings not adjusted.\n");
        lastSetChamp_ = champ.Name;
      }
      return champ;
    }
  }

  if (auto sent = lolClient_->PatchKeyBindings(**keyBindings); !sent) {
    plog::ErrorfWithBackup("unable to set keybindings to champion %s", champ.Name);
    plog::ErrorfWithBackup("%s", sent.error());
    return champ;
  }
  if (champ.Name != lastSetChamp_) {
    base::Print(base::Sprintf("Successfully set keybindings for %s\n", champ.Name));
    lastSetChamp_ = champ.Name;
  }
  return champ;
}

void Background::startAfterGameSave(const models::Champion& previousChamp) {
  // The task holds its own references: it may outlive this worker.
  spawn_([lolClient = lolClient_, settingsDB = settingsDB_, sleep = sleep_, name = previousChamp.Name] {
    sleep(afterGameDelay);
    auto keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      plog::ErrorfWithBackup("failed to get after-game keybindings for %s\n", name);
      plog::ErrorfWithBackup("%s", keyBindings.error());
      return;
    }
    if (auto saved = settingsDB->PutKeyBindings(name, *keyBindings); !saved) {
      plog::ErrorfWithBackup("failed to save after-game keybindings for %s\n", name);
      plog::ErrorfWithBackup("%s", saved.error());
      return;
    }
    base::Print(base::Sprintf("Saved keybindings for %s\n", name));
  });
}

std::unique_ptr<Background> NewBackground(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                          std::map<std::string, models::Champion> championMap,
                                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, base::Sleeper sleep,
                                          Spawner spawn) {
  return std::make_unique<Background>(std::move(lolClient), std::move(championMap), std::move(settingsDB),
                                      std::move(sleep), std::move(spawn));
}

}  // namespace background
