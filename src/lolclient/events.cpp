/*
 * Turns the text of the client's WebSocket messages into typed values in two stages, and builds
 * the text that subscribes to a topic. ReadMessage checks the WAMP frame and keeps the event's
 * data as JSON text; SessionOf or PickOf then decodes that text, each for its own topic. What does
 * not read comes back as an error in the Result. No state is kept between calls.
 */
#include "lolclient/events.h"

#include <iterator>
#include <tuple>

#include "json/json.h"
#include "lolclient/records.h"

namespace lolclient {
namespace {

// WAMP 1.0's message types.
constexpr int64_t subscribeType = 5;
constexpr int64_t eventType = 8;

// The third item of an event. Its data stays a reference to the parsed node, so the shape is left
// to SessionOf and PickOf; the node pointer stays null when the key is absent, while a JSON null
// has a node.
struct Payload {
  json::NodeRef data;
  std::string eventType;
  std::string uri;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("data", &Payload::data), json::Field("eventType", &Payload::eventType),
                      json::Field("uri", &Payload::uri)};
  }
};

}  // namespace

std::string SubscribeMessage(std::string_view topic) {
  // A topic is the program's own constant; encoded all the same, so no
  // text can break out of its string.
  auto text = json::Encode(std::string(topic));
  return "[" + std::to_string(subscribeType) + "," + text.value_or("\"\"") + "]";
}

base::Result<std::optional<Event>> ReadMessage(std::string_view message) {
  auto document = json::Parse(message, json::Trailing::forbid);
  if (!document) return base::Failf("the client's event does not read: %s", document.error());
  const json::Node& root = document->root();
  if (root.kind != json::Kind::array || root.count == 0) {
    return base::Fail("the client's event is no WAMP message: not an array with a type first");
  }
  auto item = root.children().begin();
  int64_t type = -1;
  if (auto st = json::DecodeNode(*item, type); !st) {
    return base::Failf("the client's event is no WAMP message: its type does not read: %s", st.error());
  }
  // This comes before the count check because other message types have other lengths: a welcome of
  // four items is no event, but no error either.
  if (type != eventType) return std::nullopt;
  // The item is stepped forward twice below, which exactly three items allow.
  if (root.count != 3) return base::Failf("the client's event has %s items, not 3", root.count);
  Event event;
  if (auto st = json::DecodeNode(*++item, event.topic); !st || event.topic.empty()) {
    return base::Fail("the client's event names no topic");
  }
  Payload payload;
  if (auto st = json::DecodeNode(*++item, payload); !st) {
    return base::Failf("the client's event for %s does not read: %s", event.topic, st.error());
  }
  if (payload.eventType == "Create") {
    event.kind = Event::Kind::create;
  } else if (payload.eventType == "Update") {
    event.kind = Event::Kind::update;
  } else if (payload.eventType == "Delete") {
    event.kind = Event::Kind::remove;
  } else {
    return base::Failf("the client's event for %s is of no known kind: \"%s\"", event.topic, payload.eventType);
  }
  if (payload.data.node == nullptr) return base::Failf("the client's event for %s has no data", event.topic);
  event.uri = std::move(payload.uri);
  // Copied, since the parsed document ends with this call and the event lives on.
  event.data = std::string(payload.data.node->raw);
  return event;
}

base::Result<game::Game> SessionOf(const Event& event) {
  if (event.topic != sessionTopic) return base::Failf("an event of %s is no gameflow session", event.topic);
  // The data of a Delete is not looked at: even with a phase of InProgress in it, the result is
  // the empty session.
  if (event.kind == Event::Kind::remove) return game::Game{};
  game::Game session;
  if (auto st = json::Decode(event.data, session, json::Trailing::forbid); !st) {
    return base::Failf("the client's gameflow event does not read: %s", st.error());
  }
  // Only a Delete says the session is gone: data of null or {} would read
  // as no phase, the end of a game.
  if (session.Phase.empty()) return base::Fail("the client's gameflow event carries no phase");
  return session;
}

base::Result<std::optional<ChampSelectSession::Player>> PickOf(const Event& event) {
  if (event.topic != champSelectTopic) return base::Failf("an event of %s is no champion-select session", event.topic);
  if (event.kind == Event::Kind::remove) return std::nullopt;
  ChampSelectSession session;
  if (auto st = json::Decode(event.data, session, json::Trailing::forbid); !st) {
    return base::Failf("the client's champion-select event does not read: %s", st.error());
  }
  // An empty result would read as champion select being over, so a session without the player's
  // cell has to be an error.
  if (auto mine = session.Mine()) return mine;
  return base::Fail("the champion-select event names no cell of the player");
}

}  // namespace lolclient
