#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/worker_fixture.h"
#include "ui/names.h"

namespace background {
namespace testing_worker {
namespace {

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
  EXPECT_EQ(records("sent "),
            (std::vector<std::string>{
                "sent Ahri's own set to the client (ahri.json, all 28 spell events)\n",
                "sent the default set to the client for Annie, who has no set of their own (default.json, all 28 "
                "spell events)\n",
                "sent Ahri's own set to the client (ahri.json, all 28 spell events)\n"}));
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
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) {
    GTEST_SKIP() << "needs client stand-ins of its own, not the one simulator VEXO_TEST_SIMULATOR names";
  }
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
  EXPECT_EQ(records("sent "),
            std::vector<std::string>{"sent Ahri's own set to the client (ahri.json, 3 of 28 spell events)\n"});
}

// A name misspelt by hand beside good ones: the good ones go out, counted,
// and the player and the log are told which name was left out.
TEST_F(Worker, ANameThatIsNoEventIsToldAndLeftOut) {
  testing_support::WriteFile(store_->Path() / "ahri.json",
                             R"({"GameEvents":{"evtCastSpel1":"[q]","evtCastSpell2":"[w]"}})");
  select(103);
  run(*worker({[] {}, [] {}}));
  const auto sent = patches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"GameEvents":{"evtCastSpell2":"[w]"}})");
  EXPECT_EQ(out_.Text(),
            "ahri.json sets 1 of 28 spell keys; the others stay as they are.\n"
            "ahri.json: evtCastSpel1 is no spell event vexo knows (did you mean evtCastSpell1?); it was left out, the "
            "other events went out.\n"
            "Successfully set keybindings for Ahri\n");
  EXPECT_THAT(logged(), HasSubstr("ahri.json: evtCastSpel1 is no spell event vexo knows (did you mean "
                                  "evtCastSpell1?); left out of the set sent for Ahri"));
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

// In the client's language: the lines name the champion as the client
// does, the English beside; its file and the log keep the English name.
TEST_F(Worker, LinesNameTheChampionInTheClientsLanguage) {
  champions_["103"].LocalNames = {"阿狸", "九尾妖狐"};
  champions_["1"].LocalNames = {"安妮", "黑暗之女"};
  ASSERT_TRUE(store_->PutKeyBindings("default", setWith("d")));
  select(103);
  base::ScopedOutputCapture out;
  run(*worker({[&] { sim_->SetPhase("InProgress"); },
               [&] {
                 sim_->SetGameEvent("evtCastSpell1", "[z]");
                 sim_->SetPhase("EndOfGame");
               },
               [&] {
                 std::filesystem::remove(store_->Path() / "default.json");
                 sim_->SetPhase("ChampSelect");
                 select(1);
               }}));
  ASSERT_EQ(saves_.size(), 1u);
  script_.clear();
  saves_[0]();
  EXPECT_EQ(
      out.Text(),
      "Successfully set keybindings for 阿狸 (Ahri) (the default set: 阿狸 (Ahri) has no set of their own)\n"
      "安妮 (Annie) has no set, and there is no default set: the client's keys stay as they are. To keep them for "
      "安妮 (Annie), type Annie in this window; to keep them for every champion without a set of its own, type "
      "default.\n"
      "The key bindings of your 阿狸 (Ahri) game were not saved: the client could not tell them before your next "
      "champion select began, and by then its keys may be another champion's.\n");
  for (const std::string& record : log_) EXPECT_EQ(record.find("阿狸"), std::string::npos) << record;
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

// A set the player named as they would type its champion is sent and
// saved as the champion's, said once; a file of no champion's, or of
// several, is named once, with the rule.
TEST_F(Worker, ASetFileNamedAsTheChampionIsTypedIsItsSet) {
  for (auto [key, name] : {std::pair{"145", "Kai'Sa"}, {"64", "Lee Sin"}, {"27", "Singed"}}) {
    champions_[key].Key = key;
    champions_[key].Name = name;
  }
  store_ = std::make_shared<settingsdb::SettingsDB>(
      store_->Path(), opsys::OpSys(opsys::mac, "darwin"), std::chrono::system_clock::now, disk_,
      [this](std::string_view stem) { return ui::NamesMeant(stem, champions_); });
  testing_support::WriteFile(store_->Path() / "kaisa.json", *json::Encode(setWith("k")));
  testing_support::WriteFile(store_->Path() / "sin.json", *json::Encode(setWith("s")));
  testing_support::WriteFile(store_->Path() / "notes.json", "{}");
  const std::string told =
      "vexo uses kaisa.json as Kai'Sa's set (its name means Kai'Sa, as it would typed in this window), and saves "
      "Kai'Sa's keys there.\n"
      "notes.json is no set: its name means no champion. A set's file is named as you would type its champion in "
      "this window (ahri.json, kaisa.json, mf.json).\n"
      "sin.json is no set: its name could mean Lee Sin or Singed. A set's file is named as you would type its "
      "champion in this window (ahri.json, kaisa.json, mf.json).\n";
  select(145);
  run(*worker({
      [&] { sim_->SetPhase("InProgress"); },
      [&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); },
      [&] { sim_->SetPhase("EndOfGame"); },
  }));
  ASSERT_EQ(patches().size(), 1u);
  EXPECT_EQ(patches()[0].body, *json::Encode(setWith("k")));
  EXPECT_EQ(out_.Text(), told + "Successfully set keybindings for Kai'Sa\n");
  ASSERT_EQ(saves_.size(), 1u);
  sim_->ClearFaults();
  saves_[0]();
  KeyBindings saved;
  ASSERT_TRUE(json::Decode(testing_support::ReadFile(store_->Path() / "kaisa.json"), saved, json::Trailing::forbid));
  EXPECT_EQ(saved.GameEvents.Cast1.Keys(), std::vector<std::string>{"z"});
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "kai'sa.json"));

  // The next lock-in says none of it again.
  const size_t before = out_.Text().size();
  sim_->ClearFaults();
  select(145);
  run(*worker({}));
  EXPECT_EQ(out_.Text().substr(before), "Successfully set keybindings for Kai'Sa\n");
}

