#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/win32.h"
#include "http/http.h"
#include "http/winhttp_shared.h"

namespace http {
namespace {

// One exchange as WinHTTP's callbacks see it. WinHTTP runs in asynchronous
// mode so that the caller can wait for each step with what is left of the
// overall limit: synchronous calls have limits per step only, and a peer
// that trickles its headers would hold one for ever. A step given up on may
// still run inside WinHTTP (Wine ends a blocked receive only when the peer
// does), so everything WinHTTP may still touch lives here, and this lives
// until the request handle's HANDLE_CLOSING.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  DWORD completed = 0;     // the WINHTTP_CALLBACK_STATUS_* of the step awaited; 0 while it runs
  DWORD error = 0;         // with REQUEST_ERROR
  DWORD bytes = 0;         // with DATA_AVAILABLE and READ_COMPLETE
  bool abandoned = false;  // the caller has gone: HANDLE_CLOSING deletes this

  std::wstring headers;
  std::string body;
  std::vector<char> received = std::vector<char>(64 * 1024);
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (x == nullptr) return;  // the session's and connections' own notices
  std::unique_lock<std::mutex> lock(x->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: x->completed = status; break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      x->bytes = *static_cast<const DWORD*>(info);
      x->completed = status;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x->bytes = length;
      x->completed = status;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      x->completed = status;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      if (x->abandoned) {
        lock.unlock();
        delete x;
        return;
      }
      break;
    default: return;
  }
  x->cv.notify_all();
}

// Owns a request handle and its Exchange.
class AsyncRequest {
 public:
  explicit AsyncRequest(HINTERNET request) : request_(request), exchange_(new Exchange) {
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange_);
    WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  }
  ~AsyncRequest() {
    {
      std::lock_guard<std::mutex> lock(exchange_->mu);
      exchange_->abandoned = true;
    }
    WinHttpCloseHandle(request_);  // its HANDLE_CLOSING deletes the exchange, now or once WinHTTP lets go
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  HINTERNET get() const { return request_; }
  Exchange& exchange() { return *exchange_; }

  enum class Step { done, failed, timedOut };

  // Starts one step with `start` (a WinHTTP call) and waits until it
  // completes or `deadline` passes. On failure `error` is WinHTTP's code;
  // once done, `bytes` is what the step reports.
  template <class Start>
  Step run(Start start, std::chrono::steady_clock::time_point deadline, DWORD& error, DWORD& bytes) {
    {
      std::lock_guard<std::mutex> lock(exchange_->mu);
      exchange_->completed = 0;
    }
    if (!start()) {
      error = GetLastError();
      return Step::failed;
    }
    std::unique_lock<std::mutex> lock(exchange_->mu);
    if (!exchange_->cv.wait_until(lock, deadline, [&] { return exchange_->completed != 0; })) return Step::timedOut;
    if (exchange_->completed == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      error = exchange_->error;
      return Step::failed;
    }
    bytes = exchange_->bytes;
    return Step::done;
  }

 private:
  const HINTERNET request_;
  Exchange* const exchange_;
};

class WinHttpClient final : public Client {
 public:
  explicit WinHttpClient(const Options& options)
      : options_(options),
        // WinHTTP keeps a pool of open connections per session and allows
        // concurrent requests on one session handle.
        session_(WinHttpOpen(L"vexo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                             WINHTTP_FLAG_ASYNC)) {
    if (session_) {
      WinHttpSetStatusCallback(session_.get(), onStatus,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    }
  }

  base::Result<Response> Do(const Request& request) override {
    auto fail = [&](const std::string& cause) { return base::Fail(cause); };
    if (!session_) return fail(WinHttpErrorText(GetLastError()));
    const std::chrono::milliseconds limit = request.timeLimit.value_or(options_.timeout);
    const auto deadline = std::chrono::steady_clock::now() + limit;

    const std::wstring url = base::WideFromUtf8(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(WinHttpErrorText(GetLastError()));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(WinHttpErrorText(GetLastError()));
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET opened = WinHttpOpenRequest(connection.get(), base::WideFromUtf8(request.method).c_str(), path.c_str(),
                                          L"HTTP/1.1", WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (opened == nullptr) return fail(WinHttpErrorText(GetLastError()));
    AsyncRequest req(opened);
    const std::string timeLimit = base::Sprintf("the time limit of %s ms was reached", limit.count());
    DWORD error = 0, bytes = 0;
    using Step = AsyncRequest::Step;
    auto stepFailed = [&](Step step) { return fail(step == Step::timedOut ? timeLimit : WinHttpErrorText(error)); };
    // Like libcurl, follow no redirect: an answer is taken as it comes.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    if (options_.verify == Verify::off) {
      DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
    }
    std::wstring& headers = req.exchange().headers;
    for (const auto& [name, value] : request.headers) headers += base::WideFromUtf8(name + ": " + value + "\r\n");
    // The waits below hold the overall limit. WinHTTP's own limits are per
    // step and per request: set them to the whole limit, so that a request
    // given up on also ends inside WinHTTP. (Set on the shared session, they
    // would be one request's budget written over another's.)
    const int stepMs = static_cast<int>(limit.count());
    if (!WinHttpSetTimeouts(req.get(), stepMs, stepMs, stepMs, stepMs)) return fail(WinHttpErrorText(GetLastError()));
    if (request.body) req.exchange().body = *request.body;
    const DWORD bodySize = static_cast<DWORD>(req.exchange().body.size());
    void* body = request.body ? req.exchange().body.data() : WINHTTP_NO_REQUEST_DATA;
    auto send = [&] {
      return WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0);
    };
    if (Step st = req.run(send, deadline, error, bytes); st != Step::done) return stepFailed(st);
    auto receive = [&] { return WinHttpReceiveResponse(req.get(), nullptr); };
    if (Step st = req.run(receive, deadline, error, bytes); st != Step::done) return stepFailed(st);

    Response response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(WinHttpErrorText(GetLastError()));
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
      auto query = [&] { return WinHttpQueryDataAvailable(req.get(), nullptr); };
      if (Step st = req.run(query, deadline, error, bytes); st != Step::done) return stepFailed(st);
      if (bytes == 0) break;
      std::vector<char>& received = req.exchange().received;
      const DWORD wanted = std::min<DWORD>(bytes, static_cast<DWORD>(received.size()));
      auto read = [&] { return WinHttpReadData(req.get(), received.data(), wanted, nullptr); };
      if (Step st = req.run(read, deadline, error, bytes); st != Step::done) return stepFailed(st);
      response.body.append(received.data(), bytes);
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
