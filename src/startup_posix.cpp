#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>

#include "setup.h"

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

}  // namespace

void prepareProcess() {
  // A closed standard output (a pipe whose reader went away) must not kill
  // the worker: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  if (InputIsConsole()) {
    static TerminalInput terminal;
    std::cin.rdbuf(&terminal);
  }
}

bool InputIsConsole() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace vexo
