#include "game/game.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files_and_env.h"

namespace game {
namespace {

TEST(Phase, TextsAndNames) {
  struct Case {
    const char* text;
    Phase phase;
    const char* name;
  } cases[] = {
      {"", Phase_NO_GAME, "No game"},
      {"Lobby", Phase_LOBBY, "Lobby"},
      {"InProgress", Phase_IN_PROGRESS, "In progress"},
      {"ChampSelect", Phase_CHAMP_SELECT, "Champ select"},
      {"Matchmaking", Phase_MATCHMAKING, "Matchmaking"},
      {"inprogress", Phase_UNKNOWN, "Unknown"},
      {"EndOfGame", Phase_UNKNOWN, "Unknown"},
      {"None", Phase_UNKNOWN, "Unknown"},
  };
  for (const Case& c : cases) {
    Game g;
    g.Phase = c.text;
    EXPECT_EQ(g.GetPhase(), c.phase) << c.text;
    EXPECT_EQ(String(g.GetPhase()), c.name) << c.text;
  }
  EXPECT_EQ(String(static_cast<Phase>(42)), "Phase not found");
}

TEST(GameDecoding, KindsAreChecked) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No gameflow session exists."})", true},
      {R"({"gameData":{"gameId":"6021453312"}})", false},
      {R"({"gameData":{"gameId":6021453312.0}})", false},
      {R"({"map":{"perPositionDisallowedSummonerSpells":{"TOP":{"spells":[4]}}}})", true},
      {R"({"map":{"perPositionDisallowedSummonerSpells":[]}})", false},
      {R"({"gameData":{"teamOne":[{"summonerId":4000557119.0,"locale":null,"selectedRole":{"any":1}}]}})", true},
      {R"({"gameData":{"teamTwo":[{"gameCustomization":"x"}]}})", false},
      {R"({"gameData":{"queue":{"allowablePremadeSizes":[1,"two",null]}}})", true},
      {R"({"gameClient":{"running":"yes"}})", false},
      {R"({"phase":null,"gameData":null})", true},
  };
  for (const Case& c : cases) {
    Game g;
    EXPECT_EQ(json::Decode(c.text, g, json::Trailing::ignore).has_value(), c.ok) << c.text;
  }
}

TEST(GameDecoding, CapturedSessions) {
  const std::filesystem::path dir = VEXO_SHARED_FIXTURES "/real";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no captured documents at " << dir;
  struct Case {
    const char* file;
    Phase phase;
  } cases[] = {
      {"lcu-session-champselect-custom-2019.json", Phase_CHAMP_SELECT},
      {"lcu-session-matchmaking-cn-2022.json", Phase_MATCHMAKING},
      {"lcu-session-inprogress-aram-cn-2024.json", Phase_IN_PROGRESS},
      {"lcu-session-inprogress-urf-cn-2024.json", Phase_IN_PROGRESS},
      {"lcu-session-endofgame-cn-2024.json", Phase_UNKNOWN},
      {"lcu-session-none-404.json", Phase_NO_GAME},
  };
  for (const Case& c : cases) {
    const std::string text = testing_support::ReadFile(dir / c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    Game g;
    auto st = json::Decode(text, g, json::Trailing::ignore);
    ASSERT_TRUE(st.has_value()) << c.file << ": " << st.error().Text();
    EXPECT_EQ(g.GetPhase(), c.phase) << c.file;
  }
}

}  // namespace
}  // namespace game
