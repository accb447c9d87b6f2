#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/saves.h"
#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

struct Closed {};  // the process ends in the middle of a save's wait

// Saves kept across a close: what the next start finds, and what it says.
class KeptSaves : public Worker {
 protected:
  KeptSaves() { game_.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn_, keptDisk_); }

  // The next process: a store and a game state of its own; runs what it
  // resumes and returns what it said.
  std::string nextStart() {
    base::ScopedOutputCapture out;
    const auto store = std::make_shared<settingsdb::SettingsDB>(store_->Path(), opsys::OpSys(opsys::mac, "darwin"),
                                                                std::chrono::system_clock::now, disk_);
    GameState next;
    next.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn_, keptDisk_);
    std::vector<std::function<void()>> tasks;
    script_.clear();
    ResumeUnsavedGames(
        next, store, [this](milliseconds d) { sleep(d); },
        [&](std::function<void()> task) { tasks.push_back(std::move(task)); }, "");
    for (auto& task : tasks) task();
    return out.Text();
  }

  const fs::path keptIn_ = tmp_.path() / "cache" / "unsaved";
  testing_support::RefusingEnv keptDisk_;  // the kept saves' files
};

// Two games of Ahri whose saves wait for the disk: the newer one, behind
// the older one, is kept; the older one writes, and vexo closes before the
// newer one looks again. The next start writes the newer game: the set
// file holds vexo's own write, not one the player made.
TEST_F(KeptSaves, ASaveKeptBehindAnOlderOneKnowsThatOnesWrite) {
  struct Case {
    const char* what;
    bool keptDiskRefuses;  // once the older one wrote: the newer one's second keep fails
    const char* said;      // at the next start
  } cases[] = {
      {"the kept folder takes writes", false, "Saved keybindings for Ahri\n"},
      // The newer save, kept before the older wrote, is still ours to remove
      // once it ends: no stale copy is resumed later.
      {"the kept folder refuses writes", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keptIn_);
    keptDisk_.Allow();
    // A process of its own: the one before closed with a save in line.
    game_ = {};
    game_.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn_, keptDisk_);
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    game_.client->Set(lolClient_);
    // A game's save whose bindings were read, its own set having set the
    // game up; each waits by `wait`.
    const auto save = [&](const char* cast1, std::function<void()> wait) {
      GameState::SetOut out{"Ahri", true, setWith("a"), std::nullopt};
      return AfterGameSave{game_.client,
                           store_,
                           [wait](milliseconds) { wait(); },
                           "Ahri",
                           game_.champSelects,
                           game_.champSelects->load(),
                           "",
                           out,
                           setWith(cast1),
                           game_.saves,
                           game_.saves->Take("Ahri"),
                           store_->WritesOf("Ahri"),
                           game_.unsaved};
    };
    base::ScopedOutputCapture out;
    const AfterGameSave older = save("x", [] {});
    // The newer one, not its turn yet, is kept; in its wait the older one
    // writes, then vexo closes (or, the kept folder refusing, it goes on).
    const AfterGameSave newer = save("z", [&] {
      if (!game_.saves->Turn("Ahri", older.ticket)) return;
      ASSERT_FALSE(fs::is_empty(keptIn_));
      older.Run();
      if (!c.keptDiskRefuses) throw Closed{};
      keptDisk_.Refuse("No space left on device");
    });
    if (c.keptDiskRefuses) {
      newer.Run();
      EXPECT_EQ(out.Text(), "Saved keybindings for Ahri\nSaved keybindings for Ahri\n");
    } else {
      EXPECT_THROW(newer.Run(), Closed);
      EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[x]")"));
    }
    keptDisk_.Allow();
    const std::string said = nextStart();
    if (*c.said == '\0') {
      EXPECT_EQ(said, "") << "nothing left to resume";
    } else {
      EXPECT_THAT(said, HasSubstr("saves them now.\n"));
      EXPECT_THAT(said, HasSubstr(c.said));
    }
    EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
    EXPECT_TRUE(fs::is_empty(keptIn_));
  }
}

// A kept save resumed at start ends in a line the player can read, also
// when the game turns out to have been played on the default set.
TEST_F(KeptSaves, AResumedSaveAlwaysSaysHowItEnded) {
  const keybindings::KeyBindings fallback = setWith("d");
  ASSERT_TRUE(store_->PutKeyBindings("default", fallback));
  KeptGame kept;
  kept.Champion = "Ahri";
  kept.Id = "earlier-1";
  kept.Bindings = *keybindings::EncodeSet(fallback);
  kept.SetOut = true;
  kept.Set = kept.Bindings;
  kept.OverKnown = true;
  ASSERT_TRUE(game_.unsaved->Keep("Ahri", *json::Encode(kept)));
  EXPECT_EQ(nextStart(),
            "vexo was closed before it could save the key bindings of your Ahri game; it kept them, and saves them "
            "now.\nThe key bindings of your Ahri game are your default set, which stays: there was nothing to save.\n");
  EXPECT_FALSE(fs::exists(store_->Path() / "ahri.json"));
  EXPECT_TRUE(fs::is_empty(keptIn_));
}

