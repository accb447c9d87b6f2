#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_fd.h"
#include "discovery/processes.h"
#include "plog/plog.h"

extern char** environ;

namespace discovery {
namespace {

struct Captured {
  int exitStatus = 0;
  std::string out;
  std::string err;
};

using Fd = base::ScopedFd;

// pipe2 is Linux only; macOS has plain pipe, so close-on-exec is set after.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::string firstLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Runs argv[0] found through PATH with standard input empty, capturing its
// standard output and standard error whole. A child still running after
// `limit` is killed with everything it started (its own process group): a
// hung listing must not hold the start lock for ever.
base::Result<Captured> runCapture(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Fd outRead, outWrite, errRead, errWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    return base::Failf("unable to create a pipe: %s", std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The signals that close vexo are blocked in all its threads (one thread
  // waits for them), and a child would inherit that: it gets the default.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  outWrite.reset();
  errWrite.reset();
  if (rc != 0) {
    return base::Failf("unable to start %s: %s", argv[0], std::strerror(rc));
  }

  auto killed = [&]() -> base::Result<Captured> {
    ::kill(-pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    const auto ms = limit.count();
    const std::string span = ms % 1000 == 0 ? base::Sprintf("%s seconds", ms / 1000) : base::Sprintf("%s ms", ms);
    return base::Failf("%s did not finish within %s and was stopped", argv[0], span);
  };

  Captured result;
  std::array<pollfd, 2> fds = {pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    const int ready = ::poll(fds.data(), fds.size(), remainingMs(deadline));
    if (ready == 0) return killed();
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open;
      }
    }
  }

  // Output closed, but the child may still hang on its way out.
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return base::Failf("unable to wait for %s: %s", argv[0], std::strerror(errno));
    if (remainingMs(deadline) == 0) return killed();
    ::poll(nullptr, 0, 10);
  }
  if (WIFSIGNALED(status)) {
    return base::Failf("%s was killed by signal %s", argv[0], WTERMSIG(status));
  }
  result.exitStatus = WEXITSTATUS(status);
  return result;
}

// The lines of `text` that name the client's user-interface process.
std::string clientLines(std::string_view text) {
  std::string kept;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.find("LeagueClientUx") != std::string_view::npos) {
      kept.append(line);
      kept += '\n';
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return kept;
}

}  // namespace

base::Result<ProcessListing> getProcessesMac(std::chrono::milliseconds limit) {
  // ps itself, with no shell: whatever a shell writes on its standard error
  // (a locale it cannot set, a BASH_ENV script, another bash first on PATH)
  // must not pass for a failed listing, and a filter's "no line matched"
  // must not be told from a ps that failed by guessing.
  auto run = runCapture({"ps", "-A", "-ww", "-o", "command="}, limit);
  if (!run) return base::Failf("Unable to get current mac processes: %s", run.error());
  if (run->exitStatus != 0) {
    std::string cause = base::Sprintf("ps exited with status %s", run->exitStatus);
    const std::string detail = firstLine(run->err);
    if (!detail.empty()) cause += ": " + detail;
    return base::Failf("Unable to get current mac processes: %s", cause);
  }
  if (const std::string detail = firstLine(run->err); !detail.empty()) {
    // The same warning comes with every listing, every 15 seconds.
    static plog::WhenChanged warning;
    warning.Write(base::Sprintf("the process listing wrote on its standard error: %s\n", detail));
  }
  return ProcessListing{clientLines(run->out), 0};
}

base::Result<ProcessListing> getProcessesWindows() {
  return base::Fail("Unable to get current windows processes: not available on this platform");
}

}  // namespace discovery
