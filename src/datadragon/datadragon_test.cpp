#include "datadragon/datadragon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulator.h"
#include "support/temp_dir.h"

namespace datadragon {
namespace {

using testing::StartsWith;
using testing_support::ScopedEnv;

std::optional<std::string> readReal(const char* name) {
  std::ifstream in(std::filesystem::path(VEXO_SHARED_FIXTURES "/real") / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<DataDragonClient> clientFor(const simulator::StaticDataServer& server) {
  ScopedEnv url("VEXO_DATADRAGON_URL", server.BaseURL());
  return NewDataDragonClient();
}

TEST(Catalogue, RealChampionListBuildsEveryChampion) {
  auto versions = readReal("datadragon-versions.json");
  auto champions = readReal("datadragon-champion-15.15.1-en_US.json");
  if (!versions || !champions) GTEST_SKIP() << "no captured static data";
  auto server = simulator::StaticDataServer::Start(versions, champions);
  ASSERT_NE(server, nullptr);
  auto client = clientFor(*server);

  auto version = client->GetMostRecentVersion();
  ASSERT_TRUE(version.has_value()) << version.error().Text();
  EXPECT_EQ(*version, "16.18.1");
  auto map = client->GetChampionMapByKey("15.15.1");
  ASSERT_TRUE(map.has_value()) << map.error().Text();
  EXPECT_EQ(server->Paths().back(), "/cdn/15.15.1/data/en_US/champion.json");

  // Every champion of the document is in the map, under its key.
  models::ChampionListUnformatted list;
  ASSERT_TRUE(json::Decode(*champions, list, json::Trailing::forbid));
  EXPECT_EQ(list.Data.size(), 171u);
  EXPECT_EQ(map->size(), list.Data.size());
  for (const auto& [id, value] : list.Data) {
    const auto key = std::find_if(value.members.begin(), value.members.end(), [](auto& m) { return m.first == "key"; });
    ASSERT_NE(key, value.members.end()) << id;
    ASSERT_TRUE(map->contains(key->second.text)) << id;
    EXPECT_EQ(map->at(key->second.text).ID, id);
  }
  EXPECT_EQ(map->at("103").Name, "Ahri");
  EXPECT_EQ(map->at("145").Name, "Kai'Sa");
}

TEST(Catalogue, ChampionsAreBuiltLeniently) {
  auto server = simulator::StaticDataServer::Start();
  ASSERT_NE(server, nullptr);
  auto map = clientFor(*server)->GetChampionMapByKey("15.15.1");
  ASSERT_TRUE(map.has_value()) << map.error().Text();
  const models::Champion& ahri = map->at("103");
  EXPECT_EQ(ahri.Name, "Ahri");
  // A fraction in an integer stat leaves that stat at 0; the rest is filled.
  EXPECT_EQ(ahri.Stats.Hpregenperlevel, 0);
  EXPECT_EQ(ahri.Stats.Hp, 590);
  EXPECT_DOUBLE_EQ(ahri.Stats.Armorperlevel, 4.2);
  EXPECT_EQ(ahri.Tags, (std::vector<std::string>{"Mage", "Assassin"}));

  // A value that is no object is an empty champion, stored under the empty key.
  json::Value text;
  ASSERT_TRUE(json::Decode(R"("not a champion")", text, json::Trailing::forbid));
  auto odd = models::BuildChampion(text);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->Key, "");
  EXPECT_EQ(odd->Name, "");
}

TEST(Catalogue, VersionFailures) {
  struct Case {
    const char* versions;
    const char* error;
  } cases[] = {
      {"null", "No versions found"},
      {"[]", "No versions found"},
      {"{}", "Unable to decode versions from DataDragon response: "},
      {"", "Unable to decode versions from DataDragon response: "},
      {R"(["15.1.1", 3])", "Unable to decode versions from DataDragon response: "},
  };
  for (const Case& c : cases) {
    auto server = simulator::StaticDataServer::Start(std::string(c.versions));
    ASSERT_NE(server, nullptr);
    auto version = clientFor(*server)->GetMostRecentVersion();
    ASSERT_FALSE(version.has_value()) << c.versions;
    EXPECT_THAT(version.error().Text(), StartsWith(c.error)) << c.versions;
  }
  auto badList = simulator::StaticDataServer::Start(std::nullopt, std::string(R"({"data":[]})"));
  auto list = clientFor(*badList)->GetChampionMapByKey("15.15.1");
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().Text(), StartsWith("Unable to parse champion list from GetChampionList response: "));
  auto noData = simulator::StaticDataServer::Start(std::nullopt, std::string(R"({"type":"champion"})"));
  auto empty = clientFor(*noData)->GetChampionMapByKey("15.15.1");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(Catalogue, UntrustedCertificateAndNoServerFail) {
  // The client stand-in's certificate is made on the spot and trusted by no one.
  auto untrusted = simulator::ClientSimulator::Start({});
  ASSERT_NE(untrusted, nullptr);
  ScopedEnv url("VEXO_DATADRAGON_URL", "https://127.0.0.1:" + std::to_string(untrusted->Port()));
  auto version = NewDataDragonClient()->GetMostRecentVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_THAT(version.error().Text(), StartsWith("Unable to get version list from DataDragon: GET https://127.0.0.1:" +
                                                 std::to_string(untrusted->Port()) + "/api/versions.json: "));
  EXPECT_TRUE(untrusted->Requests().empty()) << "nothing is sent over an unverified connection";

  untrusted->Stop();
  auto list = NewDataDragonClient()->GetChampionMapByKey("15.15.1");
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().Text(), StartsWith("Unable to get champion list from DataDragon: "));
}

}  // namespace
}  // namespace datadragon
