// The history of replaced sets: the copies a save keeps and their names,
// their order, the trim to the newest, and the undo that puts one back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>

#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "settingsdb/store_test.h"
#include "support/files_and_env.h"

namespace settingsdb {
namespace {

using store_test::encoded;
using store_test::setWith;
using store_test::Store;
using testing_support::ReadFile;
using testing_support::WriteFile;

TEST_F(Store, ReplacedSetsAreKeptInTheHistory) {
  using std::chrono::seconds;
  auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(2) +
             std::chrono::minutes(3) + seconds(4);
  SettingsDB db(dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; });
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });
  const std::filesystem::path history = dir_ / "history";
  auto kept = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(history, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  EXPECT_EQ(HistoryStamp(now), "20261216T020304Z");

  // Missing, empty and identical: nothing to keep.
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  WriteFile(dir_ / "lux.json", "");
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  EXPECT_TRUE(kept().empty());

  // A set replaced is kept byte for byte, as it was on disk.
  const std::string handWritten = "{ \"GameEvents\": {\"evtCastSpell1\": \"[a]\"} }";
  WriteFile(dir_ / "ahri.json", handWritten);
  ASSERT_TRUE(db.PutKeyBindings("AHRI", setWith("b")));
  EXPECT_EQ(kept(), std::vector<std::string>{"ahri.20261216T020304Z.1.json"});
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020304Z.1.json"), handWritten);
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));

  // Each copy numbered one more than the last, within a second too.
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("d")));
  EXPECT_EQ(kept(), (std::vector<std::string>{"ahri.20261216T020304Z.1.json", "ahri.20261216T020304Z.2.json",
                                              "ahri.20261216T020304Z.3.json"}));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020304Z.3.json"), encoded(setWith("c")));

  // A name whose file name starts like another's keeps its own history.
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("x")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("y")));

  // Past the limit the oldest go, and only this name's: 20 stay, as the
  // players are promised.
  for (int i = 0; i < 25; ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("e" + std::to_string(i))));
  }
  auto ahris = [&] {
    const auto names = kept();
    return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("ahri.2"); });
  };
  const auto names = kept();
  ASSERT_EQ(names.size(), 21u) << testing::PrintToString(names);
  EXPECT_EQ(ahris(), 20);
  EXPECT_EQ(names.front(), "ahri. the fox.20261216T020304Z.1.json");
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20261216T020309Z.8.json"));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020310Z.9.json"), encoded(setWith("e4")));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020329Z.28.json"), encoded(setWith("e23")));
  EXPECT_TRUE(log.empty()) << testing::PrintToString(log);

  // An earlier vexo's copies, named by their time alone (some dated in the
  // future by a clock that ran ahead), are older than any numbered one:
  // they go first, and the set a save keeps is never the one removed.
  for (int day = 1; day <= 20; ++day) {
    WriteFile(history / ("ahri.20310" + std::to_string(100 + day) + "T000000Z.json"), "ahead");
  }
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("g")));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020330Z.29.json"), encoded(setWith("e24")));
  EXPECT_EQ(ahris(), 20);
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20310120T000000Z.json"));
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20310101T000000Z.json"));
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20261216T020310Z.9.json"));
  EXPECT_TRUE(std::filesystem::exists(history / "ahri.20261216T020311Z.10.json"));

  // Two replacements within one second, at the limit: the oldest go, never
  // the set replaced a moment earlier.
  for (int minute = 10; minute < 30; ++minute) {
    WriteFile(history / ("lux.20261216T01" + std::to_string(minute) + "00Z.json"), "older");
  }
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l1")));
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l2")));
  const std::string second = "lux." + HistoryStamp(now);
  EXPECT_EQ(ReadFile(history / (second + ".1.json")), encoded(setWith("l")));
  EXPECT_EQ(ReadFile(history / (second + ".2.json")), encoded(setWith("l1")));
  EXPECT_FALSE(std::filesystem::exists(history / "lux.20261216T011000Z.json"));
  EXPECT_FALSE(std::filesystem::exists(history / "lux.20261216T011100Z.json"));
  EXPECT_TRUE(std::filesystem::exists(history / "lux.20261216T011200Z.json"));

  // A history that cannot be written: the set it would replace would exist
  // nowhere, so nothing is written, and the error says so. A new name,
  // replacing nothing, is saved.
  std::filesystem::remove_all(history);
  WriteFile(history, "in the way");
  const std::string before = ReadFile(dir_ / "ahri.json");
  auto refused = db.PutKeyBindings("Ahri", setWith("f"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(KeepRefused(refused.error())) << refused.error().Text();
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("unable to keep the replaced set of Ahri in the history: "), std::string::npos) << log[0];
  ASSERT_TRUE(db.PutKeyBindings("Zed", setWith("f")));
  EXPECT_EQ(ReadFile(dir_ / "zed.json"), encoded(setWith("f")));

  // Reading a set never looks into the history.
  std::filesystem::remove(history);
  std::filesystem::create_directory(history);
  WriteFile(history / "lux.json", encoded(setWith("h")));
  EXPECT_EQ(encoded(**db.GetKeyBindings("Lux")), encoded(setWith("l2")));
}

