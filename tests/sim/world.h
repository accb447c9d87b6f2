// The world around a simulated vexo: the game client (its process, port and
// token, phases, champion select, the player's bindings, its error
// answers), the static-data service and the player at the console, all in
// one process, on the scheduler's virtual time and the seed's choices.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "champselect.h"
#include "discovery/discovery.h"
#include "discovery/processes.h"
#include "http/http.h"
#include "lolclient/stream.h"
#include "sim/scheduler.h"
#include "sim/spells.h"

namespace sim {

// What happened, in order, for a trace a person can read.
struct Event {
  Clock::time_point at;
  std::string text;
};

class World {
 public:
  World(Scheduler& scheduler, uint64_t seed);
  ~World();

  // --- The game client.
  // Starts the client process: a new port and token; it refuses
  // connections for a while, then answers 404 "Resource not found." for a
  // while, then fails the input settings for a while, as a real one does.
  void StartClient();
  void StopClient();
  // Whether a client process runs, answering or not.
  bool ClientRunning() const { return running_; }
  // Which client process runs: changes at each start.
  int ClientGeneration() const { return generation_; }
  // The client's language from now on (its command line's "--locale="), and
  // the champion list it serves in it (empty: none, answered 404).
  void SetLanguage(std::string locale, std::string championList);
  // When the running client last answered its champion list whole, and to
  // which client process; none before.
  struct ListServed {
    int generation;
    Clock::time_point at;
  };
  const std::optional<ListServed>& ChampionListServed() const { return listServed_; }
  // Whether the running client answers the input settings now (faults
  // aside).
  bool ClientReady() const;
  // The running client answers every request with a JSON error body (500
  // or 503, as a real one whose services are down) for `d`: no phase, no
  // pick, no bindings. Its stream, a process of its own, goes on.
  void FailAnswersFor(Duration d);
  bool FailingAnswers() const { return scheduler_.Now() < failUntil_; }
  Clock::time_point FailingUntil() const { return failUntil_; }
  // Since when the running client answers the input settings.
  Clock::time_point ReadySince() const { return inputReadyAt_; }
  // "" for no session (404 "No gameflow session exists.").
  void SetPhase(std::string phase);
  const std::string& Phase() const { return phase_; }
  void LockIn(int64_t champion);
  // The champions the player picked in the lobby of a queue that picks
  // there (Swiftplay), one per position; none: a queue that picks in
  // champion select. A new game's lobby of picks is news for vexo, which
  // may send a set as the queue starts.
  void SetLobbyPicks(std::vector<int64_t> picks) {
    if (!picks.empty() || picks != lobbyPicks_) changedSinceTake_ = true;
    lobbyPicks_ = std::move(picks);
  }
  // An ally hovers another champion: champion select's session changes,
  // and its event goes out, though nothing of the player's changed. A real
  // client sends these several times a second.
  void AllyHovers();
  // The player hovers `champion` in their turn, not locked in yet (a
  // lock-in ends the hover).
  void Hover(int64_t champion);
  // The player declares `champion` before their turn: their pick action
  // and their cell's intent name it, nothing is locked in.
  void Declare(int64_t champion);
  // The player's ban, hovered or done.
  void Ban(int64_t champion, bool done);
  // Champion select's timer moves to `phase` (PLANNING, BAN_PICK,
  // FINALIZATION, GAME_STARTING): its session changes and its event goes out.
  void SelectTimer(std::string phase);
  // Which champion select the next (or this) one is: set before champion
  // select begins, or at its first lock-in (ARAM). Each champion select
  // draws the client's way of writing it and the player's cell afresh.
  void SetSelectKind(simulator::SelectKind kind);
  simulator::SelectKind SelectKind() const { return select_.kind; }
  // The player only watches this champion select: there is no pick of
  // theirs, and no set is owed.
  bool Watching() const { return phase_ == "ChampSelect" && select_.kind == simulator::SelectKind::spectator; }
  // What the player's cell holds but has not locked in (a declared pick
  // or a hover), 0 for none.
  int64_t Unlocked() const { return locked_ == 0 ? hover_ : 0; }
  // The ARAM bench now.
  const std::vector<int64_t>& Bench() const { return select_.bench; }
  // Draws of champion select's real shapes, apart from the rest.
  std::mt19937_64& Selects() { return selects_; }
  // The champion the client holds for the player now: the one the game is
  // played with once it starts, whatever vexo was told.
  int64_t Locked() const { return locked_; }
  // Whether the running client's game sessions name the player's champion
  // in their teams (a client without them leaves vexo the last pick).
  void SetTeams(bool on) { teams_ = on; }
  // Sessions with every section the real client sends, or only those vexo
  // reads.
  void SetFullSessions(bool on) { fullSessions_ = on; }
  // Whether the client told vexo the champion played since the last
  // ForgetTeamsTold: one client answered sessions naming it in the teams
  // three times (vexo asks the player's id until it has it, and three
  // failures of that in a row are rare enough to ignore).
  bool TeamsTold() const { return teamsTold_ >= 3; }
  void ForgetTeamsTold() {
    teamsTold_ = 0;
    teamsGeneration_ = 0;
  }
  // Late in champion select the session of champion select may be gone too.
  void SetNoSelectSession(bool on) { noSelectSession_ = on; }
  // The champion the client last told vexo in this champion select (0:
  // none): vexo cannot know of a change the client never told.
  int64_t Told() const { return told_; }
  // The same, told by request or by the client's stream.
  int64_t Heard() const { return heard_; }
  // Whether the newest of them came by the stream, not read by vexo itself.
  bool HeardByStream() const { return heardByStream_; }
  // Every champion told so, in order, in this champion select.
  const std::vector<int64_t>& PicksHeard() const { return picksHeard_; }
  // The pick heard before the newest while the newest came by the stream
  // less than a second ago (0 otherwise): vexo may not have read the newest
  // yet, and acts on the one before.
  int64_t HeardJustBefore() const;
  // Champion select's last seconds: the pick answers 404 "No active
  // delegate".
  void SetNoDelegate(bool on) { noDelegate_ = on; }
  bool NoDelegate() const { return noDelegate_ || noSelectSession_; }
  // The player rebinds one event in the client.
  void Rebind(const std::string& event, const std::string& text);
  // The game's end writes back the keys the game started on: on each event
  // a set taken as it launched changed (`before` the client held then,
  // `after` once it took the set), the key before it; the player's changes
  // in the game on other events stay.
  void GiveBack(const Spells& before, const Spells& after);
  // The client forgets every binding (a fresh install, its settings reset):
  // it answers no key at all until the player or a set binds one.
  void ClearBindings();
  // How many times the client's bindings were reset so far.
  int BindingsResets() const { return bindingsResets_; }
  const Spells& Bindings() const { return spells_; }
  // Faults: each request fails with this chance (per thousand), in one of
  // the ways a real client fails.
  void SetErrorRate(int perMille) { errorRate_ = perMille; }
  int ErrorRate() const { return errorRate_; }
  // Every process listing fails for `d` (a system under load).
  void FailListingsFor(Duration d) { listingFailsUntil_ = scheduler_.Now() + d; }
  // Process listings that failed so far.
  uint64_t ListingFailures() const { return listingFailures_; }
  // Failures the running client gave since it started (refusals, error
  // answers, time-outs, bodies that do not decode).
  uint64_t FailuresGiven() const { return failuresGiven_; }
  // Since the last champion select began, vexo was told a phase of a game
  // first after a silence of about a minute (no session answered) that
  // began while it was told champion select: a dodge and another champion
  // select may have passed unseen, so vexo cannot tell that the pick it
  // read is the game's (unless the game's teams tell).
  bool SelectLeftInSilence() const { return selectLeftInSilence_; }
  // Each phase the client told vexo, as it changed.
  const std::vector<std::string>& PhasesTold() const { return phasesTold_; }
  // When the newest of them was told.
  Clock::time_point PhaseToldAt() const { return phaseToldAt_; }
  // The last change of phase: when, whether vexo followed this client
  // then (it had answered vexo a session), and whether a connection of its
  // stream was up for vexo (open and subscribed, silent or not: vexo cannot
  // tell until a poll shows a change it did not tell).
  struct PhaseChange {
    Clock::time_point at;
    bool followed = false;
    bool streamUp = false;
    int generation = 0;
  };
  const PhaseChange& LastPhaseChange() const { return phaseChange_; }
  // The last time vexo asked the running client for its game phase.
  Clock::time_point LastSessionPoll() const { return lastSessionPoll_; }
  // When the client last started and stopped, and when vexo first reached
  // for it since it started (a request or a stream to its port, answered
  // or not).
  Clock::time_point ClientStartedAt() const { return startedAt_; }
  Clock::time_point ClientStoppedAt() const { return stoppedAt_; }
  // Whether vexo had the client's stream open when it last stopped: its
  // close told vexo at once.
  bool StreamOpenAtStop() const { return streamOpenAtStop_; }
  std::optional<Clock::time_point> ClientReachedAt() const { return reachedAt_; }

