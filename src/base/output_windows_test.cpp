#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "base/output.h"
#include "base/win32.h"
#include "support/files_and_env.h"

namespace base {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// Another program's hold on a file, as an editor or a scanner makes it:
// open, and shared with no one.
ScopedHandle holdWithoutSharing(const std::filesystem::path& path) {
  ScopedHandle held(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_NE(held.get(), INVALID_HANDLE_VALUE) << WindowsErrorText(GetLastError());
  return held;
}

// The system's own steps, on a clock of the test's, and with a hold taken
// on the log's name the moment it is moved away (a scanner that opens the
// new file first).
class HeldLogFileSystem final : public LogFileSystem {
 public:
  std::chrono::steady_clock::time_point now{};
  bool holdAfterTheMove = false;
  ScopedHandle held;

  std::chrono::steady_clock::time_point Now() override { return now; }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    auto moved = LogFileSystem::Rename(from, to);
    if (moved && holdAfterTheMove) held = holdWithoutSharing(from);
    return moved;
  }
};

std::string numbered(int i) {
  std::string record = "record " + std::to_string(i) + " ";
  return record + std::string(99 - record.size(), '.') + "\n";
}

// Windows' own refusals: a rotation that a file held without sharing
// refuses loses nothing, and is made once the hold ends.
TEST(WindowsLogFile, AFileHeldWithoutSharingCostsNoRecord) {
  struct Case {
    const char* name;
    bool holdOlder;  // else the new file, right after the move
    const char* heldIn;
    const char* refusal;  // the start of the note
  };
  const Case cases[] = {
      {"the older part held", true, "vexo.log", "(the log: vexo.log could not become vexo.log.old ("},
      {"the new file held", false, "vexo.log.old", "(the log: vexo.log could not be opened ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir tmp;
    const auto path = tmp.path() / "vexo.log";
    const auto older = tmp.path() / "vexo.log.old";
    WriteFile(older, "oldest\n");
    HeldLogFileSystem system;
    auto log = LogFile::Open(path, 1000, &system);
    ASSERT_TRUE(log) << log.error().Text();
    std::string all;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ((*log)->Write(numbered(i)), std::nullopt);
      all += numbered(i);
    }
    ScopedHandle holdOnOlder;
    if (c.holdOlder) holdOnOlder = holdWithoutSharing(older);
    system.holdAfterTheMove = !c.holdOlder;
    std::vector<std::string> notes;
    for (int i = 10; i < 14; ++i) {
      if (auto note = (*log)->Write(numbered(i))) notes.push_back(*note);
      all += numbered(i);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(c.refusal)) << notes[0];
    holdOnOlder.reset();
    system.held.reset();
    system.holdAfterTheMove = false;
    const std::string heldIn = ReadFile(tmp.path() / c.heldIn);
    EXPECT_TRUE(heldIn.ends_with(numbered(13))) << heldIn;

    // The hold over, the next record a while later finds the log mended.
    system.now += logRetryEvery;
    EXPECT_EQ((*log)->Write("after\n"), std::nullopt);
    all += "after\n";
    std::string both = ReadFile(older) + ReadFile(path);
    if (const auto at = both.find(notes[0]); at != std::string::npos) both.erase(at, notes[0].size());
    EXPECT_EQ(both, all);
    EXPECT_EQ(ReadFile(path), "after\n");
  }
}

}  // namespace
}  // namespace base
