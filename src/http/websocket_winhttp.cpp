// WebSocket over WinHTTP's own calls, in asynchronous mode as the HTTP
// client: a Receive waits for its completion or for Close, whichever comes
// first, and a receive given up on may go on inside WinHTTP until the
// handle is closed, so everything WinHTTP may still touch lives in a
// Pending that the last handle's HANDLE_CLOSING deletes.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/win32.h"
#include "http/websocket.h"
#include "http/winhttp_shared.h"

namespace http {
namespace {

// The meeting point of WinHTTP's threads and the thread that uses the socket. A step clears
// `completed`, starts a WinHTTP call and waits on cv; onStatus stores the result and wakes it.
// There is one result slot, so only one step may be under way at a time. All fields but the two
// buffers are read and written under mu once handles exist.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  DWORD completed = 0;  // the WINHTTP_CALLBACK_STATUS_* of the step awaited; 0 while it runs
  DWORD error = 0;      // with REQUEST_ERROR
  DWORD bytes = 0;      // with READ_COMPLETE
  WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
  // Never cleared: after Close or a break, each new Send or Receive is refused.
  bool closeAsked = false;
  // Goes to 1 for the request and 2 with the WebSocket, then falls as each reports HANDLE_CLOSING.
  int handles = 0;         // the handles whose context this is, not yet closing
  bool abandoned = false;  // the owner has gone: the last HANDLE_CLOSING deletes this
  std::vector<char> received = std::vector<char>(64 * 1024);
  std::string sending;
};

// Records a completion and wakes the waiter. It may run on a WinHTTP thread or, from inside a
// WinHTTP call, on the caller's own, so callers must not hold mu across such calls.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  auto* x = reinterpret_cast<Pending*>(context);
  if (x == nullptr) return;  // the session's and connection's own notices
  std::unique_lock<std::mutex> lock(x->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE: x->completed = status; break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      // The status structure is only good during the callback, so its fields are copied out.
      const auto* s = static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info);
      x->bytes = s->dwBytesTransferred;
      x->type = s->eBufferType;
      x->completed = status;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      // A WebSocket's error result begins with the request's.
      x->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      x->completed = status;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // Whichever comes second, the last closing or the owner's departure, deletes the Pending;
      // when the count reaches 0 first, the destructor does it.
      if (--x->handles == 0 && x->abandoned) {
        // The mutex is part of *x and must be released before the delete.
        lock.unlock();
        delete x;
        return;
      }
      break;
    default: return;
  }
  x->cv.notify_all();
}

