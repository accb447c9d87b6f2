// Waiting is injected wherever a loop polls, so that tests run the loop
// without real waits.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace base {

// Blocks the calling thread for the given time (or, in tests, records it).
using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline Sleeper RealSleeper() {
  return [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

}  // namespace base
