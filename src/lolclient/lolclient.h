// The connector to the running League of Legends client's local HTTPS API.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "game/game.h"
#include "http/http.h"
#include "keybindings/keybindings.h"
#include "lolclient/records.h"

namespace lolclient {

// The limit on each exchange, from connecting to the last byte.
inline constexpr std::chrono::nanoseconds HTTP_TIMEOUT = http::exchangeTimeLimit;

// Immutable after construction and safe for concurrent calls: the worker's
// loop and its after-game save tasks share one. Every request carries the
// client's token as basic authorization (user "riot"); the client's own
// certificate is not verified. The token never appears in an error text.
class LoLClient {
 public:
  LoLClient(std::unique_ptr<http::Client> http, std::string authToken, std::string url);
  LoLClient(const LoLClient&) = delete;
  LoLClient& operator=(const LoLClient&) = delete;

  // The number of the champion the player has locked in; 0 for none. Fails
  // on any status but 200.
  base::Result<int64_t> GetLockedChampion() const;

  // The gameflow session. The client's own "no session" (404 with
  // errorCode "RPC_ERROR" and message "No gameflow session exists.") is an
  // empty session (phase "No game"). Fails on every other answer but 200,
  // other 404s included (a client that is still starting answers "Resource
  // not found."), so that an error answer never reads as the end of a game.
  base::Result<game::Game> GetGameSession() const;

  // The client's current bindings, reduced to the 28 spell events. Fails on
  // any status but 200, so an error answer never passes for a set. `within`
  // limits the exchange below the connector's own limit.
  base::Result<keybindings::KeyBindings> GetKeyBindings(
      std::optional<std::chrono::milliseconds> within = std::nullopt) const;

  // Sends the set to the client; succeeds on status 200 only.
  base::Status PatchKeyBindings(keybindings::KeyBindings keybindings) const;
  // Sends these events alone: the client keeps every other binding it has.
  base::Status PatchNamedEvents(const keybindings::NamedEvents& events) const;

  // The player's own id (puuid) on this client, which the game's teams name.
  // Fails on any status but 200 and on an answer without one.
  base::Result<std::string> GetPlayerPuuid() const;

  // The champion the player holds in the champion-select session (the
  // player's own cell of their team); 0 for none yet. For when the locked-in
  // champion cannot be read: a swap or trade in the last seconds shows here.
  // Fails on any status but 200 and when the session names no cell of the
  // player.
  base::Result<int64_t> GetChampSelectPick() const;

  // The client's language ("zh_CN"), for when its command line does not
  // say. Fails on any status but 200 and on an answer without one.
  base::Result<std::string> GetRegionLocale() const;

  // The client's champion list in its language, as it sent it, unread.
  // Fails on any status but 200: a client still starting has none yet.
  base::Result<std::string> GetChampionSummary() const;

  // The champion-select session's word on the player (see
  // ChampSelectSession::Mine). Fails on any status but 200 (outside
  // champion select the client answers 404 "No active delegate") and when
  // the session names no cell of the player (a spectator's).
  base::Result<ChampSelectSession::Player> GetChampSelectPlayer() const;

  // The lobby: its queue and the champions the player picked in it. Fails
  // on any status but 200 (no lobby: 404).
  base::Result<Lobby> GetLobby() const;

  // Whether both talk to the same client process (same address and token):
  // a client started again has a new token.
  bool SameClientAs(const LoLClient& other) const { return url_ == other.url_ && authToken_ == other.authToken_; }

 private:
  struct Texts;
  base::Result<http::Response> get(std::string_view path, const Texts& texts,
                                   std::optional<std::chrono::milliseconds> within = std::nullopt) const;
  // A GET whose 200 answer decodes to a T; any other answer fails.
  template <class T>
  base::Result<T> getRecord(std::string_view path, const Texts& texts,
                            std::optional<std::chrono::milliseconds> within = std::nullopt) const;
  template <class T>
  static base::Result<T> decodeAnswer(const http::Response& response, const Texts& texts);
  base::Status patch(base::Result<std::string> body) const;
  void setAuthorizationHeader(http::Request& request) const;
  std::string buildAuthorizationToken() const;

  const std::unique_ptr<http::Client> http_;
  const std::string authToken_;
  const std::string url_;  // ends in "/"
};

// The connector of the client the worker follows now, for the tasks that
// outlive one worker (after-game saves): each worker setup replaces it, so a
// client started again is reached at its new address. Safe from any thread.
class CurrentClient {
 public:
  void Set(std::shared_ptr<const LoLClient> client) {
    std::lock_guard<std::mutex> lock(mu_);
    client_ = std::move(client);
  }
  // Null before the first Set.
  std::shared_ptr<const LoLClient> Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return client_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const LoLClient> client_;  // guarded by mu_
};

// The basic authorization's credentials ("riot:<password>" in base64) for
// the client's password: its API and its event stream take the same.
std::string AuthorizationToken(std::string_view authToken);

// `clientURL` is a format whose one "%s" receives `port`
// ("https://127.0.0.1:%s/"). Cannot fail.
std::shared_ptr<LoLClient> NewLoLClient(const std::string& authToken, std::string_view clientURL,
                                        const std::string& port);

}  // namespace lolclient
