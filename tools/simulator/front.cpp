/*
 * Ends TLS on one loopback port and splits connections by their first HTTP head: an upgrade to
 * websocket is served here, anything else is relayed to a second loopback port. One thread
 * accepts, and each connection gets a thread of its own, which alone touches its SSL object. Other
 * threads reach a WebSocket through its peer, whose queue and flags the connection's thread
 * collects after a byte on a pipe wakes its poll. Stopping shuts the sockets down, cuts the peers
 * and wakes the acceptor, then joins each thread before closing its descriptor.
 */
#include "front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace simulator {
namespace {

// Checked before each read, so an unfinished head may overshoot by less than one 16384-byte buffer
// before the connection is given up.
constexpr size_t headMost = 64 * 1024;
// Bounds the payload of one frame, 16 << 20 = 16777216 bytes; a frame that declares more ends the
// connection.
constexpr size_t messageMost = size_t{16} << 20;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Sends pieces of at most 1 << 20 bytes, so each length fits SSL_write's int; an empty string
// makes no call.
bool writeAll(SSL* ssl, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Builds an unmasked, final frame, as a server must send. A 5-byte text starts with 0x81 and 5;
// 300 bytes need the 16-bit length, written 126, 1, 44, since 300 = 1 * 256 + 44.
std::string frame(int opcode, const std::string& payload) {
  std::string out;
  out.push_back(static_cast<char>(0x80 | opcode));
  const size_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n < 65536) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  return out + payload;
}

class PeerImpl final : public WsPeer {
 public:
  PeerImpl() {
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    for (int fd : wake_) {
      // Non-blocking at both ends: the read in take stops when the pipe is empty, and a write to a
      // full pipe fails instead of blocking under mu_.
      if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PeerImpl() override {
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool SendText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (closing_) return false;
    out_.push_back(frame(1, text));
    wakeUp();
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
    wakeUp();
  }
  void Cut() override {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = cut_ = true;
    wakeUp();
  }

  int wakeFd() const { return wake_[0]; }
  // What the connection's thread sends now; `closing` and `cut` say how
  // it ends.
  std::deque<std::string> take(bool& closing, bool& cut) {
    char drain[64];
    // Emptied before the queue is taken: a frame added after this leaves a new byte, so the next
    // poll returns at once. Draining last could swallow that wake-up.
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard<std::mutex> lock(mu_);
    closing = closing_;
    cut = cut_;
    return std::exchange(out_, {});
  }
  void queueControl(std::string bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    out_.push_back(std::move(bytes));
  }

 private:
  void wakeUp() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  }

  std::mutex mu_;
  std::deque<std::string> out_;  // guarded by mu_: whole frames
  bool closing_ = false;         // guarded by mu_
  bool cut_ = false;             // guarded by mu_
  int wake_[2] = {-1, -1};
};

// Handlers are called on connection threads with mu_ free, so one may send or close, but a handler
// that called Stop would try to join its own thread.
class FrontImpl final : public Front {
 public:
  FrontImpl(SSL_CTX* ctx, int backendPort, FrontHandlers handlers)
      : ctx_(ctx), backendPort_(backendPort), handlers_(std::move(handlers)) {}
  ~FrontImpl() override { Stop(); }

