#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "setup.h"
#include "startup_posix.h"

namespace vexo {
namespace {

// The terminal read straight from its descriptor. Through stdio, an end of
// input is sticky (glibc, macOS): once the player typed Ctrl+D, std::cin
// would never read the terminal again.
class TerminalInput final : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n = 0;
    do {
      n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();  // Ctrl+D, or a terminal gone
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  char buffer_[4096];
};

std::mutex closeMu;
std::function<void()> onClose;  // guarded by closeMu

sigset_t closingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void OnClose(std::function<void()> said) {
  std::lock_guard<std::mutex> lock(closeMu);
  onClose = std::move(said);
}

void prepareProcess() {
  // A closed standard output (a pipe whose reader went away) must not kill
  // the worker: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  // The signals that close vexo are taken by one thread, which has a word
  // for the player first; blocked here, before any other thread exists, so
  // that none of those gets them.
  const sigset_t closing = closingSignals();
  pthread_sigmask(SIG_BLOCK, &closing, nullptr);
  std::thread([closing] {
    int sig = 0;
    while (sigwait(&closing, &sig) != 0) {
    }
    {
      std::lock_guard<std::mutex> lock(closeMu);
      if (onClose) onClose();
    }
    _exit(128 + sig);
  }).detach();
  if (InputIsConsole()) {
    static TerminalInput terminal;
    std::cin.rdbuf(&terminal);
  }
}

bool TitleToTerminal(int fd, std::string_view title) {
  if (::isatty(fd) != 1) return false;
  // OSC 0: the window's and the tab's title at once.
  std::string escape = "\033]0;";
  escape.append(title).append("\007");
  for (size_t at = 0; at < escape.size();) {
    const ssize_t n = ::write(fd, escape.data() + at, escape.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

void ShowTitle(std::string_view title) { TitleToTerminal(STDOUT_FILENO, title); }

bool InputIsConsole() { return ::isatty(STDIN_FILENO) == 1; }
bool ErrorIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vexo
