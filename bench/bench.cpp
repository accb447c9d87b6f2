// Benchmarks: decoding the documents the program reads, each next to a plain
// simdjson parse of the same bytes (the floor), and one session poll of the
// client simulator over loopback HTTPS, with and without connection reuse.
// Prints the ratios to the floor at the end.
//
//   build/release/vexo_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "datadragon/localnames.h"
#include "datadragon/models/champions.h"
#include "game/game.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "ui/names.h"

namespace {

// Gives the whole file, or nothing when it cannot be opened. Binary mode keeps the byte count true
// to the file, and the throughput figures below are worked out from that count.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parser and the padded copy of the text are made once, before the timed loop, so an iteration
// costs only the parse. simdjson may read a little past the end of its input, hence the padded
// copy; the parser keeps its buffers from one parse to the next.
void simdjsonFloor(benchmark::State& state, const std::string& text) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  for (auto _ : state) {
    auto doc = parser.parse(padded);
    if (doc.error()) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
  }
  // Bytes over all iterations, from which the library prints a throughput: 1,000 iterations of a
  // 20,000-byte document count as 20,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void decodeSession(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // A new session for each iteration, so that no decode starts from fields the one before filled
    // in. Building and destroying it are part of the time measured.
    game::Game session;
    if (!json::Decode(text, session, json::Trailing::ignore)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(session.GetPhase());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The map is built and destroyed inside the timed loop, as in the generic variant below, so the
// two differ only in how the entries are read.
void buildCatalogue(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::map<std::string, models::Champion> champions;
    if (!models::DecodeChampionMap(text, champions)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(champions);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same catalogue by the plain path the fast reader stands in for: each
// entry as a generic value, encoded and decoded again. What the fast reader
// saves is the difference.
void buildCatalogueGeneric(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    models::ChampionListUnformatted list;
    if (!json::Decode(text, list, json::Trailing::ignore)) state.SkipWithError("decoding failed");
    std::map<std::string, models::Champion> champions;
    // The result is keyed by the champion's own Key, not by the id it has in the list; of two
    // entries with the same Key the later one stays.
    for (const auto& [id, value] : list.Data) {
      auto champion = models::BuildChampion(value);
      if (!champion)
        state.SkipWithError("building failed");
      else
        champions.insert_or_assign(champion->Key, std::move(*champion));
    }
    benchmark::DoNotOptimize(champions);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void decodeInputSettings(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    keybindings::KeyBindings kb;
    if (!json::Decode(text, kb, json::Trailing::ignore)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(kb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One console line resolved: as the players type them, in both languages
// where the list has them (an exact name, a loose form, a Chinese name, a
// slip that gets a suggestion, an ambiguous start).
const char* const typedLines[] = {"Ahri", "kaisa", "阿狸", "ahrii", "mor"};

// With the champions' forms folded for every line.
void resolvePerLine(benchmark::State& state, const std::map<std::string, models::Champion>& champions) {
  size_t i = 0;
  for (auto _ : state) {
    // Goes round the five lines in turn (i = 5 is "Ahri" again), so the time reported is an
    // average over the kinds of line and not the cost of one.
    benchmark::DoNotOptimize(ui::ResolveChampionName(typedLines[i++ % std::size(typedLines)], champions));
  }
}

// With them folded once per list, as the console keeps them.
void resolveIndexed(benchmark::State& state, const std::map<std::string, models::Champion>& champions) {
  // Built before the loop: the folding is left out of the time, and only the lookups count.
  const ui::ChampionNames names(champions);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(names.Resolve(typedLines[i++ % std::size(typedLines)]));
}

// The client simulator as a child process, so that the poll benchmarks
// measure only this side's CPU.
struct Simulator {
  // Stays -1 until a child runs. The destructor's test for a positive pid matters: kill(-1,
  // SIGKILL) would signal every process the user may signal.
  pid_t pid = -1;
  std::string port, token;
  ~Simulator() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The simulator starts at the first call and is shared by the later ones, so both poll benchmarks
// talk to the same process. Being static, it is killed and reaped when the program exits normally.
Simulator* startSimulator() {
  static Simulator sim;
  if (sim.pid > 0) return &sim;
  int out[2];
  if (pipe(out) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>(VEXO_SIMULATOR), const_cast<char*>("--scenario"), const_cast<char*>("lobby"),
                  nullptr};
  if (posix_spawn(&sim.pid, VEXO_SIMULATOR, &actions, nullptr, argv, environ) != 0) return nullptr;
  // The child holds its own copy of the write end. With this one closed, a child that exits before
  // finishing its line ends the read loop below; otherwise the read would block for good.
  close(out[1]);
  std::string first;
  // One byte at a time up to the newline: the simulator keeps running with its output open, so
  // waiting for end of file would never return.
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') first += c;
  std::smatch m;
  // The first line is read as a command line: "--app-port=50123" gives the port "50123", kept as
  // text because it only goes into a URL.
  if (std::regex_search(first, m, std::regex("--app-port=([0-9]+)"))) sim.port = m[1];
  if (std::regex_search(first, m, std::regex("--remoting-auth-token=([A-Za-z0-9_-]+)"))) sim.token = m[1];
  return sim.port.empty() ? nullptr : &sim;
}

void BM_PollWithReuse(benchmark::State& state) {
  Simulator* sim = startSimulator();
  if (sim == nullptr) return state.SkipWithError("no simulator");
  // One client for the whole loop, so that later polls can use the connection an earlier one
  // opened.
  auto client = lolclient::NewLoLClient(sim->token, "https://127.0.0.1:%s/", sim->port);
  for (auto _ : state) {
    if (!client->GetGameSession()) state.SkipWithError("poll failed");
  }
}
// The unit is more than display: the reporter gets CPU times in the benchmark's own unit and
// prints these two as "us".
BENCHMARK(BM_PollWithReuse)->Unit(benchmark::kMicrosecond);

void BM_PollFreshConnection(benchmark::State& state) {
  Simulator* sim = startSimulator();
  if (sim == nullptr) return state.SkipWithError("no simulator");
  for (auto _ : state) {
    // Making and destroying the client are inside the loop on purpose: they belong to the price of
    // a poll without reuse.
    auto client = lolclient::NewLoLClient(sim->token, "https://127.0.0.1:%s/", sim->port);
    if (!client->GetGameSession()) state.SkipWithError("poll failed");
  }
}
BENCHMARK(BM_PollFreshConnection)->Unit(benchmark::kMicrosecond);

// Prints each decoder's CPU time over its simdjson floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The runs of one benchmark share a run name, so each figure kept replaces the one before. The
  // library reports aggregates after the single repetitions, which leaves the median in place.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the benchmark; a spread is
      // no time to divide.
      const bool spread = r.aggregate_name == "stddev" || r.aggregate_name == "cv" || r.aggregate_name == "mean";
      if (!r.error_occurred && !spread) cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU time over the simdjson floor:\n");
    for (const auto& [name, cpu] : cpu_) {
      // A decoder and its floor share what follows the first slash: "decodeSession/x.json" looks
      // for "simdjson/x.json". A name without a slash is taken whole, since npos + 1 is 0, and
      // finds no floor.
      const std::string floor = "simdjson/" + name.substr(name.find('/') + 1);
      if (name.starts_with("simdjson/") || !cpu_.contains(floor)) continue;
      // Both times are in the default nanoseconds, so the unit cancels out: 30,000 over 10,000
      // prints 3.0x.
      std::printf("  %-60s %6.1fx\n", name.c_str(), cpu / cpu_.at(floor));
    }
    // Either one may be missing, through the filter or an error, and at() would throw.
    if (cpu_.contains("BM_PollWithReuse") && cpu_.contains("BM_PollFreshConnection")) {
      std::printf("\nOne session poll: %.0f us of CPU with a kept connection, %.0f us with a new one\n",
                  cpu_.at("BM_PollWithReuse"), cpu_.at("BM_PollFreshConnection"));
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path real = VEXO_SHARED_FIXTURES "/real";
  std::vector<std::pair<std::string, std::string>> sessions;
  if (std::filesystem::exists(real)) {
    for (const auto& entry : std::filesystem::directory_iterator(real)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("lcu-session-")) sessions.emplace_back(name, *readFile(entry.path()));
    }
  } else {
    std::fprintf(stderr, "no captured documents at %s: their benchmarks are left out\n", real.c_str());
  }
  for (const auto& [name, text] : sessions) {
    // The part after the slash must be the same in both names, or the reporter prints no ratio.
    // The library copies the name and the text, so neither has to outlive this loop.
    benchmark::RegisterBenchmark(("decodeSession/" + name).c_str(), decodeSession, text);
    benchmark::RegisterBenchmark(("simdjson/" + name).c_str(), simdjsonFloor, text);
  }
  if (auto champions = readFile(real / "datadragon-champion-15.15.1-en_US.json")) {
    benchmark::RegisterBenchmark("buildCatalogue/datadragon-champion-15.15.1", buildCatalogue, *champions);
    benchmark::RegisterBenchmark("buildCatalogueGeneric/datadragon-champion-15.15.1", buildCatalogueGeneric,
                                 *champions);
    // One floor serves both catalogue benchmarks above, as all three read the same bytes.
    benchmark::RegisterBenchmark("simdjson/datadragon-champion-15.15.1", simdjsonFloor, *champions);
    static std::map<std::string, models::Champion> english, bilingual;
    if (models::DecodeChampionMap(*champions, english)) {
      // Copied before the Chinese names are added, so the English list stays as it was. Without
      // the Chinese file this remains a plain copy.
      bilingual = english;
      if (auto zh = readFile(real / "lcu-champion-summary-zh_CN-2026.json")) {
        if (auto names = datadragon::ReadClientChampionList(*zh, "zh_CN")) datadragon::AddLocalNames(bilingual, *names);
      }
      // These have no simdjson counterpart, so they appear in the main table but not among the
      // ratios.
      benchmark::RegisterBenchmark("resolveLine/english-folded-per-line", resolvePerLine, english)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("resolveLine/bilingual-folded-per-line", resolvePerLine, bilingual)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("resolveLine/english-indexed", resolveIndexed, english)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("resolveLine/bilingual-indexed", resolveIndexed, bilingual)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // Lies beside the folder of captured documents, not in it, so this pair can run without them.
  if (auto settings = readFile(VEXO_SHARED_FIXTURES "/input-settings-example.json")) {
    benchmark::RegisterBenchmark("decodeInputSettings/input-settings-example", decodeInputSettings, *settings);
    benchmark::RegisterBenchmark("simdjson/input-settings-example", simdjsonFloor, *settings);
  }
  // Takes the library's own flags, the filter among them, out of argv; it has to come before the
  // run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
