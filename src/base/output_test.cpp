#include "base/output.h"

#include <gtest/gtest.h>

#include <set>

#include "support/files_and_env.h"

namespace base {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

TEST(LogFile, KeepsTheNewestRecordsWithinTwiceItsLimit) {
  ScopedTempDir tmp;
  const auto path = tmp.path() / "vexo.log";
  const auto older = tmp.path() / "vexo.log.old";
  // A log of an earlier run is appended to, not replaced.
  WriteFile(path, "earlier\n");
  auto log = LogFile::Open(path, 100);
  ASSERT_TRUE(log) << log.error().Text();
  (*log)->Write("0123456789 first\n");
  EXPECT_EQ(ReadFile(path), "earlier\n0123456789 first\n");
  // Past the limit, what was there becomes the older part, and a new file
  // begins with the record that did not fit.
  std::string all = "earlier\n0123456789 first\n";
  for (int i = 0; i < 30; ++i) {
    const std::string record = "record " + std::to_string(i) + " of some length\n";
    (*log)->Write(record);
    all += record;
  }
  const std::string now = ReadFile(path), before = ReadFile(older);
  EXPECT_LE(now.size(), 100u);
  EXPECT_LE(before.size(), 100u);
  EXPECT_TRUE(all.ends_with(before + now)) << "the two hold the newest records, in order";
  EXPECT_TRUE(now.ends_with("record 29 of some length\n"));
  // A record longer than the limit is still written whole.
  (*log)->Write(std::string(150, 'x') + "\n");
  EXPECT_EQ(ReadFile(path), std::string(150, 'x') + "\n");
}

// The real steps of the log's file, with the refusals another program's
// hold makes, a clock of the test's own, and the tries counted.
class RefusingLogFileSystem final : public LogFileSystem {
 public:
  std::chrono::steady_clock::time_point now{};
  bool refuseRename = false;
  std::set<std::string> refuseOpening;  // file names
  int tries = 0;

