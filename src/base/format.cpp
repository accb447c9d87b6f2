/*
 * Expands placeholders in one left-to-right pass, appending argument texts straight to the output,
 * so a "%" inside an argument is never scanned.
 */
#include "base/format.h"

#include "base/error.h"

namespace base {

FormatArg::FormatArg(const Error& error) : text_(error.Text()) {}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  const FormatArg* next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A "%" in last place is copied here, which keeps the format[i + 1] read below in range.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char verb = format[i + 1];
    if (verb == 's' || verb == 'd') {
      if (next != args.end()) {
        out += next->Text();
        ++next;
      } else {
        out += "%!";
        out += verb;
        out += "(MISSING)";
      }
      ++i;
    } else if (verb == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace base
