// WebSocket over libwebsockets. Each connection has a context of its own,
// served only by the thread that sends and receives, so nothing of
// libwebsockets is shared between threads but lws_cancel_service, which
// its documentation allows from any thread.
#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "http/websocket.h"
#include "plog/plog.h"

namespace http {
namespace {

// libwebsockets writes its own log to stderr, into the player's console:
// only its errors are kept, in vexo's log.
void logFromLibrary(int, const char* line) {
  std::string text(line == nullptr ? "" : line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  plog::Infof("WebSocket library: %s", text);
}

// Nothing runs in the background: Open, Send and Receive each turn lws_service in a loop until the
// flag or queue they wait for changes, and the library calls on() from inside those turns to
// change it. broken_ and closeAsked_ end each loop and are never reset, so a finished connection
// stays finished.
class LwsWebSocket final : public WebSocket {
 public:
  ~LwsWebSocket() override {
    // Destroying the context can still call on() for an open connection; the members are alive
    // until this body ends, so those calls find them intact.
    if (context_ != nullptr) lws_context_destroy(context_);
  }

  base::Status Open(const WebSocketTarget& target) {
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { lws_set_log_level(LLL_ERR, logFromLibrary); });
    // Kept as a copy because on() reads the headers during later service turns, and the connect
    // strings below point into it.
    target_ = target;

    protocols_[0] = lws_protocols{};
    protocols_[0].name = "vexo";
    protocols_[0].callback = &LwsWebSocket::callback;
    protocols_[0].rx_buffer_size = 65536;
    protocols_[1] = lws_protocols{};  // the list's end

    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols_;
    // An id of -1 leaves the process's user and group as they are.
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    // Without verification the system's authorities are never asked, and
    // reading them all costs more than the rest of an opening.
    if (target.verify == Verify::off) info.options |= LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
    // One connection: without a limit the context sizes its tables by the
    // process's whole file limit.
    info.fd_limit_per_thread = 8;
    info.count_threads = 1;
    // The cast drops fractions: 2500 ms becomes 2 s, and 400 ms would become 0, which the library
    // takes as "use the default", hence the floor of 1.
    info.timeout_secs = static_cast<unsigned>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(target.timeout).count()));
    info.connect_timeout_secs = info.timeout_secs;
    // callback gets this pointer back through lws_context_user.
    info.user = this;
    context_ = lws_create_context(&info);
    if (context_ == nullptr) return base::Fail("the WebSocket library could not start");

    lws_client_connect_info connect{};
    connect.context = context_;
    connect.address = target_.host.c_str();
    connect.port = target_.port;
    connect.path = target_.path.c_str();
    connect.host = target_.host.c_str();
    connect.origin = target_.host.c_str();
    connect.protocol = target_.subprotocol.empty() ? nullptr : target_.subprotocol.c_str();
    connect.ssl_connection = LCCSCF_USE_SSL;
    if (target_.verify == Verify::off) {
      connect.ssl_connection |= LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK |
                                LCCSCF_ALLOW_EXPIRED | LCCSCF_ALLOW_INSECURE;
    }
    // The library fills wsi_ early, before the connect call returns, since callbacks may already
    // come from inside that call.
    connect.pwsi = &wsi_;
    // When the error callback has already run inside this call, broken_ is set and failure_ may
    // hold the real cause, so the null result is passed over here and reported after the loop.
    if (lws_client_connect_via_info(&connect) == nullptr && !broken_) {
      return base::Fail("could not start connecting");
    }
    while (!established_ && !broken_ && !closeAsked_.load()) lws_service(context_, 0);
    if (!established_) return base::Fail(failure_.empty() ? "the connection was closed" : failure_);
    return {};
  }

  // Queues the text and serves the connection until the writeable callback has taken it. Success
  // means that the library accepted the message, not that the peer has read it. Messages that
  // arrive meanwhile collect in incoming_ for the next Receive.
  base::Status Send(std::string_view text) override {
    // Also guards wsi_, which is null once the connection is destroyed; broken_ is set along with
    // that.
    if (broken_ || closeAsked_.load()) return base::Fail("the connection is closed");
    outgoing_.push_back(std::string(LWS_PRE, '\0') + std::string(text));
    lws_callback_on_writable(wsi_);
    while (!outgoing_.empty() && !broken_ && !closeAsked_.load()) lws_service(context_, 0);
    if (!outgoing_.empty()) return base::Fail(failure_.empty() ? "the connection is closed" : failure_);
    return {};
  }

  // Messages already queued are still handed out after the peer closes or the connection breaks,
  // one per call, and only then does it fail. After Close they are withheld.
  base::Result<std::string> Receive() override {
    while (incoming_.empty() && !broken_ && !closeAsked_.load()) lws_service(context_, 0);
    if (closeAsked_.load() || incoming_.empty()) {
      return base::Fail(failure_.empty() ? "the connection is closed" : failure_);
    }
    std::string message = std::move(incoming_.front());
    incoming_.pop_front();
    return message;
  }

