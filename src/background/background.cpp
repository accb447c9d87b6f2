#include "background/background.h"

#include <thread>
#include <tuple>
#include <utility>

#include "base/output.h"
#include "files/files.h"
#include "game/game.h"
#include "plog/plog.h"

namespace background {
namespace {

// What a poll of the session asks of the loop.
enum class Step { champSelect, inGame, gameStarting, failedToLaunch, other };

Step stepFor(const game::Game& session) {
  // A real client passes phases that the six Phase values do not name. Two
  // of them belong to the game: GameStart lies between champion select and
  // the game for some seconds, and Reconnect (the game crashed, or the
  // player dropped) comes back to it. Read as "other", the first would
  // forget the champion before the game, so no save would ever follow, and
  // the second would save in mid-game and lose what changes after it.
  if (session.Phase == "GameStart") return Step::gameStarting;
  // A game that failed to launch is often reconnected by the player: until a
  // phase outside any game, it is the same game.
  if (session.Phase == "FailedToLaunch") return Step::failedToLaunch;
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

// The client's bindings with every event named. A client reloading its
// settings (after a game, say) may answer once with no event at all: that
// is no set of the player's, and is a failed read.
base::Result<keybindings::KeyBindings> playersBindings(const lolclient::LoLClient& client) {
  auto read = client.GetKeyBindings();
  if (!read) return read;
  if (keybindings::HoldsNoBinding(*read)) return base::Fail("the client answered no key bindings at all");
  return keybindings::Completed(std::move(*read));
}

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

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("champion", &KeptGame::Champion),
                      json::Field("bindings", &KeptGame::Bindings),
                      json::Field("setOut", &KeptGame::SetOut),
                      json::Field("own", &KeptGame::Own),
                      json::Field("set", &KeptGame::Set),
                      json::Field("after", &KeptGame::After),
                      json::Field("overKnown", &KeptGame::OverKnown),
                      json::Field("overExists", &KeptGame::OverExists),
                      json::Field("over", &KeptGame::Over)};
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
  // Where the save is kept while the disk refuses it (none: nowhere).
  std::shared_ptr<const settingsdb::UnsavedGames> unsaved;
  // A save an earlier process kept: what it kept, and what the set file
  // held then.
  std::optional<KeptGame> resumed{};
  // The champion's set file as read in the game's champion select.
  std::optional<GameState::FileSeen> seen{};
  void Run() const;
  void run(std::optional<uint64_t>& wrote, std::string& kept) const;
  // Keeps the save outside the sets folder; the text kept, "" when it
  // could not be.
  std::string keep(const keybindings::KeyBindings& bindings) const;
  // A save kept by an earlier process whose set file was written since
  // (nullopt: the file cannot be read to tell now).
  std::optional<bool> writtenSinceKept() const;
};

std::string encoded(const keybindings::KeyBindings& set) {
  auto text = keybindings::EncodeSet(set);
  return text ? std::move(*text) : std::string();
}

std::string AfterGameSave::keep(const keybindings::KeyBindings& bindings) const {
  if (!unsaved) return "";
  KeptGame kept;
  kept.Champion = name;
  kept.Bindings = encoded(bindings);
  if (out) {
    kept.SetOut = true;
    kept.Own = out->own;
    kept.Set = encoded(out->set);
    if (out->after) kept.After = encoded(*out->after);
  }
  // A folder that cannot be read (gone, refused) tells nothing of the set:
  // a set read as missing then would make the one there later look new.
  // The file as champion select read it tells, then: what the game's save
  // would write over.
  if (auto over = store->CanReadFolder() ? store->FileText(name) : base::Fail("the folder cannot be read")) {
    kept.OverKnown = true;
    kept.OverExists = over->has_value();
    if (*over) kept.Over = std::move(**over);
  } else if (seen && seen->champion == name) {
    kept.OverKnown = true;
    kept.OverExists = seen->text.has_value();
    if (seen->text) kept.Over = *seen->text;
  }
  auto text = json::Encode(kept);
  if (!text || kept.Bindings.empty()) return "";
  if (auto st = unsaved->Keep(name, *text); !st) {
    plog::ErrorfWithBackup("unable to keep the after-game keybindings for %s outside the sets folder: %s\n", name,
                           st.error());
    return "";
  }
  return std::move(*text);
}

std::optional<bool> AfterGameSave::writtenSinceKept() const {
  if (!resumed) return false;
  if (!resumed->OverKnown) {
    // The folder could not be read when the save was kept: the set that
    // set the game up tells what the file held then, as far as it matters.
    const auto now = store->ReadSet(name);
    if (now.unreadable) return std::nullopt;
    // No set went out, and nothing tells what the file held: the save
    // decides as it would have then (a set of the champion's own stays).
    if (!out) return false;
    if (!out->own) return now.set.has_value();
    return !now.set || !keybindings::SameBindings(*now.set, out->set);
  }
  auto now = store->FileText(name);
  if (!now) return std::nullopt;
  return now->has_value() != resumed->OverExists || (*now && **now != resumed->Over);
}

void AfterGameSave::Run() const {
  std::optional<uint64_t> wrote;
  std::string kept;
  if (resumed) {
    auto text = json::Encode(*resumed);
    if (text) kept = std::move(*text);
  }
  run(wrote, kept);
  if (unsaved && !kept.empty()) unsaved->Forget(name, kept);
  order->Done(name, ticket, wrote);
}

void AfterGameSave::run(std::optional<uint64_t>& wrote, std::string& kept) const {
  auto nextSelectBegan = [&] { return champSelects->load() != atEnd; };
  if (!readAlready) sleep(afterGameDelay);
  // A client that was closed during the game may have only just started
  // again, and answers errors for a while: an error is never a set.
  constexpr auto attempts = 1 + afterGameRetryFor / afterGameRetryInterval;
  plog::Failing notRead(base::Sprintf("after-game keybindings for %s can be read again", name));
  std::optional<keybindings::KeyBindings> keyBindings = readAlready;
  for (int attempt = 1; !keyBindings; ++attempt) {
    // Through the client followed now: the one of the game's end may have
    // been closed and started again since.
    auto read = playersBindings(*current->Get());
    // Read after a set for the next champion may have been sent: whose
    // bindings these are is no longer known.
    if (nextSelectBegan()) {
      plog::ErrorfWithBackup("another champion select began before the after-game keybindings for %s were read\n",
                             name);
      return;
    }
    if (read) {
      keyBindings = std::move(*read);
    } else if (attempt == attempts) {
      plog::ErrorfWithBackup("failed to get after-game keybindings for %s: %s\n", name, read.error());
      return;
    } else {
      notRead.Failed(base::Sprintf("after-game keybindings for %s not read yet, trying again: %s", name, read.error()));
      sleep(afterGameRetryInterval);
    }
  }
  // A champion played on the default set, for want of a usable set of its
  // own (none, or a file that does not read), keeps no copy of it: the copy
  // would win over every later change of the default, and a file the player
  // has to mend would be lost under it. Asked again before every try: while
  // the folder refuses every access, neither set can be read to tell.
  //
  // A folder refused while the sets are read tells nothing either: the
  // refusal may end between two reads, and a set read as missing would
  // decide wrongly (a copy of the default saved, or the player's own set
  // not saved). Such a try is a refused save. A file refused alone, in a
  // folder that reads (a cloud file not downloaded), is no set, as at the
  // lock-in.
  //
  // A champion with a set of its own keeps it unless that set set the game
  // up: otherwise the client held another champion's keys (vexo started in
  // the game, a client found after the lock-in, a swap vexo could not
  // answer), which must not replace the champion's own.
  enum class Played { onTheDefault, onAnother, notSetUp, unknown };
  auto whichSet = [&] {
    const bool folderBefore = store->CanReadFolder().has_value();
    const auto own = store->ReadSet(name);
    const auto fallback = store->ReadSet("default");
    if ((own.unreadable || fallback.unreadable) && (!folderBefore || !store->CanReadFolder())) {
      return Played::unknown;
    }
    if (own.set) return out && out->own ? Played::onAnother : Played::notSetUp;
    if (!fallback.set || !keybindings::Holds(*keyBindings, *fallback.set)) return Played::onAnother;
    // The default names some events only: a change the game made beyond
    // them is the champion's own.
    const bool changedBeyond =
        out && out->after && !out->own && keybindings::ChangedBeyond(*keyBindings, *out->after, *fallback.set);
    return changedBeyond ? Played::onAnother : Played::onTheDefault;
  };
  // What the save writes: a set that names some events only stays one,
  // with what the game changed beside them.
  const keybindings::KeyBindings record = out && !keybindings::NamesEveryEvent(out->set)
                                              ? keybindings::KeptOf(*keyBindings, out->set, out->after)
                                              : *keyBindings;
  // A disk that refuses the save (a folder turned read-only, a full disk,
  // access withdrawn) loses nothing: the bindings are kept and written as
  // soon as it takes them, unless the player has moved on to another
  // champion select or written this champion's set meanwhile.
  if (keybindings::HoldsNoBinding(record)) {
    plog::Infof("after-game keybindings for %s bind none of the events its set names; nothing to save", name);
    return;
  }
  const std::string folder = files::PathToUtf8(store->Path());
  uint64_t writesBefore = store->WritesOf(name);
  bool keptWaiting = false;
  for (bool told = false;; sleep(saveRetryInterval)) {
    // An older game's save of this champion still waits for the disk: it
    // writes first, and this one's bindings, newer, over it. Kept the
    // while, in the older one's place, since they win.
    if (!order->Turn(name, ticket)) {
      if (!keptWaiting && !resumed) {
        kept = keep(*keyBindings);
        keptWaiting = true;
      }
      continue;
    }
    // Kept while the older save waited: the set file it compares with is
    // the one that save wrote.
    if (keptWaiting) {
      kept = keep(*keyBindings);
      keptWaiting = false;
    }
    if (const auto older = order->LastWrite(name); older && *older > writesBefore) writesBefore = *older;
    // The player saved this champion's set from the console meanwhile: that
    // one is newer than the game's. So is one written while vexo was closed.
    if (store->WritesOf(name) != writesBefore) break;
    // One written while vexo was closed is newer too; a file that cannot
    // be read to tell is a refused try, the disk's refusal ending between
    // this read and the write or not.
    const auto since = writtenSinceKept();
    if (since && *since) break;
    const Played played = since ? whichSet() : Played::unknown;
    if (played == Played::onTheDefault) {
      plog::Infof("after-game keybindings for %s are the default set; nothing to save", name);
      if (told) {
        base::Print(base::Sprintf(
            "The key bindings of your %s game are your default set, which stays: there was nothing to save.\n", name));
      }
      return;
    }
    if (played == Played::notSetUp) {
      plog::Infof("after-game keybindings for %s not saved: its set did not go out before the game", name);
      base::Print(base::Sprintf(
          "The key bindings of your %s game were not saved over %s's set: vexo did not send that set before the game, "
          "so the client's keys may be another champion's. To keep them, type %s in this window.\n",
          name, name, name));
      return;
    }
    base::Status saved;
    if (played == Played::unknown) {
      saved = store->CanReadFolder();
      if (saved) saved = base::Fail("the folder refused to be read a moment ago");
    } else {
      // Not over a set the player saved from the console since the game
      // ended, however close the two come: that one is newer.
      saved = store->PutKeyBindings(name, record, writesBefore);
    }
    if (saved) {
      wrote = store->WritesOf(name);
      base::Print(base::Sprintf("Saved keybindings for %s\n", name));
      return;
    }
    if (settingsdb::WrittenMeanwhile(saved.error())) break;
    if (!told) {
      plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", name, saved.error());
      if (!resumed && kept.empty()) kept = keep(*keyBindings);
      const std::string cannot = settingsdb::KeepRefused(saved.error())
                                     ? base::Sprintf("%s in %s/history", settingsdb::keepRefused, folder)
                                     : base::Sprintf("vexo cannot write to %s", folder);
      std::string text = base::Sprintf(
          "The key bindings of your %s game could not be saved: %s (%s). It keeps them and tries again every %s "
          "seconds.",
          name, cannot, files::ReasonOf(saved.error()), saveRetryInterval.count());
      if (!kept.empty()) text += " If vexo is closed first, they are saved when vexo starts again.";
      if (!hint.empty()) text += " " + hint;
      base::Print(text + "\n");
      told = true;
    }
  }
  plog::ErrorfWithBackup("the after-game keybindings for %s were dropped: its set was written meanwhile\n", name);
  base::Print(base::Sprintf(
      "The key bindings of your %s game were not saved: its set was saved in the meantime, and stays.\n", name));
}

// A save an earlier process kept, as its task.
std::optional<AfterGameSave> resumedSave(const settingsdb::UnsavedGames::Kept& file, GameState& state,
                                         std::shared_ptr<const settingsdb::SettingsDB> store, base::Sleeper sleep,
                                         std::string hint) {
  KeptGame kept;
  keybindings::KeyBindings bindings;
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
    if (!kept.After.empty()) {
      keybindings::KeyBindings after;
      if (!json::Decode(kept.After, after, json::Trailing::forbid)) return std::nullopt;
      set.after = std::move(after);
    }
    out = std::move(set);
  }
  const std::string name = kept.Champion;
  return AfterGameSave{state.client,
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
                       state.unsaved,
                       std::move(kept)};
}

}  // namespace

