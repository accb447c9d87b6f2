// What the benchmarks that run vexo beside the client simulator share: a
// home with the sets given, the simulator and a static-data service, and
// the macOS build of vexo started against them, listed as `ps` lists it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simulator.h"
#include "support/child.h"
#include "support/files_and_env.h"

namespace bench {

struct BesideSimulator {
  testing_support::ScopedTempDir tmp;
  std::unique_ptr<simulator::ClientSimulator> client;
  std::unique_ptr<simulator::StaticDataServer> staticData;
  std::unique_ptr<testing_support::Child> vexo;
};

// Each set: a file name in the sets folder and its text. `prepare` sets the
// simulator up before vexo starts; vexo is ready once it has written
// `ready` (and, with the stream on, once it subscribed), and three seconds
// later, when its start-up has settled. Ends the benchmark when anything
// does not start: a figure without vexo would mean nothing.
std::unique_ptr<BesideSimulator> StartBeside(simulator::ClientSimulator::StreamMode mode,
                                             const std::vector<std::pair<std::string, std::string>>& sets,
                                             const std::function<void(simulator::ClientSimulator&)>& prepare,
                                             const std::string& ready);

// The value at fraction `p` of `v` (nearest rank); 0 for none.
double Percentile(std::vector<double> v, double p);

}  // namespace bench
