// A small HTTPS client, one implementation per platform (http_curl.cpp on
// POSIX, http_winhttp.cpp on Windows), chosen by the build.
//
// Every exchange, from connecting to the last byte of the response, has one
// overall time limit. Connections never go through a proxy, whatever the
// environment says, speak HTTP/1.1 and are kept alive between calls, so a
// poll does not cost a new TLS handshake.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace http {

struct Response {
  int status = 0;
  std::string statusLine;  // the code, a space and the reason phrase: "204 No Content"
  std::string body;
};

struct Request {
  std::string method;  // "GET", "PATCH", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // This exchange's own limit, when it must be shorter than the client's
  // (a player waits on it).
  std::optional<std::chrono::milliseconds> timeLimit;
};

// A request for `url` ("http://" or "https://", a host, an optional port of
// digits, a path). Fails with a text saying what is wrong with the URL.
base::Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body);

enum class Verify { on, off };

// The limit on each exchange, from connecting to the last byte, that every
// client of this program uses.
inline constexpr std::chrono::seconds exchangeTimeLimit{5};

struct Options {
  std::chrono::milliseconds timeout = exchangeTimeLimit;
  // Off only for the local client, whose certificate is its own.
  Verify verify = Verify::on;
};

// Safe for concurrent calls from any number of threads.
class Client {
 public:
  virtual ~Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` and reads the whole response, whatever its status. Fails
  // (no connection, time limit, TLS failure, malformed response) with the
  // cause alone ("Couldn't connect to server"): the caller says in words
  // which request failed, and no URL (with its port) reaches the player's
  // window. Headers the caller gives are the only ones it adds beyond those
  // HTTP needs (host, length).
  virtual base::Result<Response> Do(const Request& request) = 0;

 protected:
  Client() = default;
};

std::unique_ptr<Client> NewClient(const Options& options);

}  // namespace http
