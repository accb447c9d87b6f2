#include "base/wide_input.h"

#include "base/text.h"

namespace base {
namespace {

constexpr char32_t replacement = 0xFFFD;
// Typed at the start of a line, the console's end of input; a player types
// it out of an "undo" habit, and it must not end the console for good.
constexpr char16_t ctrlZ = 0x1A;

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

Utf8FromUtf16Buf::int_type Utf8FromUtf16Buf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  out_.clear();
  char16_t units[512];
  while (out_.empty() && !ended_) {
    const size_t n = read_(units, sizeof units / sizeof units[0]);
    if (n > 0 && units[0] == ctrlZ) {
      out_ = "\n";  // an empty line; the rest of the line read goes with it
      break;
    }
    if (n == 0) {
      ended_ = true;
      if (pendingHigh_ != 0) AppendUtf8(replacement, out_);
      pendingHigh_ = 0;
      break;
    }
    for (size_t i = 0; i < n; ++i) {
      const char16_t u = units[i];
      if (pendingHigh_ != 0) {
        const char16_t high = pendingHigh_;
        pendingHigh_ = 0;
        if (isLow(u)) {
          AppendUtf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00), out_);
          continue;
        }
        AppendUtf8(replacement, out_);
      }
      if (isHigh(u)) {
        pendingHigh_ = u;  // its pair may come with the next read
      } else if (isLow(u)) {
        AppendUtf8(replacement, out_);
      } else {
        AppendUtf8(u, out_);
      }
    }
  }
  if (out_.empty()) return traits_type::eof();
  setg(out_.data(), out_.data(), out_.data() + out_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace base
