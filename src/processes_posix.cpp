#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/posix_fd.h"
#include "processes.h"

extern char** environ;

namespace vexo {
namespace {

struct Captured {
  int exitStatus = 0;
  std::string out;
  std::string err;
};

using Fd = base::ScopedFd;

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

std::string firstLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Runs argv[0] found through PATH with standard input empty, capturing its
// standard output and standard error whole.
base::Result<Captured> runCapture(const std::vector<std::string>& argv) {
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

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  outWrite.reset();
  errWrite.reset();
  if (rc != 0) {
    return base::Failf("unable to start %s: %s", argv[0], std::strerror(rc));
  }

  Captured result;
  std::array<pollfd, 2> fds = {pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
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

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Failf("unable to wait for %s: %s", argv[0], std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    return base::Failf("%s was killed by signal %s", argv[0], WTERMSIG(status));
  }
  result.exitStatus = WEXITSTATUS(status);
  return result;
}

}  // namespace

base::Result<ProcessListing> getProcessesMac() {
  auto run = runCapture({"bash", "-c", "ps -A | grep LeagueClientUx"});
  if (!run) return base::Failf("Unable to get current mac processes: %s", run.error());
  // grep says "no line matched" with status 1 and no output: the client is
  // simply not running, which is no failure.
  if (run->exitStatus == 1 && run->out.empty()) return ProcessListing{};
  if (run->exitStatus != 0) {
    std::string cause = base::Sprintf("bash exited with status %s", run->exitStatus);
    const std::string detail = firstLine(run->err);
    if (!detail.empty()) cause += ": " + detail;
    return base::Failf("Unable to get current mac processes: %s", cause);
  }
  return ProcessListing{std::move(run->out), 0};
}

base::Result<ProcessListing> getProcessesWindows() {
  return base::Fail("Unable to get current windows processes: not available on this platform");
}

}  // namespace vexo
