#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/output.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

// The store of the test's home, opened without printing its folder.
std::shared_ptr<settingsdb::SettingsDB> quietStore() {
  base::ScopedOutputCapture quiet;
  return *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
}

// The tasks' setups run on the surroundings they are given: the listing
// names the client, the static-data client is the one passed in, and the
// console finds the client through the same listing.
TEST(App, SetsUpOnTheSurroundingsGiven) {
  ScopedTempDir tmp;
  ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
  simulator::ClientSimulator::Options options;
  options.keepAliveSeconds = 1;
  auto sim = simulator::ClientSimulator::Start(options);
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  auto down = simulator::StaticDataServer::Start();
  ASSERT_NE(down, nullptr);
  const std::string staticURL = down->BaseURL();
  down->Stop();

  std::string listing = sim->CommandLine();
  int listingFails = 0;  // how many listings fail from now on
  Surroundings s = HostSurroundings(opsys::OpSys(opsys::mac, "darwin"));
  s.listProcesses = [&]() -> base::Result<discovery::ProcessListing> {
    if (listingFails > 0 && listingFails--) return base::Fail("ps exited with status 1");
    return discovery::ProcessListing{listing, 0};
  };
  int staticClients = 0;
  s.staticData = [&] {
    ++staticClients;
    ScopedEnv url("VEXO_DATADRAGON_URL", staticURL);
    return datadragon::NewDataDragonClient();
  };
  s.sleep = [](std::chrono::milliseconds) { FAIL() << "the client is there: no wait"; };
  // The setups alone: no event stream, whose connection on a thread of its
  // own would outlive this test.
  s.streamTo = {};
  const auto store = quietStore();
  datadragon::KnownChampions known(std::nullopt);
  Program program(s, store, known);
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });
  base::ScopedOutputCapture out;

  // Two setups with the service down: the built-in list, said once.
  ASSERT_NE(program.SetupWorker(), nullptr);
  ASSERT_NE(program.SetupWorker(), nullptr);
  EXPECT_EQ(staticClients, 2) << "one static-data client per setup, the one given";
  // The client is said found once: the second setup finds the same one.
  EXPECT_EQ(out.Text(),
            "Found the League of Legends client.\n"
            "vexo could not download the champion list and uses its own, of game version 15.15.1, "
            "until it can.\n"
            "vexo kept your current key bindings as your default set: every champion without a set of its own gets "
            "them. Type default to replace it.\n");
  ASSERT_NE(known.Published(), nullptr);
  EXPECT_EQ(known.Published()->at("145").Name, "Kai'Sa");

  // The console reaches the client through the worker's connector, and
  // through the listing when asked to look afresh.
  const ui::ClientAccess clients = program.ConsoleClients();
  ASSERT_NE(clients.current(), nullptr);
  EXPECT_TRUE(clients.current()->GetKeyBindings().has_value());
  auto found = clients.find();
  ASSERT_TRUE(found.has_value() && *found != nullptr);
  EXPECT_TRUE((*found)->GetKeyBindings().has_value());
  // A listing that fails is made once more; failing again, it is no
  // answer that the client is not running.
  listingFails = 1;
  found = clients.find();
  ASSERT_TRUE(found.has_value() && *found != nullptr) << "the second listing found it";
  listingFails = 2;
  EXPECT_FALSE(clients.find().has_value());
  listingFails = 0;
  listing = "/sbin/launchd\n";
  found = clients.find();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, nullptr) << "no client running";
}

