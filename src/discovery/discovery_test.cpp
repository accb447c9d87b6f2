#include "discovery/discovery.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/output.h"
#include "plog/plog.h"

namespace discovery {
namespace {

TEST(FindClientOptions, ExtractsLeftmostPortAndAllowedToken) {
  struct Case {
    const char* listing;
    bool portFound, tokenFound;
    const char* port;
    const char* token;
    const char* locale = "";  // the client's language
  } cases[] = {
      {"  501 ??  0:12.00 /Applications/League of Legends.app/Contents/LoL/LeagueClientUx "
       "--remoting-auth-token=AbC_-12 --app-port=54321 --locale=en_US\n",
       true, true, "54321", "AbC_-12", "en_US"},
      {"\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" \"--locale=zh_CN\" \"--remoting-auth-token=xyz\" "
       "\"--app-port=6000\"\n",
       true, true, "6000", "xyz", "zh_CN"},
      {"\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" \"--remoting-auth-token=xyz\" \"--app-port=6000\"\n",
       true, true, "6000", "xyz"},
      {"", false, false, "", ""},
      {"1234 ?? LeagueClientUx --no-options-here\n", false, false, "", ""},
      // An empty port with a token still ends the wait.
      {"LeagueClientUx --app-port= --remoting-auth-token=tok\n", true, true, "", "tok"},
      {"LeagueClientUx --app-port=5555\n", true, false, "5555", ""},
      // Only the leading run of allowed characters is the token.
      {"LeagueClientUx --app-port=1 --remoting-auth-token=ab+cd/ef\n", true, true, "1", "ab"},
      {"LeagueClientUx --app-port=12ab --remoting-auth-token=\n", true, true, "12", ""},
      // A second client further down is ignored.
      {"LeagueClientUx --app-port=1111 --remoting-auth-token=first --locale=ko_KR\n"
       "LeagueClientUx --app-port=2222 --remoting-auth-token=second --locale=zh_CN\n",
       true, true, "1111", "first", "ko_KR"},
      // Only letters, digits and "_" make the language: nothing to escape a
      // file name or a URL with.
      {"LeagueClientUx --app-port=1 --remoting-auth-token=t --locale=../zh_CN\n", true, true, "1", "t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    const ClientOptions got = findClientOptions(c.listing);
    EXPECT_EQ(got.portFound, c.portFound);
    EXPECT_EQ(got.tokenFound, c.tokenFound);
    EXPECT_EQ(got.info.port, c.port);
    EXPECT_EQ(got.info.authToken, c.token);
    EXPECT_EQ(got.info.locale, c.locale);
  }
}

TEST(FindClientOptions, LongRunsNeitherOverflowNorStopShort) {
  // Command lines reach 32,767 characters on Windows; an editor showing a
  // log can hold far more. A matcher that recurses per character overflows
  // the stack on such runs.
  const std::string digits(100000, '7');
  const std::string token(100000, 'x');
  const std::string listing = "LeagueClientUx --app-port=" + digits + " --remoting-auth-token=" + token + "+\n";
  const ClientOptions got = findClientOptions(listing);
  ASSERT_TRUE(got.portFound && got.tokenFound);
  EXPECT_EQ(got.info.port, digits);
  EXPECT_EQ(got.info.authToken, token);

  // A long run before the options, with near misses in it.
  std::string noisy;
  for (int i = 0; i < 20000; ++i) noisy += "--app-port--remoting-auth-token";
  const ClientOptions late = findClientOptions(noisy + " --app-port=9 --remoting-auth-token=t");
  EXPECT_EQ(late.info.port, "9");
  EXPECT_EQ(late.info.authToken, "t");
}

// The notices a listing leads to. A client that runs elevated is not a client
// to open, and each notice comes back once the other state was seen.
TEST(ClientNotices, EachShownOnceAndAgainAfterTheOtherState) {
  base::ScopedOutputCapture out;
  std::vector<std::string> records;
  plog::ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  const ProcessListing found{"LeagueClientUx --app-port=1 --remoting-auth-token=t\n", 0};
  const ProcessListing absent{};
  const ProcessListing elevated{"", 1};
  const std::string open = "Please open the League of Legends client\n";
  const std::string admin =
      "The League of Legends client is running as administrator. Please run vexo as administrator too\n";

  struct Step {
    const ProcessListing* listing;
    std::string printed;
  } steps[] = {
      {&found, ""},       {&absent, open}, {&absent, ""},      {&elevated, admin}, {&elevated, ""}, {&absent, open},
      {&elevated, admin}, {&found, ""},    {&elevated, admin}, {&found, ""},       {&absent, open},
  };
  std::string before;
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++);
    const ClientInfo info = clientInfoFromListing(*s.listing);
    EXPECT_EQ(info.port.empty(), s.listing != &found);
    EXPECT_EQ(out.Text().substr(before.size()), s.printed);
    before = out.Text();
  }
}

TEST(Discovery, UnsupportedHostIsRefused) {
  std::mutex startLock;
  ForgetClientFound();
  auto info = waitForPortAndToken(opsys::OpSys(opsys::none, "linux"), startLock, [](auto) {
    // Ends the process rather than loop for ever should a failure ever be retried.
    ADD_FAILURE() << "no wait after a failure";
    std::abort();
  });
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(), "unrecognized OS: linux");
}

}  // namespace
}  // namespace discovery