  void Close() override {
    // The flag is set before the wake-up, so that the loop woken in the other thread sees it when
    // it tests its condition again.
    closeAsked_.store(true);
    lws_cancel_service(context_);
  }

 private:
  // Each context serves one connection: the context's user is its owner.
  static int callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
    auto* self = wsi == nullptr ? nullptr : static_cast<LwsWebSocket*>(lws_context_user(lws_get_context(wsi)));
    if (self == nullptr) return 0;
    return self->on(wsi, reason, in, len);
  }

  // Runs on the thread inside the library call. A return of -1 makes the library drop the
  // connection.
  int on(lws* wsi, lws_callback_reasons reason, void* in, size_t len) {
    switch (reason) {
      case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
        // Here `in` points to the write position in the handshake buffer and len is the room left.
        // Each header added moves *p forward, so the end is worked out once, before the first.
        auto** p = static_cast<unsigned char**>(in);
        unsigned char* end = *p + len;
        for (const auto& [name, value] : target_.headers) {
          // The library expects the header's name with its colon.
          const std::string key = name + ":";
          if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(key.c_str()),
                                          reinterpret_cast<const unsigned char*>(value.data()),
                                          static_cast<int>(value.size()), p, end) != 0) {
            return -1;
          }
        }
        return 0;
      }
      case LWS_CALLBACK_CLIENT_ESTABLISHED: established_ = true; return 0;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // The cause may come with a length, as a terminated string without one, or not at all.
        failure_ = in != nullptr && len > 0 ? std::string(static_cast<const char*>(in), len)
                   : in != nullptr          ? std::string(static_cast<const char*>(in))
                                            : "could not connect";
        broken_ = true;
        return 0;
      case LWS_CALLBACK_CLIENT_RECEIVE:
        // A message can arrive over many calls, so its type is noted at the first piece and holds
        // for the rest.
        if (lws_is_first_fragment(wsi) != 0) {
          partial_.clear();
          binary_ = lws_frame_is_binary(wsi) != 0;
        }
        // Tested before appending, so partial_ never grows past the limit; a message of exactly
        // 16777216 bytes still passes. Binary pieces are not stored and leave partial_ empty.
        if (partial_.size() + len > webSocketMessageMost) {
          failure_ = "a message was too long";
          broken_ = true;
          return -1;
        }
        if (!binary_) partial_.append(static_cast<const char*>(in), len);
        // The final frame may itself be split over calls, so the message is complete only when
        // none of that frame's payload remains.
        if (lws_is_final_fragment(wsi) != 0 && lws_remaining_packet_payload(wsi) == 0 && !binary_) {
          incoming_.push_back(std::move(partial_));
          partial_.clear();
        }
        return 0;
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (outgoing_.empty()) return 0;
        std::string& message = outgoing_.front();
        // The text begins after the reserved LWS_PRE bytes, where the library writes the frame
        // header: "hi" is stored as LWS_PRE + 2 bytes and sent with size 2.
        const size_t size = message.size() - LWS_PRE;
        auto* start = reinterpret_cast<unsigned char*>(message.data()) + LWS_PRE;
        if (lws_write(wsi, start, size, LWS_WRITE_TEXT) < static_cast<int>(size)) {
          failure_ = "could not send";
          broken_ = true;
          return -1;
        }
        outgoing_.pop_front();
        // One message is written per callback; any further one waits for the next time the socket
        // is writable.
        if (!outgoing_.empty()) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_CLOSED:
        // An earlier cause, such as a message too long, is kept, since the drop it led to can end
        // up here as well.
        if (failure_.empty()) failure_ = "the client closed the connection";
        broken_ = true;
        return 0;
      case LWS_CALLBACK_WSI_DESTROY:
        broken_ = true;
        // The library frees the wsi after this call, so the pointer must not be used again.
        wsi_ = nullptr;
        return 0;
      default: return 0;
    }
  }

  WebSocketTarget target_;
  // The library goes on using this array after the context is created, so it lives as long as the
  // object.
  lws_protocols protocols_[2]{};
  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;
  // The one member that Close changes from another thread, hence atomic.
  std::atomic<bool> closeAsked_{false};
  // The sending and receiving thread's own, changed only inside lws_service.
  bool established_ = false;
  bool broken_ = false;
  bool binary_ = false;
  std::string failure_;
  std::string partial_;
  std::deque<std::string> incoming_;
  std::deque<std::string> outgoing_;  // each with LWS_PRE bytes of room before the text
};

}  // namespace

base::Result<std::unique_ptr<WebSocket>> OpenWebSocket(const WebSocketTarget& target) {
  auto socket = std::make_unique<LwsWebSocket>();
  // On failure the unique_ptr destroys the socket and with it any context already created.
  if (auto opened = socket->Open(target); !opened) return std::unexpected(opened.error());
  return socket;
}

}  // namespace http
