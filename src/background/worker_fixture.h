// The worker tests' fixture: a worker against the client stand-in, whose
// sleeps play a script.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "background/background.h"
#include "base/format.h"
#include "base/output.h"
#include "lolclient/events.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/fake_stream.h"
#include "support/files_and_env.h"

namespace background {
namespace testing_worker {

using keybindings::Binding;
using keybindings::KeyBindings;
using simulator::Fault;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

// A client stand-in that lets go of kept connections at once when stopped
// (the game state may hold its connector to the end of the test).
inline simulator::ClientSimulator::Options shortKeepAlive() {
  simulator::ClientSimulator::Options options;
  options.keepAliveSeconds = 1;
  return options;
}

// A whole set, as vexo writes them: the client's first bindings with spell
// 1 on `cast1`.
inline KeyBindings setWith(std::string cast1) {
  KeyBindings kb;
  EXPECT_TRUE(json::Decode(simulator::DefaultInputSettings(), kb, json::Trailing::ignore));
  kb.GameEvents.Cast1 = Binding({std::move(cast1)});
  return kb;
}

// A worker against the client stand-in, whose sleeps play a script: the
// i-th sleep runs the i-th step, and once the script is done the next session
// request fails, which ends the loop.
class Worker : public testing::Test {
 protected:
  Worker() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    sim_ = simulator::ClientSimulator::Start({});
    if (sim_ == nullptr) return;
    lolClient_ = lolclient::NewLoLClient(sim_->Token(), "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
    base::ScopedOutputCapture quiet;
    const auto made = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
    store_ = std::make_shared<settingsdb::SettingsDB>(made->Path(), opsys::OpSys(opsys::mac, "darwin"),
                                                      std::chrono::system_clock::now, disk_);
    for (auto [key, name] : {std::pair{"103", "Ahri"}, {"1", "Annie"}, {"777", "Con"}}) {
      champions_[key].Key = key;
      champions_[key].Name = name;
    }
  }

  void SetUp() override {
    if (sim_ == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
    // One simulator may serve every test (VEXO_TEST_SIMULATOR): what a test
    // before set (a captured champion select, a lobby's picks, a game
    // played, faults, the player's keys) is not this one's.
    sim_->Reset();
  }
  void TearDown() override {
    if (sim_ != nullptr) sim_->SetChampSelectSession(std::nullopt);
  }

  // A worker of the same worker task: the game state carries over.
  std::unique_ptr<Background> worker(std::vector<std::function<void()>> script,
                                     std::shared_ptr<lolclient::LoLClient> client = nullptr,
                                     std::shared_ptr<lolclient::EventStream> stream = nullptr) {
    script_ = std::move(script);
    step_ = 0;
    auto sleeper = [this](milliseconds d) { sleep(d); };
    auto spawner = [this](std::function<void()> task) {
      saves_.push_back(std::move(task));
      savedAtStep_.push_back(step_ - 1);
    };
    return NewBackground(client ? client : lolClient_, champions_, store_, game_, sleeper, spawner, "",
                         std::move(stream), listMayBeOlder_);
  }

  // A wait of the worker's: the script's next step.
  void sleep(milliseconds d) {
    sleeps_.push_back(d);
    if (step_ < script_.size()) {
      script_[step_++]();
    } else {
      sim_->SetFault("GET", "lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, "", {}});
    }
  }

  // Runs the loop to its end and returns its error text.
  std::string run(Background& w) {
    const base::Error e = w.Loop();
    return e.Text();
  }

  // Every log record so far, in one text.
  std::string logged() const {
    std::string all;
    std::lock_guard<std::mutex> lock(logMu_);
    for (const auto& r : log_) all += r;
    return all;
  }

  // The log's messages so far (without their time) that begin with `start`.
  std::vector<std::string> records(std::string_view start) const {
    std::vector<std::string> found;
    std::lock_guard<std::mutex> lock(logMu_);
    for (const auto& r : log_) {
      // "YYYY/MM/DD HH:MM:SS " before each message.
      if (std::string_view(r).substr(20).starts_with(start)) found.push_back(r.substr(20));
    }
    return found;
  }

  std::vector<simulator::RecordedRequest> patches() const {
    std::vector<simulator::RecordedRequest> out;
    for (auto& r : sim_->Requests()) {
      if (r.method == "PATCH") out.push_back(r);
    }
    return out;
  }

  void select(int64_t champion) {
    sim_->SetPhase("ChampSelect");
    sim_->SetLockedChampion(champion);
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;           // the home directory on POSIX and on Windows
  testing_support::RefusingEnv disk_;  // the store's files
  std::unique_ptr<simulator::ClientSimulator> sim_;
  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> store_;
  std::map<std::string, models::Champion> champions_;
  GameState game_;
  std::vector<std::function<void()>> script_;
  size_t step_ = 0;
  std::vector<milliseconds> sleeps_;
  std::vector<std::function<void()>> saves_;
  std::vector<size_t> savedAtStep_;  // the script step whose poll started each save
  bool listMayBeOlder_ = false;      // of the workers made from now on
  // Records come from the stream's task too.
  mutable std::mutex logMu_;
  std::vector<std::string> log_;  // guarded by logMu_ while a stream task runs
  plog::ScopedSink sink_{[this](std::string_view r) {
    std::lock_guard<std::mutex> lock(logMu_);
    log_.emplace_back(r);
  }};
  base::ScopedOutputCapture out_;
};

}  // namespace testing_worker
}  // namespace background
