// The end-to-end tests' fixture: the real program as a child process, built
// for the macOS host, against the client stand-in and the static-data
// stand-in, with the real intervals. VEXO_E2E_PROGRAM names another build
// of it to run instead (the one made with the stand-in for Apple's
// toolchain).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "simulator.h"
#include "support/child.h"
#include "support/files_and_env.h"

namespace e2e {

using namespace std::chrono_literals;

inline std::string macProgram() {
  const char* other = std::getenv("VEXO_E2E_PROGRAM");
  return other != nullptr && *other != '\0' ? other : VEXO_MAC_PROGRAM;
}
using keybindings::Binding;
using keybindings::KeyBindings;
using testing::HasSubstr;
using testing_support::Child;
using testing_support::Count;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;
using testing_support::WriteScript;

// The log records that came twice or more in a row: what a poll repeats
// is written only when it changes.
inline std::vector<std::string> repeatedRecords(const std::string& log) {
  std::vector<std::string> repeated;
  std::string previous;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    // "YYYY/MM/DD HH:MM:SS " before each message.
    const std::string message = log.substr(std::min(at + 20, end), end - std::min(at + 20, end));
    if (message == previous) repeated.push_back(message);
    previous = message;
    at = end + 1;
  }
  return repeated;
}

// The console's first line, with the version CMake gave the project.
inline const std::string running = "vexo " VEXO_PROJECT_VERSION " is running.";

inline constexpr const char* sessionPath = "/lol-gameflow/v1/session";
inline constexpr const char* settingsPath = "/lol-game-settings/v1/input-settings";

// A whole set, as vexo writes them: the client's first bindings with spell
// 1 on `cast1` and spell 2 on w.
inline KeyBindings setWith(std::string cast1) {
  KeyBindings kb;
  EXPECT_TRUE(json::Decode(simulator::DefaultInputSettings(), kb, json::Trailing::ignore));
  kb.GameEvents.Cast1 = Binding({std::move(cast1)});
  kb.GameEvents.Cast2 = Binding({"w"});
  return kb;
}

// Plays a scenario on the client stand-in, in real time, on a thread of its
// own; stops with the object.
class Scenario {
 public:
  Scenario(simulator::ClientSimulator& client, const std::string& nameOrJson) {
    auto steps = simulator::ParseScenario(nameOrJson);
    EXPECT_TRUE(steps.has_value()) << nameOrJson;
    thread_ = std::jthread(
        [&client, steps = steps.value_or(std::vector<simulator::ScenarioStep>{}), this](std::stop_token stop) {
          for (const auto& step : steps) {
            simulator::ApplyStep(client, step);
            if (!step.seconds) break;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(*step.seconds);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(50ms);
            if (stop.stop_requested()) return;
          }
          done_ = true;
        });
  }
  bool Done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::jthread thread_;
};

