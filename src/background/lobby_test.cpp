// Queues whose lobby picks the champions, one per position (Swiftplay,
// Quickplay): a champion select of a second, sometimes seen by no poll.
#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

using Pick = simulator::ClientSimulator::LobbyPick;

class LobbyPicks : public Worker {
 protected:
  void SetUp() override {
    Worker::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
    sim_->SetLobby(480, {Pick{103, "MIDDLE"}, Pick{1, "BOTTOM"}});
    sim_->SetPhase("Lobby");
  }
  // One simulator may serve every test (VEXO_TEST_SIMULATOR): the tests
  // after these play a queue that picks in champion select.
  void TearDown() override {
    if (sim_ != nullptr) sim_->SetLobby(420, {});
    Worker::TearDown();
  }

  // The sets sent, by the key of spell 1 ("a": Ahri's, "n": Annie's).
  std::string sentKeys() const {
    std::string keys;
    for (const auto& p : patches()) {
      keys += p.body == *json::Encode(setWith("a")) ? "a" : p.body == *json::Encode(setWith("n")) ? "n" : "?";
    }
    return keys;
  }

  // Runs the game's saves and returns what they said.
  std::string save() {
    base::ScopedOutputCapture out;
    script_ = {[] {}};
    step_ = 0;
    for (auto& s : saves_) s();
    return out.Text();
  }

  bool saved(const char* file, const char* key) {
    return testing_support::ReadFile(store_->Path() / file).find(base::Sprintf(R"("evtCastSpell1":"%s")", key)) !=
           std::string::npos;
  }
};

