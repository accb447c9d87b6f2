// Errors are values: every call that can fail returns base::Result<T>
// (std::expected) and nothing is thrown across module boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/format.h"

namespace base {

// A failure, carrying one human-readable text. Callers add their own context
// by formatting a text around the callee's ("Error performing X: %s").
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// For calls that have no result beyond success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

// Fail with a formatted text; see base::Sprintf for the placeholders.
template <class... Args>
std::unexpected<Error> Failf(std::string_view format, const Args&... args) {
  return Fail(Sprintf(format, args...));
}

}  // namespace base
