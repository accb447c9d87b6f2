#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

// A console that takes no text (a selection left in a Windows console
// blocks every write) holds up no send and no save: the worker's notices
// and records wait in the output's queue, or are dropped, never written by
// the worker itself.
TEST(BlockedOutput, TheWorkerGoesOnSendingAndSaving) {
  ScopedTempDir tmp;
  ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
  auto sim = simulator::ClientSimulator::Start(shortKeepAlive());
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  std::shared_ptr<settingsdb::SettingsDB> store;
  {
    base::ScopedOutputCapture quiet;
    store = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  }
  ASSERT_TRUE(store->PutKeyBindings("Ahri", setWith("a")));
  std::map<std::string, models::Champion> champions;
  champions["103"].Key = "103";
  champions["103"].Name = "Ahri";

  std::mutex mu;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> writes{0};
  base::ScopedOutputWriter blocked([&](std::FILE*, std::string_view) {
    ++writes;
    std::unique_lock<std::mutex> lock(mu);
    released.wait(lock, [&] { return release; });
  });
  sim->SetPhase("ChampSelect");
  sim->SetLockedChampion(103);
  GameState game;
  std::vector<std::function<void()>> saves;
  const std::vector<std::function<void()>> script = {
      [&] { sim->SetPhase("InProgress"); },
      [&] { sim->SetGameEvent("evtCastSpell1", "[z]"); },
      [&] { sim->SetPhase("EndOfGame"); },
  };
  size_t step = 0;
  auto sleeper = [&](milliseconds) {
    if (step < script.size()) {
      script[step++]();
    } else {
      sim->SetFault("GET", "lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, "", {}});
    }
  };
  auto lolClient = lolclient::NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  // On a thread of its own, so that a worker held up fails the test rather
  // than hang it.
  std::packaged_task<void()> work([&] {
    // Far more than the queue holds, as a day of polls would write.
    for (size_t i = 0; i < 3 * base::outputQueueLimit; ++i) plog::Infof("record %s", i);
    NewBackground(lolClient, champions, store, game, sleeper, [&](std::function<void()> task) {
      saves.push_back(std::move(task));
    })->Loop();
    if (saves.size() == 1) saves[0]();
  });
  auto done = work.get_future();
  std::thread worker(std::move(work));
  const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "the worker waited on the output";
  for (int i = 0; i < 1000 && writes.load() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(writes.load(), 1) << "the output took one text and then blocked";
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  released.notify_all();
  worker.join();
  ASSERT_EQ(saves.size(), 1u);

  size_t patches = 0;
  for (auto& r : sim->Requests()) patches += r.method == "PATCH" ? 1 : 0;
  EXPECT_EQ(patches, 1u) << "sent at the lock-in";
  EXPECT_EQ((*store->GetKeyBindings("Ahri"))->GameEvents.Cast1.Keys(), std::vector<std::string>{"z"})
      << "saved after the game";
}

// The worker with the client's stream up. Its waits play the script as
// sleeps do; a step that sets `news_` plays an event that cut the wait
// short.
class WorkerWithStream : public Worker {
 protected:
  class ScriptedSignal final : public lolclient::Signal {
   public:
    explicit ScriptedSignal(WorkerWithStream& t) : t_(t) {}
    bool WaitFor(milliseconds d) override {
      t_.sleep(d);
      return std::exchange(t_.news_, false);
    }
    void Notify() override {}

   private:
    WorkerWithStream& t_;
  };

  void SetUp() override {
    Worker::SetUp();
    connection_ = std::make_shared<testing_support::FakeStreamConnection>();
    bool dialed = false;
    stream_ = std::make_shared<lolclient::EventStream>(
        [this, dialed]() mutable -> base::Result<std::unique_ptr<lolclient::StreamConnection>> {
          if (std::exchange(dialed, true)) return base::Fail("refused");  // once only
          return testing_support::SharedConnection(connection_);
        },
        std::make_unique<ScriptedSignal>(*this),
        [this](milliseconds) {
          // Opened again only once the test is over.
          std::unique_lock<std::mutex> lock(mu_);
          over_.wait(lock, [&] { return done_; });
        },
        [this](std::function<void()> task) { thread_ = std::thread(std::move(task)); });
    for (int i = 0; i < 5000 && !stream_->Up(); ++i) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(stream_->Up());
  }
  void TearDown() override {
    stream_.reset();
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    over_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  static std::string selectEvent(int64_t champion) {
    return base::Sprintf(R"([8,"%s",{"data":{"localPlayerCellId":1,"myTeam":[{"cellId":1,"championId":%s}]},)"
                         R"("eventType":"Update","uri":"/lol-champ-select/v1/session"}])",
                         lolclient::champSelectTopic, champion);
  }

  // The last seconds of champion select: neither request tells the pick.
  void noDelegate() {
    const Fault fault{Fault::Kind::status, 404, R"({"httpStatus":404,"message":"No active delegate"})", {}};
    sim_->SetFault("GET", "lol-champ-select/v1/current-champion", fault);
    sim_->SetFault("GET", "lol-champ-select/v1/session", fault);
  }

  std::shared_ptr<testing_support::FakeStreamConnection> connection_;
  std::shared_ptr<lolclient::EventStream> stream_;
  bool news_ = false;
  std::mutex mu_;
  std::condition_variable over_;
  bool done_ = false;
  std::thread thread_;
};

// With the stream up, polls are a heartbeat at the pace of polling alone
// (champion select's every second: a stream may lag seconds behind); an
// event makes the worker look at once, and the set goes out then.
TEST_F(WorkerWithStream, PollsAtTheHeartbeatAndLooksAtOnceOnAnEvent) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  sim_->SetPhase("Lobby");
  auto w = worker({[&] {},
                   [&] {
                     select(103);
                     news_ = true;
                   },
                   [] {}},
                  nullptr, stream_);
  run(*w);
  EXPECT_EQ(sleeps_, (std::vector<milliseconds>{idleInterval, idleInterval, champSelectInterval, champSelectInterval}));
  EXPECT_EQ(patches().size(), 1u);
  EXPECT_FALSE(connection_->Closed());
}

// A heartbeat poll that finds a change no event told of: the stream is
// silent, so it is closed and the worker polls at its usual pace again.
TEST_F(WorkerWithStream, AChangeNoEventToldOfClosesTheStreamAndPollingResumes) {
  sim_->SetPhase("Lobby");
  auto w = worker({[&] {}, [&] { sim_->SetPhase("Matchmaking"); }, [] {}}, nullptr, stream_);
  run(*w);
  EXPECT_EQ(sleeps_, (std::vector<milliseconds>{idleInterval, idleInterval, idleInterval, idleInterval}));
  EXPECT_TRUE(connection_->Closed());
  EXPECT_THAT(logged(), HasSubstr("the client's event stream did not tell of the phase Matchmaking"));
}

// In the last seconds of champion select neither request may tell the
// pick; the stream's last event still does, and its set goes out.
TEST_F(WorkerWithStream, ThePickTheStreamToldIsUsedWhenNoRequestTellsIt) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
  select(103);
  auto w = worker({[&] {
                     noDelegate();
                     sim_->SetLockedChampion(1);
                     connection_->Deliver(selectEvent(1));
                     news_ = true;
                   },
                   [] {}},
                  nullptr, stream_);
  run(*w);
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, *json::Encode(setWith("n")));
}

