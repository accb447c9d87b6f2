// vexo-client-simulator: serves a stand-in for the League of Legends client
// and the static-data service on loopback, and plays a scenario.
//
//   vexo-client-simulator [--scenario FILE] [--versions FILE] [--champions FILE]
//                         [--refuse-ms N] [--not-ready-ms N] [--token TOKEN] [--port N]
//                         [--show-patches] [--stats FILE]
//
// It prints two lines, then one line per scenario step:
//   the client's command line (with --app-port= and --remoting-auth-token=)
//   static-data: http://127.0.0.1:PORT/
//
// A scenario is a JSON array of steps, each held for "seconds" (the last one
// for ever when it has none):
//   [{"phase": "Lobby", "seconds": 10},
//    {"phase": "ChampSelect", "champion": 103, "seconds": 5},
//    {"phase": "InProgress", "seconds": 10, "bindings": {"evtCastSpell1": "[a]"}},
//    {"phase": null}]
// "phase" null means no session at all. "bindings" changes the client's
// GameEvents as a player would during that step. Without a scenario the
// client sits in the lobby. With --show-patches, each key binding set sent to
// the client is shown as a line "received bindings: evtCastSpell1=[q] ...".
// With --stats, FILE is kept up to date with counters:
// "requests N", "sessions N", "patches N", "handshakes N", one a line.
#include <rapidjson/document.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "simulator.h"

namespace {

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int fail(const std::string& text) {
  std::cerr << "vexo-client-simulator: " << text << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  simulator::ClientSimulator::Options options;
  std::optional<std::string> scenarioText, versions, champions;
  bool showPatches = false;
  std::string statsFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-patches") {
      showPatches = true;
      continue;
    }
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v = value();
    if (!v) return fail("missing value for " + arg);
    if (arg == "--scenario") {
      scenarioText = readFile(*v);
      if (!scenarioText) return fail("cannot read " + *v);
    } else if (arg == "--versions") {
      versions = readFile(*v);
      if (!versions) return fail("cannot read " + *v);
    } else if (arg == "--champions") {
      champions = readFile(*v);
      if (!champions) return fail("cannot read " + *v);
    } else if (arg == "--stats") {
      statsFile = *v;
    } else if (arg == "--refuse-ms") {
      options.refuseFor = std::chrono::milliseconds(std::stol(*v));
    } else if (arg == "--not-ready-ms") {
      options.notReadyFor = std::chrono::milliseconds(std::stol(*v));
    } else if (arg == "--token") {
      options.token = *v;
    } else if (arg == "--port") {
      options.port = std::stoi(*v);
    } else {
      return fail("unknown option " + arg);
    }
  }

  rapidjson::Document scenario;
  if (scenarioText) {
    scenario.Parse(scenarioText->c_str());
    if (scenario.HasParseError() || !scenario.IsArray()) return fail("the scenario must be a JSON array of steps");
  } else {
    scenario.Parse(R"([{"phase":"Lobby"}])");
  }

  auto client = simulator::ClientSimulator::Start(options);
  if (!client) return fail("cannot start the client stand-in");
  auto staticData = simulator::StaticDataServer::Start(versions, champions);
  if (!staticData) return fail("cannot start the static-data stand-in");
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::printf("%s\nstatic-data: %s\n", client->CommandLine().c_str(), staticData->BaseURL().c_str());
  std::fflush(stdout);

  // Counters kept as requests come in: the log is only ever read from
  // where the last look stopped.
  size_t seen = 0, sessions = 0, patches = 0;
  auto lastStats = std::chrono::steady_clock::now();
  auto writeStats = [&] {
    if (statsFile.empty() || std::chrono::steady_clock::now() - lastStats < std::chrono::milliseconds(200)) return;
    lastStats = std::chrono::steady_clock::now();
    const std::string tmp = statsFile + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fprintf(f, "requests %zu\nsessions %zu\npatches %zu\nhandshakes %d\n", seen, sessions, patches,
                   client->Handshakes());
      std::fclose(f);
      std::rename(tmp.c_str(), statsFile.c_str());
    }
  };
  auto showNewPatches = [&] {
    if (!showPatches && statsFile.empty()) return;
    const auto fresh = client->RequestsSince(seen);
    seen += fresh.size();
    for (const auto& r : fresh) {
      sessions += r.path == "/lol-gameflow/v1/session";
      if (r.method != "PATCH") continue;
      ++patches;
      if (!showPatches) continue;
      rapidjson::Document body;
      body.Parse(r.body.c_str());
      std::string line = "received bindings:";
      if (!body.HasParseError() && body.IsObject() && body.HasMember("GameEvents") && body["GameEvents"].IsObject()) {
        int n = 0;
        for (const auto& e : body["GameEvents"].GetObject()) {
          if (n++ == 3 || !e.value.IsString()) break;
          line += std::string(" ") + e.name.GetString() + "=" + e.value.GetString();
        }
      }
      std::printf("%s ...\n", line.c_str());
      std::fflush(stdout);
    }
    writeStats();
  };
  auto sleepFor = [&](double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopRequested && std::chrono::steady_clock::now() < until) {
      showNewPatches();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  for (const auto& step : scenario.GetArray()) {
    if (stopRequested) break;
    std::string phase = "none";
    if (step.HasMember("phase") && step["phase"].IsString()) {
      phase = step["phase"].GetString();
      client->SetPhase(phase);
    } else {
      client->SetPhase(std::nullopt);
    }
    std::string note = "step: phase " + phase;
    if (step.HasMember("champion") && step["champion"].IsInt64()) {
      client->SetLockedChampion(step["champion"].GetInt64());
      note += ", champion " + std::to_string(step["champion"].GetInt64()) + " locked in";
    }
    if (step.HasMember("bindings") && step["bindings"].IsObject()) {
      for (const auto& b : step["bindings"].GetObject()) {
        if (!b.value.IsString()) continue;
        client->SetGameEvent(b.name.GetString(), b.value.GetString());
        note += std::string(", the player binds ") + b.name.GetString() + " to " + b.value.GetString();
      }
    }
    std::printf("%s\n", note.c_str());
    std::fflush(stdout);
    if (!step.HasMember("seconds")) break;
    sleepFor(step["seconds"].GetDouble());
  }
  while (!stopRequested) {
    showNewPatches();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  client->Stop();
  staticData->Stop();
  return 0;
}
