/*
 * Runs real connectors over HTTPS against a simulated client and checks the requests sent, the
 * results returned and the lines logged. The fixture gives each of its tests a fresh simulator and
 * a connector to it. A test then sets the simulator's state, or a fault for one method and path,
 * makes its calls and compares. A fault set with a count of 1 spoils one request and then lets the
 * simulator answer normally again; one set without a count is removed with ClearFaults.
 */
#include "lolclient/lolclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace lolclient {
namespace {

using simulator::Fault;
using testing::HasSubstr;
using testing::StartsWith;

// Kept in plain text so that error texts can be searched for it. The base64 literal in the first
// test is derived from it, so the two have to change together.
constexpr const char* token = "s3cr3t-T0k_en";
// The connector's own paths are private to its source file, so they are spelled out again here.
// Faults take them without a leading slash, while the recorded requests show one.
constexpr const char* sessionPath = "lol-gameflow/v1/session";
constexpr const char* championPath = "lol-champ-select/v1/current-champion";
constexpr const char* settingsPath = "lol-game-settings/v1/input-settings";

class Connector : public testing::Test {
 protected:
  // If the simulator does not start, ASSERT_NE leaves SetUp before Port() is called on null, and
  // googletest then skips the test's body.
  void SetUp() override {
    sim_ = simulator::ClientSimulator::Start({.token = token});
    ASSERT_NE(sim_, nullptr);
    client_ = NewLoLClient(token, "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
  }

  // Builds the fault that puts this status and body in place of the simulator's own answer. The
  // last member, a duration that only the hanging fault needs, stays at its default.
  Fault status(int code, std::string body) { return Fault{Fault::Kind::status, code, std::move(body), {}}; }

  // Declared before client_ and therefore destroyed after it: the connector goes first, together
  // with the connections it keeps alive, for which a stopping simulator would wait.
  std::unique_ptr<simulator::ClientSimulator> sim_;
  std::shared_ptr<LoLClient> client_;
};

// Makes one call of each kind and then reads the simulator's record of them, so the order of the
// calls here fixes the indexes used below.
TEST_F(Connector, CallsCarryExactlyTheAuthorizationAndThePatchBody) {
  sim_->SetPhase("ChampSelect");
  sim_->SetLockedChampion(103);
  auto session = client_->GetGameSession();
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  EXPECT_EQ(session->GetPhase(), game::Phase_CHAMP_SELECT);
  // The fallback -1 stands apart from 0, which is a valid answer meaning no champion.
  EXPECT_EQ(client_->GetLockedChampion().value_or(-1), 103);

  auto current = client_->GetKeyBindings();
  ASSERT_TRUE(current.has_value()) << current.error().Text();
  // The second key is expected to hold "],[<Unbound>" in full: Keys does not split the binding
  // there.
  EXPECT_EQ(current->GameEvents.SmartCast1.Keys(), (std::vector<std::string>{"Shift", "q],[<Unbound>"}));

  keybindings::KeyBindings changed = *current;
  changed.GameEvents.Cast1 = keybindings::Binding({"a"});
  ASSERT_TRUE(client_->PatchKeyBindings(changed).has_value());

  // Taken before the closing GetKeyBindings, which would add a fifth request. The four are the
  // session, the champion, the settings and the patch.
  const auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    // Counted as well as compared, because find shows a single entry and would not reveal a header
    // sent twice.
    EXPECT_EQ(r.headers.count("Authorization"), 1u);
    EXPECT_EQ(r.headers.find("Authorization")->second, "Basic cmlvdDpzM2NyM3QtVDBrX2Vu");
    EXPECT_EQ(r.headers.count("Content-Type"), 0u) << r.method << " " << r.path;
    EXPECT_EQ(r.headers.count("Expect"), 0u);
  }
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /lol-gameflow/v1/session");
  EXPECT_EQ(requests[1].path, "/lol-champ-select/v1/current-champion");
  EXPECT_EQ(requests[3].method + " " + requests[3].path, "PATCH /lol-game-settings/v1/input-settings");
  // Compares the body with the encoder's own output, so it shows that the body is sent unaltered
  // but not that the encoding is right.
  EXPECT_EQ(requests[3].body, *json::Encode(changed));
  EXPECT_THAT(requests[3].body,
              StartsWith(R"({"GameEvents":{"evtCastSpell1":"[a]","evtNormalCastSpell1":"[\u003cUnbound\u003e]")"));
  // The client now holds the new binding.
  EXPECT_EQ(client_->GetKeyBindings()->GameEvents.Cast1.Keys(), std::vector<std::string>{"a"});
}

// The first answer of each client started tells the log what its input
// settings hold beside the 28 spell events; what vexo sends back holds
// those 28 alone, whatever it read.
TEST_F(Connector, EachClientsInputSettingsAreOutlinedOnceAndNeverSentBack) {
  // Declared before the sink, whose lambda refers to it, so that it outlives the sink.
  std::vector<std::string> records;
  // Drops the first two words of each record. The search starts at 11 to pass a first word of ten
  // characters and the space after it: "aaaaaaaaaa bbbb text" has its next space at 15, which
  // leaves "text".
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r.substr(r.find(' ', 11) + 1)); });
  const std::string outline = "the client at https://127.0.0.1:" + std::to_string(sim_->Port()) +
                              "/ keeps these sections in its input settings: GameEvents, HUDEvents, Quickbinds; its "
                              "GameEvents hold 2 events beside the 28 spell events vexo changes: evtCameraSnap, "
                              "Ahri_evtCastSpell1\n";
  // GameEvents holds three events, one of them among the 28, so the outline counts 2. The entry
  // under Quickbinds is not counted, since it lies in another section.
  sim_->SetInputSettings(
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtCameraSnap":"[Space]","Ahri_evtCastSpell1":"[a]"},)"
      R"("HUDEvents":{"evtHoldShowScoreBoard":"[Tab]"},"Quickbinds":{"evtCastSpell1smart":true}})");
  // The failing answer comes first on purpose: it shows that an error neither logs an outline nor
  // keeps the next good answer from being outlined.
  sim_->SetFault("GET", settingsPath, status(503, R"({"errorCode":"RPC_ERROR"})"), 1);
  EXPECT_FALSE(client_->GetKeyBindings().has_value());
  EXPECT_EQ(records, std::vector<std::string>{}) << "an error answer outlines nothing";

  auto read = client_->GetKeyBindings();
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  ASSERT_TRUE(client_->GetKeyBindings().has_value());
  // A second connector with the same address and token makes the same key in the connector's set
  // of outlined clients, so its read must add no record.
  auto again = NewLoLClient(token, "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
  ASSERT_TRUE(again->GetKeyBindings().has_value());
  EXPECT_EQ(records, std::vector<std::string>{outline}) << "once for the client, however many connectors ask";

  ASSERT_TRUE(client_->PatchKeyBindings(*read).has_value());
  ASSERT_TRUE(client_->PatchNamedEvents(keybindings::NamedOnly(*read)).has_value());
  for (const auto& r : sim_->Requests()) {
    // The simulator has recorded the reads as well; only the two patches have a body to examine.
    if (r.method != "PATCH") continue;
    // Reading the sent body with OutlineOf shows anything beyond the 28: another section would
    // appear in sections, another event in otherEvents.
    const auto sent = keybindings::OutlineOf(r.body);
    ASSERT_TRUE(sent.has_value()) << r.body;
    EXPECT_EQ(sent->sections, std::vector<std::string>{"GameEvents"}) << r.body;
    EXPECT_EQ(sent->otherEvents, std::vector<std::string>{}) << r.body;
  }

  // A client started again is another client.
  auto restarted = simulator::ClientSimulator::Start({.token = "an0ther-t0ken"});
  ASSERT_NE(restarted, nullptr);
  ASSERT_TRUE(NewLoLClient("an0ther-t0ken", "https://127.0.0.1:%s/", std::to_string(restarted->Port()))
                  ->GetKeyBindings()
                  .has_value());
  // Stops the test here if the second outline is missing, before records[1] would read past the
  // end.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[1],
              StartsWith("the client at https://127.0.0.1:" + std::to_string(restarted->Port()) + "/ keeps"));
}

