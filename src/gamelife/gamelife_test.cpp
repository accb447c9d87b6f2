#include "gamelife/gamelife.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamelife {
namespace {

std::optional<models::Champion> champion(int64_t number) {
  if (number != 103 && number != 1) return std::nullopt;
  models::Champion c;
  c.Key = std::to_string(number);
  c.Name = number == 103 ? "Ahri" : "Annie";
  return c;
}

// One poll: what the client said, the pick the champion-select step reads
// when the machine asks for it, and what the machine answers ("" nothing).
struct Step {
  const char* phase;
  int64_t gameId = 0;
  const char* expect = "";
  int64_t teams = 0;
  bool unseen = false;
  int64_t pick = 103;
  bool gap = false;                             // polls failed for a minute just before this one
  bool failed = false;                          // ... or for however short
  std::optional<std::vector<int64_t>> lobby{};  // the lobby's picks read at this poll
  bool reading = false;                         // a save of a game before has not read the client's keys
};

// Each poll's answer, one line a poll: "phase: actions".
std::string walk(const std::vector<Step>& steps, bool expectedOnly) {
  Life life;
  std::string trace;
  for (const Step& s : steps) {
    std::string got;
    if (expectedOnly) {
      got = s.expect;
    } else {
      Poll poll{s.phase, s.gameId, s.unseen, s.teams, 0, s.gap, s.failed, s.lobby};
      poll.savesReading = s.reading;
      for (const Action& a : life.Observe(poll, champion)) {
        if (a.what == Do::champSelect) life.Picked(champion(s.pick));
        // Counted at every champion-select poll: not worth repeating in
        // every case.
        if (a.what == Do::endSelects || a.what == Do::champSelect) continue;
        got += (got.empty() ? "" : ", ") + Describe(a);
      }
    }
    trace += std::string(s.phase) + ": " + got + "\n";
  }
  return trace;
}

// Every sequence a real client plays, from champion select with Ahri locked
// in (ids: the client's game ids; 0 where the client names none).
TEST(GameLife, EachRealSequenceLeadsToOneSaveOrATrueWord) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a real game",
       {{"ChampSelect", 0, "newSelect"},
        {"GameStart", 7},
        {"InProgress", 9},
        {"InProgress", 9},
        {"WaitingForStats", 9, "save Ahri, forget"},
        {"EndOfGame", 9},
        {"Lobby", 9}}},
      // A real reconnect relaunches the game process: the same game, saved
      // once at its real end.
      {"a reconnect through GameStart",
       {{"ChampSelect", 0, "newSelect"},
        {"GameStart", 7},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"InProgress", 9},
        {"EndOfGame", 9, "save Ahri, forget"}}},
      {"a reconnect through FailedToLaunch",
       {{"ChampSelect", 0, "newSelect"},
        {"GameStart", 7},
        {"InProgress", 9},
        {"FailedToLaunch", 9, "readHeld"},
        {"Reconnect", 9},
        {"InProgress", 9},
        {"EndOfGame", 9, "save Ahri, forget"}}},
      {"a reconnect that never came back",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"Lobby", 9, "save Ahri, forget"}}},
      {"a relaunch that names no game",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 0, "readHeld"},
        {"InProgress", 9},
        {"EndOfGame", 9, "save Ahri, forget"}}},
      // The game ended, and the next champion select passed, between two
      // polls: the next launch names the next game.
      {"the next game's launch naming it",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 12, "saveNow Ahri, forget"},
        {"InProgress", 12, "", 1},
        {"EndOfGame", 12, "save Annie, forget", 1}}},
      // ... or naming the game before, as a client may while it launches:
      // the bindings held at the launch were the ended game's.
      {"the next game's launch naming the one before",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"InProgress", 12, "saveHeld Ahri, forget", 1},
        {"EndOfGame", 12, "save Annie, forget", 1}}},
      {"the next game's launch naming the one before, with the next game's teams",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 103},
        {"GameStart", 9, "readHeld", 1},
        {"InProgress", 12, "saveHeld Ahri, forget", 1},
        {"EndOfGame", 12, "save Annie, forget", 1}}},
      // ... but when the client answered nothing for a while after the
      // relaunch, that may have been the game going on, which then ended
      // unseen: the bindings held may be older than its end.
      {"a relaunch, the client silent, then another game running",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"InProgress", 12, "tellNotSaved Ahri, forget", 1, false, 103, true},
        {"EndOfGame", 12, "save Annie, forget", 1}}},
      // ... also when the first poll the client answers again is still a
      // launch: the gap lies behind it all the same.
      {"a relaunch, the client silent, then a launch, then another game running",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"GameStart", 9, "", 0, false, 103, true},
        {"InProgress", 12, "tellNotSaved Ahri, forget", 1}}},
      // Picked, then the client silent for a while, then a game: a dodge and
      // another champion select may have passed. Only the teams tell.
      {"a pick, the client silent, then a game with no teams",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 0, false, 103, true},
        {"EndOfGame", 9, "tellLostPick Ahri, forget"}}},
      {"a pick, the client silent, then a game whose teams name it",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 0, false, 103, true},
        {"InProgress", 9, "", 103},
        {"EndOfGame", 9, "save Ahri, forget", 103}}},
      {"a pick, the client silent, then the next champion select",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 0, false, 103, true},
        {"ChampSelect", 0, "tellLostPick Ahri, newSelect", 0, false, 1}}},
      {"a relaunch, a poll failed, then another game running",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"InProgress", 12, "tellNotSaved Ahri, forget", 1, false, 103, false, true}}},
      {"a relaunch, the client silent, the next game's launch, then that game",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"GameStart", 9, "", 0, false, 103, true},
        {"InProgress", 12, "tellNotSaved Ahri, forget", 1}}},
      // A crash after the game, and the client reconnects to it: its save has
      // started already.
      {"a reconnect to a game over",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"EndOfGame", 9, "save Ahri, forget"},
        {"Reconnect", 9},
        {"EndOfGame", 9},
        {"Lobby", 9}}},
      // ... or first seen over, by a vexo started after its end: it knows
      // nothing of how the game was set up, nor of its end.
      {"a reconnect to a game first seen over",
       {{"WaitingForStats", 9}, {"Reconnect", 9, "", 103}, {"EndOfGame", 9, "", 103}, {"Lobby", 9}}},
      {"a game ended unseen, the next champion select seen",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"ChampSelect", 0, "saveNow Ahri, newSelect", 0, false, 1},
        {"Lobby", 0, "forget"}}},
      {"a relaunch, then champion select",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"GameStart", 9, "readHeld"},
        {"ChampSelect", 0, "saveNow Ahri, newSelect"}}},
      // The next game seen only running: the game in mind's end is past,
      // and its bindings may hold the next one's changes.
      {"another game running",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9},
        {"InProgress", 12, "tellNotSaved Ahri, forget", 1},
        {"EndOfGame", 12, "save Annie, forget", 1}}},
      {"a failed launch",
       {{"ChampSelect", 0, "newSelect"}, {"GameStart", 7}, {"FailedToLaunch", 7}, {"Lobby", 7, "forget"}}},
      {"a failed launch reconnected",
       {{"ChampSelect", 0, "newSelect"}, {"FailedToLaunch"}, {"Reconnect", 9}, {"EndOfGame", 9, "save Ahri, forget"}}},
      {"a failed launch left at its end",
       {{"ChampSelect", 0, "newSelect"}, {"FailedToLaunch"}, {"EndOfGame", 9, "forget"}}},
      {"a dodge", {{"ChampSelect", 0, "newSelect"}, {"Lobby", 0, "forget"}, {"EndOfGame"}}},
      {"launched, then over",
       {{"ChampSelect", 0, "newSelect"}, {"GameStart", 7}, {"TerminatedInError", 9, "save Ahri, forget"}}},
      {"launched, then a lobby", {{"ChampSelect", 0, "newSelect"}, {"GameStart", 7}, {"Lobby", 7, "forget"}}},
      {"launched, then a lobby a silent stream hid the way to",
       {{"ChampSelect", 0, "newSelect"}, {"GameStart", 7}, {"Lobby", 7, "tellUnseenLaunch Ahri, forget", 0, true}}},
      {"a game seen only running", {{"Lobby"}, {"InProgress", 9, "", 103}, {"EndOfGame", 9, "save Ahri, forget", 103}}},
      {"a game whose teams name a champion the list lacks",
       {{"ChampSelect", 0, "newSelect"}, {"InProgress", 9, "", 5}, {"EndOfGame", 9, "forget", 5}}},
      {"a swap the game's teams tell",
       {{"ChampSelect", 0, "newSelect"}, {"InProgress", 9, "", 1}, {"EndOfGame", 9, "save Annie, forget", 1}}},
      {"nothing locked in",
       {{"ChampSelect", 0, "newSelect", 0, false, 0}, {"InProgress", 9}, {"EndOfGame", 9, "forget"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk(c.steps, false), walk(c.steps, true));
  }
}

