/*
 * Runs a program with its three standard streams on pipes and collects its output while it runs.
 * Start spawns it and gives stdout and stderr a reader thread each; both append to strings under
 * mu_, which Stdout, Stderr and the polling waits copy out. The exit status is taken once, through
 * Running, and kept; the destructor kills a child not yet reaped before it joins the readers.
 */
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::unique_ptr<Child> Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; holding in[1] itself, it would
  // never see its stdin end. The dup2 targets 0, 1 and 2 stay open across the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::unique_ptr<Child> child(new Child());
  // args[0] is used as a path, with no search through PATH.
  const int rc = posix_spawn(&child->pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return nullptr;
  }
  child->stdin_ = in[1];
  auto reader = [c = child.get()](int fd, std::string* sink) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Locked only after read returns, so a silent child doesn't block Stdout or Stderr.
      std::lock_guard<std::mutex> lock(c->mu_);
      sink->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  };
  child->outReader_ = std::thread(reader, out[0], &child->out_);
  child->errReader_ = std::thread(reader, err[0], &child->err_);
  return child;
}

Child::~Child() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  CloseStdin();
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void Child::Write(const std::string& text) {
  // A pipe may take only part of the text; an error drops the rest unreported.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Child::CloseStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

std::string Child::Stdout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return out_;
}

std::string Child::Stderr() const {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

bool Child::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so a zero limit still checks once; a limit of 120 ms gives
    // checks at about 0, 50, 100 and 150.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Child::WaitForStdout(const std::string& needle, std::chrono::milliseconds limit) const {
  return WaitFor([&] { return Stdout().find(needle) != std::string::npos; }, limit);
}

bool Child::WaitForStderr(const std::string& needle, std::chrono::milliseconds limit) const {
  return WaitFor([&] { return Stderr().find(needle) != std::string::npos; }, limit);
}

void Child::reap(int status) {
  ended_ = true;
  // A child ended by a signal has no exit code and keeps -1.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Child::Running() {
  if (ended_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reap(status);
  return !ended_;
}

int Child::Wait(std::chrono::milliseconds limit) {
  // On a timeout the child runs on and the result is -1.
  WaitFor([&] { return !Running(); }, limit);
  return exitStatus_;
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  // Moving on by one counts overlaps: "aa" occurs twice in "aaa".
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace testing_support
