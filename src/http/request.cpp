#include <algorithm>
#include <cctype>

#include "http/http.h"

namespace http {

base::Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body) {
  std::string_view rest = url;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return base::Failf("parse \"%s\": unsupported protocol scheme", url);
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return base::Failf("parse \"%s\": no host in URL", url);
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return base::Failf("parse \"%s\": invalid port \"%s\" after host", url, port);
    }
  }
  return Request{std::move(method), std::move(url), {}, std::move(body), std::nullopt};
}

}  // namespace http
