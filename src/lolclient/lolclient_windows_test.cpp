// The connector over WinHTTP, under Wine, against a simulator run natively.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lolclient/lolclient.h"
#include "simulator.h"

namespace lolclient {
namespace {

using testing::HasSubstr;

// The simulator holds its answer past the limit, or closes in mid-body: the
// call fails (at the overall limit, from connecting to the last byte), and
// the next call works.
TEST(WindowsConnector, AStallInsideAStepEndsAtTheOverallLimit) {
  auto sim = simulator::ClientSimulator::Start({});
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  auto client = NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  ASSERT_TRUE(client->GetGameSession().has_value()) << "a connection to keep";

  using simulator::Fault;
  for (const Fault& stall : {Fault{Fault::Kind::hang, 0, "", std::chrono::milliseconds(8000)},
                             Fault{Fault::Kind::closeMidBody, 0, "", {}}}) {
    sim->SetFault("GET", "lol-gameflow/v1/session", stall, 1);
    auto session = client->GetGameSession();
    ASSERT_FALSE(session.has_value());
    // A body cut short fails as a transport error or, where WinHTTP takes the
    // early close for the end (Wine does), at decoding: either ends the loop.
    if (stall.kind == Fault::Kind::hang) {
      EXPECT_THAT(session.error().Text(),
                  HasSubstr("the client did not answer when asked for the game phase: the time limit"));
      EXPECT_THAT(session.error().Text(), HasSubstr("the time limit of 5000 ms was reached"));
    }
    auto again = client->GetGameSession();
    ASSERT_TRUE(again.has_value()) << again.error().Text();
  }
}

}  // namespace
}  // namespace lolclient