class Program : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home() / "Documents" / "VexoData");
    std::filesystem::create_directories(bin());
    // The host's process listing: `ps` prints what the test says is running.
    WriteScript(bin(), "ps", "cat '" + (tmp_.path() / "listing").string() + "'");
    WriteFile(tmp_.path() / "listing", "/sbin/launchd\n");
    staticData_ = simulator::StaticDataServer::Start();
    ASSERT_NE(staticData_, nullptr);
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path bin() const { return tmp_.path() / "bin"; }
  std::filesystem::path settings() const { return home() / "Documents" / "VexoData"; }

  // A client whose process the listing shows. `options` may make it start
  // as a real one does: refusing connections, then answering 404 for a while.
  std::unique_ptr<simulator::ClientSimulator> startClient(const std::string& phase,
                                                          simulator::ClientSimulator::Options options = {}) {
    options.keepAliveSeconds = 2;  // so that stopping it does not wait long for the program's connections
    // Polling alone, as against a client without the event stream, unless
    // the test follows the stream.
    if (!streaming_) options.stream = simulator::ClientSimulator::StreamMode::off;
    auto client = simulator::ClientSimulator::Start(options);
    client->SetPhase(phase);
    // As "ps -A -ww -o command=" prints it: one command line a process.
    WriteFile(tmp_.path() / "listing", "/sbin/launchd\n" + client->CommandLine() + "\n/usr/libexec/logd\n");
    return client;
  }

  void clientGone() { WriteFile(tmp_.path() / "listing", "/sbin/launchd\n/usr/libexec/logd\n"); }

  void store(const std::string& name, const KeyBindings& kb) {
    WriteFile(settings() / settingsdb::championToFileName(name), *json::Encode(kb));
  }

  std::filesystem::path cache() const { return home() / "Library" / "Caches" / "vexo"; }

  // With `terminal`, its input and output are a terminal's, as when a
  // player runs it in Terminal (script(1) makes one; without echo or line
  // ends turned to CR LF, the output reads as through a pipe).
  std::unique_ptr<Child> startProgram(std::optional<std::string> staticURL = std::nullopt, bool terminal = false) {
    const std::vector<std::string> argv =
        terminal ? std::vector<std::string>{"/usr/bin/script", "-qfec",
                                            "stty -echo -onlcr && exec '" + macProgram() + "'", "/dev/null"}
                 : std::vector<std::string>{macProgram()};
    auto child =
        Child::Start(argv, {"HOME=" + home().string(), "PATH=" + bin().string() + ":/usr/bin:/bin",
                            "VEXO_DATADRAGON_URL=" + staticURL.value_or(staticData_->BaseURL()), "LANG=C.UTF-8"});
    EXPECT_NE(child, nullptr);
    return child;
  }

  // A game's save waits for the disk when vexo is closed, by Ctrl+C or by
  // "quit" typed (`typed`); its next start writes it.
  void closedWhileASaveWaits(bool typed);

  // vexo started, once it says it runs.
  std::unique_ptr<Child> runningProgram() {
    auto vexo = startProgram();
    EXPECT_TRUE(vexo->WaitForStdout(running, 20s)) << vexo->Stderr();
    return vexo;
  }

  // Starts vexo beside `client` in the lobby, plays `scenario` on it and
  // expects the one save after the game, holding `cast1` for spell 1, and
  // no second one. Returns vexo for more checks.
  std::unique_ptr<Child> expectOneSaveAfter(simulator::ClientSimulator& client, const std::string& scenario,
                                            const std::string& cast1) {
    auto vexo = runningProgram();
    Scenario game(client, scenario);
    EXPECT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 120s)) << vexo->Stderr();
    EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":")" + cast1 + "\""));
    EXPECT_TRUE(Child::WaitFor([&] { return game.Done(); }, 60s));
    std::this_thread::sleep_for(7s);  // past any save a later poll could still start
    EXPECT_EQ(Count(vexo->Stdout(), "Saved keybindings for Ahri"), 1) << vexo->Stdout();
    return vexo;
  }

  // vexo beside a client in champion select with Ahri locked in, once her
  // stored set has gone out.
  std::pair<std::unique_ptr<simulator::ClientSimulator>, std::unique_ptr<Child>> lockedInAhri() {
    store("Ahri", setWith("a"));
    auto client = startClient("ChampSelect");
    client->SetLockedChampion(103);
    auto vexo = startProgram();
    EXPECT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
    return {std::move(client), std::move(vexo)};
  }

  // vexo beside a client in the lobby that serves the event stream, with
  // Ahri's set stored, once vexo has subscribed (or 20 s have passed).
  std::pair<std::unique_ptr<simulator::ClientSimulator>, std::unique_ptr<Child>> followingTheStream() {
    streaming_ = true;
    store("Ahri", setWith("a"));
    auto client = startClient("Lobby");
    auto vexo = runningProgram();
    Child::WaitFor([&] { return client->Subscribed() == 1; }, 20s);
    return {std::move(client), std::move(vexo)};
  }

  // Waits until vexo has asked `client` for its phase `n` more times.
  static bool polledAgain(const simulator::ClientSimulator& client, size_t n = 2,
                          std::chrono::milliseconds limit = 40s) {
    const size_t before = requests(client, "GET", sessionPath).size();
    return Child::WaitFor([&] { return requests(client, "GET", sessionPath).size() >= before + n; }, limit);
  }

  static std::vector<simulator::RecordedRequest> requests(const simulator::ClientSimulator& client,
                                                          const std::string& method, const std::string& path) {
    std::vector<simulator::RecordedRequest> out;
    for (auto& r : client.Requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  // Whether the clients started serve the event stream.
  bool streaming_ = false;
  ScopedTempDir tmp_;
  std::unique_ptr<simulator::StaticDataServer> staticData_;
};

}  // namespace e2e
