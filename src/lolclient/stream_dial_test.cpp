// The stream dialed for real: libwebsockets (or WinHTTP) against the client
// stand-in, which serves it on the API's port.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lolclient/events.h"
#include "lolclient/stream.h"
#include "simulator.h"

namespace lolclient {
namespace {

using namespace std::chrono_literals;
using Mode = simulator::ClientSimulator::StreamMode;

// Each test gets its own simulator from SetUp. A test calls subscribed() first, then changes the
// simulator's state, then takes the resulting events one at a time with next().
class ClientStream : public testing::Test {
 protected:
  void SetUp() override {
    sim_ = simulator::ClientSimulator::Start({});
    // A skip in SetUp keeps the test body from running, so the tests use sim_ without checking it
    // for null.
    if (sim_ == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  }

  // Returns null when the dial fails, so callers assert on the result before using it.
  std::unique_ptr<StreamConnection> subscribed() {
    auto dialed = ClientStreamDialer(std::to_string(sim_->Port()), sim_->Token())();
    if (!dialed) {
      ADD_FAILURE() << dialed.error().Text();
      return nullptr;
    }
    auto connection = std::move(*dialed);
    EXPECT_TRUE(connection->Send(SubscribeMessage(sessionTopic)));
    EXPECT_TRUE(connection->Send(SubscribeMessage(champSelectTopic)));
    // Waits up to 5 s (500 times 10 ms) for the simulator to count the subscriber, so that a
    // change the test makes next is not sent before anyone listens. The two topics on one
    // connection count as one.
    for (int i = 0; i < 500 && sim_->Subscribed() < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sim_->Subscribed(), 1);
    return connection;
  }

  // The next event; a wait past 10 s closes the connection and fails.
  static Event next(StreamConnection& connection) {
    auto receiving = std::async(std::launch::async, [&] { return connection.Receive(); });
    // Closing makes the pending Receive fail; without it the get() below would block for as long
    // as no message came.
    if (receiving.wait_for(10s) != std::future_status::ready) connection.Close();
    auto message = receiving.get();
    if (!message) {
      ADD_FAILURE() << message.error().Text();
      return {};
    }
    auto event = ReadMessage(*message);
    // A message that parses but is no event, such as a reply, fails here too: next() does not skip
    // it.
    if (!event || !*event) {
      ADD_FAILURE() << *message;
      return {};
    }
    return **event;
  }

  std::unique_ptr<simulator::ClientSimulator> sim_;
};

TEST_F(ClientStream, EveryChangeArrivesInOrderAndReadsAsTheRequestWould) {
  auto stream = subscribed();
  ASSERT_NE(stream, nullptr);
  // Three changes are made before anything is read, and they give five events: the phase, a
  // session with no champion locked (0), the lock-in of 103, the next phase, and the session's
  // deletion.
  sim_->SetPhase("ChampSelect");
  sim_->SetLockedChampion(103);
  sim_->SetPhase("GameStart");

  Event entered = next(*stream);
  ASSERT_EQ(entered.topic, sessionTopic);
  EXPECT_EQ(SessionOf(entered)->Phase, "ChampSelect");
  // -1 stands for an event that did not read or tells no player state, which keeps it apart from
  // 0, nothing locked yet.
  const auto locked = [](const Event& e) {
    auto mine = PickOf(e);
    return mine && *mine ? (*mine)->locked : -1;
  };
  EXPECT_EQ(locked(next(*stream)), 0);
  EXPECT_EQ(locked(next(*stream)), 103);
  EXPECT_EQ(SessionOf(next(*stream))->Phase, "GameStart");
  auto over = PickOf(next(*stream));  // champion select's session deleted
  // The outer value says the event read well, the inner nullopt that it holds no player state.
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(*over, std::nullopt);

  // The client sends an event twice: both come, whole.
  sim_->SetStreamMode(Mode::twice);
  sim_->SetPhase("InProgress");
  EXPECT_EQ(SessionOf(next(*stream))->Phase, "InProgress");
  EXPECT_EQ(SessionOf(next(*stream))->Phase, "InProgress");
}

TEST_F(ClientStream, IsRefusedWithoutTheTokenOrAStream) {
  EXPECT_FALSE(ClientStreamDialer(std::to_string(sim_->Port()), "not-the-token")());
  // 70000 is past 65535, the highest port; like the empty port below, it must come back as a
  // failed result.
  EXPECT_FALSE(ClientStreamDialer("70000", sim_->Token())());
  EXPECT_FALSE(ClientStreamDialer("", sim_->Token())());
  // Port and token are right from here on, so only the missing stream can cause the refusal, and
  // the error has to name it.
  sim_->SetStreamMode(Mode::off);
  auto refused = ClientStreamDialer(std::to_string(sim_->Port()), sim_->Token())();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("event stream"), std::string::npos) << refused.error().Text();
}

// A Receive waits as long as it takes, and ends at once when the
// connection does: closed from another thread, or cut by the client.
TEST_F(ClientStream, AWaitingReceiveEndsWhenTheConnectionDoes) {
  for (const bool byClient : {false, true}) {
    SCOPED_TRACE(byClient ? "cut by the client" : "closed from another thread");
    auto stream = subscribed();
    ASSERT_NE(stream, nullptr);
    auto receive = std::async(std::launch::async, [&] { return stream->Receive(); });
    // No event is due, so the Receive must still be waiting after 300 ms.
    EXPECT_EQ(receive.wait_for(300ms), std::future_status::timeout);
    if (byClient) {
      sim_->DropStreams();
    } else {
      stream->Close();
    }
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(receive.get());
    // Once ended, the connection stays ended: later calls fail as well.
    EXPECT_FALSE(stream->Receive());
    EXPECT_FALSE(stream->Send(SubscribeMessage(sessionTopic)));
  }
}

}  // namespace
}  // namespace lolclient
