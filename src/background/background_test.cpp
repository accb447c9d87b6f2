#include "background/background.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/output.h"
#include "lolclient/events.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/fake_stream.h"
#include "support/files_and_env.h"

namespace background {
namespace {

using keybindings::Binding;
using keybindings::KeyBindings;
using simulator::Fault;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

// A client stand-in that lets go of kept connections at once when stopped
// (the game state may hold its connector to the end of the test).
simulator::ClientSimulator::Options shortKeepAlive() {
  simulator::ClientSimulator::Options options;
  options.keepAliveSeconds = 1;
  return options;
}

// A whole set, as vexo writes them: the client's first bindings with spell
// 1 on `cast1`.
KeyBindings setWith(std::string cast1) {
  KeyBindings kb;
  EXPECT_TRUE(json::Decode(simulator::DefaultInputSettings(), kb, json::Trailing::ignore));
  kb.GameEvents.Cast1 = Binding({std::move(cast1)});
  return kb;
}

// A worker against the client stand-in, whose sleeps play a script: the
// i-th sleep runs the i-th step, and once the script is done the next session
// request fails, which ends the loop.
class Worker : public testing::Test {
 protected:
  Worker() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    sim_ = simulator::ClientSimulator::Start({});
    if (sim_ == nullptr) return;
    lolClient_ = lolclient::NewLoLClient(sim_->Token(), "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
    base::ScopedOutputCapture quiet;
    const auto made = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
    store_ = std::make_shared<settingsdb::SettingsDB>(made->Path(), opsys::OpSys(opsys::mac, "darwin"),
                                                      std::chrono::system_clock::now, disk_);
    for (auto [key, name] : {std::pair{"103", "Ahri"}, {"1", "Annie"}, {"777", "Con"}}) {
      champions_[key].Key = key;
      champions_[key].Name = name;
    }
  }

  void SetUp() override {
    if (sim_ == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  }

  // A worker of the same worker task: the game state carries over.
  std::unique_ptr<Background> worker(std::vector<std::function<void()>> script,
                                     std::shared_ptr<lolclient::LoLClient> client = nullptr,
                                     std::shared_ptr<lolclient::EventStream> stream = nullptr) {
    script_ = std::move(script);
    step_ = 0;
    auto sleeper = [this](milliseconds d) { sleep(d); };
    auto spawner = [this](std::function<void()> task) {
      saves_.push_back(std::move(task));
      savedAtStep_.push_back(step_ - 1);
    };
    return NewBackground(client ? client : lolClient_, champions_, store_, game_, sleeper, spawner, "",
                         std::move(stream), listMayBeOlder_);
  }

  // A wait of the worker's: the script's next step.
  void sleep(milliseconds d) {
    sleeps_.push_back(d);
    if (step_ < script_.size()) {
      script_[step_++]();
    } else {
      sim_->SetFault("GET", "lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, "", {}});
    }
  }

  // Runs the loop to its end and returns its error text.
  std::string run(Background& w) {
    const base::Error e = w.Loop();
    return e.Text();
  }

  // Every log record so far, in one text.
  std::string logged() const {
    std::string all;
    std::lock_guard<std::mutex> lock(logMu_);
    for (const auto& r : log_) all += r;
    return all;
  }

  std::vector<simulator::RecordedRequest> patches() const {
    std::vector<simulator::RecordedRequest> out;
    for (auto& r : sim_->Requests()) {
      if (r.method == "PATCH") out.push_back(r);
    }
    return out;
  }

  void select(int64_t champion) {
    sim_->SetPhase("ChampSelect");
    sim_->SetLockedChampion(champion);
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;           // the home directory on POSIX and on Windows
  testing_support::RefusingEnv disk_;  // the store's files
  std::unique_ptr<simulator::ClientSimulator> sim_;
  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> store_;
  std::map<std::string, models::Champion> champions_;
  GameState game_;
  std::vector<std::function<void()>> script_;
  size_t step_ = 0;
  std::vector<milliseconds> sleeps_;
  std::vector<std::function<void()>> saves_;
  std::vector<size_t> savedAtStep_;  // the script step whose poll started each save
  bool listMayBeOlder_ = false;      // of the workers made from now on
  // Records come from the stream's task too.
  mutable std::mutex logMu_;
  std::vector<std::string> log_;  // guarded by logMu_ while a stream task runs
  plog::ScopedSink sink_{[this](std::string_view r) {
    std::lock_guard<std::mutex> lock(logMu_);
    log_.emplace_back(r);
  }};
  base::ScopedOutputCapture out_;
};

// The set goes out once per champion: sent again on every poll, it would
// undo within a second what the player changes in champion select.
TEST_F(Worker, SendsTheSetOnceAtALockInAndAtEveryChange) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("default", setWith("d")));
  select(103);
  auto w = worker({[&] { sim_->SetGameEvent("evtCastSpell1", "[k]"); }, [] {}, [&] { select(1); }, [] {},
                   [&] { select(103); }, [] {}});
  EXPECT_THAT(run(*w), HasSubstr("the client's answer for the game phase does not read: "));

  EXPECT_EQ(sleeps_, std::vector<milliseconds>(7, seconds(1)));
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 3u) << "Ahri's set, a trade to Annie, and back to Ahri";
  EXPECT_EQ(sent[0].body, *json::Encode(setWith("a")));
  EXPECT_EQ(sent[1].body, *json::Encode(setWith("d")));
  EXPECT_EQ(sent[2].body, *json::Encode(setWith("a")));
  EXPECT_EQ(out_.Text(),
            "Successfully set keybindings for Ahri\n"
            "Successfully set keybindings for Annie (the default set: Annie has no set of their own)\n"
            "Successfully set keybindings for Ahri\n");
  // Seven polls of one phase: one record, by the client's name for it.
  ASSERT_FALSE(log_.empty());
  EXPECT_THAT(log_.front(), HasSubstr("the client's phase: ChampSelect\n"));
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](auto& r) { return r.find("phase") != std::string::npos; }), 1);

  // The player's change stays while the champion does, across a worker set
  // up again for the same client.
  sim_->ClearFaults();
  sim_->ClearRequests();
  sim_->SetGameEvent("evtCastSpell1", "[k]");
  run(*worker({[] {}, [] {}}));
  EXPECT_TRUE(patches().empty());
  EXPECT_EQ(lolClient_->GetKeyBindings()->GameEvents.Cast1.Keys(), std::vector<std::string>{"k"});

  // A trade to a champion with nothing to send, and back: a change all the same.
  std::filesystem::remove(store_->Path() / "default.json");
  sim_->ClearFaults();
  run(*worker({[&] { select(1); }, [&] { select(103); }}));
  ASSERT_EQ(patches().size(), 1u);
  EXPECT_EQ(patches()[0].body, *json::Encode(setWith("a")));
}

