// Long searches: plays seeds of simulated days, each in a process of its
// own (a day leaves tasks parked for good, and the program keeps a little
// state per process), a few at a time, and prints the games played per
// second of real time. A seed that breaks a promise is printed with its
// trace, and the search goes on to the end.
//
//   vexo_simulate --seeds N --from S [--hours H] [--jobs J] [--trace] [--stop]
//
// --trace prints every seed's trace; with --seeds 1 it replays one day.
// --stop ends the search at the first broken promise.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sim/run.h"

#ifdef VEXO_COVERAGE
extern "C" void __gcov_dump();
#endif

namespace {

struct Child {
  uint64_t seed;
  std::FILE* out;  // what it reports; a file, which never fills up as a pipe would
  std::string said;
};

// What a child reports: its games, whether every promise held, and the rest.
std::string report(const sim::Outcome& o) {
  return std::to_string(o.games) + "\n" + (o.kept ? "kept\n" : "broken\n") + o.broken + "\n" + o.trace;
}

[[noreturn]] void reportAndEnd(std::FILE* out, const sim::Outcome& o) {
  const std::string said = report(o);
  std::fwrite(said.data(), 1, said.size(), out);
  std::fflush(out);
#ifdef VEXO_COVERAGE
  // _exit skips the handler that writes the coverage counts.
  __gcov_dump();
#endif
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 1, first = 1;
  long hours = 6, jobs = 2;
  bool trace = false, stop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--seeds" && v)
      count = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--from" && v)
      first = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--hours" && v)
      hours = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--jobs" && v)
      jobs = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--trace")
      trace = true;
    else if (a == "--stop")
      stop = true;
    else {
      std::fprintf(stderr, "usage: %s --seeds N --from S [--hours H] [--jobs J] [--trace] [--stop]\n", argv[0]);
      return 2;
    }
  }
  // Each day writes its sets with fsync, which on a disk waits for the
  // disk: a folder in memory plays the same days several times as fast.
  // A TMPDIR the caller chose stays.
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  const auto started = std::chrono::steady_clock::now();
  std::map<pid_t, Child> running;
  uint64_t next = first, games = 0, broken = 0, done = 0;
  auto collect = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid <= 0) return;
    Child c = std::move(running.at(pid));
    running.erase(pid);
    char buffer[65536];
    std::rewind(c.out);
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, c.out)) > 0;) c.said.append(buffer, n);
    std::fclose(c.out);
    ++done;
    const size_t line1 = c.said.find('\n');
    const size_t line2 = line1 == std::string::npos ? std::string::npos : c.said.find('\n', line1 + 1);
    const bool kept = line2 != std::string::npos && c.said.substr(line1 + 1, line2 - line1 - 1) == "kept" &&
                      WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (line1 != std::string::npos) games += std::strtoull(c.said.c_str(), nullptr, 10);
    if (!kept) {
      ++broken;
      if (stop) next = first + count;
      std::printf("seed %llu BROKE A PROMISE%s\n%s\n", static_cast<unsigned long long>(c.seed),
                  WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (the process died)",
                  line2 == std::string::npos ? c.said.c_str() : c.said.c_str() + line2 + 1);
    } else if (trace) {
      std::printf("seed %llu\n%s\n", static_cast<unsigned long long>(c.seed), c.said.c_str() + line2 + 1);
    }
    if (done % 500 == 0) {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("%llu seeds, %llu games, %.0f games/s\n", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(games), static_cast<double>(games) / s);
    }
    std::fflush(stdout);
  };
  while (next < first + count || !running.empty()) {
    if (next < first + count && static_cast<long>(running.size()) < jobs) {
      std::FILE* out = std::tmpfile();
      if (out == nullptr) return 1;
      const uint64_t seed = next++;
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        // A day that cannot be taken down is reported all the same.
        sim::SetAbandonDay([out](const sim::Outcome& o) { reportAndEnd(out, o); });
        reportAndEnd(out, sim::RunSeed(seed, std::chrono::hours(hours)));
      }
      running[pid] = Child{seed, out, ""};
      continue;
    }
    collect();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%llu seeds from %llu, %llu games in %.0f s (%.0f games/s): %llu broke a promise\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(games), s, static_cast<double>(games) / s,
              static_cast<unsigned long long>(broken));
  return broken == 0 ? 0 : 1;
}
