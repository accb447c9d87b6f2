// What the HTTP client and the WebSocket share of WinHTTP: its handles'
// owner and its errors' texts.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "base/format.h"
#include "base/win32.h"

namespace http {

struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, InternetCloser>;

// Words for the WinHTTP errors a player meets, where the system has none to
// give (Wine's winhttp.dll carries no message table).
inline const char* winhttpWords(DWORD code) {
  switch (code) {
    case 12002: return "The operation timed out";
    case 12004: return "An internal error occurred in WinHTTP";
    case 12005: return "The URL is invalid";
    case 12006: return "The URL uses a scheme other than http or https";
    case 12007: return "The server name cannot be resolved";
    case 12017: return "The operation was canceled";
    case 12029: return "A connection with the server could not be established";
    case 12030: return "The connection with the server was terminated abnormally";
    case 12152: return "The server returned an invalid or unrecognized response";
    case 12175: return "A security error occurred";
    default: return nullptr;
  }
}

// The system's words for a WinHTTP error, with its number.
inline std::string WinHttpErrorText(DWORD code) {
  std::string words = base::WindowsErrorText(code, L"winhttp.dll");
  if (words.starts_with("Windows error ")) {
    const char* known = winhttpWords(code);
    if (known == nullptr) return words;
    words = known;
  }
  return base::Sprintf("%s (error %s)", words, static_cast<unsigned long>(code));
}

}  // namespace http
