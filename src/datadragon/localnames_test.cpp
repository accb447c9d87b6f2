#include "datadragon/localnames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace datadragon {
namespace {

using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;
using Names = std::vector<std::string>;

// The real lists of both sources, in their languages: the client's own
// champion lists (newer with descriptions, older without, and English) and
// the service's Chinese list, whose title is the champion's own name.
TEST(LocalNames, RealListsGiveEachChampionsNames) {
  const std::filesystem::path real = VEXO_SHARED_FIXTURES "/real";
  struct Case {
    const char* file;
    const char* locale;
    bool client;  // the client's list, else the service's
    size_t champions;
    Names ahri, renata;  // 103 and 888; empty: not in the list
  } cases[] = {
      {"lcu-champion-summary-zh_CN-2026.json",
       "zh_CN",
       true,
       173,
       {"阿狸", "九尾妖狐"},
       {"烈娜塔 · 戈拉斯克", "炼金男爵"}},
      {"lcu-champion-summary-zh_CN-older.json", "zh_CN", true, 153, {"九尾妖狐"}, {}},
      {"lcu-champion-summary-en-older.json", "en_US", true, 164, {"Ahri"}, {"Renata Glasc"}},
      {"datadragon-champion-16.13.1-zh_CN.json",
       "zh_CN",
       false,
       173,
       {"阿狸", "九尾妖狐"},
       {"烈娜塔 · 戈拉斯克", "炼金男爵"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::filesystem::exists(real / c.file)) GTEST_SKIP() << "no captured list " << c.file;
    const std::string document = ReadFile(real / c.file);
    auto names = c.client ? ReadClientChampionList(document, c.locale) : ReadStaticChampionList(document, c.locale);
    ASSERT_TRUE(names.has_value()) << names.error().Text();
    EXPECT_EQ(names->byKey.size(), c.champions) << "every champion, and not the entry of id -1";
    EXPECT_FALSE(names->byKey.contains("-1"));
    EXPECT_EQ(names->byKey["103"], c.ahri);
    const auto renata = names->byKey.find("888");
    EXPECT_EQ(renata == names->byKey.end() ? Names{} : renata->second, c.renata);
  }
}

// What is no list: an error answer's object, the entry of id -1 alone, a
// list that does not read.
TEST(LocalNames, WhatIsNoList) {
  for (const char* document :
       {R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"Resource not found."})",
        R"([{"id":-1,"name":"无","description":"","alias":"None","squarePortraitPath":"","roles":[]}])",
        "[{\"id\":", ""}) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(ReadClientChampionList(document, "zh_CN").has_value());
  }
  EXPECT_FALSE(ReadStaticChampionList(R"({"type":"champion","data":{}})", "zh_CN").has_value());
  EXPECT_FALSE(ReadStaticChampionList("<?xml version=\"1.0\"?><Error/>", "zh_CN").has_value());
}

// The client's list first, kept per language; then the one kept; then the
// service's of that language, kept as the English one is; then the newest
// kept of that language; else a failure naming the language.
TEST(LocalNames, TheClientsListElseAKeptOneElseTheServices) {
  auto server = simulator::StaticDataServer::Start();
  ASSERT_NE(server, nullptr);
  ScopedTempDir tmp;
  const ChampionListCache cache(tmp.path() / "vexo");
  std::unique_ptr<DataDragonClient> service;
  {
    ScopedEnv url("VEXO_DATADRAGON_URL", server->BaseURL());
    service = NewDataDragonClient();
  }
  plog::ScopedSink quiet([](std::string_view) {});
  const std::string zh = simulator::ChampionSummary("zh_CN");
  const base::Result<std::string> noList = base::Fail("the client refused to give its champion list: 404 Not Found");
  auto ahri = [](const base::Result<LoadedNames>& loaded) {
    return loaded ? loaded->names.byKey.at("103") : Names{loaded.error().Text()};
  };

  auto fromClient = LoadLocalNames("zh_CN", zh, *service, "15.15.1", &cache);
  ASSERT_TRUE(fromClient.has_value());
  EXPECT_EQ(fromClient->from, NamesFrom::client);
  EXPECT_EQ(ahri(fromClient), (Names{"阿狸", "九尾妖狐"}));
  EXPECT_EQ(ReadFile(cache.Folder() / "client-champions-zh_CN.json"), zh) << "kept byte for byte";
  EXPECT_TRUE(server->Paths().empty());

  auto kept = LoadLocalNames("zh_CN", noList, *service, "15.15.1", &cache);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->from, NamesFrom::keptClientList);
  EXPECT_EQ(ahri(kept), (Names{"阿狸", "九尾妖狐"}));

  std::filesystem::remove(cache.Folder() / "client-champions-zh_CN.json");
  auto fromService = LoadLocalNames("zh_CN", noList, *service, "15.15.1", &cache);
  ASSERT_TRUE(fromService.has_value());
  EXPECT_EQ(fromService->from, NamesFrom::service);
  EXPECT_EQ(ahri(fromService), (Names{"阿狸", "九尾妖狐"}));
  EXPECT_EQ(server->Paths(), (std::vector<std::string>{"/cdn/15.15.1/data/zh_CN/champion.json"}));
  EXPECT_EQ(cache.Versions("zh_CN"), (std::vector<Version>{"15.15.1"}));
  EXPECT_TRUE(cache.Versions().empty()) << "no English list among them";
  EXPECT_TRUE(LoadLocalNames("zh_CN", noList, *service, "15.15.1", &cache).has_value());
  EXPECT_EQ(server->Paths().size(), 1u) << "read from the cache, not downloaded again";

  server->FailPaths("/cdn/", 503, R"({"status":503})");
  auto olderKept = LoadLocalNames("zh_CN", noList, *service, "15.16.1", &cache);
  ASSERT_TRUE(olderKept.has_value());
  EXPECT_EQ(olderKept->from, NamesFrom::keptServiceList);

  auto none = LoadLocalNames("ko_KR", noList, *service, "15.16.1", &cache);
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().Text(), HasSubstr("no champion names in ko_KR"));
  EXPECT_FALSE(LoadLocalNames("../zh_CN", zh, *service, "15.15.1", &cache).has_value()) << "no file named by it";
}

}  // namespace
}  // namespace datadragon
