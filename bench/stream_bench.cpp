// vexo beside the client simulator, once following the client's event
// stream and once polling alone (a client without the stream), side by
// side: the time from each change of the player's pick in champion select
// to the PATCH of its set (median and 99th percentile), for a lock-in from
// nothing, a hover then the lock-in of the champion hovered, and a swap or
// trade from one champion locked to another; beside it the floor, one PATCH
// of a set's round trip on a warm connection, measured in the same run; and
// the requests and CPU per minute in the lobby, in champion select and in
// game. The simulator's champion select changes four times a second (allies
// hover), as a real one does.
//
//   build/release/vexo_stream_bench [CHANGES [SECONDS_PER_PHASE]]   defaults: 99, 60
//   scripts/bench-stream prints it.
//
// Each change waits a random moment after the one before, so that changes
// fall anywhere between two polls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "beside_simulator.h"
#include "http/http.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Mode = simulator::ClientSimulator::StreamMode;
using testing_support::Child;

// CPU time of every thread of the process, in nanoseconds.
double cpuNs(int pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

struct PhaseFigures {
  double requestsPerMinute = 0;
  double cpuMsPerMinute = 0;
};

// The kinds of change measured, in turn.
enum Kind { lockIn, hoverThenLockIn, swap, kinds };
const char* const kindNames[kinds] = {"lock-in", "hover, then its lock-in", "swap or trade"};

struct Figures {
  std::vector<double> latenciesMs[kinds];
  int missed = 0;               // changes whose set never came within 5 s
  int hoversSent = 0;           // hovers a set went out for
  std::vector<double> floorMs;  // one PATCH's round trip
  PhaseFigures lobby, select, game;
};

Figures run(Mode mode, int changes, int seconds) {
  Figures f;
  const auto beside = bench::StartBeside(
      mode,
      {{"ahri.json", R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})"},
       {"annie.json", R"({"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[s]"}})"},
       {"wukong.json", R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"[x]"}})"}},
      [](simulator::ClientSimulator& client) { client.SetPhase("Lobby"); }, "Sets are kept in ");
  const auto& client = beside->client;
  const auto& vexo = beside->vexo;

  auto measure = [&](PhaseFigures& into) {
    const size_t requests0 = client->Requests().size();
    const double cpu0 = cpuNs(vexo->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double minutes = seconds / 60.0;
    into.requestsPerMinute = static_cast<double>(client->Requests().size() - requests0) / minutes;
    into.cpuMsPerMinute = (cpuNs(vexo->Pid()) - cpu0) / 1e6 / minutes;
  };
  measure(f.lobby);

  // Picks begin once vexo follows champion select (polling alone, it sees
  // the new phase at its next lobby poll, seconds later).
  const size_t entered = client->Requests().size();
  client->SetPhase("ChampSelect");
  Child::WaitFor(
      [&] {
        for (const auto& r : client->RequestsSince(entered)) {
          if (r.path == "/lol-champ-select/v1/current-champion") return true;
        }
        return false;
      },
      20s);
  std::mt19937 rng(7);
  const int64_t champions[] = {103, 1, 62};  // each with a set; each change to another
  auto patchedSince = [&](size_t before) {
    for (const auto& r : client->RequestsSince(before)) {
      if (r.method == "PATCH") return true;
    }
    return false;
  };
  auto pause = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1100)(rng)));
  };
  for (int i = 0; i < changes; ++i) {
    const Kind kind = static_cast<Kind>(i % kinds);
    const int64_t champion = champions[i % 3];
    if (kind == lockIn) {
      client->SetHover(0);  // nothing picked yet
      pause();
    } else if (kind == hoverThenLockIn) {
      const size_t hovered = client->Requests().size();
      client->SetHover(champion);
      pause();
      if (patchedSince(hovered)) ++f.hoversSent;
    }
    const size_t before = client->Requests().size();
    const auto t0 = Clock::now();
    client->SetLockedChampion(champion);
    bool sent = false;
    while (!sent && Clock::now() - t0 < 5s) {
      sent = patchedSince(before);
      if (!sent) std::this_thread::sleep_for(200us);
    }
    if (sent) {
      f.latenciesMs[kind].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    } else {
      ++f.missed;
    }
    pause();
  }
  measure(f.select);

  client->SetPhase("InProgress");
  std::this_thread::sleep_for(2s);
  measure(f.game);

  // The floor: the same set's PATCH, sent as vexo sends it (libcurl, a
  // connection kept), timed from the call to the answer read.
  auto http = http::NewClient({.timeout = 5s, .verify = http::Verify::off});
  const std::string url =
      "https://127.0.0.1:" + std::to_string(client->Port()) + "/lol-game-settings/v1/input-settings";
  for (int i = 0; i < 101; ++i) {
    auto request = http::NewRequest("PATCH", url, R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})");
    if (!request) break;
    request->headers.emplace_back("Authorization", "Basic " + base::Base64Encode("riot:" + client->Token()));
    request->headers.emplace_back("Content-Type", "application/json");
    const auto t0 = Clock::now();
    auto answered = http->Do(*request);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (answered && i > 0) f.floorMs.push_back(ms);  // the first opens the connection
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 99;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::printf("vexo_stream_bench: %d changes of the pick, %d s a phase, stream on then off\n", changes, seconds);
  const Figures on = run(Mode::on, changes, seconds);
  const Figures off = run(Mode::off, changes, seconds);
  std::printf("%-40s %20s %20s\n", "change to PATCH (median / 99th pct)", "stream", "polling only");
  std::vector<double> allOn, allOff;
  for (int k = 0; k < kinds; ++k) {
    std::printf("%-40s %8.1f / %6.1f ms %8.1f / %6.1f ms\n", kindNames[k], bench::Percentile(on.latenciesMs[k], 0.5),
                bench::Percentile(on.latenciesMs[k], 0.99), bench::Percentile(off.latenciesMs[k], 0.5),
                bench::Percentile(off.latenciesMs[k], 0.99));
    allOn.insert(allOn.end(), on.latenciesMs[k].begin(), on.latenciesMs[k].end());
    allOff.insert(allOff.end(), off.latenciesMs[k].begin(), off.latenciesMs[k].end());
  }
  std::printf("%-40s %8.1f / %6.1f ms %8.1f / %6.1f ms\n", "all changes", bench::Percentile(allOn, 0.5),
              bench::Percentile(allOn, 0.99), bench::Percentile(allOff, 0.5), bench::Percentile(allOff, 0.99));
  std::printf("%-40s %8.1f / %6.1f ms %8.1f / %6.1f ms\n", "floor: one PATCH's round trip",
              bench::Percentile(on.floorMs, 0.5), bench::Percentile(on.floorMs, 0.99),
              bench::Percentile(off.floorMs, 0.5), bench::Percentile(off.floorMs, 0.99));
  std::printf("%-40s %20d %20d\n", "changes without a PATCH within 5 s", on.missed, off.missed);
  std::printf("%-40s %20d %20d\n", "hovers a set went out for", on.hoversSent, off.hoversSent);
  const auto row = [](const char* name, const PhaseFigures& a, const PhaseFigures& b) {
    std::printf("%-40s %16.1f/min %16.1f/min\n", (std::string(name) + ": requests").c_str(), a.requestsPerMinute,
                b.requestsPerMinute);
    std::printf("%-40s %13.2f ms/min %13.2f ms/min\n", (std::string(name) + ": CPU").c_str(), a.cpuMsPerMinute,
                b.cpuMsPerMinute);
  };
  row("lobby", on.lobby, off.lobby);
  row("champion select", on.select, off.select);
  row("in game", on.game, off.game);
  std::printf("(CPU per hour: the ms/min figures times 60)\n");
  return 0;
}
