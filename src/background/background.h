// The worker: follows the client's gameflow phase by polling and
//  - when a champion is locked in (or changes, or the client is started
//    again), sends that champion's stored set (or the "default" set) to the
//    client once, and again only after a failed send;
//  - when a game ends, stores the bindings the client then has as that
//    champion's set, so changes made in game carry over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/sleeper.h"
#include "datadragon/models/champions.h"
#include "game/game.h"
#include "gamelife/gamelife.h"
#include "lolclient/lolclient.h"
#include "lolclient/stream.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "settingsdb/unsaved.h"

namespace background {

// Polls failing this long may hide a dodge and a whole other champion
// select (the queue again, its ready check, and a pick of half a minute at
// the least). A client started again takes less, and its champion select
// goes on meanwhile.
inline constexpr std::chrono::seconds hidingSilence{60};

// Poll intervals, each counted from the end of a step's work.
inline constexpr std::chrono::seconds champSelectInterval{1};
// Matchmaking in a queue whose lobby picked the champions: the ready check
// that follows, and the champion select of a second after it, must not
// pass between two looks.
inline constexpr std::chrono::seconds queueInterval{2};
inline constexpr std::chrono::seconds inGameInterval{5};
inline constexpr std::chrono::seconds idleInterval{10};
// While the client's event stream is up, events make the worker look at
// once, and the polls are a heartbeat that finds a stream gone silent, at
// the pace of polling alone, so that an open stream that tells nothing (or
// tells it seconds late) costs no news that polling would have found.
// How long after a game the client's bindings are read, and how often and
// for how long that is tried again while the client cannot answer (it may
// just have started again).
inline constexpr std::chrono::seconds afterGameDelay{5};
inline constexpr std::chrono::seconds afterGameRetryInterval{2};
inline constexpr std::chrono::seconds afterGameRetryFor{120};
// How often a game's bindings that the disk refused are written again.
inline constexpr std::chrono::seconds saveRetryInterval{5};
// How often a save in line behind an older one of the same champion looks
// whether its turn came: the older one may end at any of its tries, and
// the disk takes writes then.
inline constexpr std::chrono::milliseconds saveTurnInterval{200};
// How often the worker looks while a queue's first pick waits for the game
// before to be read, and for how long at that pace from the queue's start
// (then at the queue's own: the pick waits on until the save read, or the
// champion select sends the given pick's set).
inline constexpr std::chrono::milliseconds pickWaitInterval{200};
inline constexpr std::chrono::milliseconds pickWaitLimit = afterGameDelay + std::chrono::seconds(2);

// After-game saves of one champion write in the order of their games, so
// that the newer game's bindings win when the disk refused both for a
// while. Safe from any thread.
class SaveOrder {
 public:
  // A place in line for `name`, taken in game order.
  uint64_t Take(const std::string& name);
  // Whether no older save of `name` still waits.
  bool Turn(const std::string& name, uint64_t ticket) const;
  // The save is over; `writesAfter` is the store's count of writes of
  // `name` just after it wrote (none: it did not write).
  void Done(const std::string& name, uint64_t ticket, std::optional<uint64_t> writesAfter);
  // The store's count of writes of `name` just after the last save in line
  // wrote: an older game's save is no save of the player's.
  std::optional<uint64_t> LastWrite(const std::string& name) const;

