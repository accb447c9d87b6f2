// A WebSocket client for text messages, one implementation per platform
// (websocket_lws.cpp over libwebsockets on POSIX, websocket_winhttp.cpp over
// WinHTTP's own WebSocket calls on Windows), chosen by the build.
//
// The connection is opened with TLS, straight to the host (never through a
// proxy), with the headers and subprotocol the caller gives.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "http/http.h"

namespace http {

struct WebSocketTarget {
  std::string host;  // a name or an IPv4 address
  int port = 443;
  std::string path = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // sent with the opening request
  std::string subprotocol;                                   // none when empty
  Verify verify = Verify::on;
  // The limit on opening: connecting, TLS and the upgrade together.
  std::chrono::milliseconds timeout = exchangeTimeLimit;
};

// The longest message taken: a longer one breaks the connection, so that a
// peer cannot make this program hold any amount of memory.
inline constexpr size_t webSocketMessageMost = size_t{16} << 20;

// One open connection. One thread sends and receives; Close may come from
// any other.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Sends one text message.
  virtual base::Status Send(std::string_view text) = 0;
  // The next text message, waiting as long as it takes (binary messages
  // are skipped). Fails once the connection is closed, by either side or
  // by Close, or broken, and every time after.
  virtual base::Result<std::string> Receive() = 0;
  // From any thread: ends the connection, and a Receive waiting fails.
  virtual void Close() = 0;

 protected:
  WebSocket() = default;
};

// Opens a connection. Fails with the cause alone, as Client::Do does: the
// caller says which connection failed.
base::Result<std::unique_ptr<WebSocket>> OpenWebSocket(const WebSocketTarget& target);

}  // namespace http
