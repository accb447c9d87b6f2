// Standard output, where the player reads the program's messages, and
// standard error, where the log goes. Neither is written by the task that
// has something to say: one writer thread takes the texts from a bounded
// queue, so that no task waits on a console that does not take text (a
// Windows console with text selected blocks every write until the
// selection ends). Each text comes out whole and is flushed at once, so a
// pipe (a test, a terminal multiplexer) sees it without delay.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// How many texts may wait for the writer. When the queue is full, a log
// record is dropped, and so is a message once twice as many wait; the
// writer says how many were dropped when it catches up.
inline constexpr size_t outputQueueLimit = 512;

// Queues `text` for standard output. Never blocks on the output. Safe from
// any thread.
void Print(std::string_view text);

// Queues a whole log record for the log: the log file once KeepLogIn has
// opened one, and standard error unless RecordsToStandardError(false).
// Never blocks on the output. Safe from any thread.
void PrintRecord(std::string_view record);
// The same for a record of what stops the process: standard error has it
// in every case.
void PrintFinalRecord(std::string_view record);

// From now on every record is appended to `path` too, a file vexo keeps:
// once it holds `limit` bytes, it becomes "<path>.old" (the older part,
// which replaces the one before) and a new one begins, so the two never
// hold more than twice `limit`. Fails, with the log left as it was, when
// the file cannot be opened. Call once, before the tasks start.
base::Status KeepLogIn(const std::filesystem::path& path, size_t limit);
// The file KeepLogIn keeps, on its own for tests. Not for concurrent use.
class LogFile {
 public:
  static base::Result<std::unique_ptr<LogFile>> Open(const std::filesystem::path& path, size_t limit);
  void Write(std::string_view record);

 private:
  LogFile(std::filesystem::path path, size_t limit) : path_(std::move(path)), limit_(limit) {}
  std::filesystem::path path_;
  size_t limit_;
  size_t size_ = 0;
  std::ofstream out_;
};

// How a text reaches a stream that is a console, where the system has a
// call of its own for that: a Windows console shows UTF-8 bytes written to
// it as the C runtime and the console version please (Wine's garbles them
// even with the console set to UTF-8), and its wide call as written.
// Returns false, the text unwritten, when `stream` is no console: it then
// goes out as UTF-8 bytes (a file, a pipe). Set once, before the tasks
// start.
using ConsoleWrite = std::function<bool(std::FILE* stream, std::string_view text)>;
void WriteConsolesWith(ConsoleWrite write);

// Whether records go to standard error as well (they do until this says
// otherwise): not when it is the player's window, which holds the lines
// meant for the player.
void RecordsToStandardError(bool on);

// Waits until everything queued is written, or `limit` has passed (an
// output that blocks for good must not keep the process from ending).
void FlushOutput(std::chrono::milliseconds limit = std::chrono::seconds(2));

// While alive, everything Print writes is kept here instead of reaching
// standard output, at once and in the caller's thread. For tests; captures
// nest, the newest one wins.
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

// While alive, the writer thread hands each text to `write` instead of the
// stream. For tests of an output that blocks; one at a time. The destructor
// waits until the writer has left `write`, so `write` must return by then.
class ScopedOutputWriter {
 public:
  using Write = std::function<void(std::FILE* stream, std::string_view text)>;
  explicit ScopedOutputWriter(Write write);
  ~ScopedOutputWriter();
  ScopedOutputWriter(const ScopedOutputWriter&) = delete;
  ScopedOutputWriter& operator=(const ScopedOutputWriter&) = delete;
};

}  // namespace base