// While the client answers errors the worker sets up every 2 s: the
// service's versions list is asked at most once a minute, what it last
// gave (a version, or a failure) standing in meanwhile, and at once for a
// client started again, which may come with a new game version.
TEST(App, TheVersionsListIsAskedAtMostOnceAMinute) {
  ScopedTempDir tmp;
  ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
  auto sim = simulator::ClientSimulator::Start({});
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  auto usual = simulator::StaticDataServer::Start();
  auto newer = simulator::StaticDataServer::Start(R"(["15.16.1","15.15.1"])");
  auto failing = simulator::StaticDataServer::Start();
  ASSERT_TRUE(usual && newer && failing);
  failing->FailPaths("/api/", 503, R"({"status":503,"message":"Service Unavailable"})");
  const std::vector<simulator::StaticDataServer*> services = {usual.get(), newer.get(), failing.get()};
  auto asked = [&] {
    long n = 0;
    for (auto* service : services) {
      const auto paths = service->Paths();
      n += std::count(paths.begin(), paths.end(), "/api/versions.json");
    }
    return n;
  };

  std::string listing = sim->CommandLine();
  Surroundings s = HostSurroundings(opsys::OpSys(opsys::mac, "darwin"));
  s.listProcesses = [&]() -> base::Result<discovery::ProcessListing> { return discovery::ProcessListing{listing, 0}; };
  simulator::StaticDataServer* serving = usual.get();
  s.staticData = [&] {
    ScopedEnv url("VEXO_DATADRAGON_URL", serving->BaseURL());
    return datadragon::NewDataDragonClient();
  };
  s.streamTo = nullptr;
  std::chrono::steady_clock::time_point now{};
  s.now = [&] { return now; };
  s.sleep = [](std::chrono::milliseconds) { FAIL() << "the client is there: no wait"; };
  const auto store = quietStore();
  datadragon::KnownChampions known(datadragon::ChampionListCache(tmp.path() / "cache"));
  Program program(s, store, known);
  plog::ScopedSink quietLog([](std::string_view) {});
  base::ScopedOutputCapture out;

  using std::chrono::seconds;
  struct Step {
    const char* what;
    seconds after;  // since the step before
    simulator::StaticDataServer* serving;
    bool clientStartedAgain;
    long asked;  // in all, once set up
  };
  const Step steps[] = {
      {"the first setup asks", seconds(0), usual.get(), false, 1},
      {"2 s later, its answer stands", seconds(2), usual.get(), false, 1},
      {"59 s after the ask, still", seconds(57), usual.get(), false, 1},
      {"a minute after it, asked again", seconds(1), usual.get(), false, 2},
      {"a minute later, the service fails", seconds(60), failing.get(), false, 3},
      {"the failure stands for a minute too", seconds(59), usual.get(), false, 3},
      {"and is asked again after it", seconds(1), usual.get(), false, 4},
      {"a client started again asks at once", seconds(2), newer.get(), true, 5},
      {"and its answer stands as any", seconds(2), usual.get(), false, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    now += step.after;
    serving = step.serving;
    if (step.clientStartedAgain) {
      const std::string option = "--remoting-auth-token=";
      listing.insert(listing.find(option) + option.size(), "again");
    }
    ASSERT_NE(program.SetupWorker(), nullptr);
    EXPECT_EQ(asked(), step.asked);
  }
  EXPECT_EQ(newer->Paths(), (std::vector<std::string>{"/api/versions.json", "/cdn/15.16.1/data/en_US/champion.json"}))
      << "the newer version's list is downloaded";
  const auto usualPaths = usual->Paths();
  EXPECT_EQ(std::count(usualPaths.begin(), usualPaths.end(), "/cdn/15.15.1/data/en_US/champion.json"), 1)
      << "the list of the version before is read from the cache after its download";
}

// The worker learns the client's language once per client (its command
// line, else its region-locale answer) and names champions in it, from the
// client's own list, else the service's of that language; a client whose
// language has no list anywhere gets English names, said once. An English
// client costs no request more.
TEST(App, ChampionsAreNamedInTheClientsLanguage) {
  struct Case {
    const char* what;
    const char* locale;
    bool onCommandLine;
    int listFails;  // the client's first answers for its list that fail (-1: all)
    bool serviceUp;
    const char* ahri;  // how the window names champion 103 after two setups
    long localeAsked, summaryAsked;
    const char* said;     // to the player, after "Found the League of Legends client.\n"
    int localeFails = 0;  // the client's first region-locale answers that fail
  } cases[] = {
      {"a Chinese client gives its list", "zh_CN", true, 0, true, "阿狸 (Ahri)", 0, 1, ""},
      {"a client that says its language when asked", "zh_CN", false, 0, true, "阿狸 (Ahri)", 1, 1, ""},
      {"the service's list stands in", "zh_CN", true, -1, true, "阿狸 (Ahri)", 0, 2, ""},
      {"nothing in that language: English, said once", "zh_CN", true, -1, false, "Ahri", 0, 2,
       "vexo could not download the champion list and uses its own, of game version 15.15.1, until it can.\n"
       "vexo could not get the champions' names in your client's language (zh_CN): it names them in English until it "
       "can.\n"},
      // The list loaded before stands in for the service's, and takes the
      // names that come only at the second setup.
      {"the client's list at the second setup, the service down", "zh_CN", true, 1, false, "阿狸 (Ahri)", 0, 2,
       "vexo could not download the champion list and uses its own, of game version 15.15.1, until it can.\n"
       "vexo could not get the champions' names in your client's language (zh_CN): it names them in English until it "
       "can.\n"},
      {"an English client", "en_GB", true, 0, true, "Ahri", 0, 0, ""},
      {"an English client asked", "en_US", false, 0, true, "Ahri", 1, 0, ""},
      // A client still starting cannot say yet: it is no English client.
      {"a client that cannot say at the first setup", "zh_CN", false, 0, true, "阿狸 (Ahri)", 2, 1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir tmp;
    ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
    simulator::ClientSimulator::Options options;
    options.locale = c.locale;
    options.localeOnCommandLine = c.onCommandLine;
    auto sim = simulator::ClientSimulator::Start(options);
    if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
    if (c.listFails != 0) {
      sim->SetFault("GET", "lol-game-data/assets/v1/champion-summary.json",
                    {.kind = simulator::Fault::Kind::status, .status = 404, .body = R"({"errorCode":"RPC_ERROR"})"},
                    c.listFails);
    }
    if (c.localeFails != 0) {
      sim->SetFault("GET", "riotclient/region-locale",
                    {.kind = simulator::Fault::Kind::status, .status = 503, .body = R"({"errorCode":"RPC_ERROR"})"},
                    c.localeFails);
    }
    auto service = simulator::StaticDataServer::Start();
    ASSERT_NE(service, nullptr);
    if (!c.serviceUp) service->Stop();
    const std::string listing = sim->CommandLine();
    Surroundings s = HostSurroundings(opsys::OpSys(opsys::mac, "darwin"));
    s.listProcesses = [&]() -> base::Result<discovery::ProcessListing> {
      return discovery::ProcessListing{listing, 0};
    };
    s.staticData = [&] {
      ScopedEnv url("VEXO_DATADRAGON_URL", service->BaseURL());
      return datadragon::NewDataDragonClient();
    };
    s.streamTo = nullptr;
    s.sleep = [](std::chrono::milliseconds) {};
    const auto store = quietStore();
    datadragon::KnownChampions known(datadragon::ChampionListCache(tmp.path() / "cache"));
    Program program(s, store, known);
    plog::ScopedSink quietLog([](std::string_view) {});
    base::ScopedOutputCapture out;
    ASSERT_NE(program.SetupWorker(), nullptr);
    ASSERT_NE(program.SetupWorker(), nullptr);
    ASSERT_NE(known.Published(), nullptr);
    EXPECT_EQ(models::Shown(known.Published()->at("103")), c.ahri);
    EXPECT_EQ(known.Published()->at("103").Name, "Ahri") << "files keep the English name";
    // Beside the first start's own word of the default set.
    std::string said = out.Text();
    if (const size_t first = said.find("vexo kept your current key bindings as your default set");
        first != std::string::npos) {
      said.erase(first, said.find('\n', first) + 1 - first);
    }
    EXPECT_EQ(said, std::string("Found the League of Legends client.\n") + c.said);
    const auto requests = sim->Requests();
    auto asked = [&](std::string_view path) {
      return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
    };
    EXPECT_EQ(asked("/riotclient/region-locale"), c.localeAsked) << "once per client, until it says";
    EXPECT_EQ(asked("/lol-game-data/assets/v1/champion-summary.json"), c.summaryAsked) << "until the client gives it";
  }
}

}  // namespace
}  // namespace app
