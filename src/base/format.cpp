#include "base/format.h"

#include <cstdio>
#include <ctime>

#include "base/error.h"

namespace base {

FormatArg::FormatArg(const Error& error) : text_(error.Text()) {}

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return "an unknown time";
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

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