 private:
  mutable std::mutex mu_;
  uint64_t next_ = 0;                                  // guarded by mu_
  std::map<std::string, std::set<uint64_t>> waiting_;  // guarded by mu_
  std::map<std::string, uint64_t> lastWrite_;          // guarded by mu_
};

// What the worker knows of the player's game. It belongs to the worker task,
// not to one run of its loop: a failed poll, the setup after it and a client
// closed during the game and started again all leave it as it was, so that
// the game's real end still leads to its save. Worker thread only, apart
// from `champSelects` and `client`, which save tasks read.
struct GameState {
  // The game's life, from champion select to its end (see gamelife.h).
  gamelife::Life life;
  // The player's id on the client followed, by which the game's teams name
  // them; read once per client.
  struct Player {
    std::string puuid;
    std::shared_ptr<const lolclient::LoLClient> via;
  };
  std::optional<Player> player;
  // The client's bindings read as the game in mind was launched again: its
  // own, should that launch turn out to be the next game's.
  std::optional<base::Result<keybindings::KeyBindings>> held;
  // Since when no poll has answered (none: the last one did), and whether
  // that had lasted `hidingSilence` or more when this worker began: the
  // first poll that answers then may come after any phase.
  std::optional<std::chrono::steady_clock::time_point> unansweredSince;
  bool silentAWhile = false;
  // The set the client took in this champion select: whose, and through
  // which connector. It is not sent again to that client, so that what the
  // player changes in champion select stays.
  struct TakenSet {
    std::string champion;
    std::shared_ptr<const lolclient::LoLClient> via;
  };
  std::optional<TakenSet> taken;
  // The set that went out in the champion select of the game in mind, kept
  // until that game's save: a game's bindings replace a champion's set only
  // when that champion's set (or the default, for a champion without one)
  // set the game up; and a set that names some events only stays one.
  struct SetOut {
    std::string champion;
    bool own = false;                               // the champion's own file, not the default
    keybindings::KeyBindings set;                   // what went out: the events it names
    std::optional<keybindings::KeyBindings> after;  // the client's bindings just after (a set of some events)
    // Sent only as the game launched: the game may have read its keys
    // before. What the client held just before (none: unknown) tells,
    // after the game, whether the game took the set.
    bool atLaunch = false;
    std::optional<keybindings::KeyBindings> before{};
  };
  std::optional<SetOut> setOut;
  // The champion's set file as the last try to send its set read it (its
  // bytes, nullopt: no file), kept with `setOut`: a save that waits for
  // the disk compares with it when the folder cannot be read then.
  struct FileSeen {
    std::string champion;
    std::optional<std::string> text;
    uint64_t writes = 0;  // the champion's WritesOf before that read
  };
  std::optional<FileSeen> fileAtSelect;
  // Champion-select polls so far: an after-game save that is still waiting
  // for the client gives up once another champion select has begun, since
  // the client may by then hold the next champion's set.
  std::shared_ptr<std::atomic<uint64_t>> champSelects = std::make_shared<std::atomic<uint64_t>>(0);
  // After-game saves that have not read the client's bindings yet.
  std::shared_ptr<std::atomic<int>> reading = std::make_shared<std::atomic<int>>(0);
  // How long the queue's first pick has waited for them so far.
  std::chrono::milliseconds pickWaited{0};
  // The connector of the client followed now, which every worker replaces
  // with its own: an after-game save reads through it, so a client started
  // again during the save's wait is reached at its new address.
  std::shared_ptr<lolclient::CurrentClient> client = std::make_shared<lolclient::CurrentClient>();
  // The after-game saves in line, by champion.
  std::shared_ptr<SaveOrder> saves = std::make_shared<SaveOrder>();
  // Where a save the disk refuses is kept, so that closing vexo does not
  // lose it (none: nowhere). Set before the worker starts.
  std::shared_ptr<const settingsdb::UnsavedGames> unsaved;
  // The worker's records of what each poll would repeat: kept with the
  // game, so that a run of the loop set up again does not write them anew.
  struct Records {
    plog::WhenChanged phase;
    plog::Failing polls{"the client answers again"};
    plog::Failing lockedIn{"the client tells the locked-in champion again"};
    plog::Failing sending{"key bindings reach the client again"};
    plog::Failing player{"the client names the player again"};
    plog::WhenChanged sets;  // set files that cannot be used, champions without a usable name
    plog::Failing lobby{"the client tells the lobby again"};
  };
  std::shared_ptr<Records> records = std::make_shared<Records>();
  // The champions the lobby picked, one per position (Swiftplay), and the
  // last word the player had of them.
  struct LobbySlot {
    int64_t champion = 0;
    std::string position;  // the lobby's ("MIDDLE"), "" for none
  };
  std::vector<LobbySlot> lobbySlots;
  std::string picksTold;
  // What was said of set files named by hand (which one is a champion's
  // set, which are nobody's): once for vexo's life, not at every lock-in.
  std::set<std::string> filesTold;
};

// Runs a task on a thread of its own without waiting for it.
using Spawner = std::function<void(std::function<void()>)>;
Spawner DetachedThreads();

// Starts again, each on a task of its own and in line before any game of
// this process (said to the player first), the saves that `state.unsaved` kept when an earlier vexo
// was closed (or ended) while they waited for the disk. Each writes unless
// the champion's set file changed since it was kept, and tells the player
// how it ended. Returns the champions, for the player.
std::vector<std::string> ResumeUnsavedGames(GameState& state, std::shared_ptr<const settingsdb::SettingsDB> store,
                                            base::Sleeper sleep, const Spawner& spawn, const std::string& saveHint);

// The champions whose games' saves are kept now, for a word at vexo's close.
std::vector<std::string> UnsavedChampions(const settingsdb::UnsavedGames& unsaved);

// Lives for one run of the worker task; `state` outlives it. Loop and
// ChampSelect are called from the worker thread only; after-game save tasks
// share the connector and the store (both safe for concurrent use) and keep
// them alive on their own.
class Background {
 public:
  // `saveHint` follows the word that a game's save cannot be written (on
  // macOS, where to allow access to the Documents folder). `stream`, the
  // client's event stream, may be null: the loop then polls at its usual
  // pace, as it does whenever the stream is down. `listMayBeOlder`: the
  // champion list may be older than the publisher's newest.
  Background(std::shared_ptr<const lolclient::LoLClient> lolClient, std::map<std::string, models::Champion> championMap,
             std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state, base::Sleeper sleep,
             Spawner spawn, std::string saveHint = "", std::shared_ptr<lolclient::EventStream> stream = nullptr,
             bool listMayBeOlder = false);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Polls until a session call fails (at once on each event of the
  // stream, and only as a heartbeat while it is up), and returns that error (which the
  // caller hands to `state.records->polls`); the game state stays as it was. Only a session answered with 200 and a
  // phase outside a game, or the client's 404 "no session", ends a game. The client's "GameStart" and
  // "FailedToLaunch" keep the locked-in champion, and "Reconnect" counts as part of the game. From GameStart on, the
  // champion the session's teams give the player is the game's. The phase is logged by the client's own name when it
  // changes.
  base::Error Loop();

  // One champion-select step: the locked-in champion (none when nothing is
  // locked in, or when the number or its name cannot be used), kept in the
  // game state, after sending its set unless this client already took it in
  // this champion select. A client that cannot say which champion is locked
  // in (an error answer, no answer) is asked of the champion-select
  // session instead; when neither tells, the champion last seen stays. A failed send, or a set file that cannot be
  // read, is no error; the next poll tries again.
  base::Result<std::optional<models::Champion>> ChampSelect();

 private:
  // The champion a locked-in number names, if it can be used; a number
  // missing from the list is said to the player once.
  std::optional<models::Champion> championFor(int64_t number);
  // Sends the champion's set, or the default set when it has none or its
  // file holds nothing usable: a set file that cannot be read is passed
  // over, with a word to the player, and a failed send is logged. Events a
  // set leaves empty keep the client's current bindings.
  enum class Sent { taken, nothingToSend, failed };
  Sent sendSetFor(const models::Champion& champ, GameState::SetOut& out);
  // Reads what the client holds once a set of some events went out, unless
  // that is known already.
  void learnAfter(GameState::SetOut& out);
  // Says, once for each, which set files named by hand are nobody's set,
  // and that `own`, when it is one of those, is `champ`'s.
  void tellSetFiles(const models::Champion& champ, const settingsdb::SettingsDB::StoredSet& own);
  // Prints `text` unless it was printed for `champ` since its champion select began.
  void sayOnce(const std::string& champ, const std::string& text);
  // `read`: the game's bindings, read already (the next champion select
  // has begun: no set may go out before they are read).
  // `gameId`: the client's id of the game (0: not known).
  void startAfterGameSave(const models::Champion& previousChamp,
                          std::optional<keybindings::KeyBindings> read = std::nullopt, int64_t gameId = 0);
  // A game whose end no poll saw, the next game on its way: its bindings
  // are still the client's until a new set goes out, so they are read now
  // and saved; or those `held` as it was launched again, when that launch
  // was the next game's.
  void saveUnseenEnd(const models::Champion& champ, const std::optional<base::Result<keybindings::KeyBindings>>& held);
  // A game seen launched, then another phase a silent stream hid the way
  // to: whether it was played cannot be told.
  void unseenLaunch(const models::Champion& champ);
  void lostPick(const models::Champion& champ);
  // Another game began before the end of the one in mind was seen.
  void nextGameUnseen(const std::optional<models::Champion>& champ, int64_t gameId);
  // Does what the game's life asked after a poll.
  void act(const gamelife::Action& action, int64_t gameId);
  // The champion the game's teams give the player (0: none, or unknown).
  int64_t teamsChampion(const game::Game& session);
  // A lock-in of the champion select just ended that the stream told only
  // now, from the game's launch until its teams tell (0: none).
  int64_t latePick();
  // The champions the lobby picked, read now (nullopt: the lobby could not
  // be read), told to the player once per change.
  std::optional<std::vector<int64_t>> readLobby(const game::Game& session);
  // The lobby's pick the champion-select session or the game's `teams`
  // show as given (0: none tells), for a client whose locked-in champion
  // says none.
  int64_t givenPick(int64_t teams);
  // Sends the set of a champion the game's launch told, reading first what
  // the client holds.
  void sendAtLaunch(const models::Champion& champ);
  // Sends the lobby's first pick's set as the queue starts, once no save
  // of a game before reads the client's keys.
  void sendPick(const models::Champion& champ);
  // The player's id on this client; empty when the client cannot say.
  std::string playerPuuid();
  // Waits until the next poll: `usual` without the stream, else until an
  // event or the heartbeat `whileUp`.
  void pause(std::chrono::milliseconds usual, std::chrono::milliseconds whileUp);
  // Waits a moment (or until an event) while the queue's first pick waits
  // for the saves reading, and counts it in `state_.pickWaited`.
  void pauseForPick();
  // A heartbeat poll saw a change no event told of: the stream is silent.
  void unheard(const std::string& change);

  // Constant after construction.
  const std::shared_ptr<const lolclient::LoLClient> lolClient_;
  const std::map<std::string, models::Champion> championMap_;
  const std::shared_ptr<const settingsdb::SettingsDB> settingsDB_;
  const base::Sleeper sleep_;
  const Spawner spawn_;
  const std::string saveHint_;
  const std::shared_ptr<lolclient::EventStream> stream_;
  // The champion list may be older than the publisher's newest (built in,
  // or a kept one standing in): a champion it lacks may be a new one.
  const bool listMayBeOlder_;

  // Worker thread only.
  GameState& state_;
  std::string lastSetChamp_;       // whose notice the champion-select step printed last
  std::string noticesFor_;         // the champion of `notices_`
  std::set<std::string> notices_;  // said since this champion select began
  // The stream's serial when a request last read the pick: a pick told no
  // later is no newer than that read.
  uint64_t pickReadAfter_ = 0;
  // The stream's serial as this champion select began: a pick told no later
  // is an earlier one's.
  uint64_t selectBegan_ = 0;
  // This poll follows a whole heartbeat with the stream up and no event:
  // any change it sees, the stream should have told.
  bool heartbeatPoll_ = false;
  // The champion the game's teams give the player at this champion-select
  // poll, in a queue whose lobby picked (0: none).
  int64_t selectTeams_ = 0;
  std::string lastPhase_;  // of the last poll; "\n" before the first
};

std::unique_ptr<Background> NewBackground(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                          std::map<std::string, models::Champion> championMap,
                                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, GameState& state,
                                          base::Sleeper sleep = base::RealSleeper(), Spawner spawn = DetachedThreads(),
                                          std::string saveHint = "",
                                          std::shared_ptr<lolclient::EventStream> stream = nullptr,
                                          bool listMayBeOlder = false);

}  // namespace background
