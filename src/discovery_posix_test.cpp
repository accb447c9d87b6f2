#include "discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/output.h"
#include "plog/plog.h"
#include "support/files_and_env.h"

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
    WriteScript(dir_.path(), "ps", "cat '" + (dir_.path() / "listing").string() + "'");
    setListing("");
  }

  void setListing(const std::string& text) { WriteFile(dir_.path() / "listing", text); }

  // Brings the process-wide "notice shown" flag to its resting state.
  void clientSeenOnce() {
    setListing(clientLine);
    ASSERT_TRUE(getClientInfo(mac_).has_value());
    setListing("");
  }

  static constexpr const char* clientLine =
      "  777 ??  1:02.03 /Applications/League of Legends.app/Contents/LoL/LeagueClient.app/Contents/"
      "LeagueClientUx --app-port=61234 --remoting-auth-token=s3cr3t-T0k_en --respawn-command=LeagueClient\n"
      "  778 ??  0:00.01 /usr/bin/other --app-port=1\n";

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
  setListing("  777 ??  LeagueClientUx --app-port=61234\n");
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  base::ScopedOutputCapture out;
  auto info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->port.empty());
  EXPECT_TRUE(info->authToken.empty());
  EXPECT_EQ(out.Text(), "");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0], HasSubstr("League of Legends client must be running (authMatch)"));
}

TEST_F(MacDiscovery, ListingWithoutAnyClientLineIsNotAFailure) {
  // grep matches nothing and exits 1: that is "not running", not an error.
  setListing("  1 ??  /sbin/launchd\n  2 ??  /usr/libexec/logd\n");
  base::ScopedOutputCapture out;
  plog::ScopedSink sink([](std::string_view) {});
  auto info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_TRUE(info->port.empty());
}

TEST_F(MacDiscovery, ListingFailuresEndTheWaitWithTheirCause) {
  {
    ScopedTempDir empty;
    ScopedEnv noTools("PATH", empty.path().string());
    auto info = waitForPortAndToken(mac_, startLock_, [](auto) { FAIL() << "no wait after a failure"; });
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().Text(),
              "Unable to get current mac processes: unable to start bash: No such file or directory");
  }
  WriteScript(dir_.path(), "bash", "echo 'bash: something broke' >&2; exit 3");
  auto info = waitForPortAndToken(mac_, startLock_, [](auto) { FAIL() << "no wait after a failure"; });
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(),
            "Unable to get current mac processes: bash exited with status 3: bash: something broke");
}

// The pipeline's status is grep's, so a ps that is missing or fails leaves
// the same status 1 and empty output as "no client": only its words on
// standard error tell them apart, and they must not read as "not running".
TEST_F(MacDiscovery, APsThatFailsIsNotAnAbsentClient) {
  struct Case {
    const char* ps;  // the body of the `ps` script; nullptr: no ps at all
    const char* error;
  } cases[] = {
      {"echo 'ps: sysctl: Operation not permitted' >&2; exit 1",
       "Unable to get current mac processes: bash exited with status 1: ps: sysctl: Operation not permitted"},
      {nullptr, "Unable to get current mac processes: bash exited with status 1: bash: line 1: ps: command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ps ? c.ps : "no ps");
    ScopedTempDir tools;
    // Only the tools the pipeline needs, and this case's ps.
    for (const char* tool : {"bash", "grep", "cat"}) {
      std::filesystem::create_symlink("/bin/" + std::string(tool), tools.path() / tool);
    }
    if (c.ps != nullptr) WriteScript(tools.path(), "ps", c.ps);
    ScopedEnv onlyThese("PATH", tools.path().string());
    auto listing = getProcessesMac();
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().Text(), c.error);
  }
}

TEST_F(MacDiscovery, AHungListingIsStoppedAndFails) {
  // The ps that never ends also starts a child of its own, which must go too.
  WriteScript(dir_.path(), "ps", "sleep 300 & sleep 300");
  const auto started = std::chrono::steady_clock::now();
  auto listing = getProcessesMac(std::chrono::milliseconds(300));
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().Text(),
            "Unable to get current mac processes: bash did not finish within 300 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the limit holds";
}

}  // namespace
}  // namespace vexo
