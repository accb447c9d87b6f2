#include "discovery/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/output.h"
#include "plog/plog.h"
#include "support/files_and_env.h"

namespace discovery {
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
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, clientPollInterval));
  EXPECT_EQ(out.Text(), "Please open the League of Legends client\n");
  // Said when it changes, not at every listing.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0], HasSubstr("the client is not running"));
  EXPECT_THAT(records[1], HasSubstr("found the client on port 61234"));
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
  EXPECT_THAT(records[0], HasSubstr("the client's command line shows no password yet"));
}

// The client writes its options as it pleases: a token with an empty port
// is still the client, and the wait ends (the connector then has no port).
TEST_F(MacDiscovery, ATokenWithAnEmptyPortEndsTheWait) {
  clientSeenOnce();
  setListing("  777 ??  LeagueClientUx --app-port= --remoting-auth-token=abc\n");
  base::ScopedOutputCapture out;
  plog::ScopedSink sink([](std::string_view) {});
  int sleeps = 0;
  auto info = waitForPortAndToken(mac_, startLock_, [&](auto) {
    ++sleeps;
    setListing(clientLine);
  });
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(info->port, "");
  EXPECT_EQ(info->authToken, "abc");
}

TEST_F(MacDiscovery, OnlyTheClientsLinesCount) {
  base::ScopedOutputCapture out;
  plog::ScopedSink sink([](std::string_view) {});
  // No client: not running, not a failure.
  setListing("  1 ??  /sbin/launchd\n  2 ??  /usr/libexec/logd\n");
  auto info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_TRUE(info->port.empty());
  // Another program's options before the client's are not the client's.
  setListing("  5 ??  /usr/bin/helper --app-port=1 --remoting-auth-token=notThis\n" + std::string(clientLine));
  info = getClientInfo(mac_);
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->port, "61234");
  EXPECT_EQ(info->authToken, "s3cr3t-T0k_en");
}

// At a first start a listing that fails (ps at its time limit on a machine
// busy starting up, or no ps at all) is said once and tried again: ending
// the process would leave a player who starts vexo at login without it.
TEST_F(MacDiscovery, ListingFailuresAtAFirstStartAreSaidAndTriedAgain) {
  struct Case {
    const char* ps;  // the body of the `ps` script; nullptr: no ps at all
    const char* error;
  } cases[] = {
      {"echo 'ps: sysctl: Operation not permitted' >&2; exit 1",
       "Unable to get current mac processes: ps exited with status 1: ps: sysctl: Operation not permitted"},
      {"exit 3", "Unable to get current mac processes: ps exited with status 3"},
      {nullptr, "Unable to get current mac processes: unable to start ps: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ps ? c.ps : "no ps");
    ForgetClientFound();  // a first start: vexo has never seen the client
    ScopedTempDir tools;
    if (c.ps != nullptr) WriteScript(tools.path(), "ps", c.ps);
    ScopedEnv onlyThese("PATH", tools.path().string());
    base::ScopedOutputCapture out;
    plog::ScopedSink sink([](std::string_view) {});
    int sleeps = 0;
    auto info = waitForPortAndToken(mac_, startLock_, [&](auto) {
      // The same failure again, then a listing that works.
      if (++sleeps == 2) WriteScript(tools.path(), "ps", "echo '" + std::string(clientLine).substr(0, 160) + "'");
    });
    ASSERT_TRUE(info.has_value()) << info.error().Text();
    EXPECT_EQ(info->port, "61234");
    EXPECT_EQ(sleeps, 2);
    EXPECT_EQ(out.Text(), "vexo cannot list the running programs to find the League of Legends client (" +
                              std::string(c.error) + "); it tries again every 2 seconds.\n")
        << "said once, with its cause";
  }
}

// Once vexo has run beside the client, a listing that fails (ps killed at its
// time limit on a busy machine) is logged and tried again: ending the
// process would lose the game in progress.
TEST_F(MacDiscovery, ListingFailuresAfterTheClientWasFoundAreTriedAgain) {
  clientSeenOnce();
  WriteScript(dir_.path(), "ps", "exit 1");
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  base::ScopedOutputCapture out;
  int sleeps = 0;
  auto info = waitForPortAndToken(mac_, startLock_, [&](auto) {
    if (++sleeps == 2) WriteScript(dir_.path(), "ps", "cat '" + (dir_.path() / "listing").string() + "'");
    setListing(clientLine);
  });
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->port, "61234");
  EXPECT_EQ(sleeps, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0], HasSubstr("unable to list the processes, trying again: Unable to get current mac processes: "
                                    "ps exited with status 1"));
}

// No shell runs the listing: what a shell, a locale or ps itself says on
// standard error while the listing works is logged, and the client is found.
TEST_F(MacDiscovery, WordsOnStandardErrorDoNotFailAWorkingListing) {
  WriteScript(dir_.path(), "ps",
              "echo 'bash: warning: setlocale: LC_ALL: cannot change locale (xx_XX.UTF-8)' >&2; cat '" +
                  (dir_.path() / "listing").string() + "'");
  ScopedEnv locale("LC_ALL", "xx_XX.UTF-8");
  ScopedEnv bashEnv("BASH_ENV", (dir_.path() / "missing-startup-file").string());
  setListing(clientLine);
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  auto info = waitForPortAndToken(mac_, startLock_, [](auto) { FAIL() << "the client is there"; });
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->port, "61234");
  EXPECT_THAT(records, testing::Contains(HasSubstr("the process listing wrote on its standard error: bash: warning: "
                                                   "setlocale")));
}

TEST_F(MacDiscovery, AHungListingIsStoppedAndFails) {
  // The ps that never ends also starts a child of its own, which must go too.
  WriteScript(dir_.path(), "ps", "sleep 300 & sleep 300");
  const auto started = std::chrono::steady_clock::now();
  auto listing = getProcessesMac(std::chrono::milliseconds(300));
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().Text(),
            "Unable to get current mac processes: ps did not finish within 300 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the limit holds";
}

}  // namespace
}  // namespace discovery