// A client started again (new port and token) may not hold the set: it
// gets it anew, once.
TEST_F(Worker, AClientStartedAgainInChampionSelectGetsTheSetAnew) {
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) GTEST_SKIP() << "needs client stand-ins of its own";
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  run(*worker({[] {}}));
  ASSERT_EQ(patches().size(), 1u);
  sim_->ClearFaults();
  sim_->ClearRequests();
  // (Its connections are not kept long: the game state holds its connector.)
  auto restarted = simulator::ClientSimulator::Start(shortKeepAlive());
  ASSERT_NE(restarted, nullptr);
  restarted->SetPhase("ChampSelect");
  restarted->SetLockedChampion(103);
  auto second = lolclient::NewLoLClient(restarted->Token(), "https://127.0.0.1:%s/", std::to_string(restarted->Port()));
  run(*worker({[&] {
                restarted->SetFault("GET", "lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, "", {}});
              }},
              second));
  size_t sentToSecond = 0;
  for (const auto& r : restarted->Requests()) sentToSecond += r.method == "PATCH";
  EXPECT_EQ(sentToSecond, 1u);
  EXPECT_TRUE(patches().empty());
}

// A set written by hand that names some events only: those events alone
// go out, an empty one unbound, so the others keep what the client has
// (rather than being unbound), and no read of the client's bindings comes
// first, whose answer a rebind in the same moment would make stale.
TEST_F(Worker, ASetThatBindsSomeEventsLeavesTheOthersAsTheyAre) {
  testing_support::WriteFile(
      store_->Path() / "ahri.json",
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"","evtCastSpell4":"[Shift][r]"}})");
  sim_->SetGameEvent("evtCastSpell3", "[x]");
  KeyBindings expected;
  ASSERT_TRUE(json::Decode(sim_->InputSettings(), expected, json::Trailing::ignore));
  expected.GameEvents.Cast1 = Binding({"q"});
  expected.GameEvents.Cast2 = Binding(std::vector<std::string>{});
  expected.GameEvents.Cast4 = Binding({"Shift", "r"});
  select(103);
  run(*worker({[] {}, [] {}}));
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"","evtCastSpell4":"[Shift][r]"}})");
  for (const auto& r : sim_->Requests()) {
    if (r.method == "PATCH") break;
    EXPECT_FALSE(r.method == "GET" && r.path == "/lol-game-settings/v1/input-settings") << "read before the send";
  }
  EXPECT_EQ(*json::Encode(*lolClient_->GetKeyBindings()), *json::Encode(expected));
  EXPECT_EQ(out_.Text(),
            "ahri.json sets 3 of 28 spell keys; the others stay as they are.\nSuccessfully set keybindings for Ahri\n");
}

// After a game of a set that names some events only, the save keeps it
// so: the events it names, with the client's keys, and those the game
// changed beside them; a later change of the default still reaches the
// rest. Played on such a default, a champion without a set of its own
// keeps nothing unless the game changed something.
TEST_F(Worker, ASetOfSomeEventsStaysOneAfterItsGame) {
  const std::string some = R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"","evtCastSpell4":"[Shift][r]"}})";
  struct Case {
    const char* what;
    const char* file;  // holds `some`
    int64_t champion;
    bool changeBeside;  // the game rebinds an event the set does not name
    const char* saved;  // annie.json or ahri.json afterwards; nullptr: not written
  } cases[] = {
      {"Ahri's own set", "ahri.json", 103, true,
       R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"","evtSmartCastSpell3":"[j]","evtCastSpell4":"[Shift][r]"}})"},
      {"Ahri's own set, nothing changed beside it", "ahri.json", 103, false,
       R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"","evtCastSpell4":"[Shift][r]"}})"},
      {"the default, for Annie", "default.json", 1, true,
       R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"","evtSmartCastSpell3":"[j]","evtCastSpell4":"[Shift][r]"}})"},
      {"the default, unchanged", "default.json", 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_ = {};
    saves_.clear();
    sim_->ClearFaults();
    sim_->SetInputSettings(simulator::DefaultInputSettings());
    for (const char* f : {"ahri.json", "annie.json", "default.json"}) fs::remove(store_->Path() / f);
    testing_support::WriteFile(store_->Path() / c.file, some);
    select(c.champion);
    run(*worker({[&] {
                   sim_->SetPhase("InProgress");
                   // The set's own event changed in game: the default's
                   // keys are kept only while the game left them so.
                   if (std::string(c.file) == "ahri.json") sim_->SetGameEvent("evtCastSpell1", "[z]");
                   if (c.changeBeside) {
                     sim_->SetGameEvent("evtCastSpell1", "[z]");
                     sim_->SetGameEvent("evtSmartCastSpell3", "[j]");
                   }
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    ASSERT_EQ(saves_.size(), 1u);
    base::ScopedOutputCapture out;
    script_ = {[] {}};
    step_ = 0;
    saves_[0]();
    const std::string file = c.champion == 103 ? "ahri.json" : "annie.json";
    if (c.saved == nullptr) {
      EXPECT_FALSE(fs::exists(store_->Path() / file));
      EXPECT_EQ(out.Text(), "");
    } else {
      EXPECT_EQ(testing_support::ReadFile(store_->Path() / file), c.saved);
      EXPECT_EQ(out.Text(), base::Sprintf("Saved keybindings for %s\n", c.champion == 103 ? "Ahri" : "Annie"));
    }
  }
}

// A client reloading its settings after a game may answer once with no
// event at all: the save reads again, and never blames the disk.
TEST_F(Worker, AnEmptyAnswerAfterTheGameIsReadAgain) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  run(*worker({[&] {
                 sim_->SetPhase("InProgress");
                 sim_->SetGameEvent("evtCastSpell1", "[z]");
               },
               [&] { sim_->SetPhase("EndOfGame"); }}));
  ASSERT_EQ(saves_.size(), 1u);
  base::ScopedOutputCapture out;
  script_ = {[&] {
               sim_->SetFault("GET", "lol-game-settings/v1/input-settings",
                              Fault{Fault::Kind::status, 200, R"({"GameEvents":{}})", {}});
             },
             [&] { sim_->ClearFaults(); }};
  step_ = 0;
  saves_[0]();
  EXPECT_EQ(step_, 2u) << "read once more";
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_EQ(out.Text(), "Saved keybindings for Ahri\n");
}

// A game relaunched through GameStart is the same game: what the player
// changes after it is saved at the game's real end, as that game's.
TEST_F(Worker, AGameRelaunchedIsSavedOnceWithTheKeysChangedAfter) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  base::ScopedOutputCapture out;
  run(*worker({[&] { sim_->SetPhase("GameStart"); }, [&] { sim_->SetPhase("InProgress"); },
               [&] { sim_->SetPhase("GameStart"); },
               [&] {
                 sim_->SetPhase("InProgress");
                 sim_->SetGameEvent("evtCastSpell1", "[z]");
               },
               [&] { sim_->SetPhase("EndOfGame"); }}));
  ASSERT_EQ(saves_.size(), 1u);
  script_.clear();
  saves_[0]();
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_EQ(out.Text(), "Successfully set keybindings for Ahri\nSaved keybindings for Ahri\n");
}

TEST_F(Worker, FallsBackToTheDefaultSetThenToNothing) {
  ASSERT_TRUE(store_->PutKeyBindings("default", setWith("d")));
  select(103);
  auto w = worker({[&] {
                     std::filesystem::remove(store_->Path() / "default.json");
                     select(1);
                   },
                   [] {}, [] {}});
  run(*w);
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 1u) << "nothing is sent once there is no set at all";
  EXPECT_EQ(sent[0].body, *json::Encode(setWith("d")));
  EXPECT_EQ(out_.Text(),
            "Successfully set keybindings for Ahri (the default set: Ahri has no set of their own)\n"
            "Annie has no set, and there is no default set: the client's keys stay as they are. To keep them for "
            "Annie, type Annie in this window; to keep them for every champion without a set of its own, type "
            "default.\n");
}

