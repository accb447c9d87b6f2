#include "plog/plog.h"

#include "base/output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

namespace plog {
namespace {

// One lock for the record stream.
std::mutex logMu;
std::function<void(std::string_view)>* testSink = nullptr;  // guarded by logMu
std::deque<std::string> secrets;                            // guarded by logMu
constexpr size_t secretsKept = 32;
std::string runName;    // guarded by logMu: empty before StartRun
bool runEnded = false;  // guarded by logMu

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
  for (const std::string& secret : secrets) {
    constexpr std::string_view hidden = "<hidden>";
    for (size_t at = record.find(secret); at != std::string::npos; at = record.find(secret, at + hidden.size())) {
      record.replace(at, secret.size(), hidden);
    }
  }
  return record;
}

void writeLocked(std::string_view message, bool final = false) {
  const std::string record = formatLocked(std::chrono::system_clock::now(), message);
  if (testSink != nullptr) {
    (*testSink)(record);
    return;
  }
  if (final) {
    base::PrintFinalRecord(record);
  } else {
    base::PrintRecord(record);
  }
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

void StartRun(std::string who, std::string_view details) {
  std::lock_guard<std::mutex> lock(logMu);
  runName = std::move(who);
  runEnded = false;
  writeLocked(base::Sprintf("%s starts: %s", runName, details));
}

namespace {

// Whether the run's last record is written now; the caller holds logMu.
bool endLocked(std::string_view why, bool final) {
  if (runName.empty() || runEnded) return false;
  runEnded = true;
  writeLocked(base::Sprintf("%s ends: %s", runName, why), final);
  return true;
}

}  // namespace

void EndRun(std::string_view why) {
  {
    std::lock_guard<std::mutex> lock(logMu);
    if (!endLocked(why, false)) return;
  }
  base::FlushOutput();
}

void NeverLog(std::string_view secret) {
  if (secret.size() < 8) return;
  std::lock_guard<std::mutex> lock(logMu);
  if (std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
  secrets.emplace_back(secret);
  if (secrets.size() > secretsKept) secrets.pop_front();
}

namespace {
std::function<void()> beforeFatalExit;  // set once before any task runs
}  // namespace

void SetBeforeFatalExit(std::function<void()> hook) { beforeFatalExit = std::move(hook); }

void WriteAndExit(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(logMu);
    writeLocked(message, true);
    endLocked("a fatal error (the record before)", true);
  }
  ExitWithoutRecord(1);
}

void ExitWithoutRecord(int status) {
  base::FlushOutput();
  std::fflush(stdout);
  std::fflush(stderr);
  if (beforeFatalExit) beforeFatalExit();
  std::_Exit(status);
}

void WhenChanged::Write(std::string message) {
  std::lock_guard<std::mutex> lock(mu_);
  if (last_ == message) return;
  plog::Write(message);
  last_ = std::move(message);
}

void AtMostEveryMinute::Write(const std::string& key, std::string_view message) {
  int leftOut = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = clock_();
    auto [it, first] = last_.try_emplace(key, Last{now, 0});
    // A clock set back counts as a minute gone, as for Failing.
    if (!first && now - it->second.at < std::chrono::minutes(1) && now >= it->second.at) {
      ++it->second.leftOut;
      return;
    }
    leftOut = std::exchange(it->second.leftOut, 0);
    it->second.at = now;
  }
  std::string text(message);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (leftOut > 0) text += base::Sprintf(" (and %s more like it in the last minute)", leftOut);
  plog::Write(text);
}

Failing::Failing(std::string recovered, Clock clock) : recovered_(std::move(recovered)), clock_(std::move(clock)) {}

void Failing::Failed(std::string_view message) {
  const auto now = clock_();
  if (!failing_) {
    failing_ = true;
    written_ = now;
    Write(message);
    return;
  }
  // A clock set back counts as a minute gone: better one record too many
  // than none for as long as it was set back.
  if (now - written_ >= reminder || now < written_) {
    written_ = now;
    std::string still(message);
    while (!still.empty() && still.back() == '\n') still.pop_back();
    Write(still + " (still failing)");
  }
}

void Failing::Succeeded() {
  if (!failing_) return;
  failing_ = false;
  Write(recovered_);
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