// The event may come as a heartbeat poll is under way, which then finds the
// pick changed: the stream told it, so the stream stays open.
TEST_F(WorkerWithStream, APickTheStreamToldAsAHeartbeatPollRanKeepsItOpen) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
  select(103);
  auto w = worker({[&] {
                     noDelegate();
                     sim_->SetLockedChampion(1);
                     connection_->Deliver(selectEvent(1));
                     for (int i = 0; i < 5000 && (!stream_->Pick() || stream_->Pick()->champion != 1); ++i) {
                       std::this_thread::sleep_for(milliseconds(1));
                     }
                   },
                   [] {}},
                  nullptr, stream_);
  run(*w);
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, *json::Encode(setWith("n")));
  EXPECT_FALSE(connection_->Closed());
  EXPECT_THAT(logged(), Not(HasSubstr("did not tell")));
}

// An event may lag behind a request: once a request read the pick, a pick
// the stream told before it never comes back when the requests fail.
TEST_F(WorkerWithStream, APickToldBeforeARequestReadItIsNotUsedAgain) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
  select(1);
  connection_->Deliver(selectEvent(1));
  auto w = worker({[&] {
                     select(103);  // its event lags
                     news_ = true;
                   },
                   [&] {
                     noDelegate();
                     news_ = true;
                   },
                   [] {}},
                  nullptr, stream_);
  run(*w);
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, *json::Encode(setWith("n")));
  EXPECT_EQ(sent[1].body, *json::Encode(setWith("a")));
}

// A client under load sends its events seconds late: a lock-in of the
// last second that the stream tells only once the game launched is the
// game's, and the game's keys are never saved as the champion read before.
TEST_F(WorkerWithStream, ALockInToldOnlyOnceTheGameLaunchedIsTheGames) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  const std::string ahri = testing_support::ReadFile(store_->Path() / "ahri.json");
  select(103);
  connection_->Deliver(selectEvent(103));
  const auto told = [&](int64_t champion) {
    for (int i = 0; i < 5000 && (!stream_->Pick() || stream_->Pick()->champion != champion); ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
  };
  told(103);
  // Sessions without teams: only the stream can tell whose game it is.
  const auto session = [&](const char* phase) {
    sim_->SetFault("GET", "lol-gameflow/v1/session",
                   Fault{Fault::Kind::status,
                         200,
                         base::Sprintf(R"({"phase":"%s","gameData":{"gameId":0,"teamOne":[],"teamTwo":[]}})", phase),
                         {}});
  };
  // Each phase with its event (the flag), the lock-in's seconds late.
  auto w = worker({[&] {
                     noDelegate();
                     sim_->SetLockedChampion(1);
                   },
                   [&] {
                     session("GameStart");
                     news_ = true;
                   },
                   [&] {
                     connection_->Deliver(selectEvent(1));
                     told(1);
                     news_ = true;
                   },
                   [&] {
                     session("InProgress");
                     sim_->SetGameEvent("evtCastSpell1", "[z]");
                     news_ = true;
                   },
                   [&] {
                     session("EndOfGame");
                     news_ = true;
                   }},
                  nullptr, stream_);
  run(*w);
  ASSERT_EQ(saves_.size(), 1u);
  base::ScopedOutputCapture out;
  script_ = {[] {}};
  step_ = 0;
  saves_[0]();
  EXPECT_EQ(out.Text(), "Saved keybindings for Annie\n") << logged();
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "annie.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), ahri);
}

}  // namespace
}  // namespace testing_worker
}  // namespace background
