// The process's start: one vexo per user, the platform's preparations, and
// what a fatal exit does on a console window of the program's own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "opsys/opsys.h"

namespace vexo {

// Ends the process, with exit status 0, when another vexo of this user runs:
// says so first, and on Windows waits for Enter in a console window of the
// program's own. Goes on, with a log record, when it cannot tell.
void ensureOnlyInstance(const opsys::OpSys& opSys);

// Gets the process ready for a life beside the client (platform specific:
// startup_posix.cpp, startup_windows.cpp).
void prepareProcess();

// Calls `said(why)` when vexo is closed (Ctrl+C, the window closed, a
// logoff or shutdown, a terminal hung up or a kill asking it to stop), with
// why in the log's words ("Ctrl+C", "its window was closed"), then lets the
// process end. The last call wins. Platform specific like prepareProcess,
// which must run first.
void OnClose(std::function<void(std::string_view why)> said);

// The system vexo runs on, for the log ("Linux 6.1.0-18-amd64 x86_64",
// "Windows 10.0.19045 (Wine 9.0)"). Never fails: what cannot be read is
// left out.
std::string SystemText();
// This process's id, as the system's tools show it.
unsigned long ProcessId();

// Closes vexo as Ctrl+C does, for the player who typed it: says what
// OnClose was given, then ends the process with status 0. Platform
// specific like OnClose.
[[noreturn]] void CloseNow();

// Shows `title` as the title of the player's window: the console's on
// Windows; elsewhere a terminal's, through the escape xterm and the macOS
// terminals read, sent only when standard output is a terminal (a file or a
// pipe would keep it as text). Platform specific like prepareProcess.
void ShowTitle(std::string_view title);

// Whether standard input is a console (a terminal) the player types into.
bool InputIsConsole();
// Whether standard error is a console (a terminal): the player's window.
bool ErrorIsConsole();

// Where vexo keeps its log: ~/Library/Logs/vexo/vexo.log on macOS,
// %LOCALAPPDATA%\vexo\vexo.log on Windows.
base::Result<std::filesystem::path> LogFile(const opsys::OpSys& opSys);
// How much the log file holds before its older part is dropped.
inline constexpr size_t logLimit = 2 << 20;

// Whether a fatal exit waits for Enter first: only when the program owns its
// console window (started from Explorer, the console lists this process
// alone) and reads from it. A window that closes at once would take the
// message with it; started from a terminal or with input redirected, the
// program exits at once.
bool ShouldPauseBeforeExit(unsigned long consoleProcesses, bool inputIsConsole);

// Prints "Press Enter to close." and returns once `readLine` has read a line
// (or the input ended).
void PauseBeforeExit(const std::function<void()>& readLine);

}  // namespace vexo
