#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "http/http.h"

namespace http {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

size_t onBody(char* data, size_t size, size_t n, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * n);
  return size * n;
}

// Keeps the last status line: "HTTP/1.1 204 No Content" gives "204 No Content".
size_t onHeader(char* data, size_t size, size_t n, void* userdata) {
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const size_t space = line.find(' ');
    *static_cast<std::string*>(userdata) = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
  }
  return size * n;
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(const Options& options) : options_(options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  base::Result<Response> Do(const Request& request) override {
    Easy easy = acquire();
    if (!easy) return base::Fail("unable to create a request");
    auto result = perform(easy.get(), request);
    release(std::move(easy));
    return result;
  }

 private:
  // Each handle keeps its own open connections; handing idle handles out
  // again is what reuses a connection for the next call.
  Easy acquire() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Easy e = std::move(idle_.back());
        idle_.pop_back();
        return e;
      }
    }
    return Easy(curl_easy_init());
  }

  void release(Easy easy) {
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(std::move(easy));
  }

  base::Result<Response> perform(CURL* h, const Request& request) {
    curl_easy_reset(h);  // keeps the handle's live connections
    Response response;
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.value_or(options_.timeout).count()));
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    const long verify = options_.verify == Verify::on ? 1L : 0L;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify * 2);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.statusLine);

    curl_slist* raw = nullptr;
    for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
    // libcurl would add a content type and an Expect header to any request
    // with a body; the peer gets only what the caller asked for.
    raw = curl_slist_append(raw, "Content-Type:");
    raw = curl_slist_append(raw, "Expect:");
    HeaderList headers(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET" && !request.body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
      // curl's own words for the failure, unless its detail only repeats
      // them after an address ("Failed to connect to 127.0.0.1 port 50123
      // after 0 ms: Couldn't connect to server"): short, and no address.
      const std::string brief = curl_easy_strerror(rc);
      std::string cause = errorText[0] != '\0' ? errorText : brief;
      if (cause.ends_with(": " + brief)) cause = brief;
      return base::Fail(cause);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (response.statusLine.empty()) response.statusLine = std::to_string(status);
    return response;
  }

  const Options options_;
  std::mutex mu_;
  std::vector<Easy> idle_;  // guarded by mu_
};

}  // namespace

std::unique_ptr<Client> NewClient(const Options& options) { return std::make_unique<CurlClient>(options); }

}  // namespace http
