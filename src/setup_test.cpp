#include "setup.h"

#include <gtest/gtest.h>

#include "base/output.h"

namespace vexo {
namespace {

// A console window the program owns lists it alone; a terminal lists itself
// too. Without a console to read from, there is no Enter to wait for.
TEST(PauseBeforeExit, OnlyWhenTheProgramOwnsTheConsoleItReads) {
  struct {
    unsigned long processes;
    bool inputIsConsole;
    bool pause;
  } cases[] = {
      {1, true, true},    // double-clicked in Explorer
      {2, true, false},   // started from cmd or PowerShell
      {3, true, false},   // a terminal with a shell inside
      {1, false, false},  // input redirected
      {0, false, false},  // no console at all
      {0, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldPauseBeforeExit(c.processes, c.inputIsConsole), c.pause)
        << c.processes << " processes, console input " << c.inputIsConsole;
  }

  base::ScopedOutputCapture out;
  int reads = 0;
  PauseBeforeExit([&] { ++reads; });
  EXPECT_EQ(out.Text(), "Press Enter to close.\n");
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace vexo