// The first pick's set as the queue starts; the given one's as soon as the
// second-long champion select tells it, by the locked-in champion or only
// by the session's cell; looked at every second from the match found.
TEST_F(LobbyPicks, TheGivenPicksSetIsInTheClientBeforeTheGameLaunches) {
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) {
    GTEST_SKIP() << "needs a client stand-in of its own for each case, not the one simulator VEXO_TEST_SIMULATOR "
                    "names, which keeps what earlier tests set";
  }
  struct Case {
    const char* what;
    int64_t given;
    bool cellOnly;
    const char* sent;
    const char* file;
  } cases[] = {
      {"the first pick, locked in", 103, false, "a", "ahri.json"},
      {"the second pick, locked in", 1, false, "an", "annie.json"},
      {"the first pick, its cell alone telling", 103, true, "a", "ahri.json"},
      {"the second pick, its cell alone telling", 1, true, "an", "annie.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sim_->ClearFaults();
    game_ = {};
    saves_.clear();
    sleeps_.clear();
    sim_->ClearRequests();
    const size_t saidBefore = out_.Text().size();
    std::string sentBeforeLaunch;
    run(*worker({[&] { sim_->SetPhase("Matchmaking"); }, [&] { sim_->SetPhase("ReadyCheck"); },
                 [&] {
                   sim_->SetPhase("ChampSelect");
                   if (c.cellOnly) {
                     sim_->SetGivenChampion(c.given, c.given == 103 ? "MIDDLE" : "BOTTOM");
                   } else {
                     sim_->SetLockedChampion(c.given);
                   }
                 },
                 [&] {
                   sentBeforeLaunch = sentKeys();
                   sim_->SetPhase("GameStart");
                 },
                 [&] {
                   sim_->SetPhase("InProgress");
                   sim_->SetGameEvent("evtCastSpell1", "[z]");
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    EXPECT_EQ(sentBeforeLaunch, c.sent) << logged();
    EXPECT_EQ(sentKeys(), c.sent);
    ASSERT_GE(sleeps_.size(), 5u);
    EXPECT_EQ(std::vector<milliseconds>(sleeps_.begin(), sleeps_.begin() + 5),
              (std::vector<milliseconds>{idleInterval, queueInterval, champSelectInterval, champSelectInterval,
                                         champSelectInterval}));
    EXPECT_EQ(save(), base::Sprintf("Saved keybindings for %s\n", c.given == 103 ? "Ahri" : "Annie"));
    EXPECT_TRUE(saved(c.file, "[z]"));
    const std::string said = out_.Text().substr(saidBefore);
    EXPECT_EQ(said.find("Swiftplay: Ahri (middle) and Annie (bottom); vexo sends the set of the one the game gives "
                        "you.\n"),
              0u)
        << said;
    EXPECT_EQ(said.find("Swiftplay:", 1), std::string::npos) << "told once: " << said;
  }
}

// No poll saw the champion select: the game's teams name the champion as it
// launches, and its set goes out then. After the game, its end tells
// whether the game took it: a game that played on the keys before it is
// not saved over the champion's set, and the player is told.
TEST_F(LobbyPicks, ASetSentAsTheGameLaunchesIsSavedOnlyWhenTheGameTookIt) {
  for (const bool took : {true, false}) {
    SCOPED_TRACE(took ? "the game took it" : "the game kept the keys before");
    SetUp();
    sim_->ClearFaults();
    game_ = {};
    saves_.clear();
    sim_->ClearRequests();
    const std::string annie = testing_support::ReadFile(store_->Path() / "annie.json");
    run(*worker({[&] { sim_->SetPhase("Matchmaking"); },
                 [&] {
                   sim_->SetGivenChampion(1, "BOTTOM");
                   sim_->SetPhase("GameStart");
                 },
                 [&] {
                   sim_->SetPhase("InProgress");
                   if (!took) sim_->SetGameEvent("evtCastSpell1", "[a]");
                   sim_->SetGameEvent("evtCastSpell2", "[x]");
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    EXPECT_EQ(sentKeys(), "an");
    const std::string said = save();
    if (took) {
      EXPECT_EQ(said, "Saved keybindings for Annie\n");
      EXPECT_TRUE(saved("annie.json", "[n]"));
      EXPECT_THAT(testing_support::ReadFile(store_->Path() / "annie.json"), HasSubstr(R"("evtCastSpell2":"[x]")"));
    } else {
      EXPECT_EQ(said,
                "The key bindings of your Annie game were not saved over Annie's set: the game started on the keys "
                "before the set vexo sent as it launched. To keep this game's keys for Annie, type Annie in this "
                "window.\n");
      EXPECT_EQ(testing_support::ReadFile(store_->Path() / "annie.json"), annie);
    }
    EXPECT_FALSE(saved("ahri.json", "[x]"));
  }
}

// A queue started within seconds of a game's end, before that game's save
// read the client's keys: the first pick's set waits for that read, while
// the worker looks on every 200 ms (for 7 s from the queue's start, then at
// the queue's pace), so that a champion select of a second seen meanwhile
// gets the given pick's set at once. A client started again after the game
// may refuse its keys for minutes: sent then, the set would be read as the
// game's, and the game lost.
TEST_F(LobbyPicks, TheFirstPickWaitsForTheGameBeforeWithoutHoldingUpTheWorker) {
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) {
    GTEST_SKIP() << "needs a client stand-in of its own for each case, not the one simulator VEXO_TEST_SIMULATOR "
                    "names, which keeps what earlier tests set";
  }
  std::string sent;  // the sets sent by the last step
  const auto tell = [&] { sent = sentKeys(); };
  const std::function<void()> wait = [] {};
  struct Case {
    const char* what;
    std::vector<std::function<void()>> queued;  // the steps from the queue's start on
    const char* sent;                           // by the last of them
  } cases[] = {
      {"a champion select before the read",
       {[&] {
          sim_->SetPhase("ChampSelect");
          sim_->SetLockedChampion(1);
        },
        tell},
       "n"},
      // The save waits its moment after the game (the step after it), then reads.
      {"the read while the queue goes on", {[&] { saves_.at(0)(); }, wait, tell}, "a"},
      {"no read within 7 s", {}, ""},
      {"the read after 7 s", {}, "a"},
  };
  // 35 looks of 200 ms, then the queue's.
  for (int i = 0; i < 35; ++i) cases[2].queued.push_back(wait);
  cases[2].queued.push_back([&] { EXPECT_EQ(sleeps_.back(), queueInterval) << "looked at at the queue's pace"; });
  cases[2].queued.push_back(tell);
  cases[3].queued = cases[2].queued;
  cases[3].queued.back() = [&] { saves_.at(0)(); };
  cases[3].queued.insert(cases[3].queued.end(), {wait, tell});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sim_->ClearFaults();
    game_ = {};
    saves_.clear();
    sleeps_.clear();
    sent.clear();
    sim_->ClearRequests();
    // A game of Aatrox's (no set of its own, no default), then the queue.
    champions_["266"] = models::Champion{};
    champions_["266"].Key = "266";
    champions_["266"].Name = "Aatrox";
    fs::remove(store_->Path() / "aatrox.json");
    sim_->SetPhase("ChampSelect");
    sim_->SetLockedChampion(266);
    std::vector<std::function<void()>> script = {[&] { sim_->SetPhase("InProgress"); },
                                                 [&] { sim_->SetPhase("EndOfGame"); },
                                                 [&] { sim_->SetPhase("Matchmaking"); }};
    script.insert(script.end(), c.queued.begin(), c.queued.end());
    run(*worker(script));
    EXPECT_EQ(sent, c.sent) << logged();
    ASSERT_GE(sleeps_.size(), 4u);
    EXPECT_EQ(sleeps_[3], pickWaitInterval) << "the first look after the queue started";
    // However late the read, no set went out before it.
    if (std::string(c.what) == "no read within 7 s") {
      EXPECT_EQ(save(), "Saved keybindings for Aatrox\n");
    }
  }
}

// The lobby tells again only when its picks change; a queue that picks in
// champion select tells nothing and sends nothing as it starts.
TEST_F(LobbyPicks, ThePicksAreToldOncePerChange) {
  run(*worker({[] {},
               [&] {
                 sim_->SetLobby(490, {Pick{1, "UTILITY"}, Pick{103, "TOP"}});
               },
               [] {}, [&] { sim_->SetLobby(420, {}); }, [&] { sim_->SetPhase("Matchmaking"); }}));
  EXPECT_EQ(out_.Text(),
            "Swiftplay: Ahri (middle) and Annie (bottom); vexo sends the set of the one the game gives you.\n"
            "Quickplay: Annie (support) and Ahri (top); vexo sends the set of the one the game gives you.\n");
  EXPECT_EQ(sentKeys(), "");
}

}  // namespace
}  // namespace testing_worker
}  // namespace background