// Set files edited by hand: one that holds no binding, or does not read, is
// no set. The default goes out instead (or nothing), the player is told once
// per lock-in, and the worker goes on.
TEST_F(Worker, HandEditedSetFilesThatHoldNothingUsable) {
  struct Case {
    const char* content;
    bool withDefault;
    const char* said;
  } cases[] = {
      {R"({"evtCastSpell1":"[q]"})", true,
       "Sent the default set for Ahri: ahri.json holds no key bindings; its events must be inside a \"GameEvents\" "
       "section, as in {\"GameEvents\":{\"evtCastSpell1\":\"[q]\"}}.\n"},
      {"null", false, "ahri.json holds no key bindings; nothing was sent.\n"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]",}})", true,
       "Sent the default set for Ahri: ahri.json has a JSON error near character 37.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    game_ = {};
    sim_->ClearFaults();
    sim_->ClearRequests();
    std::filesystem::remove(store_->Path() / "default.json");
    if (c.withDefault) {
      ASSERT_TRUE(store_->PutKeyBindings("default", setWith("d")));
    }
    testing_support::WriteFile(store_->Path() / "ahri.json", c.content);
    select(103);
    base::ScopedOutputCapture out;
    EXPECT_THAT(run(*worker({[] {}, [] {}})), HasSubstr("the client's answer for the game phase does not read"))
        << "only the session ends it";
    EXPECT_EQ(out.Text(), c.said);
    const auto sent = patches();
    ASSERT_EQ(sent.size(), c.withDefault ? 1u : 0u);
    for (const auto& p : sent) EXPECT_EQ(p.body, *json::Encode(setWith("d")));
  }
}

// A sets folder vexo may not read (access withdrawn on macOS, a disk gone):
// the player is told once that no set could be read and why, nothing is
// sent, and the set goes out at the next lock-in once the folder reads.
TEST_F(Worker, AFolderThatCannotBeReadSendsNothingAndSaysWhy) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("default", setWith("d")));
  disk_.Refuse("Operation not permitted", testing_support::RefusingEnv::Scope::everything);
  select(103);
  run(*worker({[] {},
               [&] {
                 disk_.Allow();
                 select(1);
               },
               [&] { select(103); }}));
  EXPECT_EQ(out_.Text(), "No set could be read for Ahri: vexo cannot read " + store_->Path().string() +
                             " (Operation not permitted). The client's keys stay as they are.\n"
                             "Successfully set keybindings for Annie (the default set: Annie has no set of their own)\n"
                             "Successfully set keybindings for Ahri\n");
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, *json::Encode(setWith("a")));
}

// Two files that each cannot be read, for the same reason, in a folder that
// reads: each is a file the player can mend, named as such.
TEST_F(Worker, TwoUnreadableFilesAreNotAFolderRefused) {
  fs::create_directories(store_->Path() / "ahri.json");
  fs::create_directories(store_->Path() / "default.json");
  select(103);
  run(*worker({[] {}}));
  EXPECT_THAT(out_.Text(), Not(HasSubstr("No set could be read")));
  EXPECT_THAT(out_.Text(), HasSubstr("default.json cannot be read ("));
  EXPECT_THAT(out_.Text(), HasSubstr("ahri.json cannot be read ("));
  EXPECT_TRUE(patches().empty());
}

TEST_F(Worker, NothingLockedInOrAChampionItCannotUse) {
  // A number the list lacks is a champion newer than it: said once per
  // lock-in, with a download's advice only when the list may be old.
  const struct {
    bool mayBeOlder;
    const char* newer;
  } lists[] = {
      {true,
       "This champion is newer than vexo's champion list: the client's keys stay as they are, and this game's bindings "
       "will not be saved. Connect to the internet once so vexo can learn it.\n"},
      {false,
       "This champion is not in the publisher's champion list yet: the client's keys stay as they are, and this game's "
       "bindings will not be saved.\n"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.mayBeOlder ? "a list that may be old" : "the newest list");
    base::ScopedOutputCapture out;
    sleeps_.clear();
    game_ = {};
    sim_->ClearFaults();
    listMayBeOlder_ = list.mayBeOlder;
    select(0);
    auto w = worker({[&] { select(999); }, [] {}, [&] { select(-5); }, [&] { select(777); }});
    run(*w);
    EXPECT_TRUE(patches().empty());
    EXPECT_EQ(out.Text(), std::string(list.newer) + list.newer);
    EXPECT_EQ(sleeps_, std::vector<milliseconds>(5, seconds(1)));
  }
  EXPECT_THAT(logged(), HasSubstr("champion 777 has a name that cannot name a settings file: Con"));
}

TEST_F(Worker, AFailedSendIsLoggedAndTriedAgain) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  sim_->SetFault("PATCH", "lol-game-settings/v1/input-settings", Fault{Fault::Kind::status, 500, "", {}}, 1);
  auto w = worker({[] {}});
  run(*w);
  EXPECT_EQ(patches().size(), 2u);
  EXPECT_THAT(logged(), HasSubstr("unable to set keybindings to champion Ahri"));
  // The notice comes with the first send that worked.
  EXPECT_EQ(out_.Text(), "Successfully set keybindings for Ahri\n");

  // Sends that never work still leave the champion locked in: its game is saved.
  sim_->ClearFaults();
  sim_->SetFault("PATCH", "lol-game-settings/v1/input-settings", Fault{Fault::Kind::status, 500, "", {}});
  game_ = {};
  run(*worker({[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetPhase("EndOfGame"); }}));
  EXPECT_EQ(savedAtStep_, std::vector<size_t>{1});
}

