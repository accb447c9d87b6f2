#include <csignal>

#include "setup.h"

namespace vexo {

void prepareProcess() {
  // A closed standard output (a pipe whose reader went away) must not kill
  // the worker: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vexo
