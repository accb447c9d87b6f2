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
  captured = new std::string();
}

ScopedOutputCapture::~ScopedOutputCapture() {
  std::lock_guard<std::mutex> lock(outputMu);
  delete captured;
  captured = nullptr;
}

std::string ScopedOutputCapture::Text() const {
  std::lock_guard<std::mutex> lock(outputMu);
  return captured != nullptr ? *captured : std::string();
}

}  // namespace base
