// The history of replaced sets: the copies a save keeps, their order, the
// trim to the newest, and the undo that puts one back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "files/files.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace settingsdb {
namespace {

constexpr std::string_view ext = ".json";
constexpr size_t stampLength = 16;  // "YYYYMMDDTHHMMSSZ"
// The copies' numbers vexo reads as its own: 18 digits at most, so that one
// more always fits.
constexpr size_t numberDigits = 18;
constexpr uint64_t lastNumber = 999'999'999'999'999'999;

bool stampShaped(std::string_view stamp) {
  if (stamp.size() != stampLength) return false;
  for (size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if (i == 8 ? stamp[i] != 'T' : i == 15 ? stamp[i] != 'Z' : !digit) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The time a stamp names, when it is a date and one the system clock can
// hold (a year between 1678 and 2262 where the clock counts nanoseconds):
// a name with any other was not made by vexo, and read as a time it would
// overflow.
std::optional<std::chrono::system_clock::time_point> stampTime(std::string_view stamp) {
  using namespace std::chrono;
  const auto number = [&](size_t at, size_t length) {
    int n = 0;
    for (char c : stamp.substr(at, length)) n = n * 10 + (c - '0');
    return n;
  };
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(4, 2))},
                            day{static_cast<unsigned>(number(6, 2))}};
  const int h = number(9, 2), m = number(11, 2), s = number(13, 2);
  if (!date.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  const sys_seconds at = sys_days{date} + hours{h} + minutes{m} + seconds{s};
  using Point = system_clock::time_point;
  if (at < ceil<seconds>(Point::min()) || at > floor<seconds>(Point::max())) return std::nullopt;
  return time_point_cast<system_clock::duration>(at);
}

// What a history file's name says of it.
struct Named {
  enum class Kind { numbered, stamped, foreign };  // in History's order
  Kind kind = Kind::foreign;
  uint64_t number = 0;      // numbered
  std::string stamp;        // numbered, stamped
  uint64_t sameSecond = 1;  // stamped: its "-N", 1 without
  std::optional<std::chrono::system_clock::time_point> when;
};

// The stem and what the name says, when `base` (a file name less ".json")
// has the shape of vexo's names: "<stem>.<stamp>.<N>" now, "<stem>.<stamp>"
// and "<stem>.<stamp>-<N>" before. A stem has no capital letter (names are
// lowered), so the stamp's T and Z never stand in one. A name of that shape
// with no date vexo writes, or a number it does not give, is foreign.
std::optional<std::pair<std::string_view, Named>> vexoShaped(std::string_view base) {
  Named named;
  std::string_view number, sameSecond;
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos && allDigits(base.substr(dot + 1))) {
    number = base.substr(dot + 1);
    base = base.substr(0, dot);
  } else if (const size_t dash = base.rfind('-');
             dash != std::string_view::npos && allDigits(base.substr(dash + 1)) && base.size() - dash - 1 <= 9) {
    sameSecond = base.substr(dash + 1);
    base = base.substr(0, dash);
  }
  if (base.size() < stampLength + 1 || base[base.size() - stampLength - 1] != '.') return std::nullopt;
  const std::string_view stamp = base.substr(base.size() - stampLength);
  if (!stampShaped(stamp)) return std::nullopt;
  const std::string_view stem = base.substr(0, base.size() - stampLength - 1);
  named.stamp = std::string(stamp);
  named.when = stampTime(stamp);
  if (!number.empty()) {
    named.kind = Named::Kind::numbered;
    if (number.size() > numberDigits || number.front() == '0') {
      named.when.reset();
    } else {
      for (char c : number) named.number = named.number * 10 + static_cast<uint64_t>(c - '0');
    }
  } else {
    named.kind = Named::Kind::stamped;
    if (!sameSecond.empty()) {
      named.sameSecond = 0;
      for (char c : sameSecond) named.sameSecond = named.sameSecond * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (!named.when) named = Named{};  // foreign: no number, no time
  return std::pair{stem, std::move(named)};
}

// What the history file `name` is to the copies of `stem`; nullopt when it
// is none of them (another name's copy, or no copy at all).
std::optional<Named> namedFor(std::string_view name, std::string_view stem) {
  if (!name.ends_with(ext)) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - ext.size());
  if (auto shaped = vexoShaped(base)) {
    if (shaped->first != stem) return std::nullopt;
    return std::move(shaped->second);
  }
  // A file put there by hand: listed with the set's copies, never read as
  // a time.
  if (base.starts_with(stem) && (base.size() == stem.size() || base[stem.size()] == '.')) return Named{};
  return std::nullopt;
}

// The copies of `stem` in `entries`, newest first (History's order), a
// stamp later than `now` being an earlier vexo's clock that ran ahead.
struct Copy {
  Named named;
  std::filesystem::path file;
};
std::vector<Copy> copiesOf(const std::vector<std::filesystem::path>& entries, std::string_view stem,
                           const std::string& now) {
  std::vector<Copy> copies;
  for (const std::filesystem::path& entry : entries) {
    const std::string name = files::PathToUtf8(entry.filename());
    if (files::IsTemporaryName(name)) continue;
    if (auto named = namedFor(name, stem)) copies.push_back({std::move(*named), entry});
  }
  const auto rank = [&](const Copy& c) {
    switch (c.named.kind) {
      case Named::Kind::numbered: return 0;
      case Named::Kind::stamped: return c.named.stamp > now ? 2 : 1;
      case Named::Kind::foreign: break;
    }
    return 3;
  };
  const auto age = [](const Copy& c) { return std::tie(c.named.number, c.named.stamp, c.named.sameSecond); };
  std::sort(copies.begin(), copies.end(), [&](const Copy& a, const Copy& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (age(a) != age(b)) return age(a) > age(b);  // all alike for a foreign name
    return a.file.filename() < b.file.filename();
  });
  return copies;
}

// Removes all but the newest `historyKept` of vexo's copies of `stem`,
// never `kept`. Files put there by hand are the player's, and stay.
void trimHistory(files::Env& env, const std::filesystem::path& folder, std::string_view stem, const std::string& now,
                 const std::filesystem::path& kept) {
  auto entries = env.List(folder);
  if (!entries) {
    plog::ErrorfWithBackup("unable to trim the history: %s\n", entries.error());
    return;
  }
  size_t own = 0;
  for (const Copy& c : copiesOf(*entries, stem, now)) {
    if (c.named.kind == Named::Kind::foreign) continue;
    if (++own > historyKept && c.file != kept) env.Remove(c.file);
  }
}

}  // namespace

