#include <windows.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <mutex>

#include "base/output.h"
#include "base/wide_input.h"
#include "base/win32.h"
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
  // a user folder may not be): a console is written wide text, which it
  // shows as written whatever its code page; bytes to a file or a pipe
  // stay UTF-8.
  SetConsoleOutputCP(CP_UTF8);
  // Which of the two streams are consoles is known once: the handles stay.
  const auto consoleOf = [](DWORD which) -> HANDLE {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? handle : nullptr;
  };
  base::WriteConsolesWith([out = consoleOf(STD_OUTPUT_HANDLE), error = consoleOf(STD_ERROR_HANDLE)](
                              std::FILE* stream, std::string_view text) {
    HANDLE console = stream == stderr ? error : stream == stdout ? out : nullptr;
    if (console == nullptr) return false;
    const std::wstring wide = base::WideFromUtf8(text);
    for (size_t at = 0; at < wide.size();) {
      size_t chunk = std::min<size_t>(wide.size() - at, 8192);
      // Never half a surrogate pair in one write and half in the next.
      if (chunk > 1 && at + chunk < wide.size() && wide[at + chunk - 1] >= 0xD800 && wide[at + chunk - 1] <= 0xDBFF) {
        --chunk;
      }
      DWORD written = 0;
      if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) {
        // Whatever went out stays out: written again as bytes, it would
        // show twice.
        return at > 0;
      }
      at += written;
    }
    return true;
  });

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

void ShowTitle(std::string_view title) {
  // No console (output to a file, a service): nothing to name.
  SetConsoleTitleW(base::WideFromUtf8(title).c_str());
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