// Queues whose lobby picks the champions, one per position (Swiftplay):
// the first pick's set as the queue starts, the given one's at its first
// sight, and never the other pick's after it.
TEST(GameLife, ALobbysPicksGetTheirSetsBeforeTheGame) {
  const std::vector<int64_t> swift{103, 1}, none{};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"the first pick given",
       {{"Lobby", 0, "", 0, false, 103, false, false, swift},
        {"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ReadyCheck", 0, "", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri"},
        {"GameStart", 7, "", 103},
        {"InProgress", 9, "", 103},
        {"EndOfGame", 9, "save Ahri, forget", 103}}},
      {"the second pick given, told in champion select",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ReadyCheck"},
        {"ChampSelect", 0, "newSelect Ahri", 0, false, 1},
        {"GameStart", 7, "", 1},
        {"InProgress", 9, "", 1},
        {"EndOfGame", 9, "save Annie, forget", 1}}},
      {"the second pick given, told only as the game launches",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ReadyCheck"},
        {"GameStart", 7, "sendAtLaunch Annie", 1},
        {"GameStart", 7, "", 1},
        {"InProgress", 9, "", 1},
        {"EndOfGame", 9, "save Annie, forget", 1}}},
      {"the first pick given, no champion select seen",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"GameStart", 7, "", 103},
        {"EndOfGame", 9, "save Ahri, forget", 103}}},
      {"a champion select that told nothing, the teams telling at the launch",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri", 0, false, 0},
        {"GameStart", 7, "sendAtLaunch Annie", 1},
        {"EndOfGame", 9, "save Annie, forget", 1}}},
      // The client answered nothing for minutes: the queue's game, another
      // lobby and another queue may have passed unseen.
      {"a champion select found after a gap",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect", 0, false, 1, true}}},
      {"a ready check declined: back in the queue, no set again",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ReadyCheck"},
        {"Matchmaking", 0, "", 0, false, 103, false, false, swift},
        {"ReadyCheck"},
        {"ChampSelect", 0, "newSelect Ahri", 0, false, 1}}},
      // Its set is still the client's: sent again, it would undo what the
      // player changed since.
      {"the queue left and started again",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"Lobby", 0, "", 0, false, 103, false, false, swift},
        {"Matchmaking", 0, "", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri"}}},
      // A lobby whose queue picks in champion select: its lock-in gets its
      // set, whoever's set the queue left before sent.
      {"the queue left, then a queue that picks in champion select",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"Lobby", 0, "", 0, false, 103, false, false, none},
        {"Matchmaking", 0, "", 0, false, 103, false, false, none},
        {"ReadyCheck"},
        {"ChampSelect", 0, "newSelect"}}},
      {"the queue left, then another lobby's picks",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"Lobby", 0, "", 0, false, 103, false, false, std::vector<int64_t>{1, 103}},
        {"Matchmaking", 0, "sendPick Annie", 0, false, 103, false, false, std::vector<int64_t>{1, 103}}}},
      // The game's bindings are read before the next queue's set goes out.
      {"the queue again straight after a game",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 103},
        {"Matchmaking", 9, "saveNow Ahri, forget, sendPick Annie", 0, false, 103, false, false,
         std::vector<int64_t>{1, 103}}}},
      // Read in a lobby long gone: the game's teams, not a pick, tell.
      {"a champion select straight after a game, the lobby unseen",
       {{"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri", 0, false, 1},
        {"InProgress", 9, "", 1},
        {"ChampSelect", 0, "saveNow Annie, newSelect", 0, false, 0},
        {"GameStart", 7, "sendAtLaunch Ahri", 103}}},
      {"a queue that picks in champion select",
       {{"Lobby", 0, "", 0, false, 103, false, false, none},
        {"Matchmaking", 0, "", 0, false, 103, false, false, none},
        {"ReadyCheck"},
        {"ChampSelect", 0, "newSelect"},
        {"GameStart", 7, "", 103}}},
      {"a swap told only as the game launches",
       {{"ChampSelect", 0, "newSelect"}, {"GameStart", 7, "sendAtLaunch Annie", 1}, {"InProgress", 9, "", 1}}},
      // A relaunch is a reconnect's: no set goes out then.
      {"a reconnect naming another champion",
       {{"ChampSelect", 0, "newSelect"}, {"InProgress", 9, "", 103}, {"GameStart", 9, "readHeld", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk(c.steps, false), walk(c.steps, true));
  }
}