  // The static-data service: answers, refuses, answers error pages, or
  // lists first a version whose files it does not serve yet.
  enum class Service { up, down, errorPages, unpublished };
  void SetService(Service s);

  // The wall clock vexo's files are dated by; steps forward or back.
  std::chrono::system_clock::time_point WallNow() const;
  void StepClock(Duration d);

  // --- The client's event stream.
  // A connection to the running client's stream, as vexo's dialer opens
  // it: refused while the client does not listen yet, when `info` is an
  // older client's, and while the stream is absent or refusing.
  base::Result<std::unique_ptr<lolclient::StreamConnection>> DialStream(const discovery::ClientInfo& info);
  // absent: this client has no stream; refusing: connections fail for a
  // while; stalled: open connections get no events (they are lost).
  enum class StreamFault { none, absent, refusing, stalled };
  void SetStreamFault(StreamFault fault);
  // Draws for the rarer moves of a day, apart from the rest, so that the
  // days found before play as they did.
  std::mt19937_64& Quirks() { return settingsFaults_; }
  // ... and for the reconnects and error spells, added later still.
  std::mt19937_64& Relaunches() { return relaunches_; }
  // ... and for the client failing just after a game.
  std::mt19937_64& AfterGameFailures() { return afterGameFailures_; }
  // ... and for a game that did not take the set sent as it launched.
  std::mt19937_64& LaunchSets() { return launchSets_; }
  // The next champion select comes seconds after the game's end, the
  // stream silent all the while (set and cleared by the day).
  bool quickRequeue = false;
  StreamFault StreamFaultNow() const { return streamFault_; }
  // Since when the running client serves its stream without fault: from
  // its start, or the end of the last fault.
  // A client answering errors cannot be set up, and vexo opens no stream
  // before its setup.
  Clock::time_point StreamServedSince() const { return std::max({streamServedSince_, notReadyUntil_, failUntil_}); }
  // Whether vexo holds a connection of the running client's stream, open
  // and subscribed to the game's phase.
  bool StreamOpen() const;
  // When vexo last closed a connection while one was open: one that lived
  // less than a moment still counts as vexo on the stream.
  Clock::time_point StreamLastOpen() const { return streamLastOpen_; }
  // ... on which the client still sends (not stalled).
  bool StreamLive() const;
  // Connections of the stream vexo opened so far, to any client.
  uint64_t StreamDials() const { return dials_; }
  // The client drops every connection of its stream.
  void DropStreams();
  // Every event the stream sends until `until` comes 2 to 8 seconds late
  // (a client under load), in order.
  void LagStream(Clock::time_point until) { lagUntil_ = until; }
  // Each event is delivered in order on its connection, most within
  // milliseconds, some late (the stream lags), a few twice.
  // When the running client's stream told vexo of the champion the client
  // holds now, on a connection still open and never stalled since: vexo
  // knew the pick from then on.
  std::optional<Clock::time_point> PickHeardAt() const;

