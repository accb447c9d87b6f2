#include "base/output.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/typed_line.h"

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
  TypedLine* typed = nullptr;                     // set once, before the tasks start
  bool typedErrorToo = false;                     // set once, before the tasks start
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
  if (writer().typed != nullptr && (t.stream == stdout || (writer().typedErrorToo && t.stream == stderr))) {
    writer().typed->Show(t.text);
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
    // A note of the log file's own is a record like any other.
    auto toLog = [&](const std::string& text) {
      if (log == nullptr) return;
      if (auto note = log->Write(text); note && recordsOut) writeOut(Text{stderr, *note, Kind::record}, override);
    };
    if (next.kind != Kind::message) toLog(next.text);
    if (next.kind != Kind::record || recordsOut) writeOut(next, override);
    if (droppedNote) {
      toLog(droppedNote->text);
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

std::chrono::steady_clock::time_point LogFileSystem::Now() { return std::chrono::steady_clock::now(); }

base::Result<size_t> LogFileSystem::Append(std::ofstream& out, const std::filesystem::path& path) {
  out.clear();
  errno = 0;
  out.open(path, std::ios::binary | std::ios::app);
  if (!out.is_open()) {
    const int cause = errno;
    return base::Fail(cause != 0 ? std::generic_category().message(cause) : "the file cannot be opened for writing");
  }
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  return unknown ? 0 : static_cast<size_t>(size);
}

base::Status LogFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code failed;
  std::filesystem::rename(from, to, failed);
  if (failed) return base::Fail(failed.message());
  return {};
}

namespace {

// Never destroyed: the writer may use it as the process ends.
LogFileSystem& realLogFileSystem() {
  static LogFileSystem* real = new LogFileSystem;
  return *real;
}

std::string nameOf(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, size_t limit, LogFileSystem& system)
    : path_(std::move(path)), older_(std::filesystem::path(path_) += ".old"), limit_(limit), system_(system) {}

base::Result<std::unique_ptr<LogFile>> LogFile::Open(const std::filesystem::path& path, size_t limit,
                                                     LogFileSystem* system) {
  auto log = std::unique_ptr<LogFile>(new LogFile(path, limit, system != nullptr ? *system : realLogFileSystem()));
  auto opened = log->system_.Append(log->out_, path);
  if (!opened) return base::Fail("the file cannot be opened for writing");
  log->size_ = *opened;
  return log;
}

std::optional<std::string> LogFile::Write(std::string_view record) {
  const size_t incoming = waiting_.size() + record.size();
  std::optional<std::string> note;
  if ((full(incoming) || !out_.is_open() || intoOlder_) && (!retryAt_ || system_.Now() >= *retryAt_)) {
    if (auto why = settle(incoming)) {
      retryAt_ = system_.Now() + logRetryEvery;
      if (!told_) {
        told_ = true;
        const std::string where = !out_.is_open() ? "its records wait in memory"
                                  : intoOlder_    ? "it goes on in " + nameOf(older_)
                                                  : "it goes on in " + nameOf(path_) + " past its limit";
        note = base::Sprintf("(the log: %s; %s, and vexo tries again every %s seconds)\n", *why, where,
                             logRetryEvery.count());
      }
    } else {
      retryAt_.reset();
      told_ = false;
    }
  }
  if (note) put(*note);
  put(record);
  return note;
}

bool LogFile::full(size_t incoming) const { return !intoOlder_ && size_ > 0 && size_ + incoming > limit_; }

std::optional<std::string> LogFile::settle(size_t incoming) {
  std::optional<std::string> why;
  bool moved = false;
  // Records that waited in memory begin a new file too, when the file
  // they would follow is full.
  if (full(incoming)) {
    // Windows moves no file that is open, ours included.
    out_.close();
    if (auto renamed = system_.Rename(path_, older_); renamed) {
      moved = true;
      size_ = 0;
    } else {
      why = base::Sprintf("%s could not become %s (%s)", nameOf(path_), nameOf(older_), renamed.error());
    }
  }
  std::ofstream next;
  auto opened = system_.Append(next, path_);
  if (opened) {
    out_.close();
    out_ = std::move(next);
    size_ = *opened;
    intoOlder_ = false;
    return why;
  }
  const std::string refused = base::Sprintf("%s could not be opened (%s)", nameOf(path_), opened.error());
  why = why ? *why + ", and " + refused : refused;
  // The part just moved holds nothing newer than what comes, so records
  // appended to it stay in order; never an older part kept from before,
  // which the log's own file would then follow out of order.
  if (moved && system_.Append(out_, older_)) intoOlder_ = true;
  return why;
}

void LogFile::put(std::string_view text) {
  if (!out_.is_open()) {
    if (waiting_.size() + text.size() <= limit_) {
      waiting_.append(text);
    } else {
      ++lost_;
    }
    return;
  }
  if (!waiting_.empty() || lost_ > 0) {
    std::string earlier = std::move(waiting_);
    waiting_.clear();
    if (lost_ > 0) earlier += base::Sprintf("(%s records lost: no file of the log could be opened)\n", lost_);
    lost_ = 0;
    put(earlier);
  }
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!intoOlder_) size_ += text.size();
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

void ShowAboveTypedLine(TypedLine* typed, bool errorToo) {
  writer().typed = typed;
  writer().typedErrorToo = errorToo;
}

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
  // Captures form a stack through this pointer, so they must end in the reverse order of their
  // creation.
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
