#include "background/background.h"

#include <thread>
#include <utility>

#include "background/saves.h"
#include "base/output.h"
#include "game/game.h"
#include "plog/plog.h"

namespace background {

Spawner DetachedThreads() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

Background::Background(std::shared_ptr<const lolclient::LoLClient> lolClient,
                       std::map<std::string, models::Champion> championMap,
                       std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state, base::Sleeper sleep,
                       Spawner spawn, std::string saveHint, std::shared_ptr<lolclient::EventStream> stream,
                       bool listMayBeOlder)
    : lolClient_(std::move(lolClient)),
      championMap_(std::move(championMap)),
      settingsDB_(std::move(settingsDB)),
      sleep_(std::move(sleep)),
      spawn_(std::move(spawn)),
      saveHint_(std::move(saveHint)),
      stream_(std::move(stream)),
      listMayBeOlder_(listMayBeOlder),
      state_(state),
      lastPhase_("\n") {
  state_.client->Set(lolClient_);
}

base::Error Background::Loop() {
  auto& life = state_.life;
  const gamelife::Resolver resolve = [this](int64_t number) { return championFor(number); };
  for (;;) {
    // A failed poll is no news: it ends this run of the loop, and the game
    // state waits for the next one.
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    const bool gap = std::exchange(state_.silentAWhile, false);
    state_.unansweredSince.reset();
    const bool failed = state_.records->polls.IsFailing();
    state_.records->polls.Succeeded();
    state_.records->phase.Write(
        base::Sprintf("the client's phase: %s", session->Phase.empty() ? std::string("None") : session->Phase));
    // A heartbeat poll that finds another phase: the stream was silent, and
    // any phase may have passed unseen since the last poll.
    const bool unseen = heartbeatPoll_ && session->Phase != lastPhase_;
    if (unseen) unheard("the phase " + session->Phase);
    lastPhase_ = session->Phase;
    const gamelife::Kind kind = gamelife::KindOf(session->Phase);
    const bool inGame =
        kind == gamelife::Kind::gameStart || kind == gamelife::Kind::failedToLaunch || kind == gamelife::Kind::inGame;
    // A set taken belongs to one champion select.
    if (kind != gamelife::Kind::champSelect) state_.taken.reset();
    // The client's bindings just after a set of some events went out, when
    // they could not be read then: asked until the game ends (a set of a
    // champion select before is forgotten below).
    if (state_.setOut &&
        (inGame || (kind == gamelife::Kind::champSelect && life.Now() == gamelife::State::selecting))) {
      learnAfter(*state_.setOut);
    }
    gamelife::Poll poll{session->Phase, session->GameData.GameID, unseen};
    poll.gap = gap;
    poll.failed = failed;
    if (life.FollowsGame(session->Phase)) {
      // From its start on, the game's own teams say whose game it is.
      if (inGame) poll.latePick = latePick();
      poll.teams = teamsChampion(*session);
    }
    if (session->Phase == "Lobby" || kind == gamelife::Kind::matchmaking || kind == gamelife::Kind::readyCheck) {
      poll.lobbyPicks = readLobby(*session);
    }
    // A champion select of a second, in a queue whose lobby picked: the
    // game's teams may be the first to tell which pick it gave.
    selectTeams_ = kind == gamelife::Kind::champSelect && !life.LobbyPicks().empty() ? teamsChampion(*session) : 0;
    // A queue started within seconds of a game's end: that game's save reads
    // the client's keys first (it waits some seconds for the client to write
    // them), or they would be the first pick's set.
    // However long it reads: a client started again after the game may
    // refuse its keys for minutes, and the save would take this set for
    // them. Looked at quickly for the usual seconds, then at the queue's
    // pace; the champion select sends the given pick's set.
    poll.savesReading = state_.reading->load() > 0;
    for (const auto& action : life.Observe(poll, resolve)) act(action, poll.gameId);
    if (life.PickWaits() && state_.pickWaited < pickWaitLimit) {
      pauseForPick();
      continue;
    }
    if (!life.PickWaits()) state_.pickWaited = std::chrono::milliseconds(0);
    // From the match found until the game starts, every second, stream or
    // not: a champion select may last a second, and a stream lag seconds.
    switch (kind) {
      case gamelife::Kind::champSelect: pause(champSelectInterval, champSelectInterval); break;
      case gamelife::Kind::inGame:
        notices_.clear();
        pause(inGameInterval, inGameInterval);
        break;
      case gamelife::Kind::gameStart:
      case gamelife::Kind::failedToLaunch:
        if (life.Quick()) {
          pause(champSelectInterval, champSelectInterval);
        } else {
          pause(inGameInterval, inGameInterval);
        }
        break;
      case gamelife::Kind::readyCheck:
        notices_.clear();
        pause(champSelectInterval, champSelectInterval);
        break;
      case gamelife::Kind::matchmaking:
        notices_.clear();
        if (life.Now() == gamelife::State::queued) {
          pause(queueInterval, queueInterval);
        } else {
          pause(idleInterval, idleInterval);
        }
        break;
      case gamelife::Kind::postGame:
      case gamelife::Kind::other:
        notices_.clear();
        pause(idleInterval, idleInterval);
        break;
    }
  }
}

void Background::act(const gamelife::Action& action, int64_t gameId) {
  using gamelife::Do;
  switch (action.what) {
    case Do::endSelects: state_.champSelects->fetch_add(1); break;
    case Do::readHeld: state_.held = playersBindings(*lolClient_); break;
    case Do::saveNow: saveUnseenEnd(*action.champion, std::nullopt); break;
    case Do::saveHeld: saveUnseenEnd(*action.champion, state_.held); break;
    case Do::tellNotSaved: nextGameUnseen(action.champion, gameId); break;
    case Do::tellUnseenLaunch: unseenLaunch(*action.champion); break;
    case Do::tellLostPick: lostPick(*action.champion); break;
    case Do::save: startAfterGameSave(*action.champion, std::nullopt, state_.life.Ended()); break;
    case Do::sendPick: sendPick(*action.champion); break;
    case Do::sendAtLaunch: sendAtLaunch(*action.champion); break;
    case Do::newSelect:
      // The pick of a champion select before (a game that failed to
      // launch, then a lobby no poll saw) is not this one's, even when this
      // one cannot tell its own yet.
      if (stream_) selectBegan_ = stream_->PicksTold();
      // The lobby's pick whose set went out as the queue started: sent
      // again, it would undo what the player changed since.
      if (action.champion && state_.setOut && state_.setOut->champion == action.champion->Name) {
        state_.taken = GameState::TakenSet{action.champion->Name, lolClient_};
        break;
      }
      [[fallthrough]];
    case Do::forget:
      state_.setOut.reset();
      state_.fileAtSelect.reset();
      state_.held.reset();
      break;
    case Do::champSelect: ChampSelect(); break;
  }
}

base::Result<std::optional<models::Champion>> Background::ChampSelect() {
  auto number = lolClient_->GetLockedChampion();
  bool byRequest = number.has_value();
  if (!number) {
    // Late in champion select the client answers 404 ("No active
    // delegate") for the pick, yet a bench swap or a trade may come then:
    // the champion-select session still shows the player's champion.
    // Only a champion it names is news: a cell without one says nothing
    // the failed pick did not.
    auto inSession = lolClient_->GetChampSelectPick();
    if (inSession && *inSession == 0) inSession = base::Fail("the champion-select session names no champion");
    // Nor may the session be read then; the stream's last event still
    // tells the player's cell, unless a request read the pick after it
    // came: an event lagging behind a request, or one the client never
    // sent, must not bring an older pick back.
    const auto told = stream_ ? stream_->Pick() : std::nullopt;
    if (inSession) {
      number = *inSession;
      byRequest = true;
    } else if (told && told->champion != 0 && told->serial > pickReadAfter_) {
      number = told->champion;
    } else {
      // Neither tells: the player's pick has not changed.
      state_.records->lockedIn.Failed(
          base::Sprintf("locked-in champion unknown, keeping %s: %s; %s",
                        state_.life.Champion() ? state_.life.Champion()->Name : std::string("none"), number.error(),
                        inSession.error()));
    }
  }
  // Taken after the requests: an event that came while they were under
  // way counts as older than what they read.
  if (byRequest && stream_) pickReadAfter_ = stream_->PicksTold();
  // The stream names another champion than the request read: an event of
  // its was lost (or is still on its way), and a later one naming its old
  // pick again could not be told from a stale one. Opened afresh, its
  // first event tells the pick as it stands.
  if (byRequest && number && stream_) {
    if (const auto told = stream_->Pick(); told && told->champion != 0 && told->champion != *number) {
      plog::ErrorfWithBackup("the client's event stream names champion %s, the client %s; opening it again\n",
                             told->champion, *number);
      stream_->Distrust(base::Sprintf("it named champion %s, the client %s", told->champion, *number));
    }
  }
  // A queue whose lobby picked: a client may name the given pick in the
  // session's cell or position alone, or in the game's teams.
  if ((!number || *number == 0) && !state_.life.LobbyPicks().empty()) {
    if (const int64_t given = givenPick(selectTeams_); given != 0) number = given;
  }
  if (number) {
    state_.records->lockedIn.Succeeded();
    auto champ = championFor(*number);
    const auto keyOf = [](const std::optional<models::Champion>& c) { return c ? c->Key : std::string(); };
    // A pick the stream told as the poll ran is no change it kept silent.
    if (heartbeatPoll_ && byRequest && keyOf(champ) != keyOf(state_.life.Champion())) {
      unheard("champion " + std::to_string(*number));
    }
    state_.life.Picked(std::move(champ));
  }
  // Sent once per champion and client: sent again on every poll, the set
  // would undo within a second any change the player makes in champion
  // select. A client started again gets it anew, and so does a champion
  // traded away and back (nothing locked in between counts as a change).
  const auto& champ = state_.life.Champion();
  const auto& taken = state_.taken;
  if (!champ || !taken || taken->champion != champ->Name || !taken->via->SameClientAs(*lolClient_)) {
    state_.taken.reset();
  }
  if (!champ) return std::nullopt;
  if (GameState::SetOut out; !state_.taken && sendSetFor(*champ, out) == Sent::taken) {
    state_.taken = GameState::TakenSet{champ->Name, lolClient_};
    state_.setOut = std::move(out);
  }
  return champ;
}

void Background::pause(std::chrono::milliseconds usual, std::chrono::milliseconds whileUp) {
  heartbeatPoll_ = false;
  if (!stream_) {
    sleep_(usual);
    return;
  }
  const bool up = stream_->Up();
  const bool news = stream_->Wait(up ? whileUp : usual);
  heartbeatPoll_ = up && !news && stream_->Up();
}

void Background::unheard(const std::string& change) {
  heartbeatPoll_ = false;
  plog::ErrorfWithBackup("the client's event stream did not tell of %s; polling until it is open again\n", change);
  stream_->Distrust("silent while " + change + " came");
}

std::optional<models::Champion> Background::championFor(int64_t number) {
  if (number == 0) return std::nullopt;
  const auto found = championMap_.find(std::to_string(number));
  if (found == championMap_.end()) {
    // A champion newer than the list: nothing to send, nothing to save.
    // Only a list that may be old is worth a download: the newest one
    // lacks a champion only until the publisher adds it.
    sayOnce(base::Sprintf("#%s", number),
            listMayBeOlder_
                ? "This champion is newer than vexo's champion list: the client's keys stay as they are, and this "
                  "game's bindings will not be saved. Connect to the internet once so vexo can learn it.\n"
                : "This champion is not in the publisher's champion list yet: the client's keys stay as they are, and "
                  "this game's bindings will not be saved.\n");
    return std::nullopt;
  }
  if (!settingsdb::IsValidChampionName(found->second.Name)) {
    state_.records->sets.Write(
        base::Sprintf("champion %s has a name that cannot name a settings file: %s", number, found->second.Name));
    return std::nullopt;
  }
  return found->second;
}

void Background::nextGameUnseen(const std::optional<models::Champion>& champ, int64_t gameId) {
  if (champ) {
    base::Print(
        base::Sprintf("The key bindings of your %s game were not saved: the next game began before vexo saw it end.\n",
                      models::Shown(*champ)));
  }
  if (heartbeatPoll_) unheard(base::Sprintf("game %s", gameId));
}

int64_t Background::latePick() {
  if (!stream_ || !state_.life.TakesLatePick()) return 0;
  const auto told = stream_->Pick();
  if (!told || told->champion == 0 || told->serial <= std::max(pickReadAfter_, selectBegan_)) return 0;
  pickReadAfter_ = told->serial;
  return told->champion;
}

int64_t Background::teamsChampion(const game::Game& session) {
  // No teams, no request: a client that has none yet (or never sends them)
  // leaves the last pick read.
  if (session.GameData.TeamOne.empty() && session.GameData.TeamTwo.empty()) return 0;
  const std::string puuid = playerPuuid();
  if (puuid.empty()) return 0;
  return session.ChampionOf(puuid).value_or(0);
}

std::string Background::playerPuuid() {
  if (state_.player && state_.player->via->SameClientAs(*lolClient_)) return state_.player->puuid;
  auto puuid = lolClient_->GetPlayerPuuid();
  if (!puuid) {
    state_.records->player.Failed(
        base::Sprintf("the game's champion is unknown, keeping the last pick: %s", puuid.error()));
    return "";
  }
  state_.records->player.Succeeded();
  state_.player = GameState::Player{*puuid, lolClient_};
  return *puuid;
}

void Background::startAfterGameSave(const models::Champion& previousChamp, std::optional<keybindings::KeyBindings> read,
                                    int64_t gameId) {
  // The task holds its own references: it may outlive this worker.
  std::optional<GameState::SetOut> out;
  if (state_.setOut && state_.setOut->champion == previousChamp.Name) out = state_.setOut;
  const uint64_t ticket = state_.saves->Take(previousChamp.Name);
  // Counted here, before the task starts: a set sent in this very poll
  // waits for its read.
  if (!read) state_.reading->fetch_add(1);
  std::optional<std::optional<std::string>> fileAtEnd;
  if (auto text = settingsDB_->KnownFileText(previousChamp.Name)) fileAtEnd = std::move(*text);
  spawn_([task = AfterGameSave{state_.client, settingsDB_, sleep_, previousChamp.Name, state_.champSelects,
                               state_.champSelects->load(), saveHint_, std::move(out), std::move(read), state_.saves,
                               ticket, settingsDB_->WritesOf(previousChamp.Name), state_.unsaved, std::nullopt,
                               state_.fileAtSelect && state_.fileAtSelect->champion == previousChamp.Name
                                   ? state_.fileAtSelect
                                   : std::nullopt,
                               fileAtEnd, gameId, models::Shown(previousChamp), state_.reading}] { task.Run(); });
}

void Background::unseenLaunch(const models::Champion& champ) {
  // A launch that failed and was left looks the same from here as a whole
  // game the stream kept silent about: nothing is saved, and the player
  // knows how to keep the game's keys if there was one.
  plog::ErrorfWithBackup("the game of %s launched and was over before a poll saw it run\n", champ.Name);
  base::Print(base::Sprintf(
      "vexo could not tell whether your %s game was played (the client stopped telling vexo its news as it "
      "launched): its key bindings were not saved. To keep them, type %s in this window before your next lock-in.\n",
      models::Shown(champ), champ.Name));
}

void Background::lostPick(const models::Champion& champ) {
  // Saved as the pick's, a game of another champion (after a dodge no poll
  // saw) would write its keys over that pick's set.
  plog::ErrorfWithBackup(
      "a game ended whose champion is not known: %s was picked before the client stopped "
      "answering, and nothing told since that the game was %s's\n",
      champ.Name, champ.Name);
  base::Print(base::Sprintf(
      "The key bindings of your last game were not saved: the client did not answer vexo for a while after you "
      "picked %s, so vexo cannot tell that the game was %s's. To keep them, type %s in this window before your "
      "next lock-in.\n",
      models::Shown(champ), models::Shown(champ), champ.Name));
}

void Background::saveUnseenEnd(const models::Champion& champ,
                               const std::optional<base::Result<keybindings::KeyBindings>>& held) {
  plog::ErrorfWithBackup(held ? "the game of %s ended before the next game was launched: saving the keybindings read "
                                "as it launched\n"
                              : "the game of %s ended unseen and another champion select began: reading its "
                                "keybindings now\n",
                         champ.Name);
  auto read = held ? *held : playersBindings(*lolClient_);
  if (!read) {
    plog::ErrorfWithBackup("the keybindings of %s's game are lost: %s\n", champ.Name, read.error());
    base::Print(base::Sprintf(
        "The key bindings of your %s game were not saved: vexo saw the next champion select before the game's end, "
        "and the client could not tell them then.\n",
        models::Shown(champ)));
    return;
  }
  startAfterGameSave(champ, std::move(*read));
}

std::unique_ptr<Background> NewBackground(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                          std::map<std::string, models::Champion> championMap,
                                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state,
                                          base::Sleeper sleep, Spawner spawn, std::string saveHint,
                                          std::shared_ptr<lolclient::EventStream> stream, bool listMayBeOlder) {
  return std::make_unique<Background>(std::move(lolClient), std::move(championMap), std::move(settingsDB), state,
                                      std::move(sleep), std::move(spawn), std::move(saveHint), std::move(stream),
                                      listMayBeOlder);
}

}  // namespace background
