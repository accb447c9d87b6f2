#include <charconv>

#include "http/websocket.h"
#include "lolclient/lolclient.h"
#include "lolclient/stream.h"

namespace lolclient {
namespace {

class WebSocketConnection final : public StreamConnection {
 public:
  explicit WebSocketConnection(std::unique_ptr<http::WebSocket> socket) : socket_(std::move(socket)) {}
  base::Status Send(std::string_view message) override { return socket_->Send(message); }
  base::Result<std::string> Receive() override { return socket_->Receive(); }
  // Another thread may call this while Receive is waiting, so nothing here holds a lock that
  // Receive would need.
  void Close() override { socket_->Close(); }

 private:
  std::unique_ptr<http::WebSocket> socket_;
};

}  // namespace

StreamDialer ClientStreamDialer(std::string port, std::string authToken) {
  return
      [port = std::move(port), authToken = std::move(authToken)]() -> base::Result<std::unique_ptr<StreamConnection>> {
        int number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // The whole text must be a number from 1 to 65535: "2999x" parses as 2999 but stops before
        // the end, and is refused.
        if (ec != std::errc{} || end != port.data() + port.size() || number <= 0 || number > 65535) {
          return base::Failf("the client's port \"%s\" is not a port", port);
        }
        http::WebSocketTarget target{
            .host = "127.0.0.1",
            .port = number,
            .path = "/",
            .headers = {{"Authorization", "Basic " + AuthorizationToken(authToken)}},
            // The client answers only subscriptions of the WAMP 1.0 it speaks.
            .subprotocol = "wamp",
            .verify = http::Verify::off,
        };
        auto socket = http::OpenWebSocket(target);
        if (!socket) return base::Failf("could not open the client's event stream: %s", socket.error());
        return std::make_unique<WebSocketConnection>(std::move(*socket));
      };
}

}  // namespace lolclient
