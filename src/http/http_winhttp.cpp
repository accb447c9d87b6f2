#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>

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

// Words for the WinHTTP errors a player meets, where the system has none to
// give (Wine's winhttp.dll carries no message table).
const char* winhttpWords(DWORD code) {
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

std::string errorText(DWORD code) {
  std::string words = base::WindowsErrorText(code, L"winhttp.dll");
  if (words.starts_with("Windows error ")) {
    const char* known = winhttpWords(code);
    if (known == nullptr) return words;
    words = known;
  }
  return base::Sprintf("%s (error %s)", words, static_cast<unsigned long>(code));
}

// Synchronous WinHTTP has a time limit per step (connect, send, each read),
// not for the whole exchange: a peer that trickles its headers would hold a
// call for ever. At the deadline the watchdog closes the request handle,
// which ends the blocked call.
class Watchdog {
 public:
  Watchdog(HINTERNET request, std::chrono::milliseconds limit) : request_(request) {
    timer_ = CreateThreadpoolTimer(&Watchdog::fire, this, nullptr);
    if (timer_ == nullptr) return;
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(limit.count()) * 10000);  // relative, 100 ns units
    FILETIME when{due.LowPart, due.HighPart};
    SetThreadpoolTimer(timer_, &when, 0, 0);
  }
  ~Watchdog() {
    if (timer_ != nullptr) {
      SetThreadpoolTimer(timer_, nullptr, 0, 0);
      WaitForThreadpoolTimerCallbacks(timer_, TRUE);
      CloseThreadpoolTimer(timer_);
    }
    if (request_ != nullptr) WinHttpCloseHandle(request_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool Fired() {
    std::lock_guard<std::mutex> lock(mu_);
    return fired_;
  }

 private:
  static void CALLBACK fire(PTP_CALLBACK_INSTANCE, PVOID self, PTP_TIMER) {
    auto* dog = static_cast<Watchdog*>(self);
    std::lock_guard<std::mutex> lock(dog->mu_);
    dog->fired_ = true;
    WinHttpCloseHandle(dog->request_);
    dog->request_ = nullptr;
  }

  PTP_TIMER timer_ = nullptr;
  std::mutex mu_;
  HINTERNET request_;  // guarded by mu_ once the timer runs; closed by whoever ends first
  bool fired_ = false;
};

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
    HINTERNET opened = WinHttpOpenRequest(connection.get(), base::WideFromUtf8(request.method).c_str(), path.c_str(),
                                          L"HTTP/1.1", WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (opened == nullptr) return fail(errorText(GetLastError()));
    // The request handle belongs to the watchdog from here on; every failure
    // below is the time limit once it has fired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    Watchdog dog(opened, std::max(left, std::chrono::milliseconds(1)));
    const struct {
      HINTERNET h;
      HINTERNET get() const { return h; }
    } req{opened};
    auto failed = [&](DWORD code) {
      return dog.Fired() ? fail(base::Sprintf("the time limit of %s ms was reached", options_.timeout.count()))
                         : fail(errorText(code));
    };
    // Like libcurl, follow no redirect: an answer is taken as it comes.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    if (options_.verify == Verify::off) {
      DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
    }
    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += base::WideFromUtf8(name + ": " + value + "\r\n");
    if (!limitSteps(req.get())) return failed(GetLastError());
    const DWORD bodySize = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr)) {
      return failed(GetLastError());
    }

    // Once the watchdog has closed the handle its value may name another
    // request's: look before every further call.
    Response response;
    DWORD status = 0, size = sizeof status;
    if (dog.Fired()) return failed(0);
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return failed(GetLastError());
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
      if (std::chrono::steady_clock::now() >= deadline) {
        return fail(base::Sprintf("the time limit of %s ms was reached", options_.timeout.count()));
      }
      DWORD available = 0;
      if (dog.Fired() || !WinHttpQueryDataAvailable(req.get(), &available)) return failed(GetLastError());
      if (available == 0) break;
      const size_t at = response.body.size();
      response.body.resize(at + available);
      DWORD read = 0;
      if (dog.Fired() || !WinHttpReadData(req.get(), response.body.data() + at, available, &read)) {
        return failed(GetLastError());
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
