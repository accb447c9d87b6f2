#pragma once

#include <string>
#include <string_view>

namespace base {

// Each character of UTF-8 `text` by its simple Unicode lower-case mapping
// ("ÉLISE" gives "élise", "Σ" gives "σ", "İ" gives "i"), the same on every
// platform whatever the locale. Bytes that are not UTF-8 stay as they are.
std::string LowerCase(std::string_view text);

}  // namespace base
