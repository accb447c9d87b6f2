// Standard output, where the player reads the program's messages. Shared by
// every thread: each call's text comes out whole and is flushed at once, so a
// pipe (a test, a terminal multiplexer) sees it without delay.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Writes `text` to standard output and flushes. Safe from any thread.
void Print(std::string_view text);

// While alive, everything Print writes is kept here instead of reaching
// standard output. For tests; captures nest, the newest one wins.
class ScopedOutputCapture {
 public:
  ScopedOutputCapture();
  ~ScopedOutputCapture();
  ScopedOutputCapture(const ScopedOutputCapture&) = delete;
  ScopedOutputCapture& operator=(const ScopedOutputCapture&) = delete;

  // What was printed so far.
  std::string Text() const;

 private:
  std::string text_;
  std::string* outer_ = nullptr;
};

}  // namespace base
