// Any settings file content: a set that decodes must encode, and the encoding
// must decode to the same encoding (what is stored reads back unchanged).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keybindings/keybindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  keybindings::KeyBindings kb;
  if (!json::Decode(std::string_view(reinterpret_cast<const char*>(data), size), kb, json::Trailing::forbid)) return 0;
  auto encoded = json::Encode(kb);
  if (!encoded) std::abort();
  keybindings::KeyBindings again;
  if (!json::Decode(*encoded, again, json::Trailing::forbid)) std::abort();
  if (*json::Encode(again) != *encoded) std::abort();
  return 0;
}
