#include "base/output.h"

#include <gtest/gtest.h>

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

TEST(LogFile, AFileThatCannotBeOpenedIsSaid) {
  ScopedTempDir tmp;
  auto log = LogFile::Open(tmp.path() / "missing" / "vexo.log", 100);
  EXPECT_FALSE(log);
}

}  // namespace
}  // namespace base
