#include "datadragon/datadragon.h"

#include "datadragon/builtin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace datadragon {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// nullopt lets a test skip itself, or leave out one step, where the fixture is absent.
std::optional<std::string> readReal(const char* name) {
  const auto path = std::filesystem::path(VEXO_SHARED_FIXTURES "/real") / name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFile(path);
}

// The variable has to be set only while the client is made, since the client keeps its own copy of
// the URL.
std::unique_ptr<DataDragonClient> clientFor(const simulator::StaticDataServer& server) {
  ScopedEnv url("VEXO_DATADRAGON_URL", server.BaseURL());
  return NewDataDragonClient();
}

TEST(Catalogue, RealChampionListBuildsEveryChampion) {
  auto versions = readReal("datadragon-versions.json");
  auto champions = readReal("datadragon-champion-15.15.1-en_US.json");
  if (!versions || !champions) {
    GTEST_SKIP() << testing_support::NoRealFixture(!versions ? "datadragon-versions.json"
                                                             : "datadragon-champion-15.15.1-en_US.json");
  }
  auto server = simulator::StaticDataServer::Start(versions, champions);
  ASSERT_NE(server, nullptr);
  auto client = clientFor(*server);

  auto version = client->GetMostRecentVersion();
  ASSERT_TRUE(version.has_value()) << version.error().Text();
  // The newest version in the fixture is not the one whose list is asked for next, so the path
  // checked below shows that GetChampionMapByKey uses its argument.
  EXPECT_EQ(*version, "16.18.1");
  auto map = client->GetChampionMapByKey("15.15.1");
  ASSERT_TRUE(map.has_value()) << map.error().Text();
  EXPECT_EQ(server->Paths().back(), "/cdn/15.15.1/data/en_US/champion.json");

  // Every champion of the document is in the map, under its key.
  models::ChampionListUnformatted list;
  ASSERT_TRUE(json::Decode(*champions, list, json::Trailing::forbid));
  EXPECT_EQ(list.Data.size(), 171u);
  // Equal sizes show that no two champions share a key, as a shared key would leave the map an
  // entry short.
  EXPECT_EQ(map->size(), list.Data.size());
  // The generic list goes by id and the map by the member "key", so each entry is looked up
  // through that member and its ID is compared with the outer name.
  for (const auto& [id, value] : list.Data) {
    const auto key = std::find_if(value.members.begin(), value.members.end(), [](auto& m) { return m.key == "key"; });
    ASSERT_NE(key, value.members.end()) << id;
    ASSERT_TRUE(map->contains(key->value.text)) << id;
    EXPECT_EQ(map->at(key->value.text).ID, id);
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

// The catalogue is read straight from the parsed text; it must give what
// building each generic value of the unformatted list gives.
base::Result<std::map<std::string, models::Champion>> viaGenericValues(std::string_view text) {
  models::ChampionListUnformatted list;
  if (auto st = json::Decode(text, list, json::Trailing::ignore); !st) return std::unexpected(st.error());
  std::map<std::string, models::Champion> champions;
  for (const auto& [id, value] : list.Data) {
    auto champion = models::BuildChampion(value);
    if (!champion) return std::unexpected(champion.error());
    // A later entry with the same key replaces the earlier one, the rule the direct decoder has to
    // match.
    champions.insert_or_assign(champion->Key, *champion);
  }
  return champions;
}

// Returns the directly decoded map, so that the caller can check values too, or an empty map when
// either decoder failed. A caller therefore asserts that a key is present before it calls at().
std::map<std::string, models::Champion> expectSameAsGenericValues(std::string_view text) {
  std::map<std::string, models::Champion> direct;
  const base::Status st = models::DecodeChampionMap(text, direct);
  auto generic = viaGenericValues(text);
  // Failing is a valid outcome, but both must fail, and with the same text.
  EXPECT_EQ(st.has_value(), generic.has_value()) << text;
  if (!st || !generic) {
    if (!st && !generic) {
      EXPECT_EQ(st.error().Text(), generic.error().Text()) << text;
    }
    return {};
  }
  EXPECT_EQ(*json::Encode(direct), *json::Encode(*generic)) << text;
  return direct;
}

TEST(Catalogue, ParsedChampionsMatchTheGenericRoundTrip) {
  // Numbers pass through a double: 1.0 and 1e2 are integers, 0.5 is not, and
  // what a double cannot hold reads as 0 or rounds.
  auto numbers = expectSameAsGenericValues(
      R"({"data":{"A":{"key":"1","stats":{"hp":1.0,"mp":1e2,"crit":0.5,"armor":9007199254740993,)"
      R"("movespeed":1e20,"attackrange":-0.0,"armorperlevel":1e-400,"spellblockperlevel":"x","attackspeed":0.625}}}})");
  ASSERT_TRUE(numbers.contains("1"));
  const models::ChampionStats& stats = numbers.at("1").Stats;
  EXPECT_EQ(stats.Hp, 1);
  EXPECT_EQ(stats.Mp, 100);
  // An integer stat takes 1.0 and 1e2 because they have no fraction; 0.5 has one and leaves the
  // stat at 0.
  EXPECT_EQ(stats.Crit, 0);
  // 2^53 + 1 has no double of its own and rounds to the even neighbour, 2^53.
  EXPECT_EQ(stats.Armor, 9007199254740992);
  // 1e20 is beyond a 64-bit integer, whose largest value is about 9.2e18, so the stat stays 0.
  EXPECT_EQ(stats.Movespeed, 0);
  EXPECT_EQ(stats.Armorperlevel, 0);
  // 0.625 is 5/8, exact in binary, so plain equality holds.
  EXPECT_EQ(stats.Attackspeed, 0.625);

  // Members apply in key order, one per key (the last written): "Name" comes
  // before "name", and a later duplicate of "x" with a fraction leaves x empty.
  // Records named twice are merged.
  auto keys = expectSameAsGenericValues(
      R"({"data":{"B":{"name":"late","Name":"early","key":"2","KEY":"upper","info":{"attack":1},)"
      R"("Info":{"defense":2},"image":{"x":1,"x":2.5},"tags":["a",null,"b"]}}})");
  ASSERT_TRUE(keys.contains("2"));
  // Upper case sorts first in byte order, so "name" is applied after "Name" and wins. "key" wins
  // over "KEY" the same way, which is why the map holds "2".
  EXPECT_EQ(keys.at("2").Name, "late");
  // Both spellings fill the same record: the second sets attack and leaves the defense the first
  // one set.
  EXPECT_EQ(keys.at("2").Info.Attack, 1);
  EXPECT_EQ(keys.at("2").Info.Defense, 2);
  // 2.5 is the last value written for x and replaces the 1 before the integer rule applies, so the
  // 1 does not survive.
  EXPECT_EQ(keys.at("2").Image.X, 0);
  // null becomes an empty tag and keeps its place between the others.
  EXPECT_EQ(keys.at("2").Tags, (std::vector<std::string>{"a", "", "b"}));

  // Bytes that are not UTF-8 read as U+FFFD.
  auto text = expectSameAsGenericValues(
      "{\"data\":{\"C\":{\"key\":\"3\",\"name\":\"Bad\xFF\xFEName\",\"title\":\"\xC3\xA9\"}}}");
  ASSERT_TRUE(text.contains("3"));
  // Two bad bytes, FF and FE, give two replacement characters of three bytes each.
  EXPECT_EQ(text.at("3").Name, "Bad\xEF\xBF\xBD\xEF\xBF\xBDName");

  // Shapes where the two ways could drift apart: values that are no objects, shared keys, "data"
  // repeated or in another case, wrong types, a cut document and a number too large for a double.
  // Only agreement is checked, not what the result is.
  for (const char* doc : {
           R"({"data":{"D":"text","E":null,"F":[1],"G":{"key":"7","name":"first"},"G":{"key":"7","name":"second"}}})",
           R"({"data":{"I":{"key":"8","name":"i"},"H":{"key":"8","name":"h"}}})",
           R"({"data":{"J":{"key":"9"}},"Data":{"K":{"key":"10"}}})",
           R"({"data":{"L":{"key":"11"}},"data":null})",
           R"({"data":{"M":{"key":"12","tags":"Mage","info":[],"stats":null}}})",
           R"({"data":[]})",
           R"({"type":5,"data":{"N":{"key":"13"}}})",
           R"({"data":{"O":{"key":"14"})",
           R"(null)",
           R"({"data":{"P":{"key":"15","stats":{"hp":1e400}}}})",
       }) {
    expectSameAsGenericValues(doc);
  }
  if (auto real = readReal("datadragon-champion-15.15.1-en_US.json")) {
    EXPECT_EQ(expectSameAsGenericValues(*real).size(), 171u);
  }
}

// Only a real list counts: an error page, even one that is JSON, and a list
// with nothing in it are failures.
TEST(Catalogue, VersionAndListFailures) {
  // null and [] decode to an empty list and fail the check for emptiness. The others fail in the
  // decoder, whose detail follows the given start of the message.
  struct Case {
    const char* versions;
    const char* error;
  } cases[] = {
      {"null", "the champion list service lists no versions"},
      {"[]", "the champion list service lists no versions"},
      {"{}", "the champion list service's versions do not read: "},
      {"", "the champion list service's versions do not read: "},
      {R"(["15.1.1", 3])", "the champion list service's versions do not read: "},
  };
  for (const Case& c : cases) {
    auto server = simulator::StaticDataServer::Start(std::string(c.versions));
    ASSERT_NE(server, nullptr);
    auto version = clientFor(*server)->GetMostRecentVersion();
    ASSERT_FALSE(version.has_value()) << c.versions;
    EXPECT_THAT(version.error().Text(), StartsWith(c.error)) << c.versions;
  }
  auto failing = simulator::StaticDataServer::Start(std::string(R"(["15.15.1"])"));
  // The body is a valid versions list, so only the status can make the call fail.
  failing->FailPaths("/api/", 503, R"(["15.15.1"])");
  auto version = clientFor(*failing)->GetMostRecentVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().Text(), "the champion list service refused its list of versions: 503 Service Unavailable");

  struct {
    const char* list;
    const char* error;
  } lists[] = {
      {R"({"data":[]})", "the champion list does not read: "},
      {R"({"type":"champion"})", "the champion list does not read: it names no champion"},
      {R"({"type":"champion","data":{}})", "the champion list does not read: it names no champion"},
      {"null", "the champion list does not read: it names no champion"},
  };
  // The first list fails in the decoder, as an array is no map of champions. The rest decode
  // without error and are caught by the check for an empty map.
  for (const auto& c : lists) {
    auto server = simulator::StaticDataServer::Start(std::nullopt, std::string(c.list));
    auto list = clientFor(*server)->GetChampionMapByKey("15.15.1");
    ASSERT_FALSE(list.has_value()) << c.list;
    EXPECT_THAT(list.error().Text(), StartsWith(c.error)) << c.list;
  }
  // Again a valid document behind a bad status. The call asks for no version, so the failing
  // "/api/" path does not matter here.
  failing->FailPaths("/cdn/", 503, simulator::DefaultChampionList());
  auto list = clientFor(*failing)->GetChampionMapByKey("15.15.1");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().Text(), "the champion list service refused the champion list: 503 Service Unavailable");
}

