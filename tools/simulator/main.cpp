// vexo-client-simulator: serves a stand-in for the League of Legends client
// and the static-data service on loopback, and plays a scenario.
//
//   vexo-client-simulator [--scenario game|reconnect|errors|lobby|FILE] [--versions FILE] [--champions FILE]
//   [--control]
//                         [--refuse-ms N] [--not-ready-ms N] [--token TOKEN] [--port N]
//                         [--show-patches] [--stats FILE] [--stream on|off|stalled|twice]
//                         [--locale L | --locale-asked L] [--champion-summary FILE]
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
// GameEvents as a player would during that step. "game" gives the game the
// session names its id from that step on (a client started in a game of
// its own; by default a simulator tells the game the one before it told). "faults" replaces the
// answers the client gives from that step on with errors, as a real one
// does: [{"method": "GET", "path": "lol-gameflow/v1/session", "status": 503,
// "body": "{...}", "times": 1}] ("times" left out: every answer; an empty
// list: no more faults). Phases are the real
// client's: None, Lobby, Matchmaking, CheckedIntoTournament, ReadyCheck,
// ChampSelect, GameStart, FailedToLaunch, InProgress, Reconnect,
// WaitingForStats, PreEndOfGame, EndOfGame, TerminatedInError.
// Built in: "game" (the default), one real game from the lobby to the lobby
// with Ahri, in about a minute; "reconnect", the same with a Reconnect in the
// middle of the game; "errors", a game during which the client answers
// errors as a real one does (see ErrorsScenario in simulator.h); "lobby", the
// lobby for ever. With --show-patches, each key binding set sent to
// the client is shown as a line "received bindings: evtCastSpell1=[q] ...",
// and the event stream's subscribers as "stream: N subscribed" whenever
// their number changes. The client serves its event stream unless --stream
// says otherwise; a step's "stream" (a mode, or "drop") changes it.
// --locale L makes the client one of that language (default en_US): on its
// command line, in its region-locale answer and in the champion list it
// serves (see ChampionSummary in simulator.h, or --champion-summary FILE:
// the real client's documents, for instance); --locale-asked L leaves it
// off the command line, so that only region-locale tells.
// With --control, a third line "control: http://127.0.0.1:PORT/" names the
// control interface (see ControlServer in simulator.h).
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
  std::string scenarioName = "game";
  bool showPatches = false, control = false;
  std::string statsFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-patches") {
      showPatches = true;
      continue;
    }
    if (arg == "--control") {
      control = true;
      continue;
    }
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v = value();
    if (!v) return fail("missing value for " + arg);
    if (arg == "--scenario") {
      if (*v == "game" || *v == "reconnect" || *v == "errors") {
        scenarioName = *v;
      } else if (*v == "lobby") {
        scenarioText = R"([{"phase":"Lobby"}])";
      } else {
        scenarioText = readFile(*v);
        if (!scenarioText) return fail("cannot read " + *v);
      }
    } else if (arg == "--versions") {
      versions = readFile(*v);
      if (!versions) return fail("cannot read " + *v);
    } else if (arg == "--champions") {
      champions = readFile(*v);
      if (!champions) return fail("cannot read " + *v);
    } else if (arg == "--stats") {
      statsFile = *v;
    } else if (arg == "--stream") {
      auto mode = simulator::StreamModeFromName(*v);
      if (!mode) return fail("--stream takes on, off, stalled or twice, not " + *v);
      options.stream = *mode;
    } else if (arg == "--refuse-ms") {
      options.refuseFor = std::chrono::milliseconds(std::stol(*v));
    } else if (arg == "--not-ready-ms") {
      options.notReadyFor = std::chrono::milliseconds(std::stol(*v));
    } else if (arg == "--locale") {
      options.locale = *v;
    } else if (arg == "--locale-asked") {
      // Not on the command line: the client answers region-locale.
      options.locale = *v;
      options.localeOnCommandLine = false;
    } else if (arg == "--champion-summary") {
      auto summary = readFile(*v);
      if (!summary) return fail("cannot read " + *v);
      options.championSummary = std::move(*summary);
    } else if (arg == "--token") {
      options.token = *v;
    } else if (arg == "--port") {
      options.port = std::stoi(*v);
    } else {
      return fail("unknown option " + arg);
    }
  }

  const auto scenario = simulator::ParseScenario(scenarioText.value_or(scenarioName));
  if (!scenario) return fail("the scenario must be a JSON array of steps");

  auto client = simulator::ClientSimulator::Start(options);
  if (!client) return fail("cannot start the client stand-in");
  auto staticData = simulator::StaticDataServer::Start(versions, champions);
  if (!staticData) return fail("cannot start the static-data stand-in");
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::unique_ptr<simulator::ControlServer> controlServer;
  if (control) {
    controlServer = simulator::ControlServer::Start(*client);
    if (!controlServer) return fail("cannot start the control interface");
  }
  std::printf("%s\nstatic-data: %s\n", client->CommandLine().c_str(), staticData->BaseURL().c_str());
  if (controlServer) std::printf("control: %s\n", controlServer->BaseURL().c_str());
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
  int subscribed = 0;
  auto showNewPatches = [&] {
    if (showPatches) {
      if (const int now = client->Subscribed(); now != subscribed) {
        subscribed = now;
        std::printf("stream: %d subscribed\n", now);
        std::fflush(stdout);
      }
    }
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
  for (const auto& step : *scenario) {
    if (stopRequested) break;
    std::printf("%s\n", simulator::ApplyStep(*client, step).c_str());
    std::fflush(stdout);
    if (!step.seconds) break;
    sleepFor(*step.seconds);
  }
  while (!stopRequested) {
    showNewPatches();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  client->Stop();
  staticData->Stop();
  return 0;
}
