// The binding codec on any raw value text: decoding never crashes, and a text
// that decodes is written back exactly as it came (an event without a key
// aside: the empty string, null and "null" all write back as the empty
// string).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keybindings/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  keybindings::Binding binding;
  if (!binding.UnmarshalJSON(raw)) return 0;
  const bool unbound = raw == "\"\"" || raw == "null" || raw == "\"null\"";
  if (!binding.Named()) std::abort();
  if (binding.MarshalJSON() != (unbound ? std::string_view("\"\"") : raw)) std::abort();
  return 0;
}