TEST(Catalogue, UntrustedCertificateAndNoServerFail) {
  // The client stand-in's certificate is made on the spot and trusted by no one.
  auto untrusted = simulator::ClientSimulator::Start({});
  ASSERT_NE(untrusted, nullptr);
  ScopedEnv url("VEXO_DATADRAGON_URL", "https://127.0.0.1:" + std::to_string(untrusted->Port()));
  auto version = NewDataDragonClient()->GetMostRecentVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_THAT(version.error().Text(), StartsWith("the champion list service did not answer for its versions: "));
  EXPECT_TRUE(untrusted->Requests().empty()) << "nothing is sent over an unverified connection";

  // With the server stopped nothing answers at the port, so this failure comes from the connection
  // and not from the certificate.
  untrusted->Stop();
  auto list = NewDataDragonClient()->GetChampionMapByKey("15.15.1");
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().Text(), StartsWith("the champion list service did not answer for the champion list: "));
}

// The champion list is downloaded once per version, and a cached list that
// does not read is downloaded again and replaced.
TEST(CatalogueCache, DownloadsEachVersionOnce) {
  auto server = simulator::StaticDataServer::Start();
  ASSERT_NE(server, nullptr);
  ScopedTempDir tmp;
  // Neither folder exists yet, so the first Store has to make both.
  const ChampionListCache cache(tmp.path() / "Caches" / "vexo");
  const auto file = cache.Folder() / "champion-15.15.1-en_US.json";
  auto client = clientFor(*server);
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });
  const std::vector<std::string> both = {"/api/versions.json", "/cdn/15.15.1/data/en_US/champion.json"};

  auto first = LoadCatalogue(*client, &cache);
  ASSERT_TRUE(first.has_value()) << first.error().error.Text();
  EXPECT_EQ(first->at("103").Name, "Ahri");
  EXPECT_EQ(server->Paths(), both);
  EXPECT_EQ(ReadFile(file), simulator::DefaultChampionList()) << "kept byte for byte";

  // The version is asked again, as no NewestVersion is passed, but the list comes from the file:
  // three requests in all.
  auto second = LoadCatalogue(*client, &cache);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->size(), first->size());
  EXPECT_EQ(server->Paths().size(), 3u);
  EXPECT_EQ(server->Paths().back(), "/api/versions.json") << "no second download of the list";

  // A list cut after 100 bytes, text that is no JSON, and an empty file. Each time the file is
  // ignored, which costs two requests, versions and list, and the good document is written back.
  for (const std::string& broken :
       {simulator::DefaultChampionList().substr(0, 100), std::string("not json"), std::string()}) {
    WriteFile(file, broken);
    const size_t before = server->Paths().size();
    auto again = LoadCatalogue(*client, &cache);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->size(), first->size());
    EXPECT_EQ(server->Paths().size(), before + 2);
    EXPECT_EQ(ReadFile(file), simulator::DefaultChampionList());
  }
  // Only the second load read a usable file, and the downloads leave no record. The size is tested
  // first, so log[0] is not touched when the log is empty.
  EXPECT_TRUE(log.size() == 1 && log[0].find("read from the cache") != std::string::npos)
      << testing::PrintToString(log);
}

