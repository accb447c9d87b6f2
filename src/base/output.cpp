#include "base/output.h"

#include <cstdio>
#include <mutex>

namespace base {
namespace {

std::mutex outputMu;
std::string* captured = nullptr;  // guarded by outputMu

}  // namespace

void Print(std::string_view text) {
  std::lock_guard<std::mutex> lock(outputMu);
  if (captured != nullptr) {
    captured->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

ScopedOutputCapture::ScopedOutputCapture() {
  std::lock_guard<std::mutex> lock(outputMu);
  outer_ = captured;
  captured = &text_;
}

ScopedOutputCapture::~ScopedOutputCapture() {
  std::lock_guard<std::mutex> lock(outputMu);
  captured = outer_;
}

std::string ScopedOutputCapture::Text() const {
  std::lock_guard<std::mutex> lock(outputMu);
  return text_;
}

}  // namespace base
