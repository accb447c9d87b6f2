// The client stand-in's reset, which tests sharing one simulator (the
// Windows tests under Wine) start from.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "http/http.h"
#include "simulator.h"

namespace {

using simulator::ClientSimulator;

struct Answer {
  int status = 0;
  std::string body;
  bool operator==(const Answer&) const = default;
};

Answer get(const ClientSimulator& client, const std::string& path) {
  static const auto http = http::NewClient({http::exchangeTimeLimit, http::Verify::off});
  auto request = http::NewRequest("GET", "https://127.0.0.1:" + std::to_string(client.Port()) + path, std::nullopt);
  if (!request) return {};
  request->headers.emplace_back("Authorization", "Basic " + base::Base64Encode("riot:" + client.Token()));
  auto response = http->Do(*request);
  if (!response) return {};
  return {response->status, response->body};
}

// What a test of vexo reads of the client, phase by phase, from a lobby
// whose queue picks in champion select to a game.
std::vector<Answer> answers(ClientSimulator& client) {
  std::vector<Answer> out;
  for (const char* path : {"/lol-gameflow/v1/session", "/lol-lobby/v2/lobby", "/lol-game-settings/v1/input-settings",
                           "/lol-game-data/assets/v1/champion-summary.json", "/riotclient/region-locale"}) {
    out.push_back(get(client, path));
  }
  client.SetPhase("Lobby");
  out.push_back(get(client, "/lol-lobby/v2/lobby"));
  client.SetPhase("ChampSelect");
  out.push_back(get(client, "/lol-champ-select/v1/current-champion"));
  client.SetPhase("InProgress");
  out.push_back(get(client, "/lol-gameflow/v1/session"));  // the game's id and teams
  return out;
}

TEST(ClientSimulator, AfterAResetItAnswersAsOneJustStarted) {
  auto fresh = ClientSimulator::Start({});
  auto used = ClientSimulator::Start({});
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(used, nullptr);
  // What earlier tests leave behind: a lobby of picks, a game played, a
  // captured champion select, a hover, the player's keys, a fault, another
  // language and no stream.
  used->SetLobby(480, {{103, "MIDDLE"}, {1, "BOTTOM"}});
  used->SetPhase("ChampSelect");
  used->SetGivenChampion(1, "BOTTOM");
  used->SetPhase("InProgress");
  used->SetPhase("ChampSelect");
  used->SetChampSelectSession(R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":222}],"actions":[]})");
  used->SetHover(51);
  used->SetGameEvent("evtCastSpell1", "[z]");
  used->SetFault("GET", "lol-gameflow/v1/session", simulator::Fault{simulator::Fault::Kind::status, 503, "{}", {}});
  used->SetLocale("zh_CN", false);
  used->SetStreamMode(ClientSimulator::StreamMode::off);
  used->Reset();
  EXPECT_TRUE(used->Requests().empty());
  EXPECT_NE(used->CommandLine().find(" --locale=en_US"), std::string::npos) << used->CommandLine();
  const auto want = answers(*fresh);
  const auto got = answers(*used);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].status, want[i].status) << "answer " << i;
    EXPECT_EQ(got[i].body, want[i].body) << "answer " << i;
  }
}

// Over the control interface, the reset leaves the lobby the simulator
// process starts in.
TEST(ClientSimulator, TheControlsResetLeavesTheLobby) {
  auto client = ClientSimulator::Start({});
  ASSERT_NE(client, nullptr);
  auto control = simulator::ControlServer::Start(*client);
  ASSERT_NE(control, nullptr);
  client->SetPhase("InProgress");
  client->SetGameEvent("evtCastSpell1", "[z]");
  const auto http = http::NewClient({http::exchangeTimeLimit, http::Verify::on});
  auto reset = http::NewRequest("POST", control->BaseURL() + "reset", "");
  ASSERT_TRUE(reset);
  auto answered = http->Do(*reset);
  ASSERT_TRUE(answered) << answered.error().Text();
  EXPECT_EQ(answered->status, 200);
  EXPECT_NE(get(*client, "/lol-gameflow/v1/session").body.find(R"("phase":"Lobby")"), std::string::npos);
  EXPECT_EQ(client->InputSettings(), simulator::DefaultInputSettings());
}

}  // namespace