TEST_F(Worker, SavesTheClientsBindingsAfterAGame) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  auto w = worker({
      [&] { sim_->SetPhase("InProgress"); },
      [&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); },
      [&] { sim_->SetPhase("EndOfGame"); },
  });
  run(*w);
  EXPECT_EQ(sleeps_, (std::vector<milliseconds>{seconds(1), seconds(5), seconds(5), seconds(10)}));
  ASSERT_EQ(saves_.size(), 1u);
  w.reset();  // the save task outlives the worker that started it
  sim_->ClearFaults();
  saves_[0]();
  EXPECT_EQ(sleeps_.back(), seconds(5));
  auto saved = store_->GetKeyBindings("Ahri");
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->GameEvents.Cast1.Keys(), std::vector<std::string>{"z"});
  EXPECT_EQ(*json::Encode(**saved), *json::Encode(*lolClient_->GetKeyBindings()));
  EXPECT_THAT(out_.Text(), HasSubstr("Saved keybindings for Ahri\n"));

  // Champion select, then the lobby: no game, no save.
  run(*worker({[&] { select(1); }, [&] { sim_->SetPhase("Lobby"); }}));
  EXPECT_EQ(saves_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "annie.json"));
}

// The phases a real client passes through, and the one save each sequence
// leads to (or none). Every sequence starts in champion select with Ahri.
TEST_F(Worker, SavesOnceWhenTheGameReallyEnds) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  struct Case {
    const char* what;
    std::vector<const char*> phases;  // after the first champion select
    int saveAt;                       // index in `phases` of the poll that starts the save; -1: none
  } cases[] = {
      {"a real game",
       {"GameStart", "GameStart", "InProgress", "InProgress", "WaitingForStats", "PreEndOfGame", "EndOfGame", "Lobby"},
       4},
      {"a reconnect in the middle",
       {"GameStart", "InProgress", "Reconnect", "Reconnect", "InProgress", "WaitingForStats", "EndOfGame"},
       5},
      // A real reconnect relaunches the game process, with the game's id.
      {"a reconnect through GameStart", {"GameStart", "InProgress", "GameStart", "InProgress", "EndOfGame"}, 4},
      {"a reconnect through FailedToLaunch",
       {"GameStart", "InProgress", "FailedToLaunch", "Reconnect", "InProgress", "EndOfGame"},
       5},
      {"a reconnect before the game ran", {"GameStart", "Reconnect", "InProgress", "EndOfGame"}, 3},
      {"a reconnect straight to the end", {"GameStart", "Reconnect", "EndOfGame"}, 2},
      {"the game failed to launch", {"GameStart", "FailedToLaunch", "Lobby", "Matchmaking"}, -1},
      // The player reconnects a game that failed to launch: the same game.
      {"a failed launch reconnected", {"GameStart", "FailedToLaunch", "Reconnect", "InProgress", "EndOfGame"}, 4},
      {"a failed launch, then the game",
       {"GameStart", "FailedToLaunch", "FailedToLaunch", "InProgress", "EndOfGame"},
       4},
      {"a failed launch, then champion select", {"GameStart", "FailedToLaunch", "ChampSelect", "Lobby"}, -1},
      {"a dodge while the game starts", {"GameStart", "Lobby", "Lobby"}, -1},
      {"champion select straight to the lobby", {"Lobby", "Lobby", "EndOfGame"}, -1},
      // A game seen running whose teams name the player's champion is that
      // champion's, even when vexo missed its champion select.
      {"a game seen only running", {"Lobby", "InProgress", "EndOfGame"}, 2},
      {"back to champion select before the game", {"ChampSelect", "GameStart", "InProgress", "EndOfGame"}, 3},
      // The client closed while the game started: no poll saw it running,
      // but a game launched and then over was played.
      {"launched, then over", {"GameStart", "EndOfGame", "Lobby"}, 1},
      {"launched, then the stats", {"GameStart", "GameStart", "WaitingForStats", "EndOfGame"}, 2},
      {"launched, then ended in error", {"GameStart", "TerminatedInError"}, 1},
      {"launched, then no session", {"GameStart", "Lobby"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_ = {};
    savedAtStep_.clear();
    select(103);
    std::vector<std::function<void()>> script;
    for (const char* phase : c.phases) script.push_back([this, phase] { sim_->SetPhase(phase); });
    run(*worker(std::move(script)));
    sim_->ClearFaults();
    if (c.saveAt < 0) {
      EXPECT_TRUE(savedAtStep_.empty());
    } else {
      EXPECT_EQ(savedAtStep_, std::vector<size_t>{static_cast<size_t>(c.saveAt)});
    }
  }
  // The log names every phase by the client's own name.
  for (const char* phase : {"GameStart", "Reconnect", "WaitingForStats", "PreEndOfGame", "TerminatedInError"}) {
    EXPECT_THAT(logged(), HasSubstr(std::string("the client's phase: ") + phase + "\n"));
  }
}

// A game that failed to launch, then a lobby no poll saw, then a new
// champion select that cannot tell its pick yet: the champion before is
// not this one's, and its set does not go out again.
TEST_F(Worker, ANewChampionSelectDoesNotKeepThePickOfTheOneBefore) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  const Fault noDelegate{Fault::Kind::status, 404, R"({"errorCode":"RPC_ERROR","message":"No active delegate"})", {}};
  select(103);
  run(*worker({[&] { sim_->SetPhase("FailedToLaunch"); },
               [&] {
                 sim_->SetPhase("ChampSelect");
                 sim_->SetFault("GET", "lol-champ-select/v1/current-champion", noDelegate);
                 sim_->SetFault("GET", "lol-champ-select/v1/session", noDelegate);
               },
               [] {}}));
  EXPECT_EQ(patches().size(), 1u) << "Ahri's set at the first lock-in only";
}

