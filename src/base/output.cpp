#include "base/output.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"

namespace base {
namespace {

// What a text is: a message for the player (standard output), a log
// record, or a record of what ends the process.
enum class Kind { message, record, finalRecord };

struct Text {
  std::FILE* stream;
  std::string text;
  Kind kind = Kind::message;
};

struct Writer {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Text> queue;                         // guarded by mu
  bool writing = false;                           // guarded by mu: the thread is inside a write
  size_t dropped = 0;                             // guarded by mu
  std::string* captured = nullptr;                // guarded by mu
  ScopedOutputWriter::Write* override = nullptr;  // guarded by mu
  bool started = false;                           // guarded by mu
  LogFile* log = nullptr;                         // set once, before the tasks start; only the writer writes it
  ConsoleWrite console;                           // set once, before the tasks start
  bool recordsToStderr = true;                    // guarded by mu
};

// Never destroyed: the writer thread and detached tasks may still use it
// while the process ends.
Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

void writeOut(const Text& t, ScopedOutputWriter::Write* override) {
  if (override != nullptr) {
    (*override)(t.stream, t.text);
    return;
  }
  if (writer().console && writer().console(t.stream, t.text)) return;
  std::fwrite(t.text.data(), 1, t.text.size(), t.stream);
  std::fflush(t.stream);
}

void run(Writer& w) {
  std::unique_lock<std::mutex> lock(w.mu);
  for (;;) {
    w.changed.wait(lock, [&] { return !w.queue.empty(); });
    Text next = std::move(w.queue.front());
    w.queue.pop_front();
    std::optional<Text> droppedNote;
    if (w.dropped > 0 && w.queue.empty()) {
      droppedNote = Text{stderr, Sprintf("(%s records dropped: the console did not take them in time)\n", w.dropped)};
      w.dropped = 0;
    }
    w.writing = true;
    ScopedOutputWriter::Write* override = w.override;
    LogFile* const log = w.log;
    const bool recordsOut = w.recordsToStderr;
    lock.unlock();
    if (log != nullptr && next.kind != Kind::message) log->Write(next.text);
    if (next.kind != Kind::record || recordsOut) writeOut(next, override);
    if (droppedNote) {
      if (log != nullptr) log->Write(droppedNote->text);
      if (recordsOut) writeOut(*droppedNote, override);
    }
    lock.lock();
    w.writing = false;
    w.changed.notify_all();
  }
}

void enqueue(std::FILE* stream, std::string_view text, Kind kind) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  if (w.queue.size() >= (kind == Kind::record ? outputQueueLimit : 2 * outputQueueLimit)) {
    ++w.dropped;
    return;
  }
  w.queue.push_back(Text{stream, std::string(text), kind});
  if (!w.started) {
    w.started = true;
    std::thread([&w] { run(w); }).detach();
  }
  w.changed.notify_all();
}

}  // namespace

void Print(std::string_view text) {
  {
    Writer& w = writer();
    std::lock_guard<std::mutex> lock(w.mu);
    if (w.captured != nullptr) {
      w.captured->append(text);
      return;
    }
  }
  enqueue(stdout, text, Kind::message);
}

void PrintRecord(std::string_view record) { enqueue(stderr, record, Kind::record); }
void PrintFinalRecord(std::string_view record) { enqueue(stderr, record, Kind::finalRecord); }

base::Result<std::unique_ptr<LogFile>> LogFile::Open(const std::filesystem::path& path, size_t limit) {
  auto log = std::unique_ptr<LogFile>(new LogFile(path, limit));
  log->out_.open(path, std::ios::binary | std::ios::app);
  if (!log->out_) return base::Fail("the file cannot be opened for writing");
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  log->size_ = unknown ? 0 : static_cast<size_t>(size);
  return log;
}

void LogFile::Write(std::string_view record) {
  if (size_ > 0 && size_ + record.size() > limit_) {
    out_.close();
    std::error_code ignored;
    std::filesystem::path older = path_;
    older += ".old";
    std::filesystem::rename(path_, older, ignored);
    out_.clear();
    out_.open(path_, std::ios::binary | std::ios::trunc);
    size_ = 0;
  }
  if (!out_) return;
  out_.write(record.data(), static_cast<std::streamsize>(record.size()));
  out_.flush();
  size_ += record.size();
}

base::Status KeepLogIn(const std::filesystem::path& path, size_t limit) {
  auto log = LogFile::Open(path, limit);
  if (!log) return std::unexpected(log.error());
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  // Never closed: the writer may use it as the process ends.
  w.log = log->release();
  return {};
}

void WriteConsolesWith(ConsoleWrite write) { writer().console = std::move(write); }

void RecordsToStandardError(bool on) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  w.recordsToStderr = on;
}

void FlushOutput(std::chrono::milliseconds limit) {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mu);
  w.changed.wait_for(lock, limit, [&] { return w.queue.empty() && !w.writing; });
}

ScopedOutputCapture::ScopedOutputCapture() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  outer_ = w.captured;
  w.captured = &text_;
}

ScopedOutputCapture::~ScopedOutputCapture() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  w.captured = outer_;
}

std::string ScopedOutputCapture::Text() const {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  return text_;
}

ScopedOutputWriter::ScopedOutputWriter(Write write) {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mu);
  // Whatever is queued before goes out as before.
  w.changed.wait(lock, [&] { return w.queue.empty() && !w.writing; });
  w.override = new Write(std::move(write));
}

ScopedOutputWriter::~ScopedOutputWriter() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mu);
  w.changed.wait(lock, [&] { return w.queue.empty() && !w.writing; });
  delete w.override;
  w.override = nullptr;
}

}  // namespace base
