// The client's port, as the real client serves it: HTTPS for the API and a
// WebSocket for the event stream on the same port and certificate. The
// front ends TLS, passes each HTTP connection on, byte for byte, to the
// API's plain server on another port, and serves the WebSocket itself.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <string>

namespace simulator {

// One upgraded connection. Safe from any thread.
class WsPeer {
 public:
  virtual ~WsPeer() = default;
  // Queues a text message; false once the connection is closing.
  virtual bool SendText(const std::string& text) = 0;
  // Ends the connection (a close frame, then the socket).
  virtual void Close() = 0;
  // Ends it at once, with no close frame: a broken connection.
  virtual void Cut() = 0;
};

struct FrontHandlers {
  // An upgrade request's head: empty to accept, else the whole HTTP answer
  // to send before closing.
  std::function<std::string(const std::string& head)> vetUpgrade;
  std::function<void(const std::shared_ptr<WsPeer>&)> opened;
  std::function<void(const std::shared_ptr<WsPeer>&, const std::string& text)> message;
  std::function<void(const std::shared_ptr<WsPeer>&)> closed;
};

class Front {
 public:
  // Serves `port` on 127.0.0.1 with `ctx` until Stop; nullptr when it
  // cannot bind. `ctx` must outlive the front.
  static std::unique_ptr<Front> Start(SSL_CTX* ctx, int port, int backendPort, FrontHandlers handlers);
  virtual ~Front() = default;
  // Closes the port and every connection, and waits for their threads.
  virtual void Stop() = 0;
};

// The value of the header `name` (in lower case) in an HTTP head, or "".
std::string HeaderValue(const std::string& head, const std::string& name);

// The Sec-WebSocket-Accept of a Sec-WebSocket-Key.
std::string WebSocketAccept(const std::string& key);

}  // namespace simulator
