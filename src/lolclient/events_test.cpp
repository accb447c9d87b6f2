/*
 * Checks the path from a message's text to a session or a pick, mostly with tables of cases. In
 * the session and pick tests each row's event is read by ReadMessage first, which must succeed, so
 * that a failure the row expects comes from SessionOf or PickOf. The last test wraps a recorded
 * payload and is skipped when that file is not there.
 */
#include "lolclient/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "support/files_and_env.h"

namespace lolclient {
namespace {

using testing::HasSubstr;

// Pastes kind and data in unescaped, so data must be JSON text with its own quotes round a string.
// The uri is the same for both topics, which works because SessionOf and PickOf go by the topic,
// not the uri.
std::string eventMessage(std::string_view topic, std::string_view kind, std::string_view data) {
  return "[8,\"" + std::string(topic) + "\",{\"data\":" + std::string(data) + ",\"eventType\":\"" + std::string(kind) +
         "\",\"uri\":\"/lol-gameflow/v1/session\"}]";
}

TEST(Events, ASubscriptionNamesItsTopic) {
  EXPECT_EQ(SubscribeMessage(sessionTopic), R"([5,"OnJsonApiEvent_lol-gameflow_v1_session"])");
  // Whatever the text, it stays inside its string.
  EXPECT_EQ(SubscribeMessage("a\"b"), R"([5,"a\"b"])");
}

TEST(Events, AnEventReadsAsItsTopicKindAndData) {
  auto read = ReadMessage(eventMessage(sessionTopic, "Update", R"({"phase":"ChampSelect"})"));
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  ASSERT_TRUE(read->has_value());
  const Event& e = **read;
  EXPECT_EQ(e.topic, sessionTopic);
  EXPECT_EQ(e.kind, Event::Kind::update);
  EXPECT_EQ(e.uri, "/lol-gameflow/v1/session");
  EXPECT_EQ(e.data, R"({"phase":"ChampSelect"})");
  auto session = SessionOf(e);
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  EXPECT_EQ(session->Phase, "ChampSelect");
}

// Every message is outside input: what does not read is an error said
// once, never a session or a pick.
TEST(Events, MessagesThatAreNoEventAndEventsThatDoNotRead) {
  struct Case {
    const char* message;
    const char* error;  // nullptr: no event, and no error
  };
  // The type has to be a number, the topic a string with text in it, and the kind spelt with its
  // capital: "8", 7 and "update" each fail for that reason. In the last row the frame is never
  // looked at, as text after the closing bracket already fails the parse.
  const Case cases[] = {
      {R"([0,"session-id",1,"Riot"])", nullptr},  // the welcome
      {R"([3,"call",{}])", nullptr},
      {"", "does not read"},
      {"[8,\"t\",{}", "does not read"},
      {R"({"type":8})", "no WAMP message"},
      {"[]", "no WAMP message"},
      {R"(["8","t",{}])", "its type does not read"},
      {R"([8,"t"])", "2 items, not 3"},
      {R"([8,"",{"data":{},"eventType":"Update"}])", "no topic"},
      {R"([8,7,{"data":{},"eventType":"Update"}])", "no topic"},
      {R"([8,"t",[]])", "does not read"},
      {R"([8,"t",{"data":{},"eventType":"Changed"}])", "no known kind: \"Changed\""},
      {R"([8,"t",{"data":{},"eventType":"update"}])", "no known kind"},
      {R"([8,"t",{"eventType":"Update"}])", "has no data"},
      {R"([8,"t",{"data":{}}] trailing)", "does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto read = ReadMessage(c.message);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << read.error().Text();
      EXPECT_FALSE(read->has_value());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_THAT(read.error().Text(), HasSubstr(c.error));
    }
  }
}

TEST(Events, OnlyADeleteEndsTheSession) {
  struct Case {
    const char* kind;
    const char* data;
    const char* phase;  // nullptr: fails
  };
  // The second row shows that a Delete wins over its data. Of the failing rows, null and {} decode
  // but leave the phase empty, while a phase of 7 and a bare string do not decode.
  const Case cases[] = {
      {"Delete", "null", ""},
      {"Delete", R"({"phase":"InProgress"})", ""},
      {"Create", R"({"phase":"Lobby"})", "Lobby"},
      {"Update", "null", nullptr},
      {"Update", "{}", nullptr},
      {"Update", R"({"phase":7})", nullptr},
      {"Update", R"("InProgress")", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.data);
    auto read = ReadMessage(eventMessage(sessionTopic, c.kind, c.data));
    // JSON null counts as data, so the null rows get past ReadMessage too and are judged by
    // SessionOf.
    ASSERT_TRUE(read.has_value() && read->has_value());
    auto session = SessionOf(**read);
    if (c.phase == nullptr) {
      EXPECT_FALSE(session.has_value());
    } else {
      ASSERT_TRUE(session.has_value()) << session.error().Text();
      EXPECT_EQ(session->Phase, c.phase);
    }
  }
  // The data would pass as a session, so only the topic check can turn this event down.
  auto other = ReadMessage(eventMessage(champSelectTopic, "Update", R"({"phase":"Lobby"})"));
  ASSERT_TRUE(other.has_value() && other->has_value());
  EXPECT_FALSE(SessionOf(**other).has_value()) << "another topic's data is no session";
}

// The player's own state, as a real client's session tells it: a hover
// in their turn is no lock-in, and after the lock-in a trade shows in the
// cell alone.
TEST(Events, ThePlayersStateIsTheirCellAndTheirPick) {
  using Player = ChampSelectSession::Player;
  // Cell 2 is the player's; a ban of theirs, then their pick; an ally in
  // cell 0 picks too.
  const auto draft = [](int64_t cell, int64_t hover, bool completed, const char* phase) {
    // The first two numbers are set apart on purpose: cell fills the championId of cell 2 in
    // myTeam, hover that of the player's pick, action 8. The ban's 55 and the ally's 266 are there
    // to be ignored and appear in no expected Player.
    return base::Sprintf(
        R"({"localPlayerCellId":2,"myTeam":[{"cellId":0,"championId":266},{"cellId":2,"championId":%s}],)"
        R"("actions":[[{"id":1,"actorCellId":2,"championId":55,"completed":true,"type":"ban"}],)"
        R"([{"id":7,"actorCellId":0,"championId":266,"completed":false,"type":"pick"},)"
        R"({"id":8,"actorCellId":2,"championId":%s,"completed":%s,"isInProgress":true,"type":"pick"}]],)"
        R"("timer":{"phase":"%s","adjustedTimeLeftInPhase":20000}})",
        cell, hover, completed ? "true" : "false", phase);
  };
  struct Case {
    const char* what;
    const char* kind;
    std::string data;
    std::optional<Player> player;
    bool fails;
  };
  // With 103 in the cell and the pick, an uncompleted pick gives 0, 103, 103 and a completed one
  // 103, 0, 103. After a trade the cell says 1 while the completed pick still says 103, and the
  // cell wins: 1, 0, 1. Without actions or a timer the cell's champion counts as it does after a
  // lock-in, and the phase stays empty.
  const Case cases[] = {
      {"before their turn", "Update", draft(0, 0, false, "BAN_PICK"), Player{0, 0, 0, "BAN_PICK", ""}, false},
      {"a hover", "Update", draft(103, 103, false, "BAN_PICK"), Player{0, 103, 103, "BAN_PICK", ""}, false},
      {"the hover locked in", "Update", draft(103, 103, true, "BAN_PICK"), Player{103, 0, 103, "BAN_PICK", ""}, false},
      {"a trade after it", "Update", draft(1, 103, true, "FINALIZATION"), Player{1, 0, 1, "FINALIZATION", ""}, false},
      {"no pick of their own (all random)", "Update",
       R"({"localPlayerCellId":2,"myTeam":[{"cellId":0,"championId":266},{"cellId":2,"championId":103}]})",
       Player{103, 0, 103, "", ""}, false},
      {"over", "Delete", "null", std::nullopt, false},
      {"being made", "Update", R"({"localPlayerCellId":-1,"myTeam":[]})", std::nullopt, true},
      {"a champion of the wrong kind", "Update",
       R"({"localPlayerCellId":2,"myTeam":[{"cellId":2,"championId":"Ahri"}]})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = ReadMessage(eventMessage(champSelectTopic, c.kind, c.data));
    ASSERT_TRUE(read.has_value() && read->has_value());
    auto pick = PickOf(**read);
    if (c.fails) {
      EXPECT_FALSE(pick.has_value());
    } else {
      ASSERT_TRUE(pick.has_value()) << pick.error().Text();
      // Compared as optionals, so the Delete row passes only when PickOf succeeds with an empty
      // one.
      EXPECT_EQ(*pick, c.player);
    }
  }
}

// The payload a real client sent for its session in the lobby.
TEST(Events, TheRealClientsLobbyEventReads) {
  const auto payload = testing_support::RealFixture("lcu-ws-event-session-lobby-2019.json");
  if (!payload) GTEST_SKIP() << testing_support::NoRealFixture("lcu-ws-event-session-lobby-2019.json");
  std::string text = *payload;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The fixture holds just an event's third item, so the type and the topic are put in front of it
  // here.
  auto read = ReadMessage("[8,\"" + std::string(sessionTopic) + "\"," + text + "]");
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->kind, Event::Kind::update);
  auto session = SessionOf(**read);
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  EXPECT_EQ(session->Phase, "Lobby");
}

}  // namespace
}  // namespace lolclient
