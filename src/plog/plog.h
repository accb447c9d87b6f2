// The diagnostic log: one process-wide record stream on standard error,
// written by the output's writer thread (base/output.h), so that no task
// waits on it.
//
// A record is "YYYY/MM/DD HH:MM:SS message" in local time, with a line feed
// added only when the message lacks one. Records from different threads never
// interleave. Formats take "%s" placeholders (base::Sprintf): pass outside
// text as an argument, never as the format.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace plog {

// Writes one record made from an already formatted message.
void Write(std::string_view message);

// The run's first record, "<who> starts: <details>". `who` ("vexo 0.1.0,
// process 4242") names the run in its last record too, so that whoever
// reads a log file that keeps several runs tells one from the next. Call
// once, before the tasks start.
void StartRun(std::string who, std::string_view details);

// The run's last record, "<who> ends: <why>" ("Ctrl+C", "its window was
// closed"), written once: the first way out says why, later calls write
// nothing, and so does a call before StartRun. Returns once the output has
// taken it (or blocked too long). Safe from any thread.
void EndRun(std::string_view why);

// From now on, records hold "<hidden>" wherever they would hold `secret`
// (the client's password, its basic credentials), whatever text an error
// carries. Texts shorter than 8 bytes are no secret of that kind and are
// ignored. The newest 32 are kept. Safe from any thread.
void NeverLog(std::string_view secret);

// Writes the record and the run's last record (see EndRun), waits (a
// little at most) until the output has taken everything queued, runs the
// hook set by
// SetBeforeFatalExit, and ends the process with exit status 1, without
// running destructors that other threads may still depend on.
[[noreturn]] void WriteAndExit(std::string_view message);

// What a fatal exit does last, after its record is out (on Windows: keep a
// console window of the program's own open until the player has read it).
// Set once at start, before any task runs.
void SetBeforeFatalExit(std::function<void()> hook);

// Waits for the output in the same way, runs the same hook and ends the process with
// `status`: an exit the program chose, with nothing to log.
[[noreturn]] void ExitWithoutRecord(int status);

// One-off progress notes.
template <class... Args>
void Infof(std::string_view format, const Args&... args) {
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

// For a record that would come on every poll ("the phase is Lobby"): it is
// written only when its text differs from the one written last through the
// same object. Safe from any thread.
class WhenChanged {
 public:
  void Write(std::string message);

 private:
  std::mutex mu_;
  std::optional<std::string> last_;  // guarded by mu_
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// For a record a task may write again every few seconds (a save tried
// again while the disk refuses): written at most once a minute for each
// key, the next one saying how many were left out. Safe from any thread.
class AtMostEveryMinute {
 public:
  explicit AtMostEveryMinute(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}
  void Write(const std::string& key, std::string_view message);

 private:
  struct Last {
    std::chrono::steady_clock::time_point at;
    int leftOut = 0;
  };
  const Clock clock_;
  std::mutex mu_;
  std::map<std::string, Last> last_;  // guarded by mu_
};

// For a failure that may come again on every poll: written when it starts,
// at most once a minute while it lasts (the newest text, with " (still
// failing)"), and once when it ends. One owner; not for concurrent use.
class Failing {
 public:
  static constexpr std::chrono::minutes reminder{1};

  // `recovered` is the record written when a failure ends.
  explicit Failing(std::string recovered, Clock clock = std::chrono::steady_clock::now);

  void Failed(std::string_view message);
  void Succeeded();
  bool IsFailing() const { return failing_; }

 private:
  const std::string recovered_;
  const Clock clock_;
  bool failing_ = false;
  std::chrono::steady_clock::time_point written_;
};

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
