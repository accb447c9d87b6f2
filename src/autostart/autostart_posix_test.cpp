#include <gtest/gtest.h>

#include "autostart/autostart.h"
#include "support/files_and_env.h"

namespace autostart {
namespace {

// A Mac's agent is the user's own, in the home's LaunchAgents folder; no
// other POSIX system has one.
TEST(LaunchAgent, IsTheUsersOwnOnAMac) {
  testing_support::ScopedTempDir home;
  testing_support::ScopedEnv fakeHome("HOME", home.path().string());
  auto agent = ForHost(opsys::OpSys(opsys::mac, "darwin"), "/vexo");
  ASSERT_TRUE(agent) << agent.error().Text();
  ASSERT_TRUE((*agent)->TurnOn());
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "Library" / "LaunchAgents" / "local.vexo.plist"));
  EXPECT_EQ((*agent)->How(), "in Terminal");
  EXPECT_FALSE(ForHost(opsys::OpSys(opsys::none, "linux"), "/vexo"));
}

}  // namespace
}  // namespace autostart
