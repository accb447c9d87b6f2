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
  std::shared_ptr<settingsdb::SettingsDB> store;
  {
    base::ScopedOutputCapture quiet;
    store = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  }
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
  std::shared_ptr<settingsdb::SettingsDB> store;
  {
    base::ScopedOutputCapture quiet;
    store = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  }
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

}  // namespace
}  // namespace app
