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

// The phases a real client passes after a game: after a GameStart, any of
// them means the game was played, even when no poll saw it running.
bool isPostGame(const std::string& phase) {
  return phase == "WaitingForStats" || phase == "PreEndOfGame" || phase == "EndOfGame" || phase == "TerminatedInError";
}

}  // namespace

Spawner DetachedThreads() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

Background::Background(std::shared_ptr<const lolclient::LoLClient> lolClient,
                       std::map<std::string, models::Champion> championMap,
                       std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state, base::Sleeper sleep,
                       Spawner spawn)
    : lolClient_(std::move(lolClient)),
      championMap_(std::move(championMap)),
      settingsDB_(std::move(settingsDB)),
      sleep_(std::move(sleep)),
      spawn_(std::move(spawn)),
      state_(state) {
  state_.client->Set(lolClient_);
}

base::Error Background::Loop() {
  for (;;) {
    // A failed poll is no news: it ends this run of the loop, and the game
    // state waits for the next one.
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    state_.records->polls.Succeeded();
    state_.records->phase.Write(
        base::Sprintf("the client's phase: %s", session->Phase.empty() ? std::string("None") : session->Phase));
    const Step step = stepFor(*session);
    // A set taken belongs to one champion select.
    if (step != Step::champSelect) state_.taken.reset();
    switch (step) {
      case Step::inGame:
        notices_.clear();
        sleep_(inGameInterval);
        state_.gameStarted = true;
        break;
      case Step::gameStarting:
        // The game is on its way: the champion stays, nothing ends.
        if (state_.champ) state_.launched = true;
        sleep_(inGameInterval);
        break;
      case Step::champSelect: {
        state_.champSelects->fetch_add(1);
        auto selected = ChampSelect();
        if (!selected) return selected.error();
        sleep_(champSelectInterval);
        state_.gameStarted = false;
        state_.launched = false;
        break;
      }
      case Step::other:
        // Only champion select with a champion, then a game, then anything
        // else is a finished game; a lobby between select and game forgets
        // it, and so does a game that failed to launch. A game launched and
        // then over is finished too, whatever the client did in between.
        if (state_.champ && (state_.gameStarted || (state_.launched && isPostGame(session->Phase)))) {
          startAfterGameSave(*state_.champ);
        }
        notices_.clear();
        sleep_(idleInterval);
        state_.gameStarted = false;
        state_.launched = false;
        state_.champ.reset();
        break;
    }
  }
}

base::Result<std::optional<models::Champion>> Background::ChampSelect() {
  if (auto number = lolClient_->GetLockedChampion()) {
    state_.records->lockedIn.Succeeded();
    state_.champ = championFor(*number);
  } else {
    // Late in champion select the client may answer 404 ("No active
    // delegate"), or not at all: the player's pick has not changed.
    state_.records->lockedIn.Failed(base::Sprintf("locked-in champion unknown, keeping %s: %s",
                                                  state_.champ ? state_.champ->Name : std::string("none"),
                                                  number.error()));
  }
  // Sent once per champion and client: sent again on every poll, the set
  // would undo within a second any change the player makes in champion
  // select. A client started again gets it anew, and so does a champion
  // traded away and back (nothing locked in between counts as a change).
  const auto& taken = state_.taken;
  if (!state_.champ || !taken || taken->champion != state_.champ->Name || !taken->via->SameClientAs(*lolClient_)) {
    state_.taken.reset();
  }
  if (!state_.champ) return std::nullopt;
  if (!state_.taken && sendSetFor(*state_.champ) == Sent::taken) {
    state_.taken = GameState::TakenSet{state_.champ->Name, lolClient_};
  }
  return state_.champ;
}

std::optional<models::Champion> Background::championFor(int64_t number) {
  if (number == 0) return std::nullopt;
  const auto found = championMap_.find(std::to_string(number));
  if (found == championMap_.end()) {
    // A champion newer than the list: nothing to send, nothing to save.
    sayOnce(base::Sprintf("#%s", number),
            "This champion is newer than vexo's champion list; connect to the internet once so vexo can learn it.\n");
    return std::nullopt;
  }
  if (!settingsdb::IsValidChampionName(found->second.Name)) {
    state_.records->sets.Write(
        base::Sprintf("champion %s has a name that cannot name a settings file: %s", number, found->second.Name));
    return std::nullopt;
  }
  return found->second;
}