  // --- What vexo sees.
  base::Result<discovery::ProcessListing> Listing();
  // An HTTP client into this world (the client's port, or the service).
  std::unique_ptr<http::Client> NewHttp();

  // --- The console.
  void Type(std::string line);
  // Whether a line typed waits for vexo to read it: a process that dies
  // first leaves it to the next one, as a terminal keeps what was typed.
  bool InputPending() const;
  void EndInput();
  // An end of input typed at the console (Ctrl+D), after which it reads on.
  void TypeEndOfInput();
  // The console's input, read by vexo's console task; its reads wait in
  // virtual time for the player's next line.
  std::istream& Input();

  // Every set of bindings the client ever had, in order.
  const std::vector<Spells>& History() const { return history_; }
  const std::vector<Event>& Events() const { return events_; }
  void Note(std::string text);
  std::mt19937_64& Rng() { return rng_; }

  // A set the client takes: the PATCH's events, and what it held before.
  struct Sent {
    int64_t champion;
    Spells set;
    Spells before;
    bool answerLost = false;  // vexo never hears that the client took it
  };
  // Called with each set the client takes, before it takes it: the
  // harness checks it against what the player was promised.
  std::function<void(const Sent&)> onTake;
  // Called as the client answers a read of its bindings, with the answer
  // already made: what the player does here lands between vexo's read and
  // whatever vexo does with it.
  std::function<void()> onBindingsRead;
  // Called with the bindings a read of them was answered, once the answer
  // goes out whole (not an error in its place).
  std::function<void(const Spells&)> onBindingsAnswered;
  // Called as the stream tells vexo of a new pick.
  std::function<void()> onPickTold;
  // Called as vexo sends each request, and again once it is answered
  // (before vexo reads the answer): vexo's process may die at either.
  std::function<void(const http::Request&, bool answered)> onExchange;
  // Called as the stream tells vexo the game's phase `phase` ("" for no
  // session): an event that reads, on a connection of the running client.
  std::function<void(const std::string& phase)> onPhaseStreamed;
  // When vexo last asked the running client for the player's bindings.
  Clock::time_point LastBindingsAsk() const { return lastBindingsAsk_; }
  // Called as vexo asks the static-data service for `url`.
  std::function<void(const std::string& url)> onServiceAsked;
  // Whether the champion the client tells changed (or a client started, or
  // champion select began) since the client last took a set.
  // A pick the stream told a moment before the last take may have been
  // read after it, as vexo read one told just before: the next take may be
  // for it.
  bool ChangedSinceLastTake() const {
    return changedSinceTake_ || toldChanges_ != toldChangesAtTake_ || heardJustBeforeTake_;
  }
  // A new vexo process started: it knows of no set sent before.
  // What the client told the process before is lost with it.
  void NoteVexoStarted() {
    // The connections of the process that ended die with it.
    closeLinks("vexo's process ended");
    ++vexoStarts_;
    changedSinceTake_ = true;
    told_ = heard_ = 0;
    picksHeard_.clear();
    ForgetTeamsTold();
  }
  // How often vexo's process started again.
  int VexoStarts() const { return vexoStarts_; }
  // Whether the last set taken came with a lost answer (vexo may send it
  // again, not knowing it arrived).
  bool LastTakeAnswerLost() const { return lastTakeLost_; }

