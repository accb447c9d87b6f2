#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
            "until it can.\n");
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

}  // namespace
}  // namespace app
