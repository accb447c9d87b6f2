#include <windows.h>

#include <functional>
#include <iostream>
#include <mutex>

#include "base/wide_input.h"
#include "plog/plog.h"
#include "setup.h"

namespace vexo {
namespace {

std::mutex closeMu;
std::function<void()> onClose;  // guarded by closeMu

BOOL WINAPI consoleClosing(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      std::lock_guard<std::mutex> lock(closeMu);
      if (onClose) onClose();
      break;
    }
    default: break;
  }
  // The default handler then ends the process.
  return FALSE;
}

}  // namespace

void OnClose(std::function<void()> said) {
  std::lock_guard<std::mutex> lock(closeMu);
  onClose = std::move(said);
}

void prepareProcess() {
  SetConsoleCtrlHandler(consoleClosing, TRUE);
  // Champion names and paths are UTF-8 ("Kai'Sa" is plain, but "Élise" and
  // a user folder may not be): let the console show them as such.
  SetConsoleOutputCP(CP_UTF8);

  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool inputIsConsole = InputIsConsole();
  if (inputIsConsole) {
    // Read as wide text: the console's input code page (850, 1252, ...) would
    // otherwise turn a typed "é" into bytes that are not UTF-8.
    static base::Utf8FromUtf16Buf console([input](char16_t* buffer, size_t capacity) -> size_t {
      DWORD read = 0;
      if (!ReadConsoleW(input, reinterpret_cast<wchar_t*>(buffer), static_cast<DWORD>(capacity), &read, nullptr)) {
        return 0;
      }
      return read;
    });
    std::cin.rdbuf(&console);
  }

  DWORD processes[2];
  if (ShouldPauseBeforeExit(GetConsoleProcessList(processes, 2), inputIsConsole)) {
    // A read of its own straight from the console: the console task may be
    // waiting for a line too, and whichever read gets the Enter, the window
    // stays until the player has pressed it.
    plog::SetBeforeFatalExit([input] {
      PauseBeforeExit([input] {
        wchar_t line[256];
        DWORD read = 0;
        ReadConsoleW(input, line, 256, &read, nullptr);
      });
    });
  }
}

bool ErrorIsConsole() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != INVALID_HANDLE_VALUE && error != nullptr && GetConsoleMode(error, &mode);
}

bool InputIsConsole() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode);
}

}  // namespace vexo
