// The binding codec on any raw value text: decoding never crashes, and a text
// that decodes is written back exactly as it came (the empty string aside,
// which leaves the keys as they were).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keybindings/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  keybindings::Binding binding;
  if (!binding.UnmarshalJSON(raw)) return 0;
  if (raw != "\"\"" && binding.MarshalJSON() != raw) std::abort();
  return 0;
}
