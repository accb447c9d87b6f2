// WinHTTP against small peers of the test's own on loopback: one that
// redirects, one that stalls inside the headers, and none at all.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "http/http.h"

namespace http {
namespace {

using testing::HasSubstr;

// Accepts connections on 127.0.0.1 and hands each to `serve` on its thread.
class Peer {
 public:
  // Leaving the port at zero lets the system pick a free one, which getsockname then reads back.
  // The socket is already listening before the thread starts, so a client may connect as soon as
  // the constructor returns.
  explicit Peer(std::function<void(SOCKET)> serve) : serve_(std::move(serve)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 4);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        // Counted before serving, so a client that has its response finds its connection already
        // in the count.
        ++connections_;
        serve_(s);
        closesocket(s);
      }
    });
  }
  // The order matters: the flag lets a running serve function end early, closing the listener
  // makes accept fail and the loop return, and only then can join finish. A serve function that
  // never returns would block here.
  ~Peer() {
    stopping_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connections() const { return connections_; }
  bool stopping() const { return stopping_; }

 private:
  std::function<void(SOCKET)> serve_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Reads up to the blank line that ends the headers, or until the client closes or an error occurs.
// A body is not waited for.
void readRequest(SOCKET s) {
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
}

void sendText(SOCKET s, const std::string& text) { send(s, text.data(), static_cast<int>(text.size()), 0); }

TEST(WinHttp, FollowsNoRedirect) {
  Peer peer([](SOCKET s) {
    readRequest(s);
    // With "Connection: close", following the redirect would take a second connection, which the
    // count below would show.
    sendText(s, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  auto client = NewClient({std::chrono::seconds(5), Verify::on});
  auto response = client->Do(*NewRequest("GET", peer.url("/api/versions.json"), std::nullopt));
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(peer.connections(), 1);
}

// The status line comes, then the headers a byte at a time: no single step
// waits long, but the exchange must still end at its overall limit.
TEST(WinHttp, OneTimeLimitForTheWholeExchange) {
  // The serve function needs the peer, which does not exist yet when the lambda is made. The
  // pointer is set before the client first connects, so it is never null when used.
  Peer* self = nullptr;
  Peer peer([&self](SOCKET s) {
    readRequest(s);
    sendText(s, "HTTP/1.1 200 OK\r\n");
    // At most 300 steps of 100 ms, about 30 seconds, far past the 1500 ms limit; the flag ends it
    // sooner once the peer is destroyed.
    for (int i = 0; i < 300 && !self->stopping(); ++i) {
      sendText(s, "X");
      Sleep(100);
    }
  });
  self = &peer;
  auto client = NewClient({std::chrono::milliseconds(1500), Verify::on});
  auto response = client->Do(*NewRequest("GET", peer.url("/slow"), std::nullopt));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().Text(), HasSubstr("the time limit of 1500 ms was reached"));
}

TEST(WinHttp, ErrorsAreWordsWithTheirNumber) {
  int port = 0;
  {
    // Lives only long enough to be given a port; after this block nothing of the test listens
    // there, so the connection is refused.
    Peer gone([](SOCKET) {});
    port = std::stoi(gone.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  auto client = NewClient({std::chrono::seconds(5), Verify::on});
  auto response = client->Do(*NewRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt));
  ASSERT_FALSE(response.has_value());
  const std::string text = response.error().Text();
  EXPECT_THAT(text, HasSubstr("(error 12029)"));
  EXPECT_THAT(text, testing::Not(HasSubstr("Windows error")));
}

}  // namespace
}  // namespace http
