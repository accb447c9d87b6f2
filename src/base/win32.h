// Text conversions at the edge of the Windows API, whose texts are UTF-16.
// Windows builds only (win32.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// The system's message for a Win32 error code (GetLastError), from `module`'s
// message table first when one is given (WinHTTP keeps its own).
std::string WindowsErrorText(unsigned long code, const wchar_t* module = nullptr);

// Owns a kernel HANDLE (void* here, to keep <windows.h> out of headers);
// null and INVALID_HANDLE_VALUE are both "none".
struct HandleCloser {
  void operator()(void* handle) const;
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace base