  bool start(int port) {
    // A peer gone in the middle of a write must end that connection, not
    // the process that hosts the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return false;
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0) {
      ::close(listen_);
      // Reset so that Stop, run by the destructor, does not close the number again.
      listen_ = -1;
      return false;
    }
    // On failure listen_ stays open here and is closed by Stop when Start drops the object.
    if (::pipe(stopPipe_) != 0) return false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The destructor calls Stop again after an explicit one; this return keeps the descriptors
      // from being closed twice.
      if (stopped_) return;
      stopped_ = true;
      for (auto& c : conns_) ::shutdown(c.fd, SHUT_RDWR);
      for (auto& peer : peers_) peer->Cut();
    }
    if (stopPipe_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
    }
    // The acceptor goes first, so conns_ can gain nothing more once it is swapped out. The joins
    // below run without mu_, which ending WebSocket threads still need to leave peers_.
    if (acceptor_.joinable()) acceptor_.join();
    std::list<Conn> conns;
    {
      std::lock_guard<std::mutex> lock(mu_);
      conns.swap(conns_);
    }
    for (auto& c : conns) {
      c.thread.join();
      ::close(c.fd);
    }
    if (listen_ >= 0) ::close(listen_);
    for (int fd : stopPipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  struct Conn {
    int fd = -1;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      std::list<Conn> finished;
      std::lock_guard<std::mutex> lock(mu_);
      // Stop may have run since poll returned; a connection added now would miss its shutdown and
      // could leave Stop waiting on the join.
      if (stopped_) {
        ::close(fd);
        return;
      }
      for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->done->load()) {
          it->thread.join();
          ::close(it->fd);
          it = conns_.erase(it);
        } else {
          ++it;
        }
      }
      Conn& c = conns_.emplace_back();
      c.fd = fd;
      // The socket is closed only once its thread is joined, so that Stop
      // never shuts down a number the system has given to another.
      c.thread = std::thread([this, fd, done = c.done] {
        serve(fd);
        ::shutdown(fd, SHUT_RDWR);  // the peer sees the end now
        done->store(true);
      });
    }
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string bytes;
      char buf[16384];
      size_t end;
      while ((end = bytes.find("\r\n\r\n")) == std::string::npos && bytes.size() < headMost) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
      }
      if (end != std::string::npos) {
        // Keeps the blank line, as HeaderValue needs a line break after the last header. Bytes
        // past it may already be frames, so webSocket gets them separately; pass gets everything
        // unsplit.
        const std::string head = bytes.substr(0, end + 4);
        if (lower(HeaderValue(head, "upgrade")) == "websocket") {
          webSocket(ssl, fd, head, bytes.substr(end + 4));
        } else {
          pass(ssl, fd, bytes);
        }
      }
    }
    SSL_free(ssl);
  }

  // An HTTP connection: every byte to the API's server and back.
  void pass(SSL* ssl, int fd, const std::string& first) {
    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
    const int yes = 1;
    ::setsockopt(backend, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        sendAll(backend, first.data(), first.size())) {
      char buf[16384];
      for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
        // Bytes already decrypted inside the SSL object are invisible to poll, so while some are
        // pending the wait is skipped. revents then stays 0 and the backend is looked at on a
        // later turn.
        if (SSL_pending(ssl) == 0 && ::poll(fds, 2, -1) < 0) break;
        if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0 || !sendAll(backend, buf, static_cast<size_t>(n))) break;
        }
        if (fds[1].revents != 0) {
          const ssize_t n = ::recv(backend, buf, sizeof buf, 0);
          if (n <= 0 || !writeAll(ssl, std::string(buf, static_cast<size_t>(n)))) break;
        }
      }
    }
    ::close(backend);
  }

  // Runs opened, then message for each text, then closed, all on this thread; a refusal or a stop
  // before opened calls none of the three. rx starts with the bytes read along with the head.
  void webSocket(SSL* ssl, int fd, const std::string& head, std::string rx) {
    if (std::string refusal = handlers_.vetUpgrade ? handlers_.vetUpgrade(head) : ""; !refusal.empty()) {
      writeAll(ssl, refusal);
      return;
    }
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        WebSocketAccept(HeaderValue(head, "sec-websocket-key")) + "\r\n";
    if (const std::string asked = HeaderValue(head, "sec-websocket-protocol"); !asked.empty()) {
      // Picks the first protocol offered: "a, b" gives "a", and with no comma find returns npos,
      // which keeps the value whole.
      answer += "Sec-WebSocket-Protocol: " + asked.substr(0, asked.find(',')) + "\r\n";
    }
    if (!writeAll(ssl, answer + "\r\n")) return;
    auto peer = std::make_shared<PeerImpl>();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_) return;
      peers_.push_back(peer);
    }
    if (handlers_.opened) handlers_.opened(peer);
    std::string message;
    char buf[16384];
    bool open = true;
    while (open) {
      // Every whole frame received so far.
      while (open && rx.size() >= 2) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(rx[i]); };
        const bool fin = (byte(0) & 0x80) != 0;
        const int opcode = byte(0) & 0x0f;
        const bool masked = (byte(1) & 0x80) != 0;
        uint64_t length = byte(1) & 0x7f;
        size_t at = 2;
        if (length == 126) {
          // A break for missing bytes leaves rx untouched, so parsing starts over at the same
          // frame once more have arrived.
          if (rx.size() < 4) break;
          length = (uint64_t{byte(2)} << 8) | byte(3);
          at = 4;
        } else if (length == 127) {
          if (rx.size() < 10) break;
          length = 0;
          for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
          at = 10;
        }
        // Tested before the sum below, which therefore cannot overflow, and before waiting for a
        // payload of that size.
        if (length > messageMost) {
          open = false;
          break;
        }
        const size_t maskAt = at;
        // For a masked 5-byte text, at goes from 2 to 6 and the frame is whole at 11 bytes.
        if (masked) at += 4;
        if (rx.size() < at + length) break;
        std::string payload = rx.substr(at, length);
        if (masked) {
          for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ rx[maskAt + i % 4]);
        }
        rx.erase(0, at + length);
        switch (opcode) {
          case 0:
          case 1:
            // A message may span frames: "Hel" without fin, then "lo" as opcode 0 with fin, gives
            // "Hello". message is declared outside the loops because the parts may come in
            // separate reads.
            if (opcode == 1) message.clear();
            message += payload;
            if (fin && handlers_.message) handlers_.message(peer, std::exchange(message, {}));
            break;
          case 8:
            peer->queueControl(frame(8, payload.substr(0, 2)));
            peer->Close();
            break;
          case 9: peer->queueControl(frame(10, payload)); break;
          default: break;
        }
      }
      bool closing = false, cut = false;
      for (const std::string& bytes : peer->take(closing, cut)) {
        if (cut || !writeAll(ssl, bytes)) {
          open = false;
          break;
        }
      }
      if (closing) {
        // 0x03e8 is 1000, the normal-closure status.
        if (!cut) writeAll(ssl, frame(8, std::string("\x03\xe8", 2)));
        break;
      }
      if (!open) break;
      pollfd fds[2] = {{fd, POLLIN, 0}, {peer->wakeFd(), POLLIN, 0}};
      if (SSL_pending(ssl) == 0 && ::poll(fds, 2, -1) < 0) break;
      if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        rx.append(buf, static_cast<size_t>(n));
      }
    }
    peer->Cut();
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::erase(peers_, peer);
    }
    if (handlers_.closed) handlers_.closed(peer);
  }

  SSL_CTX* ctx_;
  int backendPort_;
  FrontHandlers handlers_;
  int listen_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::mutex mu_;
  bool stopped_ = false;                          // guarded by mu_
  std::list<Conn> conns_;                         // guarded by mu_
  std::vector<std::shared_ptr<PeerImpl>> peers_;  // guarded by mu_
};

}  // namespace

// Skips the request line and returns the first match; name has to be in lower case, as the
// header's side alone is folded. The split is at the first colon, so "Host: localhost:80" yields
// "localhost:80".
std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = head.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == name) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      while (!value.empty() && value.back() == ' ') value.pop_back();
      return value;
    }
    at = end;
  }
  return "";
}

std::string WebSocketAccept(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // The 20 digest bytes make 4 * (22 / 3) = 28 base64 characters, plus the NUL that
  // EVP_EncodeBlock adds and n leaves out.
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

std::unique_ptr<Front> Front::Start(SSL_CTX* ctx, int port, int backendPort, FrontHandlers handlers) {
  auto front = std::make_unique<FrontImpl>(ctx, backendPort, std::move(handlers));
  if (!front->start(port)) return nullptr;
  return front;
}

}  // namespace simulator