// Each row fixes the answer to one call and the start of the error it must give. Where a decoder's
// own cause follows, most rows end at the colon, so that its wording stays free to change.
TEST_F(Connector, AnswersThatDoNotDecodeFailWithTheCallsText) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
    const char* error;  // prefix
  } cases[] = {
      {"GET", sessionPath, 200, "", "the client's answer for the game phase does not read: "},
      {"GET", sessionPath, 200, R"({"gameData":{"gameId":"1"}})",
       R"(the client's answer for the game phase does not read: cannot decode string into field "gameData.gameId" of kind integer)"},
      {"GET", championPath, 200, "", "the client's answer for the locked-in champion does not read: "},
      {"GET", championPath, 200, "103.5", "the client's answer for the locked-in champion does not read: "},
      {"GET", championPath, 200, "\"103\"", "the client's answer for the locked-in champion does not read: "},
      // Error answers are no data, even when their body would decode.
      {"GET", championPath, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})",
       "the client refused to give the locked-in champion: 404 Not Found"},
      {"GET", championPath, 500, "0", "the client refused to give the locked-in champion: 500 Internal Server Error"},
      {"GET", sessionPath, 503, R"({"errorCode":"RPC_ERROR","httpStatus":503,"message":"Service Unavailable"})",
       "the client refused to give the game phase: 503 Service Unavailable"},
      {"GET", sessionPath, 401, R"({"phase":"Lobby"})", "the client refused to give the game phase: 401 Unauthorized"},
      // Only the client's own "no session" ends a game: a client that is
      // still starting, or one stuck until restarted, answers other 404s.
      {"GET", sessionPath, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Resource not found."})",
       "the client refused to give the game phase: 404 Not Found"},
      {"GET", sessionPath, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Invalid function"})",
       "the client refused to give the game phase: 404 Not Found"},
      {"GET", sessionPath, 404, R"({"phase":"InProgress"})",
       "the client refused to give the game phase: 404 Not Found"},
      {"GET", sessionPath, 404, "", "the client refused to give the game phase: 404 Not Found"},
      {"GET", settingsPath, 200, "", "the client's answer for the key bindings does not read: "},
      {"GET", settingsPath, 200, R"({"GameEvents":{"evtCastSpell1":5}})",
       "the client's answer for the key bindings does not read: Binding not in expected format: 5"},
      // An error answer is never taken for a set of 28 empty bindings.
      {"GET", settingsPath, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Not found"})",
       "the client refused to give the key bindings: 404 Not Found"},
      {"PATCH", settingsPath, 204, "", "the client refused the key bindings sent: 204 No Content"},
      {"PATCH", settingsPath, 500, R"({"errorCode":"RPC_ERROR"})",
       "the client refused the key bindings sent: 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    // The rows set their faults without a count, so the previous row's fault has to be removed
    // first.
    sim_->ClearFaults();
    sim_->SetFault(c.method, c.path, status(c.status, c.body));
    std::string error;
    // Converted to std::string because == on two const char* compares addresses, not text.
    if (std::string(c.method) == "PATCH") {
      // An empty set is enough, as the fault answers whatever is sent.
      auto st = client_->PatchKeyBindings({});
      ASSERT_FALSE(st.has_value());
      error = st.error().Text();
    } else if (std::string(c.path) == sessionPath) {
      auto r = client_->GetGameSession();
      ASSERT_FALSE(r.has_value());
      error = r.error().Text();
    } else if (std::string(c.path) == championPath) {
      auto r = client_->GetLockedChampion();
      ASSERT_FALSE(r.has_value());
      error = r.error().Text();
    } else {
      auto r = client_->GetKeyBindings();
      ASSERT_FALSE(r.has_value());
      error = r.error().Text();
    }
    EXPECT_THAT(error, StartsWith(c.error));
    // Checked for every row, so no kind of refusal or decoding failure may let the token into its
    // text.
    EXPECT_THAT(error, testing::Not(HasSubstr(token)));
  }
}

