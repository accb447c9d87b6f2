// A stand-in for the League of Legends client's local API and for the
// static-data service, for tests and the demo. The client side speaks HTTPS
// on 127.0.0.1 with a certificate made at start, on a free port, and checks
// basic authorization against a random token, as the real client does.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  // When it came, on the wall clock (a script outside compares it with its
  // own clock).
  std::chrono::system_clock::time_point at = std::chrono::system_clock::now();
};

// How to answer a call instead of the normal answer.
struct Fault {
  enum class Kind { status, hang, closeMidBody };
  Kind kind = Kind::status;
  int status = 500;
  std::string body;                      // for status (may be empty)
  std::chrono::milliseconds hang{6000};  // for hang: the wait before answering normally
};

// A fault kind's name on the control interface ("status", "hang",
// "closeMidBody"); an unknown name reads as status.
inline const char* FaultKindName(Fault::Kind kind) {
  switch (kind) {
    case Fault::Kind::hang: return "hang";
    case Fault::Kind::closeMidBody: return "closeMidBody";
    case Fault::Kind::status: break;
  }
  return "status";
}
inline Fault::Kind FaultKindFromName(std::string_view name) {
  for (Fault::Kind kind : {Fault::Kind::hang, Fault::Kind::closeMidBody}) {
    if (name == FaultKindName(kind)) return kind;
  }
  return Fault::Kind::status;
}

class ClientSimulator {
 public:
  // The event stream the client serves on its port: on, off (no stream:
  // an upgrade is answered 404 and the streams open are cut), stalled
  // (opened and subscribed, but silent) or twice (every event sent twice).
  enum class StreamMode { on, off, stalled, twice };

  struct Options {
    std::string token;  // random when empty
    int port = 0;       // a free one when 0
    // Just after start the real client refuses connections for a moment,
    // then answers 404 errors for a while.
    std::chrono::milliseconds refuseFor{0};
    std::chrono::milliseconds notReadyFor{0};
    // How long an idle connection is kept open. Stop() waits for the
    // connections peers keep alive, up to this long.
    int keepAliveSeconds = 120;
    StreamMode stream = StreamMode::on;
    // The client's language: on its command line ("--locale=zh_CN") unless
    // `localeOnCommandLine` is false, and in its answer to region-locale.
    std::string locale = "en_US";
    bool localeOnCommandLine = true;
    // The champion list the client serves in its language; empty: the one
    // of ChampionSummary(locale).
    std::string championSummary{};
  };

  // Starts serving on a thread of its own. Returns nullptr when it cannot.
  static std::unique_ptr<ClientSimulator> Start(const Options& options);
  virtual ~ClientSimulator() = default;

  virtual int Port() const = 0;
  virtual const std::string& Token() const = 0;
  // A line shaped like the client process's command line, with the options
  // that carry the port and the token.
  virtual std::string CommandLine() const = 0;

  // The gameflow phase ("Lobby", "ChampSelect", "InProgress", ...), or
  // nullopt for no session at all (answered with 404 and an error object).
  virtual void SetPhase(std::optional<std::string> phase) = 0;
  // The champion locked in (0: none). A real client's champion select:
  // the player's pick action names it, completed, and so does their cell.
  virtual void SetLockedChampion(int64_t champion) = 0;
  // The champion the player hovers in their turn, not locked in (0: none):
  // their pick action and their cell's intent name it (the cell's champion
  // stays 0, as since 2025), and the current champion is none.
  virtual void SetHover(int64_t champion) = 0;
  // The id of the game the session names from now on: a client started in
  // a game of its own, not the one a client before it played.
  virtual void SetGameId(int64_t id) = 0;
  // The lobby of a queue whose lobby picks the champions, one per position
  // (Swiftplay 480, Quickplay 490): its queue and the player's picks,
  // answered at "lol-lobby/v2/lobby" from the lobby until the game
  // launches (404 elsewhere). No picks: a queue that picks in champion
  // select.
  struct LobbyPick {
    int64_t champion = 0;
    std::string position;  // "MIDDLE", "BOTTOM", ...
  };
  virtual void SetLobby(int64_t queueId, std::vector<LobbyPick> picks) = 0;
  // The champion select of such a queue, the champion given: the player's
  // cell names it at its position, no pick action is theirs, the locked-in
  // champion answers none, and the game's teams name it from GameStart on.
  virtual void SetGivenChampion(int64_t champion, std::string position) = 0;
  // A champion-select session as a real client sent it (a capture's), from
  // now on in place of the one built here: answered as it stands, told on
  // the stream, and the locked-in champion is the player's completed pick
  // in it (their cell's champion when no pick is theirs). nullopt: back to
  // the built one.
  virtual void SetChampSelectSession(std::optional<std::string> session) = 0;
  // The whole input-settings document; a PATCH merges into it section by
  // section, as the client does.
  virtual void SetInputSettings(std::string document) = 0;
  virtual std::string InputSettings() const = 0;
  // Changes one binding of the GameEvents section, as a player would in game.
  virtual void SetGameEvent(const std::string& event, const std::string& binding) = 0;