// When the service fails, the newest cached list that reads stands in; with
// nothing usable cached, the service's failure stays fatal.
TEST(CatalogueCache, FallsBackOnTheNewestUsableList) {
  ScopedTempDir tmp;
  const ChampionListCache cache(tmp.path() / "vexo");
  std::string older = simulator::DefaultChampionList();
  older.replace(older.find("\"Ahri\""), 6, "\"Old!\"");
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });

  // Kept after Stop, as its address is still needed to aim a client at a port where nothing
  // answers.
  auto down = simulator::StaticDataServer::Start();
  down->Stop();
  // Versions are answered normally here, so the failure falls at the champion list stage.
  auto noList = simulator::StaticDataServer::Start(std::nullopt, std::string("<html>Service Unavailable</html>"));
  auto errorPage = simulator::StaticDataServer::Start();
  errorPage->FailPaths("/cdn/", 503, R"({"status":503,"message":"Service Unavailable"})");
  struct {
    const char* what;
    const simulator::StaticDataServer* server;
    const char* failure;
    CatalogueError::Stage stage;
  } services[] = {
      {"no service", down.get(),
       "the champion list service did not answer for its versions: ", CatalogueError::Stage::version},
      {"a list that is not JSON", noList.get(),
       "the champion list does not read: ", CatalogueError::Stage::championMap},
      {"an error page for the newest list", errorPage.get(),
       "the champion list service refused the champion list: 503 Service Unavailable",
       CatalogueError::Stage::championMap},
  };
  for (const auto& s : services) {
    SCOPED_TRACE(s.what);
    // The lists stored in the round before would otherwise stand in during the first load, which
    // must fail.
    std::filesystem::remove_all(cache.Folder());
    auto client = clientFor(*s.server);

    auto none = LoadCatalogue(*client, &cache);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().stage, s.stage);
    EXPECT_THAT(none.error().error.Text(), StartsWith(s.failure));
    EXPECT_FALSE(LoadCatalogue(*client, nullptr).has_value());

    // As text "15.2.1" would sort above "15.14.1"; the order expected below holds only when the
    // parts compare as numbers.
    ASSERT_TRUE(cache.Store("15.2.1", older));
    ASSERT_TRUE(cache.Store("15.14.1", simulator::DefaultChampionList()));
    ASSERT_TRUE(cache.Store("15.20.1", "{\"data\":"));  // newer, but cut short
    ASSERT_TRUE(cache.Store("15.21.1", "{}"));          // the newest, but no list
    EXPECT_EQ(cache.Versions(), (std::vector<Version>{"15.21.1", "15.20.1", "15.14.1", "15.2.1"}));
    log.clear();
    auto cached = LoadCatalogue(*client, &cache);
    ASSERT_TRUE(cached.has_value()) << cached.error().error.Text();
    // 15.21.1 names no champion and 15.20.1 is cut short, so the third version tried is the one
    // used.
    EXPECT_EQ(cached->at("103").Name, "Ahri");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], HasSubstr("using the cached champion list of version 15.14.1: "));
    EXPECT_THAT(log[0], HasSubstr(s.failure));
    EXPECT_FALSE(std::filesystem::exists(cache.Folder() / "champion-15.15.1-en_US.json")) << "nothing new is kept";
  }
}

