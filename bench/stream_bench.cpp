// vexo beside the client simulator, once following the client's event
// stream and once polling alone (a client without the stream), side by
// side: the time from a pick in champion select to the PATCH of its set
// (median and 99th percentile), and the requests and CPU per minute in the
// lobby, in champion select and in game.
//
//   build/release/vexo_stream_bench [PICKS [SECONDS_PER_PHASE]]   defaults: 100, 60
//
// Each pick alternates between two champions with sets, then waits a
// random moment, so that picks fall anywhere between two polls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulator.h"
#include "support/child.h"
#include "support/files_and_env.h"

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

struct Figures {
  std::vector<double> latenciesMs;
  int missed = 0;  // picks whose set never came within 5 s
  PhaseFigures lobby, select, game;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

Figures run(Mode mode, int picks, int seconds) {
  Figures f;
  testing_support::ScopedTempDir tmp;
  const auto home = tmp.path() / "home";
  const auto sets = home / "Documents" / "VexoData";
  std::filesystem::create_directories(sets);
  testing_support::WriteFile(sets / "ahri.json", R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})");
  testing_support::WriteFile(sets / "annie.json", R"({"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[s]"}})");
  simulator::ClientSimulator::Options options;
  options.stream = mode;
  auto client = simulator::ClientSimulator::Start(options);
  auto staticData = simulator::StaticDataServer::Start();
  if (!client || !staticData) {
    std::fprintf(stderr, "the simulator did not start\n");
    std::exit(1);
  }
  client->SetPhase("Lobby");
  const auto bin = tmp.path() / "bin";
  std::filesystem::create_directories(bin);
  testing_support::WriteFile(tmp.path() / "listing", client->CommandLine() + "\n");
  testing_support::WriteScript(bin, "ps", "cat '" + (tmp.path() / "listing").string() + "'");
  auto vexo = Child::Start({VEXO_MAC_PROGRAM}, {"HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin",
                                                "VEXO_DATADRAGON_URL=" + staticData->BaseURL(), "LANG=C.UTF-8"});
  if (!vexo || !vexo->WaitForStdout("Vexo is running.", 30s) ||
      (mode == Mode::on && !Child::WaitFor([&] { return client->Subscribed() == 1; }, 30s))) {
    std::fprintf(stderr, "vexo did not start: %s\n", vexo ? vexo->Stderr().c_str() : "");
    std::exit(1);
  }
  std::this_thread::sleep_for(3s);  // start-up settles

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
  for (int i = 0; i < picks; ++i) {
    const size_t before = client->Requests().size();
    const auto t0 = Clock::now();
    client->SetLockedChampion(i % 2 == 0 ? 103 : 1);
    bool sent = false;
    while (!sent && Clock::now() - t0 < 5s) {
      for (const auto& r : client->RequestsSince(before)) sent = sent || r.method == "PATCH";
      if (!sent) std::this_thread::sleep_for(200us);
    }
    if (sent) {
      f.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    } else {
      ++f.missed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1100)(rng)));
  }
  measure(f.select);

  client->SetPhase("InProgress");
  std::this_thread::sleep_for(2s);
  measure(f.game);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int picks = argc > 1 ? std::atoi(argv[1]) : 100;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::printf("vexo_stream_bench: %d picks, %d s a phase, stream on then off\n", picks, seconds);
  const Figures on = run(Mode::on, picks, seconds);
  const Figures off = run(Mode::off, picks, seconds);
  std::printf("%-34s %14s %14s\n", "", "stream", "polling only");
  std::printf("%-34s %11.1f ms %11.1f ms\n", "pick to PATCH, median", percentile(on.latenciesMs, 0.5),
              percentile(off.latenciesMs, 0.5));
  std::printf("%-34s %11.1f ms %11.1f ms\n", "pick to PATCH, 99th percentile", percentile(on.latenciesMs, 0.99),
              percentile(off.latenciesMs, 0.99));
  std::printf("%-34s %14d %14d\n", "picks without a PATCH within 5 s", on.missed, off.missed);
  const auto row = [](const char* name, const PhaseFigures& a, const PhaseFigures& b) {
    std::printf("%-34s %10.1f/min %10.1f/min\n", (std::string(name) + ": requests").c_str(), a.requestsPerMinute,
                b.requestsPerMinute);
    std::printf("%-34s %7.2f ms/min %7.2f ms/min\n", (std::string(name) + ": CPU").c_str(), a.cpuMsPerMinute,
                b.cpuMsPerMinute);
  };
  row("lobby", on.lobby, off.lobby);
  row("champion select", on.select, off.select);
  row("in game", on.game, off.game);
  std::printf("(CPU per hour: the ms/min figures times 60)\n");
  return 0;
}