// vexo closes while a game's save waits for the disk; the client crashes
// after that game and reconnects to it. The next start saves the kept game,
// and the reconnect's end is no second game: the player's keys typed since
// stay, and the kept save stays the only one.
TEST_F(KeptSaves, AReconnectToAKeptGameIsThatGameOver) {
  // The game the client stand-in plays now (one shared by many tests may
  // have played others before).
  sim_->SetPhase("InProgress");
  const auto session = lolClient_->GetGameSession();
  ASSERT_TRUE(session.has_value());
  const int64_t game = session->GameData.GameID;
  ASSERT_NE(game, 0);
  sim_->SetPhase("Lobby");
  ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
  KeptGame kept;
  kept.Champion = "Ahri";
  kept.Id = "earlier-1";
  kept.Bindings = *keybindings::EncodeSet(setWith("k"));
  kept.SetOut = kept.Own = true;
  kept.Set = *keybindings::EncodeSet(setWith("a"));
  kept.OverKnown = kept.OverExists = true;
  kept.Over = testing_support::ReadFile(store_->Path() / "ahri.json");
  kept.Game = game;
  ASSERT_TRUE(game_.unsaved->Keep("Ahri", *json::Encode(kept)));
  std::vector<std::function<void()>> resumed;
  ResumeUnsavedGames(
      game_, store_, [](milliseconds) {}, [&](std::function<void()> task) { resumed.push_back(std::move(task)); }, "");
  ASSERT_EQ(resumed.size(), 1u);
  resumed.front()();
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[k]")"));
  sim_->SetLockedChampion(103);
  sim_->SetPhase("Reconnect");
  auto w = worker({[&] { ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("p"))); },
                   [&] { sim_->SetPhase("EndOfGame"); }, [] {}});
  run(*w);
  EXPECT_TRUE(saves_.empty()) << "a save started for the reconnect's end";
  EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[p]")"));
}

// vexo closes just after a game's save; the client crashed after that game
// and reconnects to it when vexo starts again. The game is over and saved:
// the reconnect's end is no second game, and the set the player typed
// between stays. A note of that game that is missing or cannot be read
// stops nothing: the reconnect is then taken for a game, as without one.
TEST_F(KeptSaves, AReconnectToTheGameSavedBeforeACloseIsThatGameOver) {
  const fs::path note = keptIn_ / "last-saved-game.json";
  struct Case {
    const char* what;
    std::function<void()> note;  // what becomes of the note while vexo is closed
    bool savedAgain;
  } cases[] = {
      {"the note as written", [] {}, false},
      {"no note", [&] { fs::remove(note); }, true},
      {"a note cut short", [&] { testing_support::WriteFile(note, R"({"game":)"); }, true},
      {"a note of another kind", [&] { testing_support::WriteFile(note, R"({"game":"x"})"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keptIn_);
    game_ = {};
    game_.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn_, keptDisk_);
    saves_.clear();
    ASSERT_TRUE(store_->PutKeyBindings("Ahri", setWith("a")));
    select(103);
    run(*worker({[&] { sim_->SetPhase("InProgress"); }, [&] { sim_->SetGameEvent("evtCastSpell1", "[z]"); },
                 [&] { sim_->SetPhase("EndOfGame"); }}));
    ASSERT_EQ(saves_.size(), 1u);
    sim_->ClearFaults();
    saves_[0]();
    ASSERT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
    ASSERT_TRUE(fs::exists(note)) << "the save's game is not noted";
    c.note();
    // Closed; the player edits the set by hand, then vexo starts again.
    testing_support::WriteFile(store_->Path() / "ahri.json", *keybindings::EncodeSet(setWith("p")));
    game_ = {};
    game_.unsaved = std::make_shared<settingsdb::UnsavedGames>(keptIn_, keptDisk_);
    saves_.clear();
    std::vector<std::function<void()>> resumed;
    ResumeUnsavedGames(
        game_, store_, [](milliseconds) {}, [&](std::function<void()> t) { resumed.push_back(std::move(t)); }, "");
    EXPECT_TRUE(resumed.empty());
    sim_->ClearFaults();  // that the save's waits set, past the script's end
    sim_->SetPhase("Reconnect");
    run(*worker({[&] { sim_->SetPhase("EndOfGame"); }, [] {}}));
    EXPECT_EQ(saves_.size(), c.savedAgain ? 1u : 0u);
    if (!c.savedAgain) {
      EXPECT_THAT(testing_support::ReadFile(store_->Path() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[p]")"));
    }
    sim_->ClearFaults();
    sim_->SetPhase("Lobby");
  }
}

// The note of the game saved last is written whole or not at all: a disk
// that refuses it leaves the note before in place, and the save stands.
TEST_F(KeptSaves, ANoteTheDiskRefusesLeavesTheOneBefore) {
  game_.unsaved->NoteSaved(41);
  keptDisk_.Refuse("No space left on device", testing_support::RefusingEnv::Scope::writes,
                   testing_support::RefusingEnv::Step::write);
  game_.unsaved->NoteSaved(42);
  keptDisk_.Allow();
  EXPECT_EQ(game_.unsaved->LastSaved(), 41);
  EXPECT_THAT(logged(), HasSubstr("unable to note that the save of game 42 ended"));
  EXPECT_TRUE(game_.unsaved->List().empty()) << "the note is no kept save";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(keptIn_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"last-saved-game.json"});
  game_.unsaved->NoteSaved(43);
  EXPECT_EQ(game_.unsaved->LastSaved(), 43);
}

// A keep cut short by a crash leaves a temporary file: the next start
// removes it, and it is no save to resume.
TEST_F(KeptSaves, WhatAKeepCutShortLeftIsRemovedAtTheNextStart) {
  fs::create_directories(keptIn_);
  const fs::path leftover = files::temporarySibling(keptIn_ / "ahri.json");
  testing_support::WriteFile(leftover, R"({"champion":"Ahri")");
  EXPECT_EQ(nextStart(), "");
  EXPECT_TRUE(fs::is_empty(keptIn_));
}

}  // namespace
}  // namespace testing_worker
}  // namespace background