// A cache that cannot be written, or a version that cannot name a file, is
// logged and costs nothing else.
TEST(CatalogueCache, CacheFaultsAreNeverFatal) {
  ScopedTempDir tmp;
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });

  // A file in the parent folder's place makes creating the cache folder fail without any change of
  // permissions.
  WriteFile(tmp.path() / "in-the-way", "a file where the folder should be");
  const ChampionListCache blocked(tmp.path() / "in-the-way" / "vexo");
  auto server = simulator::StaticDataServer::Start();
  auto map = LoadCatalogue(*clientFor(*server), &blocked);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("unable to keep the champion list in the cache, running without it: "));

  log.clear();
  const ChampionListCache cache(tmp.path() / "cache" / "vexo");
  // A colon would name an alternate data stream on Windows.
  auto hostile = simulator::StaticDataServer::Start(std::string(R"(["15.1.1:evil","15.1.1"])"));
  map = LoadCatalogue(*clientFor(*hostile), &cache);
  ASSERT_TRUE(map.has_value());
  EXPECT_THAT(testing::PrintToString(log), HasSubstr("version 15.1.1:evil cannot name a cache file"));
  // Store refuses the name before it makes the folder, so not even an empty one appears.
  EXPECT_FALSE(std::filesystem::exists(cache.Folder()));
  std::vector<std::filesystem::path> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) all.push_back(e.path());
  // The one entry is "in-the-way"; a file made under some other name would raise the count.
  EXPECT_EQ(all.size(), 1u) << testing::PrintToString(all);
}

