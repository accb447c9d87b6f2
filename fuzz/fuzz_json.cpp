// Any text through the JSON layer: parsing in both modes, and a value that
// parsed must encode to text that parses again and, from then on, encodes
// the same (the first encoding may only replace bytes that are not UTF-8 by
// \ufffd, which reads back as the character itself).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::Parse(text, json::Trailing::ignore);
  json::Value value;
  if (!json::Decode(text, value, json::Trailing::forbid)) return 0;
  auto encoded = json::Encode(value);
  if (!encoded) std::abort();
  json::Value again;
  if (!json::Decode(*encoded, again, json::Trailing::forbid)) std::abort();
  const std::string stable = *json::Encode(again);
  json::Value third;
  if (!json::Decode(stable, third, json::Trailing::forbid) || *json::Encode(third) != stable) std::abort();
  return 0;
}
