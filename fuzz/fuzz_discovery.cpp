// Any process listing: the options read from it must be what the
// leftmost-first patterns "--app-port=([0-9]*)" and
// "--remoting-auth-token=([0-9A-Za-z_-]*)" give. std::regex serves as the
// reference on inputs short enough for its per-character recursion.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string_view>

#include "discovery/discovery.h"

namespace {

struct Expected {
  bool found = false;
  std::string value;
};

Expected reference(std::string_view text, const std::regex& re) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(text.begin(), text.end(), m, re)) return {};
  return {true, m[1].str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const discovery::ClientOptions got = discovery::findClientOptions(text);
  if (size > 1024) return 0;
  static const std::regex portRe("--app-port=([0-9]*)");
  static const std::regex tokenRe("--remoting-auth-token=([0-9A-Za-z_-]*)");
  const Expected port = reference(text, portRe);
  const Expected token = reference(text, tokenRe);
  if (got.portFound != port.found || got.info.port != port.value || got.tokenFound != token.found ||
      got.info.authToken != token.value) {
    std::abort();
  }
  return 0;
}