// A save the disk refuses leaves the history as it was: no copy of a set
// that was never replaced, and no real one pushed out of the newest 20.
TEST_F(Store, ASaveThatFailsLeavesTheHistoryAsItWas) {
  testing_support::RefusingEnv env;
  std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  SettingsDB db(
      dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; }, env);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  for (int i = 0; i < 20; ++i) {
    now += std::chrono::seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b" + std::to_string(i))));
  }
  auto history = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "history"))
      files[e.path().filename().string()] = ReadFile(e.path());
    return files;
  };
  const auto before = history();
  ASSERT_EQ(before.size(), 20u);

  for (bool replacesOnly : {false, true}) {
    env.Refuse("Read-only file system", replacesOnly ? testing_support::RefusingEnv::Scope::replaces
                                                     : testing_support::RefusingEnv::Scope::writes);
    now += std::chrono::seconds(1);
    const auto failed = db.PutKeyBindings("Ahri", setWith("c"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().Text().find("Read-only file system"), std::string::npos) << failed.error().Text();
    EXPECT_EQ(history(), before) << "refusing " << (replacesOnly ? "the replace" : "every file");
    EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b19")));
  }

  env.Allow();
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  const auto after = history();
  EXPECT_EQ(after.size(), 20u);
  EXPECT_EQ(after.at("ahri." + HistoryStamp(now) + ".21.json"), encoded(setWith("b19")));
}