// The game is saved for the champion played: a swap or trade in the last
// seconds of champion select is read from the champion-select session when
// the pick cannot be read, and from the game's own teams when nothing in
// champion select told it. Never is it written over another's set: a game
// the champion's own set did not set up leaves that set alone, and the
// player is told how to keep the game's keys.
TEST_F(Worker, TheGameIsSavedForTheChampionPlayed) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
  const Fault noDelegate{Fault::Kind::status, 404, R"({"errorCode":"RPC_ERROR","message":"No active delegate"})", {}};
  struct Case {
    const char* what;
    int64_t played;
    bool sessionTells;     // the champion-select session answers
    bool summonerAnswers;  // the client names the player
    const char* savedIn;   // nullptr: no save
    bool playedSetSent;
    bool notSetUp;  // the player is told the game's keys were not saved over the champion's set
  } cases[] = {
      {"the champion-select session tells the swap", 1, true, true, "annie.json", true, false},
      // The client held Ahri's set and the game's changes: not Annie's.
      {"only the game's teams tell it", 1, false, true, nullptr, false, true},
      {"nothing tells it: the last pick stands", 1, false, false, "ahri.json", false, false},
      // A cell without a champion says nothing the failed pick did not.
      {"the session names no champion: the last pick stands", 0, true, true, "ahri.json", false, false},
      {"the teams name a champion the list lacks", 999, false, true, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_ = {};
    saves_.clear();
    sim_->ClearFaults();
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
    select(103);
    sim_->SetGameEvent("evtCastSpell1", "[k]");
    if (!c.summonerAnswers) {
      sim_->SetFault("GET", "lol-summoner/v1/current-summoner", Fault{Fault::Kind::status, 500, "{}", {}});
    }
    sim_->ClearRequests();
    run(*worker({[&] {
                   sim_->SetFault("GET", "lol-champ-select/v1/current-champion", noDelegate);
                   if (!c.sessionTells) sim_->SetFault("GET", "lol-champ-select/v1/session", noDelegate);
                   sim_->SetLockedChampion(c.played);
                 },
                 [&] { sim_->SetPhase("GameStart"); },
                 [&] {
                   sim_->SetPhase("InProgress");
                   sim_->SetGameEvent("evtCastSpell1", "[z]");
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    const auto sent = patches();
    ASSERT_EQ(sent.size(), c.playedSetSent ? 2u : 1u);
    EXPECT_EQ(sent[0].body, *json::Encode(setWith("a")));
    if (c.playedSetSent) {
      EXPECT_EQ(sent[1].body, *json::Encode(setWith("n")));
    }
    sim_->ClearFaults();
    base::ScopedOutputCapture out;
    for (auto& save : saves_) save();
    for (const char* file : {"ahri.json", "annie.json"}) {
      const bool changed =
          testing_support::ReadFile(store_->Path() / file).find(R"("evtCastSpell1":"[z]")") != std::string::npos;
      EXPECT_EQ(changed, c.savedIn != nullptr && std::string(c.savedIn) == file) << file;
    }
    if (c.savedIn == nullptr && !c.notSetUp) {
      EXPECT_TRUE(saves_.empty());
    }
    EXPECT_EQ(out.Text().find("The key bindings of your Annie game were not saved over Annie's set: vexo did not send "
                              "that set before the game, so the client's keys may be another champion's. To keep "
                              "them, type Annie in this window.\n") != std::string::npos,
              c.notSetUp)
        << out.Text();
  }
  // The player is named once per client, not at every poll.
  const auto asked = sim_->Requests();
  EXPECT_EQ(
      std::count_if(asked.begin(), asked.end(), [](auto& r) { return r.path == "/lol-summoner/v1/current-summoner"; }),
      1);
}

// A game's end, a whole champion select and the next game's start between
// two polls (a minute apart in game while a silent stream is trusted): the
// game running now is not the one the champion was picked for.
TEST_F(Worker, AGameThePollsDidNotSeeBeginIsNotSavedForTheChampionBefore) {
  for (const bool launchSeen : {false, true}) {
    for (const bool teamsTell : {false, true}) {
      SCOPED_TRACE(std::string(launchSeen ? "the new game seen first as it launches" : "seen first in game") +
                   (teamsTell ? ", its teams naming the player's champion" : ", nothing naming it"));
      const size_t saidBefore = out_.Text().size();
      game_ = {};
      saves_.clear();
      sim_->ClearFaults();
      ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
      ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
      if (!teamsTell) {
        sim_->SetFault("GET", "lol-summoner/v1/current-summoner", Fault{Fault::Kind::status, 500, "{}", {}});
      }
      select(103);
      run(*worker({[&] {
                     sim_->SetPhase("InProgress");
                     sim_->SetGameEvent("evtCastSpell2", "[x]");
                   },
                   [&] {
                     sim_->SetPhase("EndOfGame");
                     select(1);
                     sim_->SetPhase(launchSeen ? "GameStart" : "InProgress");
                   },
                   [&] {
                     sim_->SetPhase("InProgress");
                     sim_->SetGameEvent("evtCastSpell1", "[z]");
                   },
                   [&] { sim_->SetPhase("EndOfGame"); }}));
      for (auto& save : saves_) save();
      const std::string ahri = testing_support::ReadFile(store_->Path() / "ahri.json");
      const bool annieChanged =
          testing_support::ReadFile(store_->Path() / "annie.json").find(R"("evtCastSpell1":"[z]")") !=
          std::string::npos;
      // The next game's changes never reach Ahri's set, and Annie's own set
      // did not set up her game: it stays.
      EXPECT_THAT(ahri, Not(HasSubstr(R"("evtCastSpell1":"[z]")")));
      EXPECT_FALSE(annieChanged);
      const std::string said = out_.Text().substr(saidBefore);
      if (launchSeen) {
        // Seen launching, the next game has changed nothing yet: Ahri's
        // game is saved from the bindings read then.
        EXPECT_THAT(ahri, HasSubstr(R"("evtCastSpell2":"[x]")"));
        EXPECT_THAT(said, Not(HasSubstr("the next game began before vexo saw it end")));
      } else {
        EXPECT_THAT(ahri, Not(HasSubstr(R"("evtCastSpell2":"[x]")")));
        EXPECT_NE(logged().find("began unseen"), std::string::npos);
        EXPECT_THAT(said, HasSubstr("The key bindings of your Ahri game were not saved: the next game began before "
                                    "vexo saw it end."));
      }
      EXPECT_THAT(said, Not(HasSubstr("your Annie game were not saved: the next game")));
    }
  }
}

// A game's end and the next champion select between two polls: the client
// still holds the game's bindings, which are read before the new
// champion's set goes out, and saved for the game's champion.
TEST_F(Worker, AGameWhoseEndThePollsMissedIsSavedBeforeTheNextSetGoesOut) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the client tells its bindings" : "it cannot tell them");
    game_ = {};
    saves_.clear();
    sim_->ClearFaults();
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
    select(103);
    base::ScopedOutputCapture out;
    run(*worker(
        {[&] {
           sim_->SetPhase("InProgress");
           sim_->SetGameEvent("evtCastSpell1", "[z]");
         },
         [&] {
           if (!answers) {
             sim_->SetFault("GET", "lol-game-settings/v1/input-settings", Fault{Fault::Kind::status, 503, "{}", {}});
           }
           sim_->ClearRequests();
           select(1);
         }}));
    // Annie's set went out after the game's bindings were read.
    const auto asked = sim_->Requests();
    const auto read = std::find_if(asked.begin(), asked.end(), [](auto& r) {
      return r.method == "GET" && r.path == "/lol-game-settings/v1/input-settings";
    });
    const auto sent = std::find_if(asked.begin(), asked.end(), [](auto& r) { return r.method == "PATCH"; });
    ASSERT_NE(read, asked.end());
    ASSERT_NE(sent, asked.end());
    EXPECT_LT(read - asked.begin(), sent - asked.begin());
    EXPECT_EQ(sent->body, *json::Encode(setWith("n")));
    ASSERT_EQ(saves_.size(), answers ? 1u : 0u);
    sim_->ClearFaults();
    script_ = {};
    step_ = 0;
    for (auto& save : saves_) save();
    const bool ahriChanged =
        testing_support::ReadFile(store_->Path() / "ahri.json").find(R"("evtCastSpell1":"[z]")") != std::string::npos;
    EXPECT_EQ(ahriChanged, answers);
    EXPECT_EQ(out.Text().find("The key bindings of your Ahri game were not saved: vexo saw the next champion select "
                              "before the game's end, and the client could not tell them then.\n") != std::string::npos,
              !answers)
        << out.Text();
  }
}

// Saves of one champion take turns in the order of their games; a save of
// another champion never waits for them.
TEST(SaveOrder, SavesOfOneChampionTakeTurnsInGameOrder) {
  SaveOrder order;
  const uint64_t first = order.Take("Ahri");
  const uint64_t second = order.Take("Ahri");
  const uint64_t other = order.Take("Annie");
  EXPECT_TRUE(order.Turn("Ahri", first));
  EXPECT_FALSE(order.Turn("Ahri", second));
  EXPECT_TRUE(order.Turn("Annie", other));
  EXPECT_FALSE(order.LastWrite("Ahri"));
  order.Done("Ahri", first, 7);
  EXPECT_TRUE(order.Turn("Ahri", second));
  EXPECT_EQ(order.LastWrite("Ahri"), 7u);
  order.Done("Ahri", second, std::nullopt);
  EXPECT_EQ(order.LastWrite("Ahri"), 7u);
}

TEST_F(Worker, FailedSavesAreLoggedAndLoseNothing) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  auto w = worker({[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetPhase(std::nullopt); }});
  run(*w);
  ASSERT_EQ(saves_.size(), 1u);
  // The client answers with errors for longer than the save waits: nothing
  // is stored over the set.
  sim_->SetFault("GET", "lol-game-settings/v1/input-settings",
                 Fault{Fault::Kind::status, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404})", {}});
  saves_[0]();
  EXPECT_THAT(logged(), HasSubstr("failed to get after-game keybindings for Ahri"));
  EXPECT_EQ(*json::Encode(**store_->GetKeyBindings("Ahri")), *json::Encode(setWith("a")));
}

// A disk that refuses the save loses nothing: the player is told at once,
// the bindings are kept and written once the disk takes them, even after
// the next champion select began, unless the player saves the set
// meanwhile.
TEST_F(Worker, ASaveTheDiskRefusesIsToldKeptAndWrittenLater) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  run(*worker({[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); },
               [&] { sim_->SetPhase("EndOfGame"); }}));
  ASSERT_EQ(saves_.size(), 1u);
  sim_->ClearFaults();
  const auto ahri = [&] { return testing_support::ReadFile(store_->Path() / "ahri.json"); };
  const std::string before = ahri();
  // The set it replaces is kept first: a disk that refuses every write
  // refuses that copy.
  const std::string refused =
      "The key bindings of your Ahri game could not be saved: vexo cannot keep the set it would replace in " +
      store_->Path().string() + "/history (Read-only file system). It keeps them and tries again every 5 seconds.\n";

  struct Case {
    const char* what;
    std::function<void()> whileRefused;  // at the second try
    const char* said;                    // after the word that it is refused
    bool saved;
  } cases[] = {
      {"the disk takes it again", [] {}, "Saved keybindings for Ahri\n", true},
      {"another champion select began", [&] { game_.champSelects->fetch_add(1); }, "Saved keybindings for Ahri\n",
       true},
      {"the player saved Ahri's set meanwhile",
       [&] {
         disk_.Allow();
         ASSERT_TRUE(store_->PutKeyBindings("ahri", setWith("p")));
       },
       "The key bindings of your Ahri game were not saved: its set was saved in the meantime, and stays.\n", false},
  };
  const uint64_t selects = game_.champSelects->load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteFile(store_->Path() / "ahri.json", before);
    base::ScopedOutputCapture out;
    disk_.Refuse("Read-only file system");
    // The save's sleeps: its first wait, then one try refused; at the
    // second, the case's change, and the disk takes writes again.
    script_ = {[] {}, [] {},
               [&] {
                 c.whileRefused();
                 disk_.Allow();
               }};
    step_ = 0;
    saves_[0]();
    EXPECT_EQ(step_, 3u);
    EXPECT_THAT(out.Text(), testing::StartsWith(refused));
    EXPECT_THAT(out.Text(), HasSubstr(c.said));
    if (c.saved) {
      EXPECT_THAT(ahri(), HasSubstr(R"("evtCastSpell1":"[z]")"));
    } else if (std::string(c.what).find("player") != std::string::npos) {
      EXPECT_EQ(ahri(), *json::Encode(setWith("p")));
    } else {
      EXPECT_THAT(ahri(), testing::Not(HasSubstr(R"("evtCastSpell1":"[z]")")));
    }
    game_.champSelects->store(selects);
  }
  EXPECT_EQ(std::count_if(
                log_.begin(), log_.end(),
                [](auto& r) { return r.find("failed to save after-game keybindings for Ahri") != std::string::npos; }),
            3)
      << "logged once per game, not at every try";
}