std::string HistoryStamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(when);
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day date{days};
  const hh_mm_ss time{secs - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

base::Result<std::optional<SettingsDB::Kept>> SettingsDB::keepReplaced(const std::filesystem::path& file,
                                                                       const std::string& newText) const {
  auto read = env_.Read(file);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::nullopt;
  const std::string& old = **read;
  if (old.empty() || old == newText) return std::nullopt;

  const std::filesystem::path folder = path_ / std::filesystem::path(historyFolder);
  if (auto made = env_.MakeFolders(folder); !made) return std::unexpected(made.error());
  std::string stem = files::PathToUtf8(file.filename());
  stem.resize(stem.size() - ext.size());
  // The copy's number puts it after every other: a clock set back or
  // forward between two saves changes only the time shown.
  auto entries = env_.List(folder);
  if (!entries) return std::unexpected(entries.error());
  const std::string stamp = HistoryStamp(clock_());
  uint64_t newest = 0;
  for (const Copy& c : copiesOf(*entries, stem, stamp)) {
    if (c.named.kind == Named::Kind::numbered) newest = std::max(newest, c.named.number);
  }
  for (uint64_t n = newest + 1;; ++n) {
    if (n > lastNumber || n > newest + 1000) {
      return base::Failf("no number is left for a copy of %s: the history holds one numbered %s", stem, newest);
    }
    auto name = files::PathFromUtf8(stem + "." + stamp + "." + std::to_string(n) + ".json");
    if (!name) return std::unexpected(name.error());
    std::optional<base::Error> unconfirmed;
    auto created = files::CreateFileAtomically(folder / *name, old, env_, &unconfirmed);
    if (unconfirmed) plog::ErrorfWithBackup("the disk did not confirm it keeps a history copy: %s\n", *unconfirmed);
    if (!created) return std::unexpected(created.error());
    if (*created) return Kept{folder / *name, stem};
  }
}

base::Status SettingsDB::replaceKeeping(std::string_view champion, const std::filesystem::path& file,
                                        const std::string& text, const std::filesystem::path* putBack,
                                        bool* replacedKept) const {
  // The folder may have been removed while the program runs (by the player,
  // a clean-up tool): make it again rather than lose an after-game save.
  if (auto made = env_.MakeFolders(path_); !made) return made;
  // A set replaced and not kept would exist nowhere: the player may have
  // edited it by hand, and only the history could give it back. No copy,
  // no save.
  auto kept = keepReplaced(file, text);
  if (!kept) {
    refusals_.Write(std::string(champion), base::Sprintf("unable to keep the replaced set of %s in the history: %s\n",
                                                         champion, kept.error()));
    return base::Failf("%s: %s", keepRefused, kept.error());
  }
  std::optional<base::Error> unconfirmed;
  auto written = files::ReplaceFileAtomically(file, text, env_, &unconfirmed);
  if (unconfirmed) {
    plog::ErrorfWithBackup("the set of %s is in place, but the disk did not confirm it keeps it: %s\n", champion,
                           *unconfirmed);
  }
  if (written && putBack != nullptr) env_.Remove(*putBack);
  if (*kept) {
    // The history holds sets that were replaced: a copy made for a save that
    // did not happen is no such set, and trimming for it would push a real
    // one out of the newest kept.
    if (!written) {
      env_.Remove((*kept)->file);
    } else {
      trimHistory(env_, (*kept)->file.parent_path(), (*kept)->stem, HistoryStamp(clock_()), (*kept)->file);
    }
  }
  if (written) {
    const std::string key = championToFileName(champion);
    std::lock_guard<std::mutex> count(countMu_);
    ++writes_[key];
    lastWritten_[key] = text;
  }
  if (replacedKept != nullptr) *replacedKept = written && kept->has_value();
  return written;
}

base::Result<std::vector<SettingsDB::KeptSet>> SettingsDB::listHistory(std::string_view champion) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  std::string stem = files::PathToUtf8(file->filename());
  stem.resize(stem.size() - ext.size());
  const std::filesystem::path folder = path_ / std::filesystem::path(historyFolder);
  auto entries = env_.List(folder);
  if (!entries) {
    // No history yet: nothing was ever replaced.
    std::error_code none;
    if (!std::filesystem::exists(folder, none) && !none) return std::vector<KeptSet>{};
    return std::unexpected(entries.error());
  }
  std::vector<KeptSet> kept;
  for (Copy& c : copiesOf(*entries, stem, HistoryStamp(clock_()))) kept.push_back({c.file, c.named.when});
  return kept;
}

