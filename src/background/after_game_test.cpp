#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/saves.h"
#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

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
  EXPECT_EQ(records("saved "), std::vector<std::string>{"saved the after-game keybindings for Ahri (ahri.json)\n"});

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
// champion select told it: as the game launches, its set goes out then.
// Never is it written over another's set: a game the champion's own set did
// not set up (told only once the game runs) leaves that set alone, and the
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
    bool launchSeen = true;
  } cases[] = {
      {"the champion-select session tells the swap", 1, true, true, "annie.json", true, false},
      {"only the game's teams tell it, as it launches", 1, false, true, "annie.json", true, false},
      // The client held Ahri's set and the game's changes: not Annie's.
      {"only the game's teams tell it, once it runs", 1, false, true, nullptr, false, true, false},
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
                 [&] { sim_->SetPhase(c.launchSeen ? "GameStart" : "InProgress"); },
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
      // The next game's changes never reach Ahri's set; Annie's own set
      // stays unless it went out as her game launched, her teams naming her.
      EXPECT_THAT(ahri, Not(HasSubstr(R"("evtCastSpell1":"[z]")")));
      EXPECT_EQ(annieChanged, launchSeen && teamsTell);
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

// A game's save that reads the client's keys late (an answer that did not
// read, tried again) while the next game launches, its champion select seen
// by no poll (a requeue at once, polled a while apart): the set that goes
// out for the new game's champion is in the client from then on, and is no
// key of the game before, whose save gives up rather than keep it.
TEST_F(Worker, ASetSentAsTheNextGameLaunchesIsNoKeyOfTheGameBefore) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(store_->PutKeyBindings("Annie", setWith("n")));
  select(103);
  run(*worker({[&] {
                 sim_->SetPhase("InProgress");
                 sim_->SetGameEvent("evtCastSpell1", "[z]");
               },
               [&] { sim_->SetPhase("EndOfGame"); },
               [&] {
                 sim_->SetLockedChampion(1);
                 sim_->SetPhase("GameStart");
               }}));
  const auto sent = patches();
  ASSERT_FALSE(sent.empty());
  ASSERT_EQ(sent.back().body, *json::Encode(setWith("n"))) << "Annie's set went out as her game launched";
  ASSERT_EQ(saves_.size(), 1u);
  sim_->ClearFaults();
  script_ = {};
  step_ = 0;
  base::ScopedOutputCapture out;
  saves_[0]();
  const std::string ahri = testing_support::ReadFile(store_->Path() / "ahri.json");
  EXPECT_THAT(ahri, HasSubstr(R"("evtCastSpell1":"[a]")")) << "Ahri's set stays as it was";
  EXPECT_THAT(out.Text(), HasSubstr("The key bindings of your Ahri game were not saved"));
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

// Two games of Ahri whose saves waited for the disk: once the older one
// writes, the newer one follows within a moment, not a retry later (the
// disk takes writes again, and the player is owed the newer game's keys).
TEST_F(Worker, ASaveInLineWritesOnceTheOlderOneIsDone) {
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  game_.client->Set(lolClient_);
  const auto save = [&](const char* cast1, base::Sleeper wait) {
    GameState::SetOut out{"Ahri", true, setWith("a"), std::nullopt};
    return AfterGameSave{
        game_.client, store_, std::move(wait), "Ahri",      game_.champSelects,        game_.champSelects->load(),
        "",           out,    setWith(cast1),  game_.saves, game_.saves->Take("Ahri"), store_->WritesOf("Ahri"),
        nullptr};
  };
  base::ScopedOutputCapture out;
  const AfterGameSave older = save("x", [](milliseconds) {});
  bool olderDone = false;
  milliseconds waitedSince{0};
  // The older one ends just as the newer one begins a wait: all of that
  // wait comes after it.
  const AfterGameSave newer = save("z", [&](milliseconds d) {
    if (!olderDone && game_.saves->Turn("Ahri", older.ticket)) {
      older.Run();
      olderDone = true;
    }
    if (olderDone) waitedSince += d;
  });
  newer.Run();
  ASSERT_TRUE(olderDone);
  EXPECT_EQ(out.Text(), "Saved keybindings for Ahri\nSaved keybindings for Ahri\n");
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_LT(waitedSince, saveRetryInterval) << "the newer save waited a whole retry once the older one wrote";
}

// What the player saves or puts back between a game's end and its save's
// read (the 5 s wait, a client that cannot answer yet) is their last word:
// the game's save does not write over it, and says so.
TEST_F(Worker, ThePlayersWordBetweenTheGamesEndAndItsSaveWins) {
  struct Case {
    const char* what;
    std::function<void()> word;
    const char* holds;  // what ahri.json holds at the end
  } cases[] = {
      {"a name typed", [&] { ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("p"))); }, R"("evtCastSpell1":"[p]")"},
      {"an undo", [&] { ASSERT_TRUE(store_->Undo("Ahri")); }, R"("evtCastSpell1":"[b]")"},
      {"an edit by hand",
       [&] { testing_support::WriteFile(store_->Path() / "ahri.json", R"({"GameEvents":{"evtCastSpell1":"[h]"}})"); },
       R"("evtCastSpell1":"[h]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_ = {};
    saves_.clear();
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("b")));
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    select(103);
    run(*worker({[&] {
                   sim_->SetPhase("InProgress");
                   sim_->SetGameEvent("evtCastSpell1", "[z]");
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    sim_->ClearFaults();
    ASSERT_EQ(saves_.size(), 1u);
    base::ScopedOutputCapture out;
    script_ = {c.word};  // the save's wait after the game
    step_ = 0;
    saves_[0]();
    EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(c.holds));
    EXPECT_EQ(out.Text(),
              "The key bindings of your Ahri game were not saved: its set was saved in the meantime, and stays.\n");
  }
}

}  // namespace
}  // namespace testing_worker
}  // namespace background
