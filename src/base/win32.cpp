/*
 * Converts text between UTF-8 and UTF-16 for the Windows API, closes handles for ScopedHandle and
 * words error codes. Each conversion calls the API twice, first for the length and then to fill a
 * string of that size. WindowsErrorText falls back to the bare number, so its result is never
 * empty.
 */
#include "base/win32.h"

#include <windows.h>

namespace base {

std::string Utf8FromWide(std::wstring_view text) {
  // The API reports an error for a length of 0, so an empty text is answered here.
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

void HandleCloser::operator()(void* handle) const {
  // unique_ptr skips null by itself, but INVALID_HANDLE_VALUE is not null and would otherwise
  // reach CloseHandle.
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

std::string WindowsErrorText(unsigned long code, const wchar_t* module) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (module != nullptr) {
    // Finds only a module that is already loaded; otherwise the system's table alone is searched.
    source = GetModuleHandleW(module);
    if (source != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the API allocate the text and store its address here,
  // hence the cast below; LocalFree has to release it.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? Utf8FromWide(std::wstring_view(text, n)) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a period and a line break, which would get in the way inside a
  // longer message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

}  // namespace base
