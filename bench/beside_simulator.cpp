/*
 * Brings up vexo with all it talks to and hands the lot back as one object. The order matters: the
 * sets are written and the simulator prepared first, then vexo starts with an environment that
 * points its home, its static data and its `ps` at the temporary folder and the local servers. The
 * caller gets the object only once vexo has settled, and the processes and the folder belong to
 * it.
 */
#include "beside_simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bench {

using namespace std::chrono_literals;
using testing_support::Child;

std::unique_ptr<BesideSimulator> StartBeside(simulator::ClientSimulator::StreamMode mode,
                                             const std::vector<std::pair<std::string, std::string>>& sets,
                                             const std::function<void(simulator::ClientSimulator&)>& prepare,
                                             const std::string& ready) {
  auto b = std::make_unique<BesideSimulator>();
  const auto home = b->tmp.path() / "home";
  const auto folder = home / "Documents" / "VexoData";
  std::filesystem::create_directories(folder);
  for (const auto& [name, text] : sets) testing_support::WriteFile(folder / name, text);
  simulator::ClientSimulator::Options options;
  options.stream = mode;
  b->client = simulator::ClientSimulator::Start(options);
  b->staticData = simulator::StaticDataServer::Start();
  if (!b->client || !b->staticData) {
    std::fprintf(stderr, "the simulator did not start\n");
    std::exit(1);
  }
  if (prepare) prepare(*b->client);
  const auto bin = b->tmp.path() / "bin";
  std::filesystem::create_directories(bin);
  testing_support::WriteFile(b->tmp.path() / "listing", b->client->CommandLine() + "\n");
  // The script's folder comes first in the PATH below, so a `ps` looked up there prints the
  // simulator's command line instead of the real process list.
  testing_support::WriteScript(bin, "ps", "cat '" + (b->tmp.path() / "listing").string() + "'");
  b->vexo = Child::Start({VEXO_MAC_PROGRAM}, {"HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin",
                                              "VEXO_DATADRAGON_URL=" + b->staticData->BaseURL(), "LANG=C.UTF-8"});
  auto& client = *b->client;
  if (!b->vexo || !b->vexo->WaitForStdout(ready, 30s) ||
      (mode == simulator::ClientSimulator::StreamMode::on &&
       !Child::WaitFor([&] { return client.Subscribed() == 1; }, 30s))) {
    std::fprintf(stderr, "vexo did not start: %s\n", b->vexo ? b->vexo->Stderr().c_str() : "");
    std::exit(1);
  }
  std::this_thread::sleep_for(3s);
  return b;
}

// Takes a copy because it sorts. Of 99 values, p = 0.5 gives index 49 (0.5 * 98 + 0.5 = 49.5, cut
// off), the middle one, and p = 0.99 gives index 97.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

}  // namespace bench
