/*
 * Runs the search for the League of Legends client against a fake `ps`, so the outcome does not
 * depend on what really runs on the machine. The script in a temporary directory, first in PATH,
 * prints a file that a test can rewrite to make the client appear or vanish between two looks.
 * getClientInfo takes one look; waitForPortAndToken polls, with a sleeper from the test in place
 * of real waiting. Text for the player and log records are captured separately. Tests that check
 * the notice first settle a flag shared by the whole process.
 */
#include "discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/output.h"
#include "plog/plog.h"
#include "support/temp_dir.h"

namespace vexo {
namespace {

using testing::HasSubstr;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;
using testing_support::WriteScript;

// A macOS host whose `ps` is a script printing the file `listing`.
class MacDiscovery : public testing::Test {
 protected:
  MacDiscovery() : path_("PATH", dir_.path().string() + ":/usr/bin:/bin") {
    // The script reads the listing at each call, so setListing changes the next look without
    // rewriting the script.
    WriteScript(dir_.path(), "ps", "cat '" + (dir_.path() / "listing").string() + "'");
    setListing("");
  }

  void setListing(const std::string& text) { WriteFile(dir_.path() / "listing", text); }

  // Brings the process-wide "notice shown" flag to its resting state.
  void clientSeenOnce() {
    // An earlier test may have left the flag set. A look that finds the client resets it, whatever
    // the order the tests run in.
    setListing(clientLine);
    ASSERT_TRUE(getClientInfo(mac_).has_value());
    setListing("");
  }

  // The second process also has an --app-port, but is not the client: a search that took its port
  // would return 1, not 61234.
  static constexpr const char* clientLine =
      "  777 ??  1:02.03 /Applications/League of Legends.app/Contents/LoL/LeagueClient.app/Contents/"
      "LeagueClientUx --app-port=61234 --remoting-auth-token=s3cr3t-T0k_en --respawn-command=LeagueClient\n"
      "  778 ??  0:00.01 /usr/bin/other --app-port=1\n";

  // dir_ must stay declared before path_, whose initializer uses its path.
  ScopedTempDir dir_;
  ScopedEnv path_;
  std::mutex startLock_;
  const opsys::OpSys mac_{opsys::mac, "darwin"};
};

TEST_F(MacDiscovery, WaitsShowingTheNoticeOnceThenReturnsPortAndToken) {
  clientSeenOnce();
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  base::ScopedOutputCapture out;

  std::vector<std::chrono::milliseconds> sleeps;
  auto sleeper = [&](std::chrono::milliseconds d) {
    EXPECT_FALSE(startLock_.try_lock()) << "the start lock is held for the whole wait";
    sleeps.push_back(d);
    // The first three looks find nothing and are followed by a sleep each. The client appears
    // during the third sleep, so the fourth look succeeds and exactly three 15-second waits are
    // recorded.
    if (sleeps.size() == 3) setListing(clientLine);
  };
  auto info = waitForPortAndToken(mac_, startLock_, sleeper);

  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->port, "61234");
  EXPECT_EQ(info->authToken, "s3cr3t-T0k_en");
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(15)));
  EXPECT_EQ(out.Text(), "Please open the League of Legends client\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0], HasSubstr("League of Legends client must be running (portMatch)"));
  EXPECT_TRUE(startLock_.try_lock()) << "released on the way out";
  startLock_.unlock();
}

TEST_F(MacDiscovery, NoticeShownAgainAfterTheClientWentAway) {
  clientSeenOnce();
  base::ScopedOutputCapture out;
  plog::ScopedSink sink([](std::string_view) {});
  ASSERT_TRUE(getClientInfo(mac_).has_value());  // absent: notice
  ASSERT_TRUE(getClientInfo(mac_).has_value());  // absent: quiet
  setListing(clientLine);
  ASSERT_TRUE(getClientInfo(mac_).has_value());  // found: flag reset
  setListing("");
  ASSERT_TRUE(getClientInfo(mac_).has_value());  // absent again: notice again
  EXPECT_EQ(out.Text(), "Please open the League of Legends client\nPlease open the League of Legends client\n");
}

TEST_F(MacDiscovery, PortWithoutTokenKeepsWaiting) {
  clientSeenOnce();
  // A client line with a port but no token.
  setListing("  777 ??  LeagueClientUx --app-port=61234\n");
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  base::ScopedOutputCapture out;
  auto info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value());
  // The port is withheld although the listing has one, so a caller does not get half of the pair.
  EXPECT_TRUE(info->port.empty());
  EXPECT_TRUE(info->authToken.empty());
  EXPECT_EQ(out.Text(), "");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0], HasSubstr("League of Legends client must be running (authMatch)"));
}

TEST_F(MacDiscovery, ListingWithoutAnyClientLineIsNotAFailure) {
  // grep matches nothing and exits 1: that is "not running", not an error.
  setListing("  1 ??  /sbin/launchd\n  2 ??  /usr/libexec/logd\n");
  // The flag was not settled here, so whether the notice appears depends on earlier tests; the
  // output is captured but not checked.
  base::ScopedOutputCapture out;
  plog::ScopedSink sink([](std::string_view) {});
  auto info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_TRUE(info->port.empty());
}

TEST_F(MacDiscovery, ListingFailuresEndTheWaitWithTheirCause) {
  {
    // With an empty directory as the whole PATH, bash itself cannot be found. The block ends
    // before the second case, which needs dir_ in PATH again.
    ScopedTempDir empty;
    ScopedEnv noTools("PATH", empty.path().string());
    auto info = waitForPortAndToken(mac_, startLock_, [](auto) { FAIL() << "no wait after a failure"; });
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().Text(), "Unable to get current mac processes: unable to start bash: No such file or directory");
  }
  // This fake bash is found before the one in /bin. Its exit status and its stderr text must both
  // reach the error.
  WriteScript(dir_.path(), "bash", "echo 'bash: something broke' >&2; exit 3");
  auto info = waitForPortAndToken(mac_, startLock_, [](auto) { FAIL() << "no wait after a failure"; });
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(), "Unable to get current mac processes: bash exited with status 3: bash: something broke");
}

}  // namespace
}  // namespace vexo