// vexo closed (or killed) while a game's save waits for the disk: the
// bindings are kept outside the sets folder, and the next process writes
// them, unless the champion's set was written in between.
TEST_F(Worker, ASaveWaitingForTheDiskOutlivesVexosClose) {
  struct Closed {};  // the process ends in the middle of the save's wait
  const fs::path keptIn = tmp_.path() / "cache" / "unsaved";
  struct Case {
    const char* what;
    std::function<void()> whileClosed;
    bool refusedStill;
    const char* said;
    const char* ahri;  // a text ahri.json holds at the end
  } cases[] = {
      {"the disk takes writes again", [] {}, false, "Saved keybindings for Ahri\n", R"("evtCastSpell1":"[z]")"},
      {"the player edited Ahri's set meanwhile",
       [&] { testing_support::WriteFile(store_->Path() / "ahri.json", *json::Encode(setWith("e"))); }, false,
       "The key bindings of your Ahri game were not saved: its set was saved in the meantime, and stays.\n",
       R"("evtCastSpell1":"[e]")"},
      {"the disk still refuses", [] {}, true, "could not be saved: vexo cannot keep the set it would replace in",
       R"("evtCastSpell1":"[a]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keptIn);
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    GameState first;
    first.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn);
    // One run of vexo: the game, then its save refused until the process ends.
    {
      base::ScopedOutputCapture out;
      std::unique_ptr<Background> w;
      script_ = {};
      auto sleeper = [this](milliseconds d) { sleep(d); };
      std::vector<std::function<void()>> tasks;
      auto spawner = [&](std::function<void()> task) { tasks.push_back(std::move(task)); };
      select(103);
      w = NewBackground(lolClient_, champions_, store_, first, sleeper, spawner);
      script_ = {[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); },
                 [&] { sim_->SetPhase("EndOfGame"); }};
      step_ = 0;
      run(*w);
      ASSERT_EQ(tasks.size(), 1u);
      sim_->ClearFaults();
      disk_.Refuse("Read-only file system");
      script_ = {[] {}, [] {}, [] { throw Closed{}; }};
      step_ = 0;
      EXPECT_THROW(tasks[0](), Closed);
      EXPECT_THAT(out.Text(), HasSubstr("If vexo is closed first, they are saved when vexo starts again."));
    }
    ASSERT_FALSE(fs::is_empty(keptIn));
    // The next process: a store and a game state of its own.
    if (!c.refusedStill) disk_.Allow();
    c.whileClosed();
    base::ScopedOutputCapture out;
    const auto store = std::make_shared<settingsdb::SettingsDB>(store_->Path(), opsys::OpSys(opsys::mac, "darwin"),
                                                                std::chrono::system_clock::now, disk_);
    GameState next;
    next.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn);
    std::vector<std::function<void()>> tasks;
    script_ = {[] {}, [] { throw Closed{}; }};
    step_ = 0;
    const auto names = ResumeUnsavedGames(
        next, store, [this](milliseconds d) { sleep(d); },
        [&](std::function<void()> task) { tasks.push_back(std::move(task)); }, "");
    EXPECT_EQ(names, std::vector<std::string>{"Ahri"});
    ASSERT_EQ(tasks.size(), 1u);
    if (c.refusedStill) {
      EXPECT_THROW(tasks[0](), Closed);
    } else {
      tasks[0]();
    }
    EXPECT_THAT(out.Text(), testing::StartsWith("vexo was closed before it could save the key bindings of your Ahri "
                                                "game; it kept them, and saves them now.\n"));
    EXPECT_THAT(out.Text(), HasSubstr(c.said));
    EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(c.ahri));
    // Kept until it is written or given up, and no longer.
    EXPECT_EQ(fs::is_empty(keptIn), !c.refusedStill);
    disk_.Allow();
  }
}