// The list the console checks names against: the one the worker loaded,
// else the newest cached list that reads, else none.
TEST(KnownChampions, TheLoadedListElseTheNewestCachedOne) {
  ScopedTempDir tmp;
  const auto folder = tmp.path() / "vexo";
  std::string older = simulator::DefaultChampionList();
  older.replace(older.find("\"Ahri\""), 6, "\"Old!\"");
  // The files are written by hand under the cache's naming scheme, so this also ties Get to that
  // scheme.
  std::filesystem::create_directories(folder);
  WriteFile(folder / "champion-15.13.1-en_US.json", older);
  WriteFile(folder / "champion-15.14.1-en_US.json", simulator::DefaultChampionList());
  WriteFile(folder / "champion-15.15.1-en_US.json", "{}");  // newest, but holds no champion

  KnownChampions known{ChampionListCache(folder)};
  // Published tells only what was published, while Get on the next line falls back on the cache.
  EXPECT_EQ(known.Published(), nullptr);
  auto cached = known.Get();
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->at("103").Name, "Ahri") << "the newest list that reads";

  ChampionMap loaded;
  loaded["103"].Name = "Loaded";
  known.Publish(loaded);
  EXPECT_EQ(known.Get()->at("103").Name, "Loaded");
  EXPECT_EQ(known.Published()->at("103").Name, "Loaded");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(known.Get()->at("103").Name, "Loaded") << "the cache folder may go at any time";

  // With neither, the built-in list: names are always checked.
  for (const KnownChampions& none : {KnownChampions(std::nullopt), KnownChampions(ChampionListCache(folder))}) {
    auto builtIn = none.Get();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->at("145").Name, "Kai'Sa");
  }
}

// The built-in list is the real list's numbers, ids and names, all of them
// and nothing else.
TEST(BuiltInChampions, AreTheRealListsNumbersIdsAndNames) {
  const auto document = readReal("datadragon-champion-15.15.1-en_US.json");
  if (!document) GTEST_SKIP() << testing_support::NoRealFixture("datadragon-champion-15.15.1-en_US.json");
  ChampionMap real;
  ASSERT_TRUE(models::DecodeChampionMap(*document, real));
  // Made a std::string so that the texts are compared, not the pointers.
  EXPECT_EQ(std::string(BuiltInVersion()), "15.15.1");
  const ChampionMap builtIn = BuiltInChampions();
  // With equal sizes, finding each real key in the built-in map also proves that it holds no
  // others.
  ASSERT_EQ(builtIn.size(), real.size());
  for (const auto& [key, champ] : real) {
    ASSERT_TRUE(builtIn.contains(key)) << champ.Name;
    const auto& ours = builtIn.at(key);
    // Only these three fields are compared, as the built-in entries carry nothing else.
    EXPECT_EQ(std::tuple(ours.Key, ours.ID, ours.Name), std::tuple(champ.Key, champ.ID, champ.Name));
  }
}

}  // namespace
}  // namespace datadragon