  // Answers the next `times` calls of `method` `path` (all of them when
  // negative) with the fault. Paths have no leading "/".
  virtual void SetFault(const std::string& method, const std::string& path, Fault fault, int times = -1) = 0;
  virtual void ClearFaults() = 0;

  // The client's language from now on, as the options give it at start;
  // its champion list becomes ChampionSummary(locale).
  virtual void SetLocale(const std::string& locale, bool onCommandLine) = 0;

  // Back to the state Start left it in, for tests that share one
  // simulator: no session, nothing locked in, hovered, given or replayed,
  // a queue that picks in champion select, the first game's id, the
  // default input settings, no fault and no request recorded, and the
  // stream, language and champion list of its options.
  virtual void Reset() = 0;

  virtual void SetStreamMode(StreamMode mode) = 0;
  // Cuts every stream open now, as a client that drops them; they may be
  // opened again.
  virtual void DropStreams() = 0;
  // The streams open now subscribed to both topics the client sends here:
  // the gameflow session and champion select's session.
  virtual int Subscribed() const = 0;

  std::vector<RecordedRequest> Requests() const { return RequestsSince(0); }
  // The requests recorded after the first `first` ones.
  virtual std::vector<RecordedRequest> RequestsSince(size_t first) const = 0;
  virtual void ClearRequests() = 0;
  // TLS handshakes completed so far (each new connection makes one).
  virtual int Handshakes() const = 0;

  virtual void Stop() = 0;
};

// A stream mode's name on the control interface ("on", "off", "stalled",
// "twice"); nullopt for another.
std::optional<ClientSimulator::StreamMode> StreamModeFromName(std::string_view name);

// The static-data service over plain HTTP on 127.0.0.1: "api/versions.json"
// and "cdn/<version>/data/en_US/champion.json", and the lists of the other
// languages LocalChampionList has (any other is answered 403, as the
// service's store answers a missing file).
class StaticDataServer {
 public:
  // Documents default to a small catalogue of the project's own.
  static std::unique_ptr<StaticDataServer> Start(std::optional<std::string> versions = std::nullopt,
                                                 std::optional<std::string> champions = std::nullopt);
  virtual ~StaticDataServer() = default;
  virtual int Port() const = 0;
  virtual std::string BaseURL() const = 0;             // "http://127.0.0.1:<port>/"
  virtual std::vector<std::string> Paths() const = 0;  // requested so far
  // Every request whose path starts with `pathPrefix` ("/cdn/" for the
  // champion lists, "/api/" for the versions) is answered with `status` and
  // `body` from now on; the service's error pages are JSON too.
  virtual void FailPaths(std::string pathPrefix, int status, std::string body) = 0;
  virtual void Stop() = 0;
};

// Lets another process drive a simulator over plain HTTP on 127.0.0.1:
// POST reset (ClientSimulator::Reset, then the lobby the simulator
// process starts in), phase, champion, game-event ("event\nbinding"),
// input-settings, fault (a JSON object: method, path, kind, status, body,
// hangMs, times), clear-faults, clear-requests, stream (a stream mode's
// name, or "drop"), locale ("zh_CN", or "zh_CN asked": not on the command
// line); GET input-settings, handshakes, subscribed,
// requests[?first=N] (a JSON array of method, path, body,
// headers). The Windows tests under Wine drive the worker and the console
// against a simulator run natively this way.
class ControlServer {
 public:
  static std::unique_ptr<ControlServer> Start(ClientSimulator& client);
  virtual ~ControlServer() = default;
  virtual std::string BaseURL() const = 0;  // "http://127.0.0.1:<port>/"
};

