/*
 * Checks how the client's port and token are picked out of listing text, and that waiting for them
 * on an unsupported host ends in an error. The first test feeds fixed strings straight to the
 * parser, so it needs no running client.
 */
#include "discovery.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

TEST(FindClientOptions, ExtractsLeftmostPortAndAllowedToken) {
  struct Case {
    const char* listing;
    // Found flags are kept apart from the values: an option that is present with nothing after its
    // equals sign is found, with an empty value.
    bool portFound, tokenFound;
    const char* port;
    const char* token;
  } cases[] = {
      {"  501 ??  0:12.00 /Applications/League of Legends.app/Contents/LoL/LeagueClientUx "
       "--remoting-auth-token=AbC_-12 --app-port=54321 --locale=en_US\n",
       true, true, "54321", "AbC_-12"},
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
      {"LeagueClientUx --app-port=1111 --remoting-auth-token=first\n"
       "LeagueClientUx --app-port=2222 --remoting-auth-token=second\n",
       true, true, "1111", "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    const ClientOptions got = findClientOptions(c.listing);
    EXPECT_EQ(got.portFound, c.portFound);
    EXPECT_EQ(got.tokenFound, c.tokenFound);
    // The port also stops at the first character that does not fit, so "12ab" gives "12".
    EXPECT_EQ(got.info.port, c.port);
    EXPECT_EQ(got.info.authToken, c.token);
  }
}

// The refusal comes back as an error value carrying the host name given, here "linux". The sleeper
// does nothing, so the test never really waits.
TEST(Discovery, UnsupportedHostIsRefused) {
  std::mutex startLock;
  auto info = waitForPortAndToken(opsys::OpSys(opsys::none, "linux"), startLock, [](auto) {});
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(), "Unrecognized GOOS: linux");
}

}  // namespace
}  // namespace vexo
