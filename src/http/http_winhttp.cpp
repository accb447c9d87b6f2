#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "base/win32.h"
#include "http/http.h"

namespace http {
namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, InternetCloser>;

std::string errorText(DWORD code) { return base::WindowsErrorText(code, L"winhttp.dll"); }

class WinHttpClient final : public Client {
 public:
  explicit WinHttpClient(const Options& options)
      : options_(options),
        // WinHTTP keeps a pool of open connections per session and allows
        // concurrent requests on one session handle.
        session_(WinHttpOpen(L"vexo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                             0)) {}

  base::Result<Response> Do(const Request& request) override {
    auto fail = [&](const std::string& cause) { return base::Failf("%s %s: %s", request.method, request.url, cause); };
    if (!session_) return fail(errorText(GetLastError()));
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    // WinHTTP's limits are per step; each step gets what is left of the
    // overall limit.
    auto limitSteps = [&](HINTERNET h) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ms = static_cast<int>(std::max<long long>(1, left.count()));
      return WinHttpSetTimeouts(h, ms, ms, ms, ms) == TRUE;
    };

    const std::wstring url = base::WideFromUtf8(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(errorText(GetLastError()));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    if (!limitSteps(session_.get())) return fail(errorText(GetLastError()));
    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(errorText(GetLastError()));
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Handle req(WinHttpOpenRequest(connection.get(), base::WideFromUtf8(request.method).c_str(), path.c_str(), L"HTTP/1.1",
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return fail(errorText(GetLastError()));
    if (options_.verify == Verify::off) {
      DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
    }
    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += base::WideFromUtf8(name + ": " + value + "\r\n");
    if (!limitSteps(req.get())) return fail(errorText(GetLastError()));
    const DWORD bodySize = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr)) {
      return fail(errorText(GetLastError()));
    }

    Response response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(errorText(GetLastError()));
    }
    response.status = static_cast<int>(status);
    response.statusLine = std::to_string(status);
    wchar_t reason[256];
    DWORD reasonSize = sizeof reason;
    if (WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &reasonSize,
                            WINHTTP_NO_HEADER_INDEX)) {
      response.statusLine += " " + base::Utf8FromWide(std::wstring_view(reason, reasonSize / sizeof(wchar_t)));
    }
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) return fail("the time limit was reached");
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.get(), &available)) return fail(errorText(GetLastError()));
      if (available == 0) break;
      const size_t at = response.body.size();
      response.body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(req.get(), response.body.data() + at, available, &read)) {
        return fail(errorText(GetLastError()));
      }
      response.body.resize(at + read);
    }
    return response;
  }

 private:
  const Options options_;
  const Handle session_;
};

}  // namespace

std::unique_ptr<Client> NewClient(const Options& options) { return std::make_unique<WinHttpClient>(options); }

}  // namespace http
