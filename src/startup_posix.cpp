#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "base/output.h"
#include "base/typed_line.h"
#include "plog/plog.h"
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

// The terminal as vexo found it, given back before the process ends: a
// shell that gets it back without echo shows nothing the user types.
std::optional<termios> terminalAsFound;  // set once, before any other thread exists

termios terminalTyped{};  // set once, before any other thread exists

void restoreTerminal() {
  if (terminalAsFound) tcsetattr(STDIN_FILENO, TCSANOW, &*terminalAsFound);
}

// Brought back to the front after Ctrl+Z, vexo finds the terminal as the
// shell left it: echoing, with lines of its own.
void typedAgain(int) {
  const int saved = errno;
  // Sent on in the background (bg), it would be stopped again by the change.
  if (tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &terminalTyped);
  errno = saved;
}

void writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal gone takes nothing more
    text.remove_prefix(static_cast<size_t>(n));
  }
}

class TerminalScreen final : public base::Screen {
 public:
  void Write(std::string_view text) override { writeAll(text); }
  void EraseTyped(size_t columns) override {
    winsize size{};
    const size_t width = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    writeAll(base::AnsiEraseTyped(columns, width));
  }
};

// The terminal without its own line editing and echo, when vexo's window
// is the terminal in front (one in the background would stop vexo at
// the change). Signals stay: Ctrl+C still closes vexo.
bool typeLinesOurselves() {
  if (::isatty(STDOUT_FILENO) != 1 || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  terminalAsFound = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    terminalAsFound.reset();
    return false;
  }
  terminalTyped = mode;
  struct sigaction continued {};
  continued.sa_handler = typedAgain;
  continued.sa_flags = SA_RESTART;
  sigemptyset(&continued.sa_mask);
  sigaction(SIGCONT, &continued, nullptr);
  return true;
}

std::optional<std::string> readKeys() {
  char keys[4096];
  ssize_t n = 0;
  do {
    n = ::read(STDIN_FILENO, keys, sizeof keys);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;  // a terminal gone
  return std::string(keys, static_cast<size_t>(n));
}

std::mutex closeMu;
std::function<void(std::string_view)> onClose;  // guarded by closeMu

sigset_t closingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

// What closed vexo, in the log's words.
std::string_view closedBy(int sig) {
  switch (sig) {
    case SIGINT: return "Ctrl+C";
    case SIGHUP: return "its terminal was closed (SIGHUP)";
    default: return "asked to stop (SIGTERM)";
  }
}

// The console's input: the terminal's keys, when vexo's window is a
// terminal; standard input as it is otherwise (a pipe, a file).
void prepareInput() {
  if (!InputIsConsole()) return;
  if (typeLinesOurselves()) {
    static TerminalScreen screen;
    static base::TypedLine typed(screen);
    static base::TypedLinesBuf lines(typed, readKeys);
    std::cin.rdbuf(&lines);
    base::ShowAboveTypedLine(&typed, ErrorIsConsole());
    plog::SetBeforeFatalExit(restoreTerminal);
    return;
  }
  static TerminalInput terminal;
  std::cin.rdbuf(&terminal);
}

}  // namespace

void OnClose(std::function<void(std::string_view)> said) {
  std::lock_guard<std::mutex> lock(closeMu);
  onClose = std::move(said);
}

void CloseNow() {
  {
    std::lock_guard<std::mutex> lock(closeMu);
    if (onClose) onClose("quit typed");
  }
  restoreTerminal();
  _exit(0);
}

void prepareProcess() {
  // A closed standard output (a pipe whose reader went away) must not kill
  // the worker: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  prepareInput();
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
      if (onClose) onClose(closedBy(sig));
    }
    restoreTerminal();
    _exit(128 + sig);
  }).detach();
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

std::string SystemText() {
  struct utsname host {};
  if (::uname(&host) != 0) return "an unknown system";
  return std::string(host.sysname) + " " + host.release + " " + host.machine;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

bool InputIsConsole() { return ::isatty(STDIN_FILENO) == 1; }
bool ErrorIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vexo
