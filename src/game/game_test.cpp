/*
 * Checks how the JSON of a gameflow session decodes into a Game and what that Game then answers:
 * the phase its text stands for, and the champion its teams give a player. Each test loops over a
 * table of cases and builds a new Game for each one, so nothing set or decoded in one case carries
 * into the next. The inputs are phase texts set directly, small inline JSON texts, and captured
 * sessions read from a fixture folder.
 */
#include "game/game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/files_and_env.h"

namespace game {
namespace {

// The match is exact, case included: "InProgress" is in progress, "inprogress" is unknown. Only
// the empty text means no game; "None" is expected to be unknown.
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
  // A value outside the enum gets a text of its own, distinct from the "Unknown" of Phase_UNKNOWN.
  EXPECT_EQ(String(static_cast<Phase>(42)), "Phase not found");
}

// One field of the wrong kind fails the whole decode: gameId is refused as a string and as
// 6021453312.0, while summonerId may be written 4000557119.0. Nulls pass, and so does an error
// reply with no session fields.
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
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << testing_support::NoRealFixture("");
  // The champion each capture's teams give one player: the game's own
  // champion, whichever team the player is on.
  constexpr const char* first = "00000000-0000-4000-8000-000000000011";
  constexpr const char* second = "00000000-0000-4000-8000-000000000035";
  // The end-of-game capture appears twice: its champion is found though its phase is unknown, and
  // an empty puuid must match no player.
  struct Case {
    const char* file;
    Phase phase;
    const char* puuid;
    std::optional<int64_t> champion;
  } cases[] = {
      {"lcu-session-champselect-custom-2019.json", Phase_CHAMP_SELECT, first, std::nullopt},
      {"lcu-session-matchmaking-cn-2022.json", Phase_MATCHMAKING, first, std::nullopt},
      {"lcu-session-inprogress-aram-cn-2024.json", Phase_IN_PROGRESS, second, 3},
      {"lcu-session-inprogress-urf-cn-2024.json", Phase_IN_PROGRESS, first, 91},
      {"lcu-session-endofgame-cn-2024.json", Phase_UNKNOWN, first, 777},
      {"lcu-session-endofgame-cn-2024.json", Phase_UNKNOWN, "", std::nullopt},
      {"lcu-session-none-404.json", Phase_NO_GAME, first, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = testing_support::ReadFile(dir / c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    Game g;
    auto st = json::Decode(text, g, json::Trailing::ignore);
    // The error is read only when the assertion fails, since a result that holds a value has no
    // error to read.
    ASSERT_TRUE(st.has_value()) << c.file << ": " << st.error().Text();
    EXPECT_EQ(g.GetPhase(), c.phase) << c.file;
    EXPECT_EQ(g.ChampionOf(c.puuid), c.champion) << c.file;
  }
}

// Only a positive whole number names a champion: anything else leaves the
// game's champion to what champion select told.
TEST(GameDecoding, TheChampionOfAPlayer) {
  struct Case {
    const char* teams;
    std::optional<int64_t> champion;
  } cases[] = {
      {R"("teamOne":[{"puuid":"p","championId":157}])", 157},
      {R"("teamOne":[{"puuid":"q","championId":1}],"teamTwo":[{"puuid":"p","championId":238}])", 238},
      {R"("teamOne":[{"puuid":"q","championId":1}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p","championId":0}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p","championId":-1}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p","championId":157.5}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p","championId":"157"}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p","championId":null}])", std::nullopt},
      {R"("teamOne":[{"puuid":"p"}])", std::nullopt},
  };
  for (const Case& c : cases) {
    Game g;
    const std::string text = std::string(R"({"gameData":{)") + c.teams + "}}";
    // The decode must succeed even for 157.5 or "157", so that an empty answer below comes from
    // the champion's value and not from a failed decode.
    ASSERT_TRUE(json::Decode(text, g, json::Trailing::ignore)) << text;
    EXPECT_EQ(g.ChampionOf("p"), c.champion) << text;
  }
}

}  // namespace
}  // namespace game
