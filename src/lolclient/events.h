// The client's event stream: WAMP 1.0 messages over the WebSocket of its
// local API (wss://127.0.0.1:<port>/, the same credentials, subprotocol
// "wamp"). A message is a JSON array: [5, "<topic>"] subscribes to a
// topic; [8, "<topic>", {"data": ..., "eventType": ..., "uri": ...}] is an
// event. Every message is outside input: read with the same typed layer and
// the same checks as an answer to a request, so an event never says more
// than the answer to the matching request would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "game/game.h"
#include "lolclient/records.h"

namespace lolclient {

// The gameflow session's topic, and champion select's.
inline constexpr std::string_view sessionTopic = "OnJsonApiEvent_lol-gameflow_v1_session";
inline constexpr std::string_view champSelectTopic = "OnJsonApiEvent_lol-champ-select_v1_session";

// The message that subscribes to `topic`.
std::string SubscribeMessage(std::string_view topic);

// An event of the stream, its data still as text.
struct Event {
  enum class Kind { create, update, remove };
  std::string topic;
  Kind kind = Kind::update;
  std::string uri;
  std::string data;  // the data's JSON text, "null" when the client sent none
};

// One message of the stream: an event, or nullopt for a WAMP message that
// is no event (the welcome, a reply). Fails, saying what is wrong, when the
// message is no WAMP message or an event lacks its topic, kind or data.
base::Result<std::optional<Event>> ReadMessage(std::string_view message);

// The gameflow session an event of `sessionTopic` carries. A Delete is the
// client's own "no session" (phase "No game"), as its 404 for the request.
// Fails for another topic, or data that does not decode as a session or
// has no phase.
base::Result<game::Game> SessionOf(const Event& event);

// The player's state in a champion-select event (see
// ChampSelectSession::Mine); nullopt when champion select is over (a
// Delete). Fails for another topic, data that does not decode, or a session
// without the player's cell (one still being made: no news).
base::Result<std::optional<ChampSelectSession::Player>> PickOf(const Event& event);

}  // namespace lolclient