// A champion played on the default set gets no copy of it, so that a later
// default applies to it too; once the player changes a binding, the set is
// the champion's own.
TEST_F(Worker, ADefaultSetIsNotCopiedToTheChampion) {
  ASSERT_TRUE(store_->PutKeyBindings("default", *lolClient_->GetKeyBindings()));
  // `asItEnds` runs once the game is over, before its save.
  auto playAGame = [&](
                       std::function<void()> inGame, std::function<void()> asItEnds = [] {}) {
    saves_.clear();
    sim_->ClearFaults();
    select(1);
    run(*worker({[&] { sim_->SetPhase("InProgress"); }, inGame, [&] { sim_->SetPhase("EndOfGame"); }}));
    ASSERT_EQ(saves_.size(), 1u);
    sim_->ClearFaults();
    asItEnds();
    saves_[0]();
  };
  base::ScopedOutputCapture out;
  playAGame([] {});
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "annie.json"));
  EXPECT_EQ(out.Text(), "Successfully set keybindings for Annie (the default set: Annie has no set of their own)\n")
      << "nothing said of a save";

  playAGame([&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); });
  EXPECT_EQ((*store_->GetKeyBindings("Annie"))->GameEvents.Cast1.Keys(), std::vector<std::string>{"z"});
  // A set of her own that does not read (a stray comma) is passed over for
  // the default: a game that changed nothing leaves the file for the player
  // to mend, rather than replacing it with a copy of the default.
  const std::string broken = R"({"GameEvents":{"evtCastSpell1":"[q]",}})";
  testing_support::WriteFile(store_->Path() / "annie.json", broken);
  playAGame([] {});
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "annie.json"), broken);
  std::filesystem::remove(store_->Path() / "annie.json");

  // The folder refuses every access as the game ends: neither set reads to
  // tell, so the save waits; once the folder reads again, the bindings are
  // the default's, and nothing is written. (The save's sleeps: its first
  // wait, then one try refused, then the disk allows.)
  playAGame([] {},
            [&] {
              disk_.Refuse("Operation not permitted", testing_support::RefusingEnv::Scope::everything);
              script_ = {[] {}, [&] { disk_.Allow(); }};
              step_ = 0;
            });
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "annie.json"));
  EXPECT_THAT(out.Text(), HasSubstr("The key bindings of your Annie game are your default set, which stays: there was "
                                    "nothing to save.\n"));

  // The folder takes reads again just after the default's read was
  // refused: the sets read then tell nothing, and no copy of the default
  // is saved once the folder takes writes.
  playAGame([] {},
            [&] {
              disk_.Refuse("Input/output error", testing_support::RefusingEnv::Scope::everything);
              disk_.onRefused = [&](std::string_view step, const std::filesystem::path& path) {
                if (step == "read" && path.filename() == "default.json") disk_.Allow();
              };
              script_ = {[] {}, [] {}};
              step_ = 0;
            });
  disk_.onRefused = nullptr;
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "annie.json"));

  // Her own set is saved after every game, even one that matches the default.
  ASSERT_TRUE(store_->PutKeyBindings("Annie", **store_->GetDefaultKeyBindings()));
  playAGame([] {});
  const std::string said = out.Text();
  size_t saves = 0;
  for (size_t at = said.find("Saved keybindings for Annie\n"); at != std::string::npos;
       at = said.find("Saved keybindings for Annie\n", at + 1)) {
    ++saves;
  }
  EXPECT_EQ(saves, 2u) << said;
}

