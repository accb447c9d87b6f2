/*
 * Turns each question to the League client's local API into one HTTPS exchange and one result.
 * Reads go through get, which builds, authorizes and sends the request; decodeAnswer then takes
 * status 200 only and decodes the body into a record. Writes arrive at patch as encoded JSON. A
 * failing step returns at once with a text that names the question asked and ends in the cause.
 * Connectors share one piece of state: the set of clients already outlined in the log, guarded by
 * outlinedMu.
 */
#include "lolclient/lolclient.h"

#include <mutex>
#include <set>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "lolclient/records.h"
#include "plog/plog.h"

namespace lolclient {
namespace {

// The paths start without a slash because get and patch append them directly to url_, which ends
// in one.
constexpr std::string_view currentChampionPath = "lol-champ-select/v1/current-champion";
constexpr std::string_view sessionPath = "lol-gameflow/v1/session";
constexpr std::string_view inputSettingsPath = "lol-game-settings/v1/input-settings";
constexpr std::string_view summonerPath = "lol-summoner/v1/current-summoner";
constexpr std::string_view champSelectSessionPath = "lol-champ-select/v1/session";
constexpr std::string_view regionLocalePath = "riotclient/region-locale";
constexpr std::string_view championSummaryPath = "lol-game-data/assets/v1/champion-summary.json";

// An answer without the field decodes to an empty locale; GetRegionLocale turns that into a
// failure.
struct RegionLocale {
  std::string locale;
  static constexpr auto jsonFields() { return std::tuple{json::Field("locale", &RegionLocale::locale)}; }
};
constexpr std::string_view lobbyPath = "lol-lobby/v2/lobby";

struct Summoner {
  std::string puuid;
  static constexpr auto jsonFields() { return std::tuple{json::Field("puuid", &Summoner::puuid)}; }
};

// The client's error object, as far as telling "no session" goes.
struct ErrorObject {
  std::string errorCode;
  std::string message;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("errorCode", &ErrorObject::errorCode), json::Field("message", &ErrorObject::message)};
  }
};

// Both fields have to match: a client still starting sends the same errorCode with another
// message. A body that does not decode gives false, so an empty 404 ends as a refusal and not as
// the end of a game.
bool isNoSession(std::string_view body) {
  ErrorObject error;
  if (!json::Decode(body, error, json::Trailing::ignore)) return false;
  return error.errorCode == "RPC_ERROR" && error.message == "No gameflow session exists.";
}

}  // namespace

// What each failure of one request is called: its texts take the cause.
struct LoLClient::Texts {
  // get uses this one when the request cannot be built, so before anything is sent.
  std::string_view creating;
  // get uses this one when the exchange yields no complete response: connection refused, time run
  // out, or a body cut short.
  std::string_view performing;
  std::string_view refused;     // any status but 200
  std::string_view unreadable;  // a 200 whose body does not decode
};

LoLClient::LoLClient(std::unique_ptr<http::Client> http, std::string authToken, std::string url)
    : http_(std::move(http)), authToken_(std::move(authToken)), url_(std::move(url)) {
  // The header carries the token inside base64, where its plain text does not appear, so the
  // encoded form is registered on its own. Both calls read the member: the parameter was moved
  // from above.
  plog::NeverLog(authToken_);
  plog::NeverLog(buildAuthorizationToken());
}

namespace {

// The clients whose input settings were outlined in the log, by address and
// token: one client, however many connectors reach it, is outlined once.
std::mutex outlinedMu;
// Each entry is the address, a space and the token, so a client started again with a new token
// counts as a new one. Entries stay for the life of the process.
std::set<std::string> outlined;  // guarded by outlinedMu

// So that a player's log can tell whether the client keeps bindings beside
// the 28 spell events (a champion's own, say), which vexo leaves alone.
void outline(std::string_view url, std::string_view document) {
  // The body has already been decoded once as KeyBindings, but that record keeps the spell events
  // only, so the names of everything else have to be read from the text again.
  const auto found = keybindings::OutlineOf(document);
  // A failure here is logged and goes no further: GetKeyBindings still returns the bindings it
  // decoded.
  if (!found) {
    plog::ErrorfWithBackup("the client's input settings at %s cannot be outlined: %s\n", url, found.error());
    return;
  }
  // Bounds the log line: at most 100 names, each cut by Abridged with a limit of 40. With 103
  // names the text holds the first 100 and ends in " and 3 more"; with exactly 100 nothing is
  // added.
  const auto names = [](const std::vector<std::string>& all) {
    constexpr size_t most = 100;
    std::string text;
    for (size_t i = 0; i < all.size() && i < most; ++i) text += (i == 0 ? "" : ", ") + base::Abridged(all[i], 40);
    if (all.size() > most) text += base::Sprintf(" and %s more", all.size() - most);
    return text;
  };
  // Empty lists get words of their own, since names would return an empty text for them and leave
  // the sentence unfinished.
  plog::Infof("the client at %s keeps these sections in its input settings: %s; its GameEvents hold %s", url,
              found->sections.empty() ? "none" : names(found->sections),
              found->otherEvents.empty()
                  ? std::string("nothing beside the 28 spell events vexo changes")
                  : base::Sprintf("%s %s beside the 28 spell events vexo changes: %s", found->otherEvents.size(),
                                  found->otherEvents.size() == 1 ? "event" : "events", names(found->otherEvents)));
}

}  // namespace

