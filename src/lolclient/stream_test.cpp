#include "lolclient/stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "lolclient/events.h"
#include "support/fake_stream.h"

namespace lolclient {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::FakeStreamConnection;

// Dials as the test says: a failure, or the next connection. Waits of the
// task are recorded and end at once; its threads are joined at the end.
struct Harness {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<FakeStreamConnection>> connections;  // handed out in turn; a failure when none
  std::vector<std::shared_ptr<FakeStreamConnection>> dialed;
  int failures = 0;
  int freeWaits = 0;
  std::vector<milliseconds> waits;
  std::vector<std::thread> threads;

  StreamDialer Dialer() {
    return [this]() -> base::Result<std::unique_ptr<StreamConnection>> {
      std::unique_lock<std::mutex> lock(mu);
      if (connections.empty()) {
        ++failures;
        cv.notify_all();
        return base::Fail("Connection refused");
      }
      auto next = connections.front();
      connections.pop_front();
      dialed.push_back(next);
      cv.notify_all();
      return testing_support::SharedConnection(next);
    };
  }
  base::Sleeper Sleeper() {
    return [this](milliseconds d) {
      std::unique_lock<std::mutex> lock(mu);
      waits.push_back(d);
      cv.notify_all();
      // Past the waits that end at once, runs on only while the test has a
      // connection to hand out, so that a task that keeps failing does not
      // spin.
      if (freeWaits > 0) {
        --freeWaits;
        return;
      }
      cv.wait(lock, [&] { return !connections.empty() || stop; });
    };
  }
  TaskStarter Spawner() {
    return [this](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  }
  std::shared_ptr<FakeStreamConnection> Offer() {
    auto c = std::make_shared<FakeStreamConnection>();
    std::lock_guard<std::mutex> lock(mu);
    connections.push_back(c);
    cv.notify_all();
    return c;
  }
  void AwaitWaits(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return waits.size() >= n; });
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
      cv.notify_all();
    }
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Harness() { Finish(); }
  bool stop = false;
};

std::string sessionEvent(std::string_view data) {
  return "[8,\"" + std::string(sessionTopic) + "\",{\"data\":" + std::string(data) +
         ",\"eventType\":\"Update\",\"uri\":\"/lol-gameflow/v1/session\"}]";
}

// The player in cell 1 holds `pick`; the ally in cell 0 hovers `intent`.
std::string selectEvent(int64_t pick, int64_t intent) {
  return "[8,\"" + std::string(champSelectTopic) +
         R"(",{"data":{"localPlayerCellId":1,"myTeam":[{"cellId":0,"championId":0,"championPickIntent":)" +
         std::to_string(intent) + R"(},{"cellId":1,"championId":)" + std::to_string(pick) +
         R"(}]},"eventType":"Update","uri":"/lol-champ-select/v1/session"}])";
}

constexpr auto longWait = seconds(10);  // ends early on news, as every wait here must

// The worker is woken when the stream is subscribed and for every event
// that reads and tells another phase or pick; the welcome, other messages,
// events that do not read and those that tell nothing new (champion
// select changing around the player) wake nobody; a lost stream wakes it
// to poll at once.
TEST(EventStream, WakesTheWorkerForNewsOnly) {
  Harness h;
  auto connection = h.Offer();
  {
    EventStream stream(h.Dialer(), NewSignal(), h.Sleeper(), h.Spawner());
    ASSERT_TRUE(stream.Wait(longWait)) << "subscribed";
    EXPECT_TRUE(stream.Up());
    EXPECT_EQ(connection->Sent(),
              (std::vector<std::string>{SubscribeMessage(sessionTopic), SubscribeMessage(champSelectTopic)}));

    int receives = 1;
    for (const std::string& noNews : {
             std::string(R"([0,"session",1,"Riot"])"),
             sessionEvent(R"({"gameData":{}})"),  // a session with no phase
             std::string("[8,\"OnJsonApiEvent_lol-other\",{\"data\":{},\"eventType\":\"Update\"}]"),
             std::string("not json"),
         }) {
      connection->Push(noNews);
      connection->AwaitTaken(++receives);
      EXPECT_FALSE(stream.Wait(milliseconds(0))) << noNews;
    }
    connection->Push(sessionEvent(R"({"phase":"ChampSelect"})"));
    EXPECT_TRUE(stream.Wait(longWait));
    connection->Push(selectEvent(103, 0));
    EXPECT_TRUE(stream.Wait(longWait)) << "a pick";
    receives += 2;
    for (const std::string& same : {sessionEvent(R"({"phase":"ChampSelect"})"), selectEvent(103, 22)}) {
      connection->Push(same);
      connection->AwaitTaken(++receives);
      EXPECT_FALSE(stream.Wait(milliseconds(0))) << same;
    }
    ASSERT_TRUE(stream.Pick().has_value());
    EXPECT_EQ(stream.Pick()->champion, 103);
    EXPECT_EQ(stream.PicksTold(), 1u);
    // Two changes before the worker looks: one wake, then nothing left.
    connection->Push(selectEvent(1, 22));
    connection->Push(sessionEvent(R"({"phase":"GameStart"})"));
    connection->AwaitTaken(receives + 2);
    EXPECT_TRUE(stream.Wait(milliseconds(0)));
    EXPECT_FALSE(stream.Wait(milliseconds(0)));
    EXPECT_EQ(stream.Pick()->champion, 1);

    connection->Close();  // the client dropped it
    EXPECT_TRUE(stream.Wait(longWait));
    h.AwaitWaits(1);
    EXPECT_FALSE(stream.Up());
  }
  h.Finish();
}

// A real client's champion select: the player's pick action hovers a
// champion (their cell shows it), then locks the same one in, which
// changes nothing but the action's completion; allies hover around them.
std::string draftEvent(int64_t champion, bool locked, int64_t allyHover, const char* phase = "BAN_PICK") {
  return "[8,\"" + std::string(champSelectTopic) + R"(",{"data":{"localPlayerCellId":1,"myTeam":[)" +
         R"({"cellId":0,"championId":)" + std::to_string(allyHover) + R"(},{"cellId":1,"championId":)" +
         std::to_string(champion) + R"(}],"actions":[[{"id":3,"actorCellId":0,"championId":)" +
         std::to_string(allyHover) + R"(,"completed":false,"type":"pick"},{"id":4,"actorCellId":1,"championId":)" +
         std::to_string(champion) + R"(,"completed":)" + (locked ? "true" : "false") +
         R"(,"type":"pick"}]],"timer":{"phase":")" + phase +
         R"("}},"eventType":"Update","uri":"/lol-champ-select/v1/session"}])";
}

