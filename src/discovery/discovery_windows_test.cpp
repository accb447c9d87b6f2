/*
 * Exercises the Windows process listing against a real child process, and the mapping of access
 * errors against fixed codes. The first test starts a helper under the client's executable name,
 * reads its command line back through getProcessesWindows and waitForPortAndToken, then ends it
 * and checks that it has left the listing. The second needs no process: it feeds error codes and
 * hand-made read results to the winlisting functions and follows the outcome to the notice printed
 * for the player.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "base/output.h"
#include "base/win32.h"
#include "discovery/discovery.h"
#include "discovery/processes.h"
#include "discovery/processes_windows.h"

namespace discovery {
namespace {

// A process named LeagueClientUx.exe (a copy of the project's waiting
// helper) with the client's options on its command line.
class FakeClient {
 public:
  // The process id in the directory name keeps test programs running at the same time apart. The
  // path is quoted because the temporary directory may contain spaces, and the line is a mutable
  // string because CreateProcessW may write into that buffer.
  explicit FakeClient(const std::string& arguments) {
    dir_ = std::filesystem::temp_directory_path() / ("vexo-client-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir_);
    exe_ = dir_ / "LeagueClientUx.exe";
    std::filesystem::copy_file(VEXO_WAIT_PROGRAM, exe_, std::filesystem::copy_options::overwrite_existing);
    std::wstring line = L"\"" + exe_.wstring() + L"\" " + base::WideFromUtf8(arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(exe_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
  }
  ~FakeClient() {
    if (started_) {
      TerminateProcess(pi_.hProcess, 0);
      // Termination is asynchronous, and Windows refuses to delete the executable of a running
      // process, so the exit is awaited before the directory is removed.
      WaitForSingleObject(pi_.hProcess, 5000);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    // With an error code remove_all reports a failed deletion there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool started() const { return started_; }

 private:
  std::filesystem::path dir_, exe_;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST(WindowsListing, FindsTheClientsCommandLine) {
  // "--riotclient-app-port=1" is a decoy: it holds "-app-port=" but not "--app-port=", so the port
  // found must be 51234 and not 1. The client is held by pointer so that it can be ended midway.
  auto client = std::make_unique<FakeClient>(
      "--riotclient-app-port=1 --app-port=51234 --remoting-auth-token=Ab_-9 --locale=en_US");
  ASSERT_TRUE(client->started());
  auto listing = getProcessesWindows();
  ASSERT_TRUE(listing.has_value()) << listing.error().Text();
  EXPECT_THAT(listing->text, testing::HasSubstr("--app-port=51234 --remoting-auth-token=Ab_-9"));
  EXPECT_EQ(listing->unreadableClients, 0);

  std::mutex startLock;
  base::ScopedOutputCapture out;
  auto info = waitForPortAndToken(opsys::OpSys(opsys::windows, "windows"), startLock, [](auto) {});
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->port, "51234");
  EXPECT_EQ(info->authToken, "Ab_-9");
  EXPECT_EQ(out.Text(), "");

  // Runs the destructor, which waits for the process to exit, before the second listing is taken.
  client.reset();
  auto after = getProcessesWindows();
  ASSERT_TRUE(after.has_value()) << after.error().Text();
  EXPECT_THAT(after->text, testing::Not(testing::HasSubstr("--app-port=51234")));
}

// An elevated client refuses either the open or the query, depending on the
// rights asked for; both are the client being there, not a failure.
TEST(WindowsListing, DenialsFromEitherCallAreAnUnreadableClient) {
  using winlisting::Read;
  struct {
    const char* what;
    Read got, want;
  } cases[] = {
      {"open: access denied", winlisting::FromOpenError(ERROR_ACCESS_DENIED), Read::denied},
      {"open: process gone", winlisting::FromOpenError(ERROR_INVALID_PARAMETER), Read::failed},
      {"query: success", winlisting::FromQueryStatus(0), Read::ok},
      {"query: size answer", winlisting::FromQueryStatus(static_cast<long>(0xC0000004L)), Read::ok},
      {"query: access denied", winlisting::FromQueryStatus(static_cast<long>(0xC0000022L)), Read::denied},
      {"query: class unknown", winlisting::FromQueryStatus(static_cast<long>(0xC0000003L)), Read::unsupported},
      {"query: not implemented", winlisting::FromQueryStatus(static_cast<long>(0xC0000002L)), Read::unsupported},
      {"query: process ended", winlisting::FromQueryStatus(static_cast<long>(0xC000010AL)), Read::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }

  // Only the ok entry adds text, with a newline after it, and only the denied entry is counted:
  // four reads give one line and a count of 1.
  const ProcessListing listing = winlisting::ListingFrom(
      {{Read::denied, ""}, {Read::failed, ""}, {Read::ok, "LeagueClientUx.exe --app-port=1"}, {Read::unsupported, ""}});
  EXPECT_EQ(listing.text, "LeagueClientUx.exe --app-port=1\n");
  EXPECT_EQ(listing.unreadableClients, 1);

  // An elevated client alone tells the player about rights, not to open it.
  base::ScopedOutputCapture out;
  // The notice flags are process-wide and may be left set by an earlier test; a listing that shows
  // a port clears both.
  clientInfoFromListing({"LeagueClientUx.exe --app-port=1 --remoting-auth-token=t\n", 0});  // notices reset
  const ClientInfo info = clientInfoFromListing(winlisting::ListingFrom({{Read::denied, ""}}));
  EXPECT_TRUE(info.port.empty());
  EXPECT_THAT(out.Text(), testing::HasSubstr("running as administrator"));
}

}  // namespace
}  // namespace discovery