// A queue started while a save of the game before has not read the
// client's keys: the first pick's set waits for that read, through the
// match found, and a champion select seen meanwhile is left to its own
// step. Nothing else changes.
TEST(GameLife, AQueuesFirstPickWaitsForTheGameBeforeToBeRead) {
  const std::vector<int64_t> swift{103, 1};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"read while the queue goes on",
       {{"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"Matchmaking", 0, "", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri"}}},
      {"read once the match is found",
       {{"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"ReadyCheck", 0, "", 0, false, 103, false, false, swift, true},
        {"ReadyCheck", 0, "sendPick Ahri", 0, false, 103, false, false, swift},
        {"ChampSelect", 0, "newSelect Ahri"}}},
      {"a champion select before the read",
       {{"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"ReadyCheck", 0, "", 0, false, 103, false, false, swift, true},
        {"ChampSelect", 0, "newSelect", 0, false, 1, false, false, std::nullopt, true},
        {"ChampSelect", 0, "", 0, false, 1},
        {"GameStart", 7, "", 1}}},
      {"a game launched before the read",
       {{"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"GameStart", 7, "sendAtLaunch Annie", 1, false, 103, false, false, std::nullopt, true}}},
      {"the queue left before the read, and started again",
       {{"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"Lobby", 0, "", 0, false, 103, false, false, swift},
        {"Matchmaking", 0, "", 0, false, 103, false, false, swift, true},
        {"Matchmaking", 0, "sendPick Ahri", 0, false, 103, false, false, swift}}},
      {"the queue again straight after a game whose save reads",
       {{"ChampSelect", 0, "newSelect"},
        {"InProgress", 9, "", 103},
        {"EndOfGame", 9, "save Ahri, forget", 103},
        {"Matchmaking", 0, "", 0, false, 103, false, false, std::vector<int64_t>{1, 103}, true},
        {"Matchmaking", 0, "sendPick Annie", 0, false, 103, false, false, std::vector<int64_t>{1, 103}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk(c.steps, false), walk(c.steps, true));
  }
}

// From the match found until the game starts, the client is looked at
// every second.
TEST(GameLife, QuickFromTheMatchFoundUntilTheGameRuns) {
  const std::vector<int64_t> swift{103, 1};
  struct Case {
    const char* phase;
    bool quick;
    std::optional<std::vector<int64_t>> lobby{};
  } steps[] = {{"Lobby", false, swift}, {"Matchmaking", false, swift}, {"ReadyCheck", true}, {"ChampSelect", true},
               {"GameStart", true},     {"InProgress", false},         {"GameStart", false}, {"EndOfGame", false}};
  Life life;
  for (const auto& s : steps) {
    life.Observe(Poll{s.phase, 9, false, 103, 0, false, false, s.lobby}, champion);
    EXPECT_EQ(life.Quick(), s.quick) << s.phase << " in " << Name(life.Now());
  }
}

// The lobby's picks are a word on the champion select of the queue seen
// starting, not on one that came with its lobby unseen.
TEST(GameLife, ALobbysPicksHoldForTheQueueSeenStarting) {
  const std::vector<int64_t> swift{103, 1};
  Life life;
  life.Observe(Poll{"Matchmaking", 0, false, 0, 0, false, false, swift}, champion);
  life.Observe(Poll{"ChampSelect", 0, false, 0, 0}, champion);
  EXPECT_EQ(life.LobbyPicks(), swift);
  life.Observe(Poll{"InProgress", 9, false, 0, 0}, champion);
  EXPECT_EQ(life.LobbyPicks(), swift);
  // Once the game is over, they were the last game's: a queue whose lobby
  // could not be read sends no set of them.
  life.Observe(Poll{"EndOfGame", 9, false, 0, 0}, champion);
  EXPECT_TRUE(life.LobbyPicks().empty());
  for (const Action& a : life.Observe(Poll{"Matchmaking", 0, false, 0, 0}, champion)) {
    EXPECT_NE(a.what, Do::sendPick);
  }
  // Nor does a champion select whose lobby no poll saw.
  life.Observe(Poll{"Lobby", 0, false, 0, 0, false, false, swift}, champion);
  life.Observe(Poll{"ChampSelect", 0, false, 0, 0}, champion);
  EXPECT_TRUE(life.LobbyPicks().empty());
}

TEST(GameLife, PhasesByKind) {
  struct Case {
    const char* phase;
    Kind kind;
  } cases[] = {{"ChampSelect", Kind::champSelect},
               {"GameStart", Kind::gameStart},
               {"FailedToLaunch", Kind::failedToLaunch},
               {"InProgress", Kind::inGame},
               {"Reconnect", Kind::inGame},
               {"WaitingForStats", Kind::postGame},
               {"PreEndOfGame", Kind::postGame},
               {"EndOfGame", Kind::postGame},
               {"TerminatedInError", Kind::postGame},
               {"Lobby", Kind::other},
               {"Matchmaking", Kind::matchmaking},
               {"ReadyCheck", Kind::readyCheck},
               {"", Kind::other},
               {"champselect", Kind::other}};
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.phase), c.kind) << c.phase;
}

}  // namespace
}  // namespace gamelife