std::string AuthorizationToken(std::string_view authToken) {
  // The token "abc" becomes "riot:abc" and then "cmlvdDphYmM=".
  return base::Base64Encode("riot:" + std::string(authToken));
}

std::string LoLClient::buildAuthorizationToken() const { return AuthorizationToken(authToken_); }

void LoLClient::setAuthorizationHeader(http::Request& request) const {
  // This appends and does not replace, so it must run once for each request; a second call would
  // leave two Authorization headers.
  request.headers.emplace_back("Authorization", "Basic " + buildAuthorizationToken());
}

// Returns the response whatever its status: only a request that cannot be built or exchanged is an
// error here. Callers have to check the status before they use the body.
base::Result<http::Response> LoLClient::get(std::string_view path, const Texts& texts,
                                            std::optional<std::chrono::milliseconds> within) const {
  auto request = http::NewRequest("GET", url_ + std::string(path), std::nullopt);
  if (!request) return base::Failf(texts.creating, request.error());
  // With nullopt the request has no limit of its own and the connector's HTTP_TIMEOUT applies.
  request->timeLimit = within;
  setAuthorizationHeader(*request);
  auto response = http_->Do(*request);
  if (!response) return base::Failf(texts.performing, response.error());
  return response;
}

template <class T>
base::Result<T> LoLClient::decodeAnswer(const http::Response& response, const Texts& texts) {
  // An error answer is no data: the client's error object ({"errorCode":
  // ...}) would decode to an empty record (28 empty bindings a save would
  // store, no champion, no phase).
  if (response.status != 200) return base::Failf(texts.refused, response.statusLine);
  // The braces matter for plain numbers: they give an int64_t a defined 0 before decoding. The
  // body null, the client's way to say "no champion", comes out as 0 as well.
  T record{};
  if (auto st = json::Decode(response.body, record, json::Trailing::ignore); !st) {
    return base::Failf(texts.unreadable, st.error());
  }
  return record;
}

// For calls that need nothing but the record. GetGameSession and GetKeyBindings run the two steps
// themselves because they also look at the raw response.
template <class T>
base::Result<T> LoLClient::getRecord(std::string_view path, const Texts& texts,
                                     std::optional<std::chrono::milliseconds> within) const {
  auto response = get(path, texts, within);
  if (!response) return std::unexpected(response.error());
  return decodeAnswer<T>(*response, texts);
}

base::Result<int64_t> LoLClient::GetLockedChampion() const {
  // The client answers 404 with an error object while it has no delegate
  // (late in champion select): that is no number, not "nothing locked in".
  return getRecord<int64_t>(currentChampionPath, {"could not ask the client for the locked-in champion: %s",
                                                  "the client did not answer when asked for the locked-in champion: %s",
                                                  "the client refused to give the locked-in champion: %s",
                                                  "the client's answer for the locked-in champion does not read: %s"});
}

base::Result<game::Game> LoLClient::GetGameSession() const {
  const Texts texts{
      "could not ask the client for the game phase: %s", "the client did not answer when asked for the game phase: %s",
      "the client refused to give the game phase: %s", "the client's answer for the game phase does not read: %s"};
  auto response = get(sessionPath, texts);
  if (!response) return std::unexpected(response.error());
  // Only the client's own "no session" says the game is over. Any other
  // error (a 503 while it is busy, a 401 from a client that restarted, the
  // 404 "Resource not found." of a client still starting) says nothing about
  // the game: its body must not read as an empty phase.
  if (response->status == 404 && isNoSession(response->body)) return game::Game{};
  return decodeAnswer<game::Game>(*response, texts);
}

base::Result<keybindings::KeyBindings> LoLClient::GetKeyBindings(
    std::optional<std::chrono::milliseconds> within) const {
  const Texts texts{"could not ask the client for the key bindings: %s",
                    "the client did not answer when asked for the key bindings: %s",
                    "the client refused to give the key bindings: %s",
                    "the client's answer for the key bindings does not read: %s"};
  auto response = get(inputSettingsPath, texts, within);
  if (!response) return std::unexpected(response.error());
  auto record = decodeAnswer<keybindings::KeyBindings>(*response, texts);
  // Only an answer that decoded is outlined, so an error on the first read does not use up the
  // client's one outline.
  if (record) {
    bool first = false;
    {
      // The lock covers the insert alone. When several threads bring the same client at once,
      // insert reports true to just one of them; the parsing and logging then run without holding
      // up the others.
      std::lock_guard<std::mutex> lock(outlinedMu);
      first = outlined.insert(url_ + " " + authToken_).second;
    }
    if (first) outline(url_, response->body);
  }
  return record;
}

