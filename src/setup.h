// The two tasks' setups: each waits for the client (holding the start lock)
// and builds fresh components from what it finds, so a client restarted with
// a new port and token is picked up. A setup failure ends the process with
// exit status 1.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>

#include "background/background.h"
#include "datadragon/datadragon.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"

namespace vexo {

// The worker sets up again no sooner than this after its last setup began.
inline constexpr std::chrono::seconds minimumWorkerRun{5};

// The local client's address; the port comes from discovery.
inline constexpr const char* clientURL = "https://127.0.0.1:%s/";

// `game` belongs to the worker task and outlives every worker set up here.
// The champion list is read from and kept in `known`'s cache, and the list
// loaded is published to `known` for the console.
std::unique_ptr<background::Background> setupBackground(const opsys::OpSys& opSys,
                                                        std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                                                        std::mutex& startLock, background::GameState& game,
                                                        datadragon::KnownChampions& known);

// How the console reaches the client: through `followed` (the worker's
// connector), else through a fresh listing.
ui::ClientAccess consoleClients(const opsys::OpSys& opSys, std::shared_ptr<const lolclient::CurrentClient> followed);

// What the console adds when a save cannot be written: on macOS, where
// Terminal is allowed into the Documents folder; elsewhere nothing.
std::string writeHint(const opsys::OpSys& opSys);

// Ends the process, with exit status 0, when another vexo of this user runs:
// says so first, and on Windows waits for Enter in a console window of the
// program's own. Goes on, with a log record, when it cannot tell.
void ensureOnlyInstance(const opsys::OpSys& opSys);

// Gets the process ready for a life beside the client (platform specific:
// startup_posix.cpp, startup_windows.cpp).
void prepareProcess();

// Whether a fatal exit waits for Enter first: only when the program owns its
// console window (started from Explorer, the console lists this process
// alone) and reads from it. A window that closes at once would take the
// message with it; started from a terminal or with input redirected, the
// program exits at once.
bool ShouldPauseBeforeExit(unsigned long consoleProcesses, bool inputIsConsole);

// Prints "Press Enter to close" and returns once `readLine` has read a line
// (or the input ended).
void PauseBeforeExit(const std::function<void()>& readLine);

}  // namespace vexo
