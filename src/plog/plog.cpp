#include "plog/plog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace plog {
namespace {

// One lock for the record stream.
std::mutex logMu;
std::function<void(std::string_view)>* testSink = nullptr;  // guarded by logMu

std::string formatLocked(std::chrono::system_clock::time_point when, std::string_view message) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  // The zone is read once, as at start-up: std::localtime and strftime would
  // look the zone file up again for every record, on every poll.
  std::tm local{};
  char stamp[64] = "0000/00/00 00:00:00 ";
  if (localtime_r(&t, &local) != nullptr) {
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  std::string record(stamp);
  record.append(message);
  if (record.back() != '\n') record += '\n';
  return record;
}

void writeLocked(std::string_view message) {
  const std::string record = formatLocked(std::chrono::system_clock::now(), message);
  if (testSink != nullptr) {
    (*testSink)(record);
    return;
  }
  std::fwrite(record.data(), 1, record.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string FormatRecord(std::chrono::system_clock::time_point when, std::string_view message) {
  std::lock_guard<std::mutex> lock(logMu);
  return formatLocked(when, message);
}

void Write(std::string_view message) {
  std::lock_guard<std::mutex> lock(logMu);
  writeLocked(message);
}

namespace {
std::function<void()> beforeFatalExit;  // set once before any task runs
}  // namespace

void SetBeforeFatalExit(std::function<void()> hook) { beforeFatalExit = std::move(hook); }

void WriteAndExit(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(logMu);
    writeLocked(message);
  }
  ExitWithoutRecord(1);
}

void ExitWithoutRecord(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (beforeFatalExit) beforeFatalExit();
  std::_Exit(status);
}

ScopedSink::ScopedSink(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
  std::lock_guard<std::mutex> lock(logMu);
  outer_ = testSink;
  testSink = &sink_;
}

ScopedSink::~ScopedSink() {
  std::lock_guard<std::mutex> lock(logMu);
  testSink = outer_;
}

}  // namespace plog