  std::chrono::steady_clock::time_point Now() override { return now; }
  base::Result<size_t> Append(std::ofstream& out, const std::filesystem::path& path) override {
    ++tries;
    if (refuseOpening.contains(path.filename().string())) return base::Fail("Permission denied");
    return LogFileSystem::Append(out, path);
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    ++tries;
    if (refuseRename) return base::Fail("Permission denied");
    return LogFileSystem::Rename(from, to);
  }
  void Allow() {
    refuseRename = false;
    refuseOpening.clear();
  }
};

// A record of 100 bytes, told by its number.
std::string numbered(int i) {
  std::string record = "record " + std::to_string(i) + " ";
  return record + std::string(99 - record.size(), '.') + "\n";
}

std::string without(std::string text, const std::string& part) {
  if (const auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  return text;
}

// A rotation refused (a file held open without sharing on Windows) loses
// nothing written: the records go on where they can, the refusal is told
// once, and the rotation is made at the first record a while later.
TEST(LogFile, ARefusedRotationLosesNoRecord) {
  struct Case {
    const char* name;
    bool refuseRename;
    std::set<std::string> refuseOpening;
    std::string heldIn;  // where the records go meanwhile: "" for memory
    std::string note;
  };
  const Case cases[] = {
      {"the older part held open",
       true,
       {},
       "vexo.log",
       "(the log: vexo.log could not become vexo.log.old (Permission denied); it goes on in vexo.log past its "
       "limit, and vexo tries again every 10 seconds)\n"},
      {"the new file refused",
       false,
       {"vexo.log"},
       "vexo.log.old",
       "(the log: vexo.log could not be opened (Permission denied); it goes on in vexo.log.old, and vexo tries "
       "again every 10 seconds)\n"},
      {"the log held open",
       true,
       {"vexo.log", "vexo.log.old"},
       "",
       "(the log: vexo.log could not become vexo.log.old (Permission denied), and vexo.log could not be opened "
       "(Permission denied); its records wait in memory, and vexo tries again every 10 seconds)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir tmp;
    const auto path = tmp.path() / "vexo.log";
    const auto older = tmp.path() / "vexo.log.old";
    WriteFile(path, "earlier\n");
    WriteFile(older, "oldest\n");
    RefusingLogFileSystem system;
    auto log = LogFile::Open(path, 1000, &system);
    ASSERT_TRUE(log) << log.error().Text();
    std::string all = "earlier\n";
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ((*log)->Write(numbered(i)), std::nullopt);
      all += numbered(i);
    }
    const std::string beforeRotation = all;

    // Record 9 goes past the limit; each record after it comes when the
    // refused step is due again, and is refused again.
    system.refuseRename = c.refuseRename;
    system.refuseOpening = c.refuseOpening;
    const int triesBefore = system.tries;
    std::vector<std::string> notes;
    for (int i = 9; i < 14; ++i) {
      if (i > 9) system.now += logRetryEvery;
      if (auto note = (*log)->Write(numbered(i))) notes.push_back(*note);
      all += numbered(i);
    }
    EXPECT_EQ(notes, std::vector<std::string>{c.note}) << "told once";
    if (c.heldIn.empty()) {
      EXPECT_EQ(ReadFile(path) + ReadFile(older), c.refuseRename ? beforeRotation + "oldest\n" : beforeRotation)
          << "nothing already written is cut";
    } else {
      EXPECT_TRUE(ReadFile(tmp.path() / c.heldIn).ends_with(numbered(13)));
    }
    const int triesWhileRefused = system.tries - triesBefore;

    // Allowed again, it is not tried before its time; then it is, and the
    // two parts hold every record, in order, and the note once.
    system.Allow();
    (*log)->Write(numbered(14));
    all += numbered(14);
    EXPECT_EQ(system.tries - triesBefore, triesWhileRefused) << "tried again only once the time has come";
    system.now += logRetryEvery;
    EXPECT_EQ((*log)->Write("after\n"), std::nullopt);
    all += "after\n";
    const std::string now = ReadFile(path), before = ReadFile(older);
    EXPECT_EQ(without(before + now, c.note), all);
    EXPECT_TRUE(now.ends_with("after\n"));
    EXPECT_LE(now.size(), 1000u);

    // Rotated again as it should, it keeps within twice its limit.
    for (int i = 15; i < 40; ++i) (*log)->Write(numbered(i));
    EXPECT_LE(ReadFile(path).size(), 1000u);
    EXPECT_LE(ReadFile(older).size(), 1000u);
    EXPECT_TRUE(ReadFile(path).ends_with(numbered(39)));
  }
}

// A refusal after the log mended is told again; records that waited in
// memory beyond the limit are counted when a file takes them.
TEST(LogFile, EachRunOfRefusalsIsToldAndWhatMemoryCouldNotHoldIsCounted) {
  ScopedTempDir tmp;
  const auto path = tmp.path() / "vexo.log";
  RefusingLogFileSystem system;
  auto log = LogFile::Open(path, 1000, &system);
  ASSERT_TRUE(log) << log.error().Text();
  int notes = 0;
  auto write = [&](int i) { notes += (*log)->Write(numbered(i)).has_value() ? 1 : 0; };
  for (int i = 0; i < 10; ++i) write(i);
  system.refuseRename = true;
  write(10);
  EXPECT_EQ(notes, 1);
  system.Allow();
  system.now += logRetryEvery;
  write(11);
  for (int i = 12; i < 20; ++i) write(i);
  EXPECT_EQ(notes, 1) << "mended, and rotated within the limit since";
  system.refuseRename = true;
  system.refuseOpening = {"vexo.log", "vexo.log.old"};
  for (int i = 20; i < 40; ++i) write(i);
  EXPECT_EQ(notes, 2) << "a new run of refusals";
  system.Allow();
  system.now += logRetryEvery;
  write(40);
  const std::string now = ReadFile(path);
  // Memory holds up to the limit: the note and records 21 to 28, then 11
  // records that did not fit.
  EXPECT_NE(now.find(numbered(28) + "(11 records lost: no file of the log could be opened)\n" + numbered(40)),
            std::string::npos)
      << now;
}

TEST(LogFile, AFileThatCannotBeOpenedIsSaid) {
  ScopedTempDir tmp;
  auto log = LogFile::Open(tmp.path() / "missing" / "vexo.log", 100);
  EXPECT_FALSE(log);
}

}  // namespace
}  // namespace base