TEST(EventStream, AHoverThenItsLockInIsNewsAndOnlyTheLockInIsAPick) {
  Harness h;
  auto connection = h.Offer();
  {
    EventStream stream(h.Dialer(), NewSignal(), h.Sleeper(), h.Spawner());
    ASSERT_TRUE(stream.Wait(longWait)) << "subscribed";
    int receives = 1;  // the first receive waits already
    struct Step {
      const char* what;
      std::string message;
      bool news;
      int64_t pick;  // the champion the stream names locked in
    } steps[] = {
        {"champion select begins", sessionEvent(R"({"phase":"ChampSelect"})"), true, -1},
        {"before the player's turn", draftEvent(0, false, 0), true, 0},
        {"an ally hovers", draftEvent(0, false, 22), false, 0},
        {"the player hovers Ahri", draftEvent(103, false, 22), true, 0},
        {"another ally hover", draftEvent(103, false, 51), false, 0},
        {"Ahri locked in", draftEvent(103, true, 51), true, 103},
        {"the timer's phase", draftEvent(103, true, 51, "FINALIZATION"), true, 103},
        {"a trade", draftEvent(1, true, 51, "FINALIZATION"), true, 1},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      connection->Push(step.message);
      connection->AwaitTaken(++receives);
      EXPECT_EQ(stream.Wait(step.news ? longWait : milliseconds(0)), step.news);
      if (step.pick >= 0) {
        ASSERT_TRUE(stream.Pick().has_value());
        EXPECT_EQ(stream.Pick()->champion, step.pick);
      }
    }
  }
  h.Finish();
}

// Opening again waits twice as long after each failure in a row, up to
// the most; a stream that delivered starts over from the first wait.
// Distrusted, it is closed at once and opened again; destroyed, it closes.
TEST(EventStream, OpensAgainBackingOffAndClosesWhenDistrustedOrDestroyed) {
  Harness h;
  h.freeWaits = 7;
  {
    EventStream stream(h.Dialer(), NewSignal(), h.Sleeper(), h.Spawner());
    h.AwaitWaits(8);
    EXPECT_EQ(h.waits, (std::vector<milliseconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(32),
                                                  seconds(60), seconds(60), seconds(60)}));
    auto first = h.Offer();
    ASSERT_TRUE(stream.Wait(longWait));
    first->Push(sessionEvent(R"({"phase":"Lobby"})"));
    ASSERT_TRUE(stream.Wait(longWait));

    stream.Distrust("a poll saw champion select, the stream said nothing");
    EXPECT_FALSE(stream.Up()) << "polling resumes at once";
    EXPECT_TRUE(first->Closed());
    h.AwaitWaits(9);
    EXPECT_EQ(h.waits.back(), seconds(2));
    // Offered only now: with a connection at hand the task may open it
    // again before the test has looked.
    auto second = h.Offer();
    ASSERT_TRUE(stream.Wait(longWait));
    {
      std::unique_lock<std::mutex> lock(h.mu);
      h.cv.wait(lock, [&] { return h.dialed.size() == 2; });
    }
    second->AwaitTaken(1);
    EXPECT_TRUE(stream.Up());
    EXPECT_FALSE(second->Closed());
  }
  EXPECT_TRUE(h.dialed.back()->Closed()) << "destroyed, the stream closes what it has open";
  h.Finish();
}

}  // namespace
}  // namespace lolclient
