// vexo's log file in a simulated day, and the judge's promises about it:
// every record the world saw vexo write is in the file, the file begins
// anew past its limit (the part before kept beside it as ".old"), and a
// rotation another program refuses cuts nothing. Read from the world's
// own record of the records, of the moves it let through and of the files
// on disk, never from vexo's state.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "base/output.h"
#include "files/files.h"
#include "sim/judge.h"
#include "support/files_and_env.h"

namespace sim {

// The log's disk: the real files, on the day's clock; now and then another
// program holds the older part open (a scanner, an editor, as on Windows),
// which refuses the rotation's move.
class LogDisk final : public base::LogFileSystem {
 public:
  explicit LogDisk(Scheduler& s) : s_(s) {}
  std::chrono::steady_clock::time_point Now() override { return s_.Now(); }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (s_.Now() < heldUntil) {
      refusedAt = s_.Now();
      return base::Fail("Permission denied");
    }
    auto moved = base::LogFileSystem::Rename(from, to);
    if (moved) ++moves;
    return moved;
  }
  Clock::time_point heldUntil{};
  Clock::time_point refusedAt{};
  int moves = 0;

 private:
  Scheduler& s_;
};

struct LogJudge {
  Checker& c;
  std::filesystem::path path;  // where vexo keeps its log on a Mac
  // Small, so that a day rotates its log several times; vexo is given it.
  static constexpr size_t limit = 4096;
  LogDisk disk{c.s};
  std::unique_ptr<base::LogFile> file{};  // the running process's
  // What the log and its older part hold, by the records the world saw
  // vexo write and the moves it let through.
  std::string current{}, older{};
  bool broken = false;

  // Each vexo process opens the log where the one before left it.
  void processStarts() {
    file.reset();
    (void)files::DefaultEnv().MakeFolders(path.parent_path());
    auto opened = base::LogFile::Open(path, limit, &disk);
    if (!opened) {
      fail("P21: the log file cannot be opened: " + opened.error().Text());
      return;
    }
    file = std::move(*opened);
    check("at vexo's start");
  }

  void record(std::string_view r) {
    if (!file || broken) return;
    const int moves = disk.moves;
    const size_t before = current.size();
    const auto note = file->Write(r);
    if (disk.moves != moves) {
      // P21: the log begins anew only once it is full.
      if (before + r.size() + (note ? note->size() : 0) <= limit) {
        fail(base::Sprintf("P21: the log was moved aside at %s bytes, short of its %s", before, limit));
        return;
      }
      older = std::move(current);
      current.clear();
    } else if (before > 0 && before + r.size() > limit && c.s.Now() >= disk.heldUntil &&
               c.s.Now() - disk.refusedAt > seconds(30)) {
      // ... and does, unless another program held the older part
      // within the last half minute.
      fail(base::Sprintf("P21: the log holds %s bytes past its limit of %s, and nothing refused its move", before,
                         limit));
      return;
    }
    if (note) current += *note;
    current += r;
    check("after a record");
  }

  // P21: the log file holds every record since it began, in order, and
  // its older part the ones before.
  void check(const char* when) {
    const std::string now = read(path);
    if (now != current) {
      fail(base::Sprintf("P21: %s the log holds %s bytes, not the %s of its records since it began%s", when, now.size(),
                         current.size(), now.size() < current.size() ? ": it was cut" : ""));
      return;
    }
    if (disk.moves > 0 && read(std::filesystem::path(path) += ".old") != older) {
      fail(base::Sprintf("P21: %s the log's older part does not hold the records before the last move", when));
    }
  }

  // Now and then, on half the days, another program holds the older part
  // for ten seconds to ten minutes. Drawn apart from the world's.
  void holds(uint64_t seed) {
    auto draws = std::make_shared<std::mt19937_64>(seed ^ 0x6c6f67686f6c64ULL);
    if ((*draws)() % 2 == 0) return;
    c.s.Spawn("log holds", [this, draws] {
      auto within = [&](Duration low, Duration high) {
        return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(*draws));
      };
      for (;;) {
        c.s.Sleep(within(minutes(5), minutes(90)));
        disk.heldUntil = c.s.Now() + within(seconds(10), minutes(10));
        c.w.Note("another program holds vexo.log.old open a while");
      }
    });
  }

  void fail(const std::string& what) {
    broken = true;
    c.fail(what);
  }
  static std::string read(const std::filesystem::path& p) {
    std::error_code missing;
    return std::filesystem::exists(p, missing) ? testing_support::ReadFile(p) : std::string();
  }
};

}  // namespace sim