TEST_F(Connector, NoSessionAndNoChampion) {
  // No session: the client's 404 error object decodes to an empty session.
  sim_->SetPhase(std::nullopt);
  auto session = client_->GetGameSession();
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  EXPECT_EQ(session->GetPhase(), game::Phase_NO_GAME);
  // The real client's answer, as captured.
  const auto captured = testing_support::RealFixture("lcu-session-none-404.json");
  // The captured answer is optional: where the fixture is not available, this part is skipped and
  // the rest of the test still counts.
  if (captured) {
    // Puts the simulator in a running game, so that "no game" can only have come from the captured
    // body and not from the simulator's own state.
    sim_->SetPhase("InProgress");
    sim_->SetFault("GET", sessionPath, status(404, *captured));
    auto noSession = client_->GetGameSession();
    ASSERT_TRUE(noSession.has_value()) << noSession.error().Text();
    EXPECT_EQ(noSession->GetPhase(), game::Phase_NO_GAME);
    sim_->ClearFaults();
  }
  // null is "no champion".
  sim_->SetFault("GET", championPath, status(200, "null"));
  // A failed call would give -1, so 0 proves that null was accepted and decoded.
  EXPECT_EQ(client_->GetLockedChampion().value_or(-1), 0);
}

TEST_F(Connector, TransportFailuresFailWithTheSendingText) {
  // A hang past the limit, and a connection dropped in the middle of the body.
  sim_->SetFault("GET", sessionPath, Fault{Fault::Kind::hang, 0, "", std::chrono::milliseconds(6500)}, 1);
  auto hung = client_->GetGameSession();
  ASSERT_FALSE(hung.has_value());
  // In words, with the library's cause last and no URL.
  EXPECT_THAT(hung.error().Text(), StartsWith("the client did not answer when asked for the game phase: "));
  EXPECT_THAT(hung.error().Text(), HasSubstr("timed out"));
  EXPECT_THAT(hung.error().Text(), testing::Not(HasSubstr("127.0.0.1")));

  // The body breaks off partway, yet the expected text is the one for no answer, not the one for
  // an unreadable answer: an incomplete body does not reach the decoder.
  sim_->SetFault("GET", settingsPath, Fault{Fault::Kind::closeMidBody, 0, "", {}}, 1);
  auto cut = client_->GetKeyBindings();
  ASSERT_FALSE(cut.has_value());
  EXPECT_THAT(cut.error().Text(), StartsWith("the client did not answer when asked for the key bindings: "));

  // A wrong token is refused by the client.
  auto stranger = NewLoLClient("wrong", "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
  auto refused = stranger->GetKeyBindings();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "the client refused to give the key bindings: 401 Unauthorized");

  // Nobody listening. (A fresh connector: stopping the stand-in would wait
  // for the connections this one keeps alive.)
  auto gone = simulator::ClientSimulator::Start({.token = token});
  ASSERT_NE(gone, nullptr);
  // Read while the simulator still runs, since the orphan needs the number of a port where nothing
  // listens any more.
  const std::string port = std::to_string(gone->Port());
  gone->Stop();
  auto orphan = NewLoLClient(token, "https://127.0.0.1:%s/", port);
  auto closed = orphan->GetLockedChampion();
  ASSERT_FALSE(closed.has_value());
  EXPECT_THAT(closed.error().Text(), StartsWith("the client did not answer when asked for the locked-in champion: "));
  EXPECT_THAT(closed.error().Text(), testing::Not(HasSubstr(port)));
  // Sending has its own wording for the same broken connection, so it is checked apart from the
  // reads.
  auto patch = orphan->PatchKeyBindings({});
  ASSERT_FALSE(patch.has_value());
  EXPECT_THAT(patch.error().Text(), StartsWith("the client did not answer when sent the key bindings: "));
}