 private:
  class Http;
  class InputBuffer;
  struct Link;
  class Connection;
  // The event of `topic` for every open connection subscribed to it.
  void emit(const std::string& topic, const std::string& kind, const std::string& data);
  void closeLinks(const std::string& why);
  std::string sessionBody() const;
  std::string makeSessionBody() const;
  std::string selectBody() const;
  void beginSelect();
  // The client told vexo this champion, by request or by its stream.
  void hear(int64_t champion);
  // Whether vexo forgot the pick heard last: only a connection of the
  // stream told it, and that connection is closed (vexo forgets what a
  // closed connection told), so the pick told again is news to it (seeds
  // 276151, 286092).
  bool forgotten() const;

  base::Result<http::Response> answer(const http::Request& request);
  std::string settingsText() const;
  std::string makeSettingsText() const;
  void remember();

  Scheduler& scheduler_;
  std::mt19937_64 rng_;
  Clock::time_point streamServedSince_{};
  Clock::time_point streamLastOpen_{};
  std::mt19937_64 streams_;         // the stream's own draws: a day's other moves stay as they were
  std::mt19937_64 settingsFaults_;  // the same, for the client's empty answers
  std::mt19937_64 lineEnds_;        // the same, for a console's line ends
  std::mt19937_64 relaunches_;      // the same, for reconnects and error spells
  std::mt19937_64 afterGameFailures_;
  std::mt19937_64 launchSets_;
  std::mt19937_64 selects_;
  // This champion select as the session shows it, but for the pick, the
  // hover and the ally's hover, kept in the members below.
  simulator::SelectState select_;
  bool turn_ = false;  // the player's pick is in progress
  int lingers_ = 0;    // events still naming the lock-in as the intent
  simulator::SelectKind nextKind_ = simulator::SelectKind::draft;
  Clock::time_point failUntil_{};
  bool crlfDay_ = false;
  bool running_ = false;
  std::string locale_ = "en_US";
  std::string championList_;
  std::optional<ListServed> listServed_;
  int vexoStarts_ = 0;
  int generation_ = 0;
  int port_ = 0;
  std::string token_;
  Clock::time_point refuseUntil_, notReadyUntil_, inputReadyAt_;
  std::string phase_;
  int64_t locked_ = 0;
  int64_t gameId_ = 7000000000;  // the client's id of the game now or last
  bool nextGame_ = false;        // a champion select came since that game
  bool selectLeftInSilence_ = false;
  Clock::time_point sessionAnsweredAt_{};  // the gameflow session's last answer
  int64_t told_ = 0;                       // by request
  int64_t heard_ = 0;                      // by request or by the stream
  bool heardByStream_ = false;
  std::vector<int64_t> picksHeard_;
  uint64_t toldChanges_ = 0, toldChangesAtTake_ = 0;  // how often the champion told changed
  Clock::time_point heardChangeAt_{};                 // when the stream last told a new one
  bool heardJustBeforeTake_ = false;
  bool noDelegate_ = false;
  bool noSelectSession_ = false;
  bool teams_ = true;
  bool fullSessions_ = false;
  int teamsTold_ = 0;
  int teamsGeneration_ = 0;  // the client that gave them
  Spells spells_;
  // Events the client holds as null while they have no key, as a real
  // client's settings do: written so in its answers.
  std::vector<std::string> nulls_;
  // The next read of the input settings answers no event at all, as a
  // client reloading its settings after a game may.
  bool emptyAnswerDue_ = false;
  bool emptyAnswerDrawn_ = false;  // once a game
  std::string defaultSettings_;
  int errorRate_ = 0;
  uint64_t failuresGiven_ = 0;
  Clock::time_point lastSessionPoll_, lastBindingsAsk_{};
  Clock::time_point startedAt_{}, stoppedAt_{};
  std::optional<Clock::time_point> reachedAt_;
  Service service_ = Service::up;
  Duration clockStep_{0};
  bool changedSinceTake_ = false;
  std::vector<int64_t> lobbyPicks_;
  bool lastTakeLost_ = false;
  std::vector<Spells> history_;
  std::vector<std::string> phasesTold_;
  Clock::time_point phaseToldAt_{};
  bool streamOpenAtStop_ = false;
  Clock::time_point lagUntil_{};
  std::vector<Event> events_;
  uint64_t listingFailures_ = 0;
  Clock::time_point listingFailsUntil_{};
  StreamFault streamFault_ = StreamFault::none;
  std::vector<std::shared_ptr<Link>> links_;  // open connections of the running client
  uint64_t dials_ = 0;
  bool selectDeleted_ = true;  // champion select's end was sent
  int64_t allyIntent_ = 0;     // the champion the ally hovers
  int64_t hover_ = 0;          // the champion the player hovers, not locked in
  int bindingsResets_ = 0;
  PhaseChange phaseChange_;
  int sessionGeneration_ = 0;  // the client whose session vexo was last told
  // Told by an event sent since the newest lock-in: one sent before it
  // tells of the lock-in before, though it may name the same champion.
  struct PickHeard {
    Clock::time_point at;
    std::shared_ptr<Link> link;
    int64_t champion;
    uint64_t lockIn;
  };
  uint64_t lockIns_ = 0;
  std::optional<PickHeard> pickHeard_;
  std::unique_ptr<InputBuffer> inputBuffer_;
  std::unique_ptr<std::istream> input_;
  // The last answers of the session and of the input settings, with what
  // made them: vexo asks far more often than they change.
  struct SessionMade {
    std::string phase;
    int64_t locked, gameId;
    bool teams, full;
    std::string body;
  };
  mutable std::optional<SessionMade> sessionMade_;
  struct SettingsMade {
    Spells spells;
    std::vector<std::string> nulls;
    std::string defaults, text;
  };
  mutable std::optional<SettingsMade> settingsMade_;
};

}  // namespace sim