// "undo" puts back, byte for byte, the set the last save replaced, and keeps
// the one it replaces: a second undo gives the first back. The history
// lists newest first, a clock's future last.
TEST_F(Store, AnUndoPutsBackTheSetTheLastSaveReplacedAndCanBeUndone) {
  using std::chrono::seconds;
  testing_support::RefusingEnv env;
  std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(2);
  SettingsDB db(
      dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; }, env);
  auto none = db.Undo("Ahri");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->copy.has_value()) << "no history at all";
  EXPECT_EQ(none->passedOver, 0u);
  ASSERT_TRUE(db.History("Ahri").has_value());
  EXPECT_TRUE(db.History("Ahri")->empty());

  const std::string handWritten = "{\n  \"GameEvents\": {\"evtCastSpell1\": \"[a]\"}\n}\n";
  WriteFile(dir_ / "ahri.json", handWritten);
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b")));
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  // Another name's history, and a copy dated ahead by a clock that ran
  // ahead once, are not the last save's.
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("x")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("y")));
  WriteFile(dir_ / "history" / "ahri.20310101T000000Z.json", "ahead");

  auto listed = db.History("ahri");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& k : *listed) names.push_back(k.file.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"ahri.20261216T020002Z.2.json", "ahri.20261216T020001Z.1.json",
                                             "ahri.20310101T000000Z.json"}));
  EXPECT_EQ((*listed)[0].replacedAt, now);

  const uint64_t writes = db.WritesOf("Ahri");
  auto put = db.Undo("Ahri");
  ASSERT_TRUE(put.has_value()) << put.error().Text();
  ASSERT_TRUE(put->copy.has_value());
  EXPECT_EQ(put->copy->file.filename(), "ahri.20261216T020002Z.2.json");
  EXPECT_TRUE(put->replacedKept);
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
  EXPECT_EQ(db.WritesOf("Ahri"), writes + 1) << "a game's save waiting for the disk gives way";
  EXPECT_EQ(ReadFile(dir_ / "history" / "ahri.20261216T020002Z.3.json"), encoded(setWith("c"))) << "kept in turn";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "history" / "ahri.20261216T020002Z.2.json")) << "the copy put back";
  // Undone: the set it replaced comes back.
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().copy.has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("c")));
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().copy.has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
  // A copy that holds the set as it is now would change nothing: passed
  // over, and History says so.
  WriteFile(dir_ / "history" / "ahri.20261216T020004Z.6.json", encoded(setWith("b")));
  listed = db.History("Ahri");
  ASSERT_TRUE(listed.has_value() && listed->size() >= 2);
  EXPECT_EQ(listed->front().file.filename(), "ahri.20261216T020004Z.6.json");
  EXPECT_TRUE(listed->front().sameAsSet);
  EXPECT_FALSE((*listed)[1].sameAsSet);
  const auto passing = db.Undo("Ahri");
  ASSERT_TRUE(passing.has_value() && passing->copy.has_value());
  EXPECT_EQ(passing->copy->file, (*listed)[1].file);
  EXPECT_EQ(passing->passedOver, 1u);
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("c")));
  EXPECT_EQ(ReadFile(dir_ / "ahri. the fox.json"), encoded(setWith("y"))) << "no other name's file written";

  // A full history: the copy put back leaves it before it is trimmed, so
  // the newest replaced sets all stay.
  for (int i = 0; i < 25; ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("e" + std::to_string(i))));
  }
  const auto full = db.History("Ahri")->size();
  ASSERT_EQ(full, historyKept) << "the one dated ahead went first";
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().copy.has_value());
  EXPECT_EQ(db.History("Ahri")->size(), full);
  EXPECT_EQ(ReadFile(db.History("Ahri")->front().file), encoded(setWith("e24")));

  // A folder that refuses writes: nothing changes, and the error says why.
  const auto before = ReadFile(dir_ / "ahri.json");
  env.Refuse("Read-only file system", testing_support::RefusingEnv::Scope::writes);
  auto refused = db.Undo("Ahri");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Text().find("Read-only file system"), std::string::npos) << refused.error().Text();
  EXPECT_FALSE(ReadRefused(refused.error())) << "a write refused";
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
  // One that refuses reads: nothing was written, and the error says so.
  env.Refuse("Operation not permitted", testing_support::RefusingEnv::Scope::everything);
  refused = db.Undo("Ahri");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(ReadRefused(refused.error())) << refused.error().Text();
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
}

