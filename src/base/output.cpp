/*
 * Passes console texts from their callers to one detached thread through a bounded queue. Print
 * and PrintRecord meet in enqueue, which starts the thread with the first text; run takes the
 * texts in order and writes them with the mutex released. A single Writer holds the shared state,
 * and its one condition variable signals both new work and finished writes. Idle means an empty
 * queue and no write in progress: FlushOutput waits for that up to its limit, and both ends of
 * ScopedOutputWriter wait for it without one.
 */
#include "base/output.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"

namespace base {
namespace {

struct Text {
  std::FILE* stream;
  std::string text;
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
    // The note waits for the queue to run empty and goes out after the text just taken, so one
    // line sums up a whole burst of drops.
    if (w.dropped > 0 && w.queue.empty()) {
      droppedNote = Text{stderr, Sprintf("(%s records dropped: the console did not take them in time)\n", w.dropped)};
      w.dropped = 0;
    }
    // Set before the mutex is released: the text has already left the queue, so an empty queue
    // alone would tell a waiter that it was written.
    w.writing = true;
    // Used below without the mutex. It stays valid because the ScopedOutputWriter destructor
    // deletes it only once writing is false.
    ScopedOutputWriter::Write* override = w.override;
    lock.unlock();
    writeOut(next, override);
    if (droppedNote) writeOut(*droppedNote, override);
    lock.lock();
    w.writing = false;
    w.changed.notify_all();
  }
}

void enqueue(std::FILE* stream, std::string_view text, bool isRecord) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mu);
  // Both kinds share one queue: a record is refused once 512 texts wait, a message only at 1024,
  // so a flood of records leaves room for messages.
  if (w.queue.size() >= (isRecord ? outputQueueLimit : 2 * outputQueueLimit)) {
    ++w.dropped;
    return;
  }
  w.queue.push_back(Text{stream, std::string(text)});
  if (!w.started) {
    w.started = true;
    std::thread([&w] { run(w); }).detach();
  }
  // The writer and the threads waiting for idle share this condition variable; notify_one could
  // wake one of those and leave the writer asleep.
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
  enqueue(stdout, text, false);
}

void PrintRecord(std::string_view record) { enqueue(stderr, record, true); }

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