// A fault a scenario step sets: `times` answers of `method` `path` (all of
// them when negative).
struct StepFault {
  std::string method, path;
  Fault fault;
  int times = -1;
};

// One step of a scenario: what changes on the client, and for how long it
// holds (for ever when `seconds` is missing; the scenario ends there).
struct ScenarioStep {
  std::optional<std::string> phase;                           // nullopt: no session at all
  std::optional<int64_t> champion;                            // the champion locked in from this step on
  std::optional<int64_t> hover;                               // ... hovered, not locked in
  std::optional<int64_t> game;                                // the game's id from this step on
  std::vector<std::pair<std::string, std::string>> bindings;  // GameEvents the player changes
  // When present, the faults from this step on, in place of any set before
  // (an empty list clears them).
  std::optional<std::vector<StepFault>> faults;
  // When present, the event stream from this step on: a mode's name, or
  // "drop" to cut the streams open now.
  std::optional<std::string> stream;
  std::optional<double> seconds;
};

// A scenario from its JSON text, an array of steps such as
//   [{"phase": "ChampSelect", "champion": 103, "seconds": 5},
//    {"phase": "InProgress", "seconds": 10, "bindings": {"evtCastSpell1": "[a]"},
//     "faults": [{"method": "GET", "path": "lol-gameflow/v1/session", "status": 503, "body": "{}", "times": 1}]}]
// ("kind" and "hangMs" as on the control interface; "stream" as the
// step's field), or from one of the
// names below. nullopt when it is neither.
std::optional<std::vector<ScenarioStep>> ParseScenario(const std::string& nameOrJson);

// Built-in scenarios, following the phases of a real client's game with
// shortened times: "game" (lobby, matchmaking, ready check, champion select
// with Ahri locked in, GameStart, the game in which the player rebinds
// spell 1 to [z], WaitingForStats, PreEndOfGame, EndOfGame, lobby) and
// "reconnect" (the same, with a Reconnect in the middle of the game, after
// which the player rebinds spell 1 to [r]).
const std::string& RealGameScenario();
const std::string& ReconnectScenario();
// "errors": the "game" scenario's champion select and game with the errors a
// real client answers: 404 "No active delegate" for the locked-in champion
// and the champion-select session in the last seconds of champion select,
// and one 503 for the session in
// mid-game, after which the player rebinds spell 1 to [y].
const std::string& ErrorsScenario();

// Applies a step to the client and returns a line describing it.
std::string ApplyStep(ClientSimulator& client, const ScenarioStep& step);

// The input settings a fresh client holds: shaped as a real client's, with
// spell events held as null (the literal, as a real client's persisted
// settings hold it) and as an empty text beside "[<Unbound>]" and keys.
const std::string& DefaultInputSettings();
// A small champion list shaped like the service's, with Ahri (103) among others.
const std::string& DefaultChampionList();
// The same champions in the client's champion list of `locale`, shaped as
// the client serves it (the entry of id -1 first): "zh_CN" as the Chinese
// client's (a title-style name, the champion's own name as description),
// any other in English, in the older shape without descriptions.
std::string ChampionSummary(std::string_view locale);
// The same champions in the service's list of `locale`: "zh_CN" with its
// swapped name and title; nullopt for a language it has no list of here.
std::optional<std::string> LocalChampionList(std::string_view locale);

// The player's own id, as the client's summoner and a game's teams give it.
inline constexpr std::string_view playerPuuid = "00000000-0000-4000-8000-000000000001";

// A session shaped like the client's (every section present), with the
// phase and whether the game process runs filled in. From the game's start
// on, unless `teams` is false, the teams name each player's champion: the
// player's (`puuid`) is `champion`, beside an ally and an opponent. The
// game is `gameId` (0: none, as in champion select).
std::string SessionDocument(const std::string& phase, int64_t champion, std::string_view puuid = playerPuuid,
                            bool teams = true, int64_t gameId = 6021453312);

}  // namespace simulator