Background::Sent Background::sendSetFor(const models::Champion& champ) {
  // A set file the player edited by hand may hold nothing usable: it is no
  // set, as if it were missing, and the player is told why once.
  const auto own = settingsDB_->ReadSet(champ.Name);
  std::string passedOver;
  if (own.error) {
    state_.records->sets.Write(own.error->Text());
    passedOver = base::Sprintf("%s could not be read (%s)", own.fileName, own.cause);
  } else if (own.holdsNoBinding) {
    passedOver = own.fileName + " holds no key bindings";
  }
  std::optional<keybindings::KeyBindings> keyBindings = own.set;
  std::string fileName = own.fileName;
  // Which set went out, in the notice: the player must not believe a
  // champion's own set is in use when it is the default.
  std::string which;
  if (!keyBindings) {
    const auto fallback = settingsDB_->ReadSet("default");
    if (fallback.error) {
      state_.records->sets.Write(fallback.error->Text());
      sayOnce(champ.Name, base::Sprintf("%s could not be read (%s).\n", fallback.fileName, fallback.cause));
    }
    keyBindings = fallback.set;
    fileName = fallback.fileName;
    which = base::Sprintf(" (the default set: %s)",
                          passedOver.empty() ? champ.Name + " has no set of their own" : passedOver);
  }
  if (!keyBindings) {
    if (!passedOver.empty()) {
      sayOnce(champ.Name, passedOver + "; nothing was sent.\n");
    } else if (champ.Name != lastSetChamp_) {
      base::Print("No default key bindings found. Keybindings not adjusted.\n");
      base::Print(base::Sprintf(
          "Type %s in this window to save your current bindings for %s, or \"default\" for every champion.\n",
          champ.Name, champ.Name));
    }
    lastSetChamp_ = champ.Name;
    return Sent::nothingToSend;
  }

  // A set written by hand may bind a few events only. Sent as it is, it
  // would unbind all the others; the client's own bindings fill them in.
  if (const int bound = keybindings::CountBound(*keyBindings); bound < keybindings::eventCount) {
    auto current = lolClient_->GetKeyBindings();
    if (!current) {
      state_.records->sending.Failed(base::Sprintf(
          "unable to set keybindings to champion %s: the client's own bindings: %s", champ.Name, current.error()));
      return Sent::failed;
    }
    keyBindings = keybindings::Overlay(std::move(*current), *keyBindings);
    sayOnce(champ.Name, base::Sprintf("%s sets %s of %s spell keys; the others stay as they are.\n", fileName, bound,
                                      keybindings::eventCount));
  }

  if (auto sent = lolClient_->PatchKeyBindings(*keyBindings); !sent) {
    state_.records->sending.Failed(
        base::Sprintf("unable to set keybindings to champion %s: %s", champ.Name, sent.error()));
    return Sent::failed;
  }
  state_.records->sending.Succeeded();
  if (champ.Name != lastSetChamp_) {
    base::Print(base::Sprintf("Successfully set keybindings for %s%s\n", champ.Name, which));
    lastSetChamp_ = champ.Name;
  }
  return Sent::taken;
}

void Background::sayOnce(const std::string& champ, const std::string& text) {
  if (champ != noticesFor_) {
    noticesFor_ = champ;
    notices_.clear();
  }
  if (notices_.insert(text).second) base::Print(text);
}

void Background::startAfterGameSave(const models::Champion& previousChamp) {
  // The task holds its own references: it may outlive this worker.
  spawn_([current = state_.client, settingsDB = settingsDB_, sleep = sleep_, name = previousChamp.Name,
          champSelects = state_.champSelects, atEnd = state_.champSelects->load()] {
    auto nextSelectBegan = [&] { return champSelects->load() != atEnd; };
    sleep(afterGameDelay);
    // A client that was closed during the game may have only just started
    // again, and answers errors for a while: an error is never a set.
    constexpr auto attempts = 1 + afterGameRetryFor / afterGameRetryInterval;
    plog::Failing notRead(base::Sprintf("after-game keybindings for %s can be read again", name));
    for (int attempt = 1;; ++attempt) {
      // Through the client followed now: the one of the game's end may have
      // been closed and started again since.
      auto keyBindings = current->Get()->GetKeyBindings();
      // Read after a set for the next champion may have been sent: whose
      // bindings these are is no longer known.
      if (nextSelectBegan()) {
        plog::ErrorfWithBackup("another champion select began before the after-game keybindings for %s were read\n",
                               name);
        return;
      }
      if (keyBindings) {
        // A champion played on the default set keeps no copy of it: the
        // copy would win over every later change of the default.
        const auto own = settingsDB->ReadSet(name);
        if (!own.set && !own.error) {
          const auto fallback = settingsDB->ReadSet("default");
          if (fallback.set && keybindings::SameBindings(*fallback.set, *keyBindings)) {
            plog::Infof("after-game keybindings for %s are the default set; nothing to save", name);
            return;
          }
        }
        if (auto saved = settingsDB->PutKeyBindings(name, *keyBindings); !saved) {
          plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", name, saved.error());
          return;
        }
        base::Print(base::Sprintf("Saved keybindings for %s\n", name));
        return;
      }
      if (attempt == attempts) {
        plog::ErrorfWithBackup("failed to get after-game keybindings for %s: %s\n", name, keyBindings.error());
        return;
      }
      notRead.Failed(
          base::Sprintf("after-game keybindings for %s not read yet, trying again: %s", name, keyBindings.error()));
      sleep(afterGameRetryInterval);
    }
  });
}

std::unique_ptr<Background> NewBackground(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                          std::map<std::string, models::Champion> championMap,
                                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state,
                                          base::Sleeper sleep, Spawner spawn) {
  return std::make_unique<Background>(std::move(lolClient), std::move(championMap), std::move(settingsDB), state,
                                      std::move(sleep), std::move(spawn));
}

}  // namespace background
