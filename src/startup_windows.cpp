#include <windows.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/output.h"
#include "base/typed_line.h"
#include "base/wide_input.h"
#include "base/win32.h"
#include "plog/plog.h"
#include "setup.h"

namespace vexo {
namespace {

std::mutex closeMu;
std::function<void(std::string_view)> onClose;  // guarded by closeMu

// The console's input mode as vexo found it, given back before the process
// ends: the console is shared with the command prompt that started vexo,
// which would read its next command without echo.
HANDLE inputOwned = nullptr;  // set once, before the tasks start
DWORD inputModeAsFound = 0;

void restoreInputMode() {
  if (inputOwned != nullptr) SetConsoleMode(inputOwned, inputModeAsFound);
}

// Writes UTF-8 `text` to `console` as wide text. False when nothing of it
// could be written.
bool writeConsole(HANDLE console, std::string_view text) {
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
}

class ConsoleScreen final : public base::Screen {
 public:
  explicit ConsoleScreen(HANDLE out) : out_(out) {}
  void Write(std::string_view text) override { writeConsole(out_, text); }
  void EraseTyped(size_t columns) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (columns == 0 || !GetConsoleScreenBufferInfo(out_, &info) || info.dwSize.X <= 0) return;
    // The console's cursor moves to the next row once a row is full: the
    // typing began `columns` cells before it, counted across rows.
    const long width = info.dwSize.X;
    const long at =
        std::max<long>(0, info.dwCursorPosition.Y * width + info.dwCursorPosition.X - static_cast<long>(columns));
    const COORD start{static_cast<SHORT>(at % width), static_cast<SHORT>(at / width)};
    DWORD cleared = 0;
    FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(columns), start, &cleared);
    SetConsoleCursorPosition(out_, start);
  }

 private:
  const HANDLE out_;
};

// The keys typed, as UTF-8; nullopt once the console is gone. A surrogate
// pair cut by the end of a read waits for its second half.
std::optional<std::string> readKeys(HANDLE input) {
  static wchar_t pendingHigh = 0;  // only the console's thread reads
  wchar_t keys[512];
  DWORD read = 0;
  keys[0] = pendingHigh;
  const DWORD kept = pendingHigh != 0 ? 1 : 0;
  if (!ReadConsoleW(input, keys + kept, 512 - kept, &read, nullptr)) return std::nullopt;
  read += kept;
  pendingHigh = read > 0 && keys[read - 1] >= 0xD800 && keys[read - 1] <= 0xDBFF ? keys[--read] : 0;
  return base::Utf8FromWide(std::wstring_view(keys, read));
}

// The console without its own line editing and echo, when vexo's window
// is the console in front of the player: vexo keeps the line typed whole
// under what other threads write. Ctrl+C still closes vexo.
bool typeLinesOurselves(HANDLE input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return false;
  if (!SetConsoleMode(input,
                      (mode | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
    return false;
  }
  inputOwned = input;
  inputModeAsFound = mode;
  return true;
}

BOOL WINAPI consoleClosing(DWORD event) {
  std::string_view why;
  switch (event) {
    case CTRL_C_EVENT: why = "Ctrl+C"; break;
    case CTRL_BREAK_EVENT: why = "Ctrl+Break"; break;
    case CTRL_CLOSE_EVENT: why = "its window was closed"; break;
    case CTRL_LOGOFF_EVENT: why = "the player logs off"; break;
    case CTRL_SHUTDOWN_EVENT: why = "Windows shuts down"; break;
    default: break;
  }
  if (!why.empty()) {
    std::lock_guard<std::mutex> lock(closeMu);
    if (onClose) onClose(why);
    restoreInputMode();
  }
  // The default handler then ends the process.
  return FALSE;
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
  restoreInputMode();
  ExitProcess(0);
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
  HANDLE out = consoleOf(STD_OUTPUT_HANDLE);
  base::WriteConsolesWith([out, error = consoleOf(STD_ERROR_HANDLE)](std::FILE* stream, std::string_view text) {
    HANDLE console = stream == stderr ? error : stream == stdout ? out : nullptr;
    return console != nullptr && writeConsole(console, text);
  });

  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool inputIsConsole = InputIsConsole();
  if (inputIsConsole && out != nullptr && typeLinesOurselves(input)) {
    static ConsoleScreen screen(out);
    static base::TypedLine typed(screen);
    static base::TypedLinesBuf lines(typed, [input] { return readKeys(input); });
    std::cin.rdbuf(&lines);
    base::ShowAboveTypedLine(&typed, ErrorIsConsole());
  } else if (inputIsConsole) {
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
      // The pause reads a whole line, as the console edits it.
      restoreInputMode();
      PauseBeforeExit([input] {
        wchar_t line[256];
        DWORD read = 0;
        ReadConsoleW(input, line, 256, &read, nullptr);
      });
    });
  } else {
    plog::SetBeforeFatalExit(restoreInputMode);
  }
}

void ShowTitle(std::string_view title) {
  // No console (output to a file, a service): nothing to name.
  SetConsoleTitleW(base::WideFromUtf8(title).c_str());
}

std::string SystemText() {
  std::string text = "Windows";
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return text;
  // GetVersionEx answers what the manifest allows; the kernel's own call
  // tells the real version.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  if (const auto version =
          reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (version(&info) == 0) {
      text += base::Sprintf(" %s.%s.%s", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    }
  }
  // Under Wine, a player's report means something else entirely.
  using WineVersionFn = const char*(CDECL*)();
  if (const auto wine =
          reinterpret_cast<WineVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))) {
    text += base::Sprintf(" (Wine %s)", wine());
  }
  return text;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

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
