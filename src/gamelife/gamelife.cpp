#include "gamelife/gamelife.h"

#include <charconv>
#include <utility>

#include "base/format.h"
#include "plog/plog.h"

namespace gamelife {

std::string_view Name(State state) {
  switch (state) {
    case State::idle: return "idle";
    case State::queued: return "queued";
    case State::matchFound: return "matchFound";
    case State::selecting: return "selecting";
    case State::launching: return "launching";
    case State::launchFailed: return "launchFailed";
    case State::playing: return "playing";
    case State::relaunching: return "relaunching";
  }
  return "?";
}

Kind KindOf(std::string_view phase) {
  if (phase == "Matchmaking") return Kind::matchmaking;
  if (phase == "ReadyCheck") return Kind::readyCheck;
  if (phase == "ChampSelect") return Kind::champSelect;
  if (phase == "GameStart") return Kind::gameStart;
  if (phase == "FailedToLaunch") return Kind::failedToLaunch;
  if (phase == "InProgress" || phase == "Reconnect") return Kind::inGame;
  if (phase == "WaitingForStats" || phase == "PreEndOfGame" || phase == "EndOfGame" || phase == "TerminatedInError") {
    return Kind::postGame;
  }
  return Kind::other;
}

std::string Describe(const Action& action) {
  const char* what = "?";
  switch (action.what) {
    case Do::endSelects: what = "endSelects"; break;
    case Do::readHeld: what = "readHeld"; break;
    case Do::saveNow: what = "saveNow"; break;
    case Do::saveHeld: what = "saveHeld"; break;
    case Do::tellNotSaved: what = "tellNotSaved"; break;
    case Do::tellUnseenLaunch: what = "tellUnseenLaunch"; break;
    case Do::tellLostPick: what = "tellLostPick"; break;
    case Do::save: what = "save"; break;
    case Do::forget: what = "forget"; break;
    case Do::newSelect: what = "newSelect"; break;
    case Do::champSelect: what = "champSelect"; break;
    case Do::sendPick: what = "sendPick"; break;
    case Do::sendAtLaunch: what = "sendAtLaunch"; break;
  }
  return action.champion ? std::string(what) + " " + action.champion->Name : std::string(what);
}

namespace {

// The catalogue's keys are the client's numbers, written in decimal.
int64_t numberOf(const models::Champion& champion) {
  int64_t number = 0;
  std::from_chars(champion.Key.data(), champion.Key.data() + champion.Key.size(), number);
  return number;
}

}  // namespace

bool Life::gameInMind() const {
  return state_ == State::launching || state_ == State::playing || state_ == State::relaunching;
}

bool Life::FollowsGame(std::string_view phase) const {
  const Kind kind = KindOf(phase);
  return kind == Kind::gameStart || kind == Kind::failedToLaunch || kind == Kind::inGame ||
         (kind == Kind::postGame && gameInMind());
}

void Life::Picked(std::optional<models::Champion> champion) {
  if (state_ != State::selecting) return;
  if (champion) out_ = numberOf(*champion);
  champ_ = std::move(champion);
}

void Life::dropUnsure(std::vector<Action>& out) {
  if (unsure_ && !champ_) out.push_back({Do::tellLostPick, unsure_});
  unsure_.reset();
}

void Life::forget(std::vector<Action>& out) {
  dropUnsure(out);
  champ_.reset();
  played_ = 0;
  gameId_ = 0;
  out_ = 0;
  out.push_back({Do::forget});
}

void Life::noteGame(const Poll& poll, std::vector<Action>& out) {
  // GameStart and FailedToLaunch may still name the game before: only the
  // phases of a game running or over name the game in mind.
  const Kind kind = KindOf(poll.phase);
  if (poll.gameId == 0 || (kind != Kind::inGame && kind != Kind::postGame)) return;
  const int64_t before = std::exchange(gameId_, poll.gameId);
  if (before == 0 || before == poll.gameId) return;
  // The game in mind ended, and another champion select passed, between two
  // polls. That game's end is past: the client's bindings may already hold
  // this game's changes, so they are saved for no one; and this game is the
  // champion's its teams name, or no one's.
  plog::ErrorfWithBackup("game %s began unseen after game %s: the keybindings of %s's game are not saved\n",
                         poll.gameId, before, champ_ ? champ_->Name : std::string("the champion last read"));
  out.push_back({Do::tellNotSaved, gameInMind() ? champ_ : std::nullopt});
  dropUnsure(out);
  champ_.reset();
  played_ = 0;
  out.push_back({Do::forget});
  gameId_ = poll.gameId;
}

void Life::follow(const Poll& poll, Kind kind, const Resolver& resolve) {
  const auto keyIs = [this](int64_t number) { return champ_ && champ_->Key == std::to_string(number); };
  // A lock-in the stream told only once the game launched is the game's,
  // until its teams tell.
  if (poll.latePick != 0 && kind != Kind::postGame && played_ == 0 && !keyIs(poll.latePick)) {
    auto late = resolve(poll.latePick);
    plog::Infof("the stream told %s's lock-in only as the game launched",
                late ? late->Name : base::Sprintf("champion %s", poll.latePick));
    champ_ = std::move(late);
  }
  if (poll.teams == 0 || poll.teams == played_) return;
  played_ = poll.teams;
  if (unsure_ && unsure_->Key == std::to_string(played_)) {
    // The teams name the pick seen before the gap: it was this game's.
    plog::Infof("the game's teams name %s, picked before the client stopped answering", unsure_->Name);
    champ_ = std::move(unsure_);
    unsure_.reset();
    return;
  }
  unsure_.reset();
  if (keyIs(played_)) return;
  // The game is another champion's (a swap or trade vexo could not read):
  // its bindings are that champion's, and never written over the set of the
  // one picked before. A champion the list lacks gets no save at all.
  auto played = resolve(played_);
  plog::Infof("the game is played with %s, not %s", played ? played->Name : base::Sprintf("champion %s", played_),
              champ_ ? champ_->Name : std::string("the champion last read"));
  champ_ = std::move(played);
}

std::vector<Action> Life::Observe(const Poll& poll, const Resolver& resolve) {
  std::vector<Action> out;
  const Kind kind = KindOf(poll.phase);
  const std::string phaseBefore = std::exchange(phase_, poll.phase);
  if (poll.lobbyPicks) picks_ = *poll.lobbyPicks;
  // A silence while relaunched counts until a phase tells which game the
  // relaunch was: the next game's launch may be the first phase after it.
  if (state_ != State::relaunching) silentInRelaunch_ = false;
  if ((poll.gap || poll.failed) && state_ == State::relaunching) silentInRelaunch_ = true;
  if (poll.gap && state_ == State::selecting && champ_ && kind != Kind::champSelect && kind != Kind::other) {
    // Left in champion select, found in a game: a dodge and a whole other
    // champion select may have passed while the client could not be asked.
    plog::ErrorfWithBackup(
        "the client did not answer for a while after %s was picked: whose game this is is "
        "known only once its teams tell\n",
        champ_->Name);
    unsure_ = std::move(champ_);
    champ_.reset();
  }
  const bool namesAnother =
      poll.gameId != 0 && gameId_ != 0 && poll.gameId != gameId_ &&
      (kind == Kind::gameStart || kind == Kind::failedToLaunch || kind == Kind::inGame || kind == Kind::postGame);

  // A launch after the game ran: a reconnect, unless it names another game.
  if (state_ == State::playing && (kind == Kind::gameStart || kind == Kind::failedToLaunch)) {
    if (namesAnother) {
      out.push_back({Do::endSelects});
      if (champ_) out.push_back({Do::saveNow, champ_});
      forget(out);
      state_ = State::launching;
    } else {
      plog::Infof("the game%s is launched again: a reconnect", gameId_ ? base::Sprintf(" %s", gameId_) : "");
      out.push_back({Do::readHeld});
      state_ = State::relaunching;
    }
  } else if (state_ == State::relaunching && namesAnother) {
    // It was the next game's launch: the game in mind ended before it, and
    // the client's bindings were its when they were held.
    out.push_back({Do::endSelects});
    if (poll.gap || poll.failed || silentInRelaunch_) {
      // Or the relaunch was the game going on, and it ran and ended while
      // the client could not be asked (a quick requeue and champion select
      // fit in a minute): the bindings held may be older than its end, and
      // saving them would put back keys the player changed.
      plog::ErrorfWithBackup(
          "game %s came after game %s, whose end passed while the client did not answer: the "
          "keybindings of %s's game are not saved\n",
          poll.gameId, gameId_, champ_ ? champ_->Name : std::string("the champion last read"));
      if (champ_) out.push_back({Do::tellNotSaved, champ_});
    } else {
      plog::ErrorfWithBackup("game %s came after game %s, which ended unseen\n", poll.gameId, gameId_);
      if (champ_) out.push_back({Do::saveHeld, champ_});
    }
    forget(out);
    state_ = State::launching;
  }

  // A relaunch may be the next game's launch, whose session names the game
  // before while its teams are the next game's: they tell nothing of the
  // game in mind until a phase names a game.
  const bool mayBeNextLaunch =
      state_ == State::relaunching && (kind == Kind::gameStart || kind == Kind::failedToLaunch);
  // The client reconnects to a game over already (it crashed after the
  // game): that game's save has started, and is not started again.
  const bool overAlready = state_ == State::idle && (kind == Kind::inGame || kind == Kind::postGame) &&
                           poll.gameId != 0 && poll.gameId == ended_;
  if (overAlready) return out;
  if (FollowsGame(poll.phase) && !mayBeNextLaunch) {
    noteGame(poll, out);
    follow(poll, kind, resolve);
  }

  const bool launchUnseen = state_ == State::launching && phaseBefore == "GameStart" && poll.unseen;
  switch (kind) {
    case Kind::champSelect: {
      // Counted at every poll of it: a save still reading gives up once a
      // champion-select poll came after the game's end.
      out.push_back({Do::endSelects});
      if (state_ == State::selecting) break;
      // The game before ended, and this champion select began, between two
      // polls: the client still holds that game's bindings, until a set goes
      // out for this one.
      if (champ_ && (state_ == State::playing || state_ == State::relaunching)) out.push_back({Do::saveNow, champ_});
      if (champ_ && launchUnseen) out.push_back({Do::tellUnseenLaunch, champ_});
      // Out of a queue whose lobby picked: the first pick's set, sent as
      // the queue started, stays the one out until the game gives another.
      // Not after a gap: its game, another lobby and its queue may have
      // passed unseen, and a hover of a pick read then is no pick given.
      const bool fromQueue = (state_ == State::queued || state_ == State::matchFound) && !picks_.empty() && !poll.gap;
      dropUnsure(out);
      champ_.reset();
      played_ = gameId_ = ended_ = 0;
      // The lobby's picks belong to a queue seen starting: read in a lobby
      // long gone, they are no word on this champion select.
      if (!fromQueue) {
        out_ = 0;
        picks_.clear();
      }
      out.push_back({Do::newSelect, out_ != 0 ? resolve(out_) : std::nullopt});
      state_ = State::selecting;
      break;
    }
    case Kind::gameStart:
      if (state_ != State::relaunching) state_ = State::launching;
      break;
    case Kind::failedToLaunch:
      if (state_ == State::idle || state_ == State::selecting) state_ = State::launchFailed;
      break;
    case Kind::inGame: state_ = State::playing; break;
    case Kind::matchmaking:
    case Kind::readyCheck:
      if (state_ == State::queued || state_ == State::matchFound) {
        if (kind == Kind::readyCheck) {
          state_ = State::matchFound;
        } else if (!picks_.empty()) {
          state_ = State::queued;
        } else {
          forget(out);
          state_ = State::idle;
        }
        break;
      }
      [[fallthrough]];
    case Kind::postGame:
    case Kind::other: {
      const bool played = state_ == State::playing || state_ == State::relaunching ||
                          (state_ == State::launching && kind == Kind::postGame);
      if (played) ended_ = gameId_;
      // A game first seen over (vexo started after its end): a reconnect to
      // it later is no game to save, and the player's word since stays.
      if (state_ == State::idle && kind == Kind::postGame && poll.gameId != 0) ended_ = poll.gameId;
      // The lobby's picks read before the game are the last game's: the
      // next queue's are read in its own lobby.
      if (played && !poll.lobbyPicks) picks_.clear();
      // The queue starts again straight after the game: its bindings are
      // read before the first pick's set goes out.
      const bool pickGoesOut = kind == Kind::matchmaking && !picks_.empty();
      if (champ_ && played && pickGoesOut) {
        out.push_back({Do::saveNow, champ_});
      } else if (champ_ && played) {
        out.push_back({Do::save, champ_});
      } else if (champ_ && launchUnseen) {
        out.push_back({Do::tellUnseenLaunch, champ_});
      }
      // A queue left before its game (a ready check declined) leaves its
      // first pick's set the client's: not sent again as the queue starts
      // again, it keeps what the player changed since.
      const bool queueLeft = state_ == State::queued || state_ == State::matchFound;
      if (!queueLeft && (state_ != State::idle || champ_)) forget(out);
      state_ = State::idle;
      if (kind == Kind::readyCheck) state_ = State::matchFound;
      if (pickGoesOut) {
        state_ = State::queued;
        pickDue_ = picks_.front() != out_ ? resolve(picks_.front()) : std::nullopt;
      }
      break;
    }
  }
  // Sent once no save of a game before reads the client's keys (the worker
  // then counts it as a champion select: a save still reading gives up, the
  // client holding this set).
  if (pickDue_ && state_ != State::queued && state_ != State::matchFound) pickDue_.reset();
  if (pickDue_ && !poll.savesReading) {
    out_ = numberOf(*pickDue_);
    out.push_back({Do::sendPick, std::exchange(pickDue_, std::nullopt)});
  }
  // The game's champion is told only now, by its teams or a late pick: its
  // set goes out, the best chance there is.
  if (kind == Kind::gameStart && state_ == State::launching && champ_ && champ_->Key != std::to_string(out_)) {
    out_ = numberOf(*champ_);
    out.push_back({Do::sendAtLaunch, champ_});
  }
  if (kind == Kind::champSelect) out.push_back({Do::champSelect});
  return out;
}

}  // namespace gamelife