// Set files edited by hand: one that holds no binding, or does not read, is
// no set. The default goes out instead (or nothing), the player is told once
// per lock-in, and the worker goes on.
TEST_F(Worker, HandEditedSetFilesThatHoldNothingUsable) {
  struct Case {
    const char* content;
    bool withDefault;
    const char* said;
    const char* logged;  // the set sent, if any
  } cases[] = {
      {R"({"evtCastSpell1":"[q]"})", true,
       "Sent the default set for Ahri: ahri.json holds no key bindings; its events must be inside a \"GameEvents\" "
       "section, as in {\"GameEvents\":{\"evtCastSpell1\":\"[q]\"}}.\n",
       "sent the default set to the client for Ahri: ahri.json holds no key bindings; its events must be inside a "
       "\"GameEvents\" section, as in {\"GameEvents\":{\"evtCastSpell1\":\"[q]\"}} (default.json, all 28 spell "
       "events)\n"},
      {"null", false, "ahri.json holds no key bindings; nothing was sent.\n", nullptr},
      {R"({"GameEvents":{"evtCastSpell1":"[q]",}})", true,
       "Sent the default set for Ahri: ahri.json has a JSON error at line 1, column 38 (remove the comma before "
       "\"}\").\n",
       "sent the default set to the client for Ahri: ahri.json has a JSON error at line 1, column 38 (remove the "
       "comma before \"}\") (default.json, all 28 spell events)\n"},
      // Whatever the help asks, the sentence ends in a period alone.
      {R"({"GameEvents":{"evtCastSpel1":"[q]"}})", true,
       "Sent the default set for Ahri: ahri.json holds no key bindings; evtCastSpel1 is no spell event vexo knows "
       "(did you mean evtCastSpell1?).\n",
       "sent the default set to the client for Ahri: ahri.json holds no key bindings; evtCastSpel1 is no spell event "
       "vexo knows (did you mean evtCastSpell1?) (default.json, all 28 spell events)\n"},
      {R"({"GameEvents":{"evtCastSpel1":"[q]"}})", false,
       "ahri.json holds no key bindings; evtCastSpel1 is no spell event vexo knows (did you mean evtCastSpell1?); "
       "nothing was sent.\n",
       nullptr},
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
    log_.clear();
    base::ScopedOutputCapture out;
    EXPECT_THAT(run(*worker({[] {}, [] {}})), HasSubstr("the client's answer for the game phase does not read"))
        << "only the session ends it";
    EXPECT_EQ(out.Text(), c.said);
    const auto sent = patches();
    ASSERT_EQ(sent.size(), c.withDefault ? 1u : 0u);
    for (const auto& p : sent) EXPECT_EQ(p.body, *json::Encode(setWith("d")));
    EXPECT_EQ(records("sent "), c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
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
  EXPECT_EQ(out_.Text(), "No set could be read for Ahri: vexo cannot read " + files::Shown(store_->Path()) +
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

}  // namespace
}  // namespace testing_worker
}  // namespace background
