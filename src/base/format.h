// Type-safe "%s" formatting. Outside text (a champion name, an error text, a
// typed line) is only ever an argument, never a format, so a "%" inside it
// prints as itself.
#pragma once

#include <chrono>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

class Error;

// One formatting argument, already turned into its text.
class FormatArg {
 public:
  FormatArg(std::string_view text) : text_(text) {}
  FormatArg(const std::string& text) : text_(text) {}
  FormatArg(const char* text) : text_(text == nullptr ? "" : text) {}
  FormatArg(const Error& error);
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T value) : text_(std::to_string(value)) {}
  FormatArg(bool) = delete;

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Replaces each "%s" (or "%d") in `format` with the next argument's text and
// "%%" with "%". A placeholder without an argument prints "%!s(MISSING)";
// any other "%" sequence is copied as it stands.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// `when` in the machine's own time zone, as "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::chrono::system_clock::time_point when);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return Format(format, {FormatArg(args)...});
}

}  // namespace base