// A game's end counts the player's writes so far while the console puts a
// set back or saves one on a slow disk: the count is read at once, without
// the write under way, which lands after the game's end and is newer than
// the game: the game's save gives way to it.
TEST_F(Store, AWriteUnderWayNeitherHoldsUpTheCountNorIsCountedBeforeItLands) {
  struct Case {
    const char* what;
    std::function<base::Status(const SettingsDB&)> write;
  } cases[] = {
      {"an undo",
       [](const SettingsDB& db) -> base::Status {
         auto put = db.Undo("Ahri");
         if (!put) return std::unexpected(put.error());
         if (!put->copy) return base::Fail("nothing put back");
         return {};
       }},
      {"a name typed", [](const SettingsDB& db) { return db.PutKeyBindings("Ahri", setWith("t")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    testing_support::RefusingEnv env;
    SettingsDB db(dir_, opsys::OpSys(opsys::mac, "darwin"), std::chrono::system_clock::now, env);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b")));
    const uint64_t before = db.WritesOf("Ahri");
    std::future<uint64_t> atTheEnd;
    bool asked = false;
    env.beforeReplace = [&](const std::filesystem::path&, const std::filesystem::path& to) {
      if (asked || to.filename() != "ahri.json") return;
      asked = true;
      // From another thread, as the worker asks: the write's lock is held
      // here until the set is in place. Kept outside, so that a count that
      // waits for the lock ends once the write does.
      atTheEnd = std::async(std::launch::async, [&db] { return db.WritesOf("Ahri"); });
      if (atTheEnd.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the count waited for the write under way";
      }
    };
    ASSERT_TRUE(c.write(db));
    ASSERT_TRUE(asked);
    EXPECT_EQ(atTheEnd.get(), before) << "a write not landed yet is counted";
    const auto save = db.PutKeyBindings("Ahri", setWith("g"), before);
    ASSERT_FALSE(save.has_value()) << "the game's save replaced the write that landed after the game's end";
    EXPECT_TRUE(WrittenMeanwhile(save.error())) << save.error().Text();
    EXPECT_EQ(db.WritesOf("Ahri"), before + 1);
  }
}

// The history's order is the order its copies were made in: a clock that
// ran ahead or behind between two saves changes only the time shown.
TEST_F(Store, TheHistoryKeepsTheOrderItsCopiesWereMadeInWhateverTheClockSaid) {
  using namespace std::chrono;
  sys_seconds now = sys_days{year{2026} / 12 / 16} + hours(2);
  SettingsDB db(dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; });
  const std::filesystem::path history = dir_ / "history";
  const auto texts = [&](std::string_view champion) {
    std::vector<std::string> out;
    const auto kept = db.History(champion);
    for (const auto& k : kept.value()) out.push_back(ReadFile(k.file));
    return out;
  };

  // A clock an hour ahead at one save, set right at the next, then past
  // the hour: undo puts back what the last save replaced.
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  now += hours(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b")));
  now -= minutes(55);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  now += minutes(85);
  EXPECT_EQ(texts("Ahri"), (std::vector<std::string>{encoded(setWith("b")), encoded(setWith("a"))}));
  auto put = db.Undo("Ahri");
  ASSERT_TRUE(put.has_value() && put->copy.has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
  EXPECT_EQ(put->copy->replacedAt, sys_days{year{2026} / 12 / 16} + hours(2) + minutes(5)) << "the time shown";

  // A clock behind, years back: the trim still removes the oldest copy,
  // never the newest.
  now = sys_days{year{2026} / 12 / 16} + hours(2);
  for (int i = 0; i <= static_cast<int>(historyKept); ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l" + std::to_string(i))));
  }
  ASSERT_EQ(texts("Lux").size(), historyKept);
  EXPECT_EQ(texts("Lux").back(), encoded(setWith("l0")));
  now = sys_days{year{2020} / 1 / 1};
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("late")));
  const auto lux = texts("Lux");
  ASSERT_EQ(lux.size(), historyKept);
  EXPECT_EQ(lux.front(), encoded(setWith("l20")));
  EXPECT_EQ(lux.back(), encoded(setWith("l1"))) << "the oldest went";
  ASSERT_TRUE(db.Undo("Lux").value().copy.has_value());
  EXPECT_EQ(ReadFile(dir_ / "lux.json"), encoded(setWith("l20")));

  // The copies an earlier vexo named by their time alone are still read,
  // listed after the numbered ones (newest first, a time later than now
  // last) and put back.
  now = sys_days{year{2026} / 12 / 16} + hours(2);
  WriteFile(dir_ / "zed.json", "now");
  WriteFile(history / "zed.20261216T010000Z.json", "one");
  WriteFile(history / "zed.20261216T010000Z-2.json", "two");
  WriteFile(history / "zed.20310101T000000Z.json", "ahead");
  EXPECT_EQ(texts("Zed"), (std::vector<std::string>{"two", "one", "ahead"}));
  EXPECT_EQ(db.History("Zed")->front().replacedAt, sys_days{year{2026} / 12 / 16} + hours(1));
  put = db.Undo("Zed");
  ASSERT_TRUE(put.has_value() && put->copy.has_value());
  EXPECT_EQ(put->copy->file.filename(), "zed.20261216T010000Z-2.json");
  EXPECT_EQ(ReadFile(dir_ / "zed.json"), "two");
  EXPECT_EQ(texts("Zed"), (std::vector<std::string>{"now", "one", "ahead"}));
  EXPECT_EQ(ReadFile(history / ("zed." + HistoryStamp(now) + ".1.json")), "now");
}

// Names vexo never gives (a file put in the history by hand, an impossible
// date, a year no clock of vexo's holds) are listed last, by name, with no
// time, and never trimmed; reading them overflows nothing.
TEST_F(Store, NamesVexoDoesNotGiveAreListedLastAndNeverReadAsDates) {
  using namespace std::chrono;
  sys_seconds now = sys_days{year{2026} / 12 / 16} + hours(2);
  SettingsDB db(dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; });
  const std::filesystem::path history = dir_ / "history";
  std::filesystem::create_directories(history);
  const std::vector<std::string> foreign = {
      "ahri.00010101T000000Z.json",     // year 1
      "ahri.16770101T000000Z.json",     // before the clock's first day
      "ahri.20260230T000000Z-2.json",   // 30 February
      "ahri.20261216T020304Z.0.json",   // a number vexo does not give
      "ahri.20261216T020304Z.07.json",  // nor that
      "ahri.20261216T020304Z.1234567890123456789.json",
      "ahri.20261216T235960Z.json",  // second 60
      "ahri.20261216T240000Z.json",  // hour 24
      "ahri.20261301T000000Z.json",  // month 13
      "ahri.22621231T000000Z.json",  // after the clock's last day
      "ahri.99991231T235959Z.1.json",
      "ahri.backup.json",
      "ahri.json",
  };
  ASSERT_TRUE(std::is_sorted(foreign.begin(), foreign.end())) << "by name";
  for (const auto& name : foreign) WriteFile(history / name, name);
  // Other names' files, and no copy at all.
  for (const char* other : {"ahrix.json", "ahri. the fox.20261216T020304Z.1.json", "notes.txt"}) {
    WriteFile(history / other, other);
  }
  const auto listed = [&] {
    std::vector<std::string> names;
    const auto kept = db.History("Ahri");
    for (const auto& k : kept.value()) {
      names.push_back(k.file.filename().string());
      if (std::find(foreign.begin(), foreign.end(), names.back()) != foreign.end()) {
        EXPECT_FALSE(k.replacedAt.has_value()) << names.back();
      } else {
        EXPECT_TRUE(k.replacedAt.has_value()) << names.back();
      }
    }
    return names;
  };
  EXPECT_EQ(listed(), foreign);

  // Undo puts one back when nothing else is kept, time unknown.
  WriteFile(dir_ / "ahri.json", "now");
  auto put = db.Undo("Ahri");
  ASSERT_TRUE(put.has_value() && put->copy.has_value());
  EXPECT_EQ(put->copy->file.filename(), foreign.front());
  EXPECT_FALSE(put->copy->replacedAt.has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), foreign.front());

  // vexo's own copies come first and are trimmed to the newest; the others
  // stay as they are.
  for (int i = 0; i < 25; ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("e" + std::to_string(i))));
  }
  const auto names = listed();
  ASSERT_EQ(names.size(), historyKept + foreign.size() - 1);
  EXPECT_EQ(names.front(), "ahri." + HistoryStamp(now) + ".26.json");
  EXPECT_EQ(std::vector<std::string>(names.begin() + historyKept, names.end()),
            std::vector<std::string>(foreign.begin() + 1, foreign.end()));
}

}  // namespace
}  // namespace settingsdb