// What a real client does around a game, none of which may cost the game's
// save: it cannot say who is locked in late in champion select, and it
// answers an error mid-game, which ends that run of the loop. The worker set
// up again after it (here at once) finds the same game.
TEST_F(Worker, AGameOutlivesFailedPollsAndTheLoopSetUpAgain) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  const Fault noDelegate{
      Fault::Kind::status, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})", {}};
  const Fault busy{
      Fault::Kind::status, 503, R"({"errorCode":"RPC_ERROR","httpStatus":503,"message":"Service Unavailable"})", {}};
  auto first = worker({
      [&] { sim_->SetFault("GET", "lol-champ-select/v1/current-champion", noDelegate); },
      [&] {
        sim_->ClearFaults();
        sim_->SetPhase("GameStart");
      },
      [&] { sim_->SetPhase("InProgress"); },
      [&] { sim_->SetFault("GET", "lol-gameflow/v1/session", busy, 1); },
  });
  EXPECT_EQ(run(*first), "the client refused to give the game phase: 503 Service Unavailable");
  first.reset();
  ASSERT_EQ(patches().size(), 1u) << "the set goes out once; the unknown pick changes nothing";
  EXPECT_EQ(patches()[0].body, *json::Encode(setWith("a")));
  EXPECT_TRUE(saves_.empty()) << "an error answer ends no game";

  run(*worker({[&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); }, [&] { sim_->SetPhase("EndOfGame"); }}));
  ASSERT_EQ(savedAtStep_, std::vector<size_t>{1}) << "one save, at the game's real end";
  saves_[0]();
  EXPECT_EQ((*store_->GetKeyBindings("Ahri"))->GameEvents.Cast1.Keys(), std::vector<std::string>{"z"});
}

// After a game the client may have only just started again (it closes during
// games when the player asks it to), and answers errors for a while.
TEST_F(Worker, TheAfterGameSaveWaitsForTheClient) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  run(*worker({[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetPhase("EndOfGame"); }}));
  ASSERT_EQ(saves_.size(), 1u);
  sim_->ClearFaults();
  sim_->SetGameEvent("evtCastSpell1", "[z]");
  const std::string settingsPath = "lol-game-settings/v1/input-settings";
  const Fault starting{
      Fault::Kind::status, 404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Resource not found."})", {}};
  auto reads = [&] {
    size_t n = 0;
    for (const auto& r : sim_->Requests()) n += r.method == "GET" && r.path == "/" + settingsPath;
    return n;
  };
  auto stored = [&] { return *json::Encode(**store_->GetKeyBindings("Ahri")); };

  // Errors, then the bindings: read 5 seconds after the game, then every
  // 2 seconds until they come.
  auto waits = [](size_t retries) {
    std::vector<milliseconds> w(1, seconds(5));
    w.insert(w.end(), retries, seconds(2));
    return w;
  };
  sim_->SetFault("GET", settingsPath, starting, 3);
  sleeps_.clear();
  saves_[0]();
  EXPECT_EQ(sleeps_, waits(3));
  EXPECT_EQ((*store_->GetKeyBindings("Ahri"))->GameEvents.Cast1.Keys(), std::vector<std::string>{"z"});
  EXPECT_EQ(out_.Text(), "Successfully set keybindings for Ahri\nSaved keybindings for Ahri\n");

  // Never ready: tried for two minutes, then given up, the set as it was.
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  sim_->ClearRequests();
  sim_->SetFault("GET", settingsPath, starting);
  sleeps_.clear();
  saves_[0]();
  EXPECT_EQ(sleeps_, waits(60));
  EXPECT_EQ(reads(), 61u);
  EXPECT_THAT(logged(), HasSubstr("failed to get after-game keybindings for Ahri"));
  EXPECT_EQ(stored(), *json::Encode(setWith("a")));

  // Another champion select begins while it waits: the client may hold the
  // next champion's set by now, which must not become Ahri's.
  sim_->SetFault("GET", settingsPath, starting, 1);
  script_ = {[] {}, [&] { game_.champSelects->fetch_add(1); }};
  step_ = 0;
  saves_[0]();
  EXPECT_EQ(stored(), *json::Encode(setWith("a")));
  EXPECT_THAT(logged(),
              HasSubstr("another champion select began before the after-game keybindings for Ahri were read"));
  EXPECT_EQ(out_.Text(), "Successfully set keybindings for Ahri\nSaved keybindings for Ahri\n");
}

// The client may close while the game starts or runs, and be started again
// (new port and token) before or during the after-game save: the worker
// follows it, and so does every read of the save.
TEST_F(Worker, ARestartedClientIsFollowedToTheGamesSave) {
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) GTEST_SKIP() << "needs client stand-ins of its own";
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  select(103);
  run(*worker({[&] { sim_->SetPhase("GameStart"); }}));
  EXPECT_TRUE(saves_.empty());

  auto startClient = [] {
    auto c = simulator::ClientSimulator::Start(shortKeepAlive());
    if (c) c->SetPhase("EndOfGame");
    return c;
  };
  auto connector = [](simulator::ClientSimulator& c) {
    return lolclient::NewLoLClient(c.Token(), "https://127.0.0.1:%s/", std::to_string(c.Port()));
  };
  // The new client reports the game over: no poll saw it running.
  auto second = startClient();
  ASSERT_NE(second, nullptr);
  second->SetGameEvent("evtCastSpell1", "[s]");
  const Fault busy{Fault::Kind::status, 503, "{}", {}};
  second->SetFault("GET", "lol-game-settings/v1/input-settings", busy);
  run(*worker({[&] { second->SetFault("GET", "lol-gameflow/v1/session", busy); }}, connector(*second)));
  ASSERT_EQ(saves_.size(), 1u);

  // That client answers errors, then goes; a third one holds the bindings.
  auto third = startClient();
  ASSERT_NE(third, nullptr);
  third->SetGameEvent("evtCastSpell1", "[t]");
  script_ = {[] {},
             [&] {
               second->Stop();
               third->SetFault("GET", "lol-gameflow/v1/session", busy);
               // The worker set up for it (the script is left alone: it runs).
               NewBackground(
                   connector(*third), champions_, store_, game_, [](milliseconds) {}, [](auto) {});
             }};
  step_ = 0;
  saves_[0]();
  EXPECT_EQ((*store_->GetKeyBindings("Ahri"))->GameEvents.Cast1.Keys(), std::vector<std::string>{"t"});
  EXPECT_THAT(out_.Text(), HasSubstr("Saved keybindings for Ahri\n"));
}

}  // namespace
}  // namespace background

namespace background {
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

// With the stream up, polls are a heartbeat: one a minute outside champion
// select, one every few seconds in it; an event makes the worker look at
// once, and the set goes out then.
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
  EXPECT_EQ(sleeps_,
            (std::vector<milliseconds>{idleInterval, idleInterval, champSelectHeartbeat, champSelectHeartbeat}));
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
}  // namespace background