base::Result<std::vector<SettingsDB::KeptSet>> SettingsDB::History(std::string_view champion) const {
  auto kept = listHistory(champion);
  if (!kept) return kept;
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  // Which copies Undo passes over, as far as they read: one that does not
  // is Undo's to report.
  const auto now = env_.Read(*file);
  std::vector<KeptSet> listed;
  for (KeptSet& k : *kept) {
    const auto text = env_.Read(k.file);
    if (text && !*text) continue;  // gone meanwhile
    k.sameAsSet = text && now && *now && **text == **now;
    listed.push_back(std::move(k));
  }
  return listed;
}

base::Result<SettingsDB::PutBack> SettingsDB::Undo(std::string_view champion) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  std::lock_guard<std::mutex> lock(writeMu_);
  const auto unread = [](const std::filesystem::path& path, const base::Error& cause) {
    return base::Failf("%s %s: %s", readRefused, files::PathToUtf8(path), cause);
  };
  auto history = listHistory(champion);
  if (!history) return unread(path_ / std::filesystem::path(historyFolder), history.error());
  auto now = env_.Read(*file);
  if (!now) return unread(*file, now.error());
  PutBack put;
  for (const KeptSet& kept : *history) {
    auto text = env_.Read(kept.file);
    if (!text) return unread(kept.file, text.error());
    if (!*text) continue;  // gone meanwhile
    if (*now && **text == **now) {
      ++put.passedOver;
      continue;
    }
    // Now the champion's set: the history keeps what it replaced instead.
    if (auto done = replaceKeeping(champion, *file, **text, &kept.file, &put.replacedKept); !done) {
      return std::unexpected(done.error());
    }
    put.copy = kept;
    return put;
  }
  return put;
}

}  // namespace settingsdb