// Follows a client through its start: it refuses connections, then answers 404, then works. It
// needs its own simulator options and so does not use the fixture.
TEST(StartingClient, RefusesThenAnswersNotFoundThenWorks) {
  simulator::ClientSimulator::Options options;
  options.token = token;
  options.refuseFor = std::chrono::milliseconds(300);
  options.notReadyFor = std::chrono::milliseconds(3000);
  auto sim = simulator::ClientSimulator::Start(options);
  ASSERT_NE(sim, nullptr);
  auto client = NewLoLClient(token, "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  // Depends on running within the 300 ms in which connections are refused.
  auto refused = client->GetGameSession();
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().Text(), StartsWith("the client did not answer when asked for the game phase: "));
  // Polled the way the worker would, without fixed waits, until it listens.
  auto listening = [&] {
    auto session = client->GetGameSession();
    return session.has_value() || !session.error().Text().starts_with("the client did not answer");
  };
  // Gives up after 200 pauses of 10 ms, about two seconds beside the calls themselves, well above
  // the 300 ms of refusal.
  for (int i = 0; i < 200 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Not ready: its 404 "Resource not found." is neither "no session" (the
  // end of a game) nor a set.
  auto session = client->GetGameSession();
  // Holds only while the not-ready period lasts; its 3000 ms leave room for the polling above to
  // finish first.
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().Text(), "the client refused to give the game phase: 404 Not Found");
  auto settings = client->GetKeyBindings();
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().Text(), "the client refused to give the key bindings: 404 Not Found");
  // 500 pauses of 10 ms make at least five seconds, more than the not-ready period.
  for (int i = 0; i < 500 && !client->GetKeyBindings().has_value(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asks once more, because the loop also ends when its tries run out and does not tell which it
  // was.
  EXPECT_TRUE(client->GetKeyBindings().has_value());
}

TEST_F(Connector, PollsReuseOneConnectionAndConcurrentCallsWork) {
  sim_->SetPhase("Lobby");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client_->GetGameSession().has_value());
  // Ten polls with one TLS handshake mean that the connection was kept and reused. Checked before
  // the threads start, since calls made at the same time may open further connections.
  EXPECT_EQ(sim_->Handshakes(), 1);

  std::vector<std::thread> threads;
  // Atomic because four threads add to it; they only count, and the check is made once, after they
  // have ended.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        // A round adds at most one failure: when the first call fails, || skips the second.
        // Without failures the threads make 4 × 10 × 2 = 80 calls on the one connector.
        if (!client_->GetKeyBindings().has_value() || !client_->GetGameSession().has_value()) ++failures;
      }
    });
  }
  // All threads must be joined before the count is read, and before the vector goes: destroying a
  // joinable std::thread ends the process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace lolclient
