#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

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
  const std::string refused = "The key bindings of your Ahri game could not be saved: vexo cannot write to " +
                              files::Shown(store_->Path() / "history") +
                              " (Read-only file system). It keeps them and tries again every 5 seconds.\n";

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
  // Its success, once it came.
  EXPECT_EQ(records("saved "),
            std::vector<std::string>(2,
                                     "saved the after-game keybindings for Ahri (ahri.json), which the disk had "
                                     "refused 2 times\n"));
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
    // vexo's own write of the set during the game (a console save, an
    // older game's save), and the disk refusing reads too at the game's end.
    std::function<void()> duringGame = [] {};
    testing_support::RefusingEnv::Scope refused = testing_support::RefusingEnv::Scope::writes;
  } cases[] = {
      {"the disk takes writes again", [] {}, false, "Saved keybindings for Ahri\n", R"("evtCastSpell1":"[z]")"},
      {"the player edited Ahri's set meanwhile",
       [&] { testing_support::WriteFile(store_->Path() / "ahri.json", *json::Encode(setWith("e"))); }, false,
       "The key bindings of your Ahri game were not saved: its set was saved in the meantime, and stays.\n",
       R"("evtCastSpell1":"[e]")"},
      {"the disk still refuses", [] {}, true, "could not be saved: vexo cannot write to", R"("evtCastSpell1":"[a]")"},
      // The set in the file is vexo's write, older than the game: no edit.
      {"vexo wrote the set during the game, and the folder could not be read", [] {}, false,
       "Saved keybindings for Ahri\n", R"("evtCastSpell1":"[z]")",
       [&] { ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("c"))); },
       testing_support::RefusingEnv::Scope::everything},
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
      script_ = {[&] { sim_->SetPhase("InProgress"); },
                 [&] {
                   sim_->SetGameEvent("evtCastSpell1", "[z]");
                   c.duringGame();
                 },
                 [&] { sim_->SetPhase("EndOfGame"); }};
      step_ = 0;
      run(*w);
      ASSERT_EQ(tasks.size(), 1u);
      sim_->ClearFaults();
      disk_.Refuse("Read-only file system", c.refused);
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
    if (c.ahri == std::string(R"("evtCastSpell1":"[z]")")) {
      EXPECT_EQ(records("saved ").back(),
                "saved the after-game keybindings for Ahri (ahri.json), kept since an earlier run\n");
    }
    // Kept until it is written or given up, and no longer.
    // (Beside the note of the game saved last.)
    bool keeps = false;
    for (const auto& e : fs::directory_iterator(keptIn)) keeps |= e.path().filename() != "last-saved-game.json";
    EXPECT_EQ(keeps, c.refusedStill);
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
  // Each give-up is told, with what the player can still do.
  EXPECT_EQ(out_.Text(),
            "Successfully set keybindings for Ahri\nSaved keybindings for Ahri\n"
            "The key bindings of your Ahri game were not saved: the client could not tell them for 2 minutes after "
            "the game. If its keys are still your Ahri game's, type Ahri in this window to keep them.\n"
            "The key bindings of your Ahri game were not saved: the client could not tell them before your next "
            "champion select began, and by then its keys may be another champion's.\n");
}

// The client may close while the game starts or runs, and be started again
// (new port and token) before or during the after-game save: the worker
// follows it, and so does every read of the save.
TEST_F(Worker, ARestartedClientIsFollowedToTheGamesSave) {
  if (std::getenv("VEXO_TEST_SIMULATOR") != nullptr) {
    GTEST_SKIP() << "needs client stand-ins of its own, not the one simulator VEXO_TEST_SIMULATOR names";
  }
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
}  // namespace testing_worker
}  // namespace background