base::Status LoLClient::PatchKeyBindings(keybindings::KeyBindings keybindings) const {
  return patch(json::Encode(keybindings));
}

base::Status LoLClient::PatchNamedEvents(const keybindings::NamedEvents& events) const {
  return patch(json::Encode(events));
}

// Takes the encoder's result unopened, so that both Patch calls share one text for a failed
// encoding. It is taken by value because the JSON is moved on into the request.
base::Status LoLClient::patch(base::Result<std::string> body) const {
  if (!body) return base::Failf("the key bindings could not be written as JSON: %s", body.error());
  auto request = http::NewRequest("PATCH", url_ + std::string(inputSettingsPath), std::move(*body));
  if (!request) return base::Failf("could not send the key bindings to the client: %s", request.error());
  setAuthorizationHeader(*request);
  auto response = http_->Do(*request);
  if (!response) return base::Failf("the client did not answer when sent the key bindings: %s", response.error());
  // Other success codes count as refusals too: a 204 fails with "204 No Content".
  if (response->status != 200) {
    return base::Failf("the client refused the key bindings sent: %s", response->statusLine);
  }
  return {};
}

base::Result<std::string> LoLClient::GetPlayerPuuid() const {
  auto summoner = getRecord<Summoner>(
      summonerPath,
      {"could not ask the client who the player is: %s", "the client did not answer when asked who the player is: %s",
       "the client refused to say who the player is: %s", "the client's answer for the player does not read: %s"});
  if (!summoner) return std::unexpected(summoner.error());
  // An answer without the field still decodes, to an empty id. Passing that on would have the
  // caller look for a player with no name in the game's teams.
  if (summoner->puuid.empty()) return base::Fail("the client's answer for the player names no player");
  return summoner->puuid;
}

base::Result<std::string> LoLClient::GetRegionLocale() const {
  auto answer = getRecord<RegionLocale>(
      regionLocalePath,
      {"could not ask the client for its language: %s", "the client did not answer when asked for its language: %s",
       "the client refused to say its language: %s", "the client's answer for its language does not read: %s"});
  if (!answer) return std::unexpected(answer.error());
  if (answer->locale.empty()) return base::Fail("the client's answer for its language names none");
  return answer->locale;
}

base::Result<std::string> LoLClient::GetChampionSummary() const {
  // The last two texts are empty because nothing reads them: get uses the first two, the refusal
  // is worded below, and the body is not decoded.
  auto response = get(championSummaryPath, {"could not ask the client for its champion list: %s",
                                            "the client did not answer when asked for its champion list: %s", "", ""});
  if (!response) return std::unexpected(response.error());
  if (response->status != 200)
    return base::Failf("the client refused to give its champion list: %s", response->statusLine);
  // The body is a member of the response, so without std::move the return would copy the whole
  // list.
  return std::move(response->body);
}

base::Result<ChampSelectSession::Player> LoLClient::GetChampSelectPlayer() const {
  auto session = getRecord<ChampSelectSession>(
      champSelectSessionPath, {"could not ask the client for the champion-select session: %s",
                               "the client did not answer when asked for the champion-select session: %s",
                               "the client refused to give the champion-select session: %s",
                               "the client's answer for the champion-select session does not read: %s"});
  if (!session) return std::unexpected(session.error());
  // A session can decode well and hold no cell of the player. That must stay a failure: as
  // champion 0 it would read as "none yet".
  if (auto mine = session->Mine()) return std::move(*mine);
  return base::Fail("the champion-select session names no cell of the player");
}

base::Result<int64_t> LoLClient::GetChampSelectPick() const {
  auto mine = GetChampSelectPlayer();
  if (!mine) return std::unexpected(mine.error());
  // A champion hovered is not locked in: its set would go out for a pick
  // the player may still change.
  return mine->locked;
}

base::Result<Lobby> LoLClient::GetLobby() const {
  return getRecord<Lobby>(
      lobbyPath,
      {"could not ask the client for the lobby: %s", "the client did not answer when asked for the lobby: %s",
       "the client refused to give the lobby: %s", "the client's answer for the lobby does not read: %s"});
}

std::shared_ptr<LoLClient> NewLoLClient(const std::string& authToken, std::string_view clientURL,
                                        const std::string& port) {
  // The limit is kept in nanoseconds and handed over in milliseconds; the cast drops any part
  // below one millisecond.
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(HTTP_TIMEOUT);
  // The format's closing slash has to survive, since the paths are appended to the result: "%s/"
  // with port "5000" ends in "5000/".
  return std::make_shared<LoLClient>(http::NewClient({timeout, http::Verify::off}), authToken,
                                     base::Sprintf(clientURL, port));
}

}  // namespace lolclient