class WinHttpWebSocket final : public WebSocket {
 public:
  WinHttpWebSocket() : pending_(new Pending) {}
  ~WinHttpWebSocket() override {
    bool unused;
    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      pending_->abandoned = true;
      // Zero means that no handle was adopted or that all have finished closing, so no
      // HANDLE_CLOSING is left to delete the Pending. socket_ is null then, as an open socket
      // keeps a count.
      unused = pending_->handles == 0;
    }
    if (unused) delete pending_;
    // Each close may call back at once, on this thread, and delete the
    // Pending: no lock is held across it.
    if (socket_ != nullptr) WinHttpCloseHandle(socket_);
    connection_.reset();
    session_.reset();
  }

  // Builds session, connection and request in turn. The request serves only for the upgrade and is
  // closed whether that works or not.
  base::Status Open(const WebSocketTarget& target) {
    session_.reset(WinHttpOpen(L"vexo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                               WINHTTP_FLAG_ASYNC));
    if (!session_) return base::Fail(WinHttpErrorText(GetLastError()));
    // Handles made from the session inherit its callback, so it is set before the connection and
    // request are created.
    WinHttpSetStatusCallback(session_.get(), onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    connection_.reset(WinHttpConnect(session_.get(), base::WideFromUtf8(target.host).c_str(),
                                     static_cast<INTERNET_PORT>(target.port), 0));
    if (!connection_) return base::Fail(WinHttpErrorText(GetLastError()));
    HINTERNET request = WinHttpOpenRequest(connection_.get(), L"GET", base::WideFromUtf8(target.path).c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (request == nullptr) return base::Fail(WinHttpErrorText(GetLastError()));
    adopt(request);
    auto status = upgrade(request, target);
    WinHttpCloseHandle(request);  // the WebSocket, when there is one, lives on its own handle
    return status;
  }

  // Copies the text into the Pending, because WinHTTP may still read it after a Close has made
  // this return.
  base::Status Send(std::string_view text) override {
    if (socket_ == nullptr) return base::Fail("the connection is closed");
    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      if (pending_->closeAsked) return base::Fail("the connection is closed");
      // Cleared before the call starts: the completion can arrive before the wait begins, and
      // clearing later would lose it.
      pending_->completed = 0;
      pending_->sending.assign(text);
    }
    // The WebSocket calls return their error code directly rather than through GetLastError.
    const DWORD sent = WinHttpWebSocketSend(socket_, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                            pending_->sending.data(), static_cast<DWORD>(pending_->sending.size()));
    if (sent != NO_ERROR) return broken(WinHttpErrorText(sent));
    return awaitStep(WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE, std::nullopt);
  }

  // Joins the pieces of a text message until the one marked as its end. The buffer holds 65536
  // bytes, so a message of 100000 bytes takes at least two rounds of the loop.
  base::Result<std::string> Receive() override {
    if (socket_ == nullptr) return base::Fail(failure_.empty() ? "the connection is closed" : failure_);
    std::string message;
    bool skipping = false;  // the rest of a binary message
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(pending_->mu);
        // This also keeps a new read from using the buffer while one given up on may still be
        // writing to it.
        if (pending_->closeAsked) return base::Fail("the connection is closed");
        pending_->completed = 0;
      }
      const DWORD asked = WinHttpWebSocketReceive(socket_, pending_->received.data(),
                                                  static_cast<DWORD>(pending_->received.size()), nullptr, nullptr);
      if (asked != NO_ERROR) return std::unexpected(broken(WinHttpErrorText(asked)).error());
      if (auto done = awaitStep(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, std::nullopt); !done) {
        return std::unexpected(done.error());
      }
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
      {
        std::lock_guard<std::mutex> lock(pending_->mu);
        type = pending_->type;
        if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
            type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE) {
          if (!skipping) message.append(pending_->received.data(), pending_->bytes);
        }
      }
      // Checked after each piece, so the text held exceeds the limit by one buffer at most before
      // the connection is broken.
      if (message.size() > webSocketMessageMost) return std::unexpected(broken("a message was too long").error());
      switch (type) {
        case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
          if (!skipping) return message;
          skipping = false;
          message.clear();
          break;
        case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: skipping = true; break;
        // The end of a binary message, or a whole one: drop it and wait for the next.
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
          skipping = false;
          message.clear();
          break;
        case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE:
          // The peer's close goes through broken, so that later calls fail too.
          return std::unexpected(broken("the client closed the connection").error());
        default: break;  // a UTF-8 fragment: the message goes on
      }
    }
  }

  // Only raises the flag and wakes the waiter. The handle stays open until the destructor, so the
  // other thread never finds it closed in the middle of a call.
  void Close() override {
    std::lock_guard<std::mutex> lock(pending_->mu);
    pending_->closeAsked = true;
    pending_->cv.notify_all();
  }

 private:
  // Makes the Pending the handle's callback context. The count goes up first, so that it already
  // covers the handle when its HANDLE_CLOSING comes to take it down.
  void adopt(HINTERNET handle) {
    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      ++pending_->handles;
    }
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending_);
    WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  }

  // Sends the opening request, requires a 101 answer and turns the request into a WebSocket
  // handle. Both waits share one deadline, so time spent on sending is taken from what is left for
  // the answer.
  base::Status upgrade(HINTERNET request, const WebSocketTarget& target) {
    const auto deadline = std::chrono::steady_clock::now() + target.timeout;
    const int stepMs = static_cast<int>(target.timeout.count());
    // These limits apply per step, the deadline to the whole; they make a step that was given up
    // on end inside WinHTTP as well.
    if (!WinHttpSetTimeouts(request, stepMs, stepMs, stepMs, stepMs))
      return base::Fail(WinHttpErrorText(GetLastError()));
    // A redirect is not followed, so it fails the status check below.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    if (target.verify == Verify::off) {
      DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
    }
    // Must be set before sending, as it makes WinHTTP add the upgrade headers. The option takes no
    // value, hence the null and 0.
    if (!WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
      return base::Fail(WinHttpErrorText(GetLastError()));
    }
    std::wstring headers;
    for (const auto& [name, value] : target.headers) headers += base::WideFromUtf8(name + ": " + value + "\r\n");
    if (!target.subprotocol.empty())
      headers += base::WideFromUtf8("Sec-WebSocket-Protocol: " + target.subprotocol + "\r\n");

    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      pending_->completed = 0;
    }
    // A length of -1 has WinHTTP measure the terminated header string itself.
    if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return base::Fail(WinHttpErrorText(GetLastError()));
    }
    if (auto sent = awaitStep(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline); !sent) return sent;
    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      // Without this the finished send would still be in `completed`: the next wait would return
      // at once and, not finding HEADERS_AVAILABLE, report a closed connection.
      pending_->completed = 0;
    }
    if (!WinHttpReceiveResponse(request, nullptr)) return base::Fail(WinHttpErrorText(GetLastError()));
    if (auto received = awaitStep(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, deadline); !received) return received;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return base::Fail(WinHttpErrorText(GetLastError()));
    }
    if (status != 101)
      return base::Failf("the client answered %s instead of opening the stream", std::to_string(status));
    // Counted before any callback of the new handle can come (WinHTTP may
    // call back inside the call, on this thread: no lock is held across it).
    {
      std::lock_guard<std::mutex> lock(pending_->mu);
      ++pending_->handles;
    }
    HINTERNET socket = WinHttpWebSocketCompleteUpgrade(request, reinterpret_cast<DWORD_PTR>(pending_));
    if (socket == nullptr) {
      // Read before locking, since other calls may overwrite the thread's last error.
      const DWORD error = GetLastError();
      std::lock_guard<std::mutex> lock(pending_->mu);
      // No handle came into being to report its closing, so the count is taken back; otherwise it
      // would never reach 0 and the Pending would stay.
      --pending_->handles;
      return base::Fail(WinHttpErrorText(error));
    }
    socket_ = socket;
    return {};
  }

  // Waits for the step under way, up to `deadline` when there is one.
  base::Status awaitStep(DWORD want, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock<std::mutex> lock(pending_->mu);
    // Tested under the lock before the first wait too, so a completion or Close that came earlier
    // is not missed.
    auto done = [&] { return pending_->completed != 0 || pending_->closeAsked; };
    if (deadline) {
      // A timeout leaves the step running. Only the upgrade passes a deadline; its failure makes
      // OpenWebSocket destroy the socket, which marks the Pending abandoned.
      if (!pending_->cv.wait_until(lock, *deadline, done)) return base::Fail("The operation timed out");
    } else {
      pending_->cv.wait(lock, done);
    }
    // Looked at before closeAsked, so a step that finished counts as done even if Close came at
    // the same moment.
    if (pending_->completed == want) return {};
    if (pending_->completed == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      const DWORD error = pending_->error;
      // broken calls Close, which takes the same mutex; holding it here would deadlock.
      lock.unlock();
      return broken(WinHttpErrorText(error));
    }
    return base::Fail("the connection is closed");
  }

  // Ends the connection for good: the first cause is kept in failure_, and Close makes later calls
  // fail. Must be called without mu held.
  base::Status broken(std::string why) {
    if (failure_.empty()) failure_ = why;
    Close();
    return base::Fail(std::move(why));
  }

  // A plain pointer, because ownership passes to the callback when handles are still open at
  // destruction.
  Pending* pending_;
  Handle session_;
  Handle connection_;
  HINTERNET socket_ = nullptr;
  std::string failure_;  // the sending and receiving thread's own
};

}  // namespace

base::Result<std::unique_ptr<WebSocket>> OpenWebSocket(const WebSocketTarget& target) {
  auto socket = std::make_unique<WinHttpWebSocket>();
  // A failed opening destroys the socket here, while WinHTTP may still be closing the request; the
  // Pending outlives it until then.
  if (auto opened = socket->Open(target); !opened) return std::unexpected(opened.error());
  return socket;
}

}  // namespace http
