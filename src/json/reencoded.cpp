/*
 * Copies text for decodeReencoded, replacing bytes that are not UTF-8.
 */
#include "json/reencoded.h"

#include "base/text.h"

namespace json::detail {

void AssignGenericText(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  // Plain ASCII, empty text included, needs no decoding.
  if (i == text.size()) {
    out.assign(text);
    return;
  }
  out.assign(text.substr(0, i));
  while (i < text.size()) {
    char32_t cp = 0;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
    } else if (const size_t n = base::DecodeUtf8(text.substr(i), cp)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      // Skips one byte only, so two bad bytes in a row give two replacements.
      ++i;
    }
  }
}

}  // namespace json::detail
