// The diagnostic log: one process-wide record stream on standard error.
//
// A record is "YYYY/MM/DD HH:MM:SS message" in local time, with a line feed
// added only when the message lacks one. Records from different threads never
// interleave. Formats take "%s" placeholders (base::Sprintf): pass outside
// text as an argument, never as the format.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace plog {

// Writes one record made from an already formatted message.
void Write(std::string_view message);

// Writes the record, flushes both output streams, runs the hook set by
// SetBeforeFatalExit, and ends the process with exit status 1, without
// running destructors that other threads may still depend on.
[[noreturn]] void WriteAndExit(std::string_view message);

// What a fatal exit does last, after its record is out (on Windows: keep a
// console window of the program's own open until the player has read it).
// Set once at start, before any task runs.
void SetBeforeFatalExit(std::function<void()> hook);

// Flushes both output streams, runs the same hook and ends the process with
// `status`: an exit the program chose, with nothing to log.
[[noreturn]] void ExitWithoutRecord(int status);

// One-off progress notes.
template <class... Args>
void Infof(std::string_view format, const Args&... args) {
  Write(base::Sprintf(format, args...));
}

// Notes repeated on every poll.
template <class... Args>
void Periodicf(std::string_view format, const Args&... args) {
  Write(base::Sprintf(format, args...));
}

// Recoverable failures.
template <class... Args>
void ErrorfWithBackup(std::string_view format, const Args&... args) {
  Write(base::Sprintf(format, args...));
}

// Failures that make going on pointless: ends the process with status 1.
template <class... Args>
[[noreturn]] void FatalfWithCode(std::string_view format, const Args&... args) {
  WriteAndExit(base::Sprintf(format, args...));
}

// The record for `message` written at `when` (local time).
std::string FormatRecord(std::chrono::system_clock::time_point when, std::string_view message);

// While alive, records go to `sink` instead of standard error. For tests;
// sinks nest, the newest one wins.
class ScopedSink {
 public:
  explicit ScopedSink(std::function<void(std::string_view record)> sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  std::function<void(std::string_view)> sink_;
  std::function<void(std::string_view)>* outer_ = nullptr;
};

}  // namespace plog
