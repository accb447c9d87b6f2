// UTF-8 text from a source of UTF-16 text. The Windows console is read as
// wide text through it, so that a name typed with accents reaches the store
// as the same UTF-8 the champion catalogue uses, whatever code page the
// console is set to. A line that begins with Ctrl+Z (the console's end of
// input) reads as an empty line: only a console that is gone ends the input.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>

namespace base {

class Utf8FromUtf16Buf final : public std::streambuf {
 public:
  // Fills `buffer` with up to `capacity` UTF-16 units and returns how many;
  // 0 at the end of the input.
  using Reader = std::function<size_t(char16_t* buffer, size_t capacity)>;

  explicit Utf8FromUtf16Buf(Reader read) : read_(std::move(read)) {}

 protected:
  int_type underflow() override;

 private:
  const Reader read_;
  std::string out_;           // the UTF-8 of the last chunk read
  char16_t pendingHigh_ = 0;  // a high surrogate whose pair is still to come
  bool ended_ = false;
};

}  // namespace base
