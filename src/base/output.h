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
#include <optional>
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
// hold more than twice `limit` while the system lets the files be moved.
// Fails, with the log left as it was, when the file cannot be opened. Call
// once, before the tasks start.
base::Status KeepLogIn(const std::filesystem::path& path, size_t limit);

// The steps of the log's file that another program can refuse: on Windows,
// one holding "<path>.old" or the log itself open without sharing (an
// editor, a scanner) refuses the move, or the log's opening. The real ones
// by default; tests refuse them.
class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  virtual std::chrono::steady_clock::time_point Now();
  // Opens `path` to append to, making it when missing and never cutting it:
  // the bytes it already holds.
  virtual base::Result<size_t> Append(std::ofstream& out, const std::filesystem::path& path);
  // Moves `from` over `to`, replacing it.
  virtual base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

// A move or an opening refused is tried again at the first record this
// long after the refusal; records meanwhile lose nothing written before.
inline constexpr std::chrono::seconds logRetryEvery{10};

// The file KeepLogIn keeps, on its own for tests. Not for concurrent use.
class LogFile {
 public:
  // `system` (the real one when null) must outlive the file.
  static base::Result<std::unique_ptr<LogFile>> Open(const std::filesystem::path& path, size_t limit,
                                                     LogFileSystem* system = nullptr);
  // Writes `record`. When the file could not be moved or opened again, the
  // record goes on past the limit in the file open, else into the older
  // part just closed, else into memory (up to `limit` bytes) until a file
  // takes it. Returns the note it wrote of a refusal, once for each run of
  // refusals, to be told wherever the log goes too.
  std::optional<std::string> Write(std::string_view record);

 private:
  LogFile(std::filesystem::path path, size_t limit, LogFileSystem& system);
  // Whether `incoming` more bytes would take the log's own file past its
  // limit.
  bool full(size_t incoming) const;
  // Past the limit, or with the log not in its own file: moves and opens
  // what the system lets. Returns why it could not, if it could not.
  std::optional<std::string> settle(size_t incoming);
  void put(std::string_view text);

  const std::filesystem::path path_, older_;
  const size_t limit_;
  LogFileSystem& system_;
  std::ofstream out_;
  size_t size_ = 0;         // of `path_`, as last written
  bool intoOlder_ = false;  // out_ writes `older_`: `path_` could not be opened after the move
  std::string waiting_;     // records no file took
  size_t lost_ = 0;         // records beyond what waiting_ holds
  bool told_ = false;       // the current run of refusals was noted
  std::optional<std::chrono::steady_clock::time_point> retryAt_;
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

class TypedLine;
// From now on the texts for standard output, and for standard error when
// `errorToo` (the same window), are shown through `typed`: above the line
// the player is typing. Set once, before the tasks start; `typed` lives as
// long as the process.
void ShowAboveTypedLine(TypedLine* typed, bool errorToo);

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