uint64_t SaveOrder::Take(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_[name].insert(++next_);
  return next_;
}

bool SaveOrder::Turn(const std::string& name, uint64_t ticket) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = waiting_.find(name);
  return it == waiting_.end() || it->second.empty() || *it->second.begin() >= ticket;
}

void SaveOrder::Done(const std::string& name, uint64_t ticket, std::optional<uint64_t> writesAfter) {
  std::lock_guard<std::mutex> lock(mu_);
  if (const auto it = waiting_.find(name); it != waiting_.end()) {
    it->second.erase(ticket);
    if (it->second.empty()) waiting_.erase(it);
  }
  if (writesAfter) lastWrite_[name] = *writesAfter;
}

std::optional<uint64_t> SaveOrder::LastWrite(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = lastWrite_.find(name);
  if (it == lastWrite_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ResumeUnsavedGames(GameState& state, std::shared_ptr<const settingsdb::SettingsDB> store,
                                            base::Sleeper sleep, const Spawner& spawn, const std::string& saveHint) {
  std::vector<std::string> names;
  if (!state.unsaved) return names;
  for (const auto& file : state.unsaved->List()) {
    auto task = resumedSave(file, state, store, sleep, saveHint);
    if (!task) continue;
    names.push_back(task->name);
    base::Print(base::Sprintf(
        "vexo was closed before it could save the key bindings of your %s game; it kept them, and saves them now.\n",
        task->name));
    spawn([task = std::move(*task)] { task.Run(); });
  }
  return names;
}

std::vector<std::string> UnsavedChampions(const settingsdb::UnsavedGames& unsaved) {
  std::vector<std::string> names;
  for (const auto& file : unsaved.List()) {
    KeptGame kept;
    names.push_back(json::Decode(file.text, kept, json::Trailing::forbid) && !kept.Champion.empty() ? kept.Champion
                                                                                                    : file.champion);
  }
  return names;
}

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
  for (;;) {
    // A failed poll is no news: it ends this run of the loop, and the game
    // state waits for the next one.
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    state_.records->polls.Succeeded();
    state_.records->phase.Write(
        base::Sprintf("the client's phase: %s", session->Phase.empty() ? std::string("None") : session->Phase));
    // A heartbeat poll that finds another phase: the stream was silent, and
    // any phase may have passed unseen since the last poll.
    const bool unseen = heartbeatPoll_ && session->Phase != lastPhase_;
    if (unseen) unheard("the phase " + session->Phase);
    lastPhase_ = session->Phase;
    const Step step = stepFor(*session);
    const std::string phaseBefore = std::exchange(state_.phase, session->Phase);
    // A set taken belongs to one champion select.
    if (step != Step::champSelect) state_.taken.reset();
    // From its start on, the game's own teams say whose game it is.
    const bool gameInMind = state_.gameStarted || state_.launched;
    // The client's bindings just after a set of some events went out, when
    // they could not be read then: asked until the game ends (a set of a
    // champion select before is forgotten below).
    if (state_.setOut && step != Step::other && (step != Step::champSelect || phaseBefore == "ChampSelect")) {
      learnAfter(*state_.setOut);
    }
    // A game launching after one seen running: that one ended, and the
    // next champion select passed, between two polls (a stream gone
    // silent). No set went out since, so the client holds that game's
    // bindings still.
    if ((step == Step::gameStarting || step == Step::failedToLaunch) && state_.gameStarted) {
      state_.champSelects->fetch_add(1);
      if (state_.champ) saveUnseenEnd(*state_.champ);
      state_.champ.reset();
      state_.setOut.reset();
      state_.fileAtSelect.reset();
      state_.gameStarted = false;
      state_.played = 0;
      state_.gameId = 0;
    }
    if (step == Step::inGame || step == Step::gameStarting || step == Step::failedToLaunch ||
        (step == Step::other && gameInMind && isPostGame(session->Phase))) {
      noteGame(*session);
      if (step != Step::other) followLatePick();
      followGameChampion(*session);
    }
    switch (step) {
      case Step::inGame:
        notices_.clear();
        pause(inGameInterval, inGameInterval);
        state_.gameStarted = true;
        break;
      case Step::gameStarting:
        // The game is on its way: the champion stays, nothing ends.
        if (state_.champ) state_.launched = true;
        pause(inGameInterval, inGameInterval);
        break;
      case Step::failedToLaunch:
        // Nothing ends either: a Reconnect or InProgress after it is the
        // game launched, and a lobby or champion select forgets it.
        pause(inGameInterval, inGameInterval);
        break;
      case Step::champSelect: {
        state_.champSelects->fetch_add(1);
        state_.played = 0;
        state_.gameId = 0;
        // The game before ended, and this champion select began, between
        // two polls (a stream gone silent): the client still holds that
        // game's bindings, until a set goes out for this one.
        if (state_.champ && state_.gameStarted) saveUnseenEnd(*state_.champ);
        if (state_.champ && state_.launched && phaseBefore == "GameStart" && unseen) unseenLaunch(*state_.champ);
        // The pick of a champion select before (a game that failed to
        // launch, then a lobby no poll saw) is not this one's, even when
        // this one cannot tell its own yet.
        if (phaseBefore != "ChampSelect" && stream_) selectBegan_ = stream_->PicksTold();
        if (!phaseBefore.empty() && phaseBefore != "ChampSelect") {
          state_.champ.reset();
          state_.setOut.reset();
          state_.fileAtSelect.reset();
        }
        auto selected = ChampSelect();
        if (!selected) return selected.error();
        pause(champSelectInterval, champSelectHeartbeat);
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
        } else if (state_.champ && state_.launched && phaseBefore == "GameStart" && unseen) {
          unseenLaunch(*state_.champ);
        }
        notices_.clear();
        pause(idleInterval, idleInterval);
        state_.gameStarted = false;
        state_.launched = false;
        state_.champ.reset();
        state_.setOut.reset();
        state_.fileAtSelect.reset();
        state_.played = 0;
        state_.gameId = 0;
        break;
    }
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
      state_.records->lockedIn.Failed(base::Sprintf("locked-in champion unknown, keeping %s: %s; %s",
                                                    state_.champ ? state_.champ->Name : std::string("none"),
                                                    number.error(), inSession.error()));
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
  if (number) {
    state_.records->lockedIn.Succeeded();
    auto champ = championFor(*number);
    const auto keyOf = [](const std::optional<models::Champion>& c) { return c ? c->Key : std::string(); };
    // A pick the stream told as the poll ran is no change it kept silent.
    if (heartbeatPoll_ && byRequest && keyOf(champ) != keyOf(state_.champ)) {
      unheard("champion " + std::to_string(*number));
    }
    state_.champ = std::move(champ);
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
  if (GameState::SetOut out; !state_.taken && sendSetFor(*state_.champ, out) == Sent::taken) {
    state_.taken = GameState::TakenSet{state_.champ->Name, lolClient_};
    state_.setOut = std::move(out);
  }
  return state_.champ;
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

void Background::noteGame(const game::Game& session) {
  const int64_t id = session.GameData.GameID;
  // A client that names no game tells nothing; nor does one launching a
  // game, whose session might still name the game before for a moment.
  if (id == 0 || session.Phase == "GameStart" || session.Phase == "FailedToLaunch") return;
  const int64_t before = std::exchange(state_.gameId, id);
  if (before == 0 || before == id) return;
  // The game in mind ended, and another champion select passed, between two
  // polls (a stream gone silent with a heartbeat a minute apart, a client
  // closed meanwhile). That game's end is past: the client's bindings may
  // already hold this game's changes, so they are saved for no one; and
  // this game is the champion's its teams name, or no one's.
  plog::ErrorfWithBackup("game %s began unseen after game %s: the keybindings of %s's game are not saved\n", id, before,
                         state_.champ ? state_.champ->Name : std::string("the champion last read"));
  if (state_.champ && (state_.gameStarted || state_.launched)) {
    base::Print(
        base::Sprintf("The key bindings of your %s game were not saved: the next game began before vexo saw it end.\n",
                      state_.champ->Name));
  }
  if (heartbeatPoll_) unheard(base::Sprintf("game %s", id));
  state_.champ.reset();
  state_.setOut.reset();
  state_.fileAtSelect.reset();
  state_.played = 0;
}

void Background::followLatePick() {
  if (!stream_ || state_.played != 0) return;
  const auto told = stream_->Pick();
  if (!told || told->champion == 0 || told->serial <= std::max(pickReadAfter_, selectBegan_)) return;
  pickReadAfter_ = told->serial;
  if (state_.champ && state_.champ->Key == std::to_string(told->champion)) return;
  auto late = championFor(told->champion);
  plog::Infof("the stream told %s's lock-in only as the game launched",
              late ? late->Name : base::Sprintf("champion %s", told->champion));
  state_.champ = std::move(late);
}

void Background::followGameChampion(const game::Game& session) {
  // No teams, no request: a client that has none yet (or never sends them)
  // leaves the last pick read.
  if (session.GameData.TeamOne.empty() && session.GameData.TeamTwo.empty()) return;
  const std::string puuid = playerPuuid();
  if (puuid.empty()) return;
  const auto number = session.ChampionOf(puuid);
  if (!number || *number == state_.played) return;
  state_.played = *number;
  if (state_.champ && state_.champ->Key == std::to_string(*number)) return;
  // The game is another champion's (a swap or trade vexo could not read):
  // its bindings are that champion's, and never written over the set of
  // the one picked before. A champion the list lacks gets no save at all.
  auto played = championFor(*number);
  plog::Infof("the game is played with %s, not %s", played ? played->Name : base::Sprintf("champion %s", *number),
              state_.champ ? state_.champ->Name : std::string("the champion last read"));
  state_.champ = std::move(played);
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

Background::Sent Background::sendSetFor(const models::Champion& champ, GameState::SetOut& out) {
  // A set file the player edited by hand may hold nothing usable: it is no
  // set, as if it were missing, and the player is told why once.
  const auto own = settingsDB_->ReadSet(champ.Name);
  if (!own.unreadable) state_.fileAtSelect = GameState::FileSeen{champ.Name, own.text};
  std::string passedOver;
  if (own.error) {
    state_.records->sets.Write(own.error->Text());
    passedOver = own.fileName + " " + own.cause;
  } else if (own.holdsNoBinding) {
    // With what is wrong and its fix, when the file names events vexo
    // does not know or leaves out their "GameEvents" section.
    passedOver = own.fileName + " holds no key bindings" + own.cause;
  }
  std::optional<keybindings::KeyBindings> keyBindings = own.set;
  std::string fileName = own.fileName;
  // Which set went out, in the notice: the player must not believe a
  // champion's own set is in use when it is the default.
  std::string which;
  if (!keyBindings) {
    const auto fallback = settingsDB_->ReadSet("default");
    if (fallback.error) state_.records->sets.Write(fallback.error->Text());
    // Neither file reads, and nor does the folder: it is refused (access
    // withdrawn, a disk gone), not a file the player can mend.
    const auto folderRead = own.unreadable && fallback.unreadable ? settingsDB_->CanReadFolder() : base::Status{};
    if (!folderRead) {
      std::string text =
          base::Sprintf("No set could be read for %s: vexo cannot read %s (%s). The client's keys stay as they are.",
                        champ.Name, files::PathToUtf8(settingsDB_->Path()), folderRead.error());
      if (!saveHint_.empty()) text += " " + saveHint_;
      sayOnce(champ.Name, text + "\n");
      lastSetChamp_ = champ.Name;
      return Sent::nothingToSend;
    }
    if (fallback.error) sayOnce(champ.Name, base::Sprintf("%s %s.\n", fallback.fileName, fallback.cause));
    keyBindings = fallback.set;
    fileName = fallback.fileName;
    if (passedOver.empty()) which = base::Sprintf(" (the default set: %s has no set of their own)", champ.Name);
  }
  if (!keyBindings) {
    if (!passedOver.empty()) {
      sayOnce(champ.Name, passedOver + "; nothing was sent.\n");
    } else if (champ.Name != lastSetChamp_) {
      base::Print(base::Sprintf(
          "%s has no set, and there is no default set: the client's keys stay as they are. To keep them for %s, "
          "type %s in this window; to keep them for every champion without a set of its own, type default.\n",
          champ.Name, champ.Name, champ.Name));
    }
    lastSetChamp_ = champ.Name;
    return Sent::nothingToSend;
  }

  // A set written by hand may name a few events only. Sent whole, it would
  // unbind all the others; sent alone, those events change and the client
  // keeps the rest. (Read first and laid over the client's bindings, it
  // would undo a key the player rebinds in that very moment.) An event a
  // set names without a key is sent so, unbound: leaving it out would keep
  // the key the champion before had there.
  const int named = keybindings::CountNamed(*keyBindings);
  const bool partial = named < keybindings::eventCount;
  if (partial) {
    sayOnce(champ.Name, base::Sprintf("%s sets %s of %s spell keys; the others stay as they are.\n", fileName, named,
                                      keybindings::eventCount));
  }
  if (auto sent = partial ? lolClient_->PatchNamedEvents(keybindings::NamedOnly(*keyBindings))
                          : lolClient_->PatchKeyBindings(*keyBindings);
      !sent) {
    state_.records->sending.Failed(
        base::Sprintf("unable to set keybindings to champion %s: %s", champ.Name, sent.error()));
    return Sent::failed;
  }
  state_.records->sending.Succeeded();
  out = GameState::SetOut{champ.Name, own.set.has_value(), *keyBindings, std::nullopt};
  // What the client then holds of the events the set leaves out: what the
  // game changes of those is the player's, and kept with the set.
  if (partial) learnAfter(out);
  // Said at every set that goes out, the same champion's twice in a row
  // too: the player sees that this lock-in got its keys. The player's own
  // set passed over is no success to report.
  base::Print(passedOver.empty() ? base::Sprintf("Successfully set keybindings for %s%s\n", champ.Name, which)
                                 : base::Sprintf("Sent the default set for %s: %s.\n", champ.Name, passedOver));
  lastSetChamp_ = champ.Name;
  return Sent::taken;
}

void Background::learnAfter(GameState::SetOut& out) {
  if (out.after || keybindings::NamesEveryEvent(out.set)) return;
  auto after = playersBindings(*lolClient_);
  if (!after) {
    state_.records->sets.Write(
        base::Sprintf("the client's bindings after %s's set are unknown, asking again at the next poll: %s",
                      out.champion, after.error()));
    return;
  }
  out.after = std::move(*after);
}

void Background::sayOnce(const std::string& champ, const std::string& text) {
  if (champ != noticesFor_) {
    noticesFor_ = champ;
    notices_.clear();
  }
  if (notices_.insert(text).second) base::Print(text);
}

void Background::startAfterGameSave(const models::Champion& previousChamp,
                                    std::optional<keybindings::KeyBindings> read) {
  // The task holds its own references: it may outlive this worker.
  std::optional<GameState::SetOut> out;
  if (state_.setOut && state_.setOut->champion == previousChamp.Name) out = state_.setOut;
  const uint64_t ticket = state_.saves->Take(previousChamp.Name);
  spawn_([task = AfterGameSave{state_.client, settingsDB_, sleep_, previousChamp.Name, state_.champSelects,
                               state_.champSelects->load(), saveHint_, std::move(out), std::move(read), state_.saves,
                               ticket, state_.unsaved, std::nullopt,
                               state_.fileAtSelect && state_.fileAtSelect->champion == previousChamp.Name
                                   ? state_.fileAtSelect
                                   : std::nullopt}] { task.Run(); });
}

void Background::unseenLaunch(const models::Champion& champ) {
  // A launch that failed and was left looks the same from here as a whole
  // game the stream kept silent about: nothing is saved, and the player
  // knows how to keep the game's keys if there was one.
  plog::ErrorfWithBackup("the game of %s launched and was over before a poll saw it run\n", champ.Name);
  base::Print(base::Sprintf(
      "vexo could not tell whether your %s game was played (the client stopped telling vexo its news as it "
      "launched): its key bindings were not saved. To keep them, type %s in this window before your next lock-in.\n",
      champ.Name, champ.Name));
}

void Background::saveUnseenEnd(const models::Champion& champ) {
  plog::ErrorfWithBackup("the game of %s ended unseen and another champion select began: reading its keybindings now\n",
                         champ.Name);
  auto read = playersBindings(*lolClient_);
  if (!read) {
    plog::ErrorfWithBackup("the keybindings of %s's game are lost: %s\n", champ.Name, read.error());
    base::Print(base::Sprintf(
        "The key bindings of your %s game were not saved: vexo saw the next champion select before the game's end, "
        "and the client could not tell them then.\n",
        champ.Name));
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
