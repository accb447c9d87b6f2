/*
 * Exercises the version rules and the champion list cache. One table pins the order of chosen
 * pairs, a random test checks that NewerVersion is fit for sorting, and the last test stores,
 * lists and loads files in a temporary folder.
 */
#include "datadragon/cache.h"

#include <gtest/gtest.h>

#include <random>

#include "support/files_and_env.h"

namespace datadragon {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// Each row is checked in one direction, so false says that a is not newer, not that b is: "15.1.1"
// against itself must give false as well.
TEST(CatalogueCache, VersionsOrderAndSafety) {
  struct {
    const char* a;
    const char* b;
    bool aNewer;
  } order[] = {
      {"15.10.1", "15.9.1", true},
      {"15.9.1", "15.10.1", false},
      {"16.1.1", "15.24.1", true},
      {"15.1.1", "15.1", true},
      {"15.01.2", "15.1.1", true},
      {"15.1.1", "15.1.1", false},
      {"lolpatch_3.7", "0.151.2", false},
      {"0.151.2", "lolpatch_7.20", true},
      {"lolpatch_7.20", "lolpatch_3.7", true},
      {"15.10", "15.5a", true},
      {"15.9", "15.5a", true},
      {"15.010", "15.10", false},
  };
  for (const auto& c : order) EXPECT_EQ(NewerVersion(c.a, c.b), c.aNewer) << c.a << " " << c.b;
  for (const char* v : {"15.15.1", "lolpatch_3.7", "0.151.101"}) EXPECT_TRUE(IsSafeVersion(v)) << v;
  // Path steps, a leading dot, both kinds of separator, a colon, a space and a line break each
  // have to be refused on every host.
  for (const char* v : {"", "../x", "..", ".hidden", "a/b", "a\\b", "c:x", "15.1 1", "15.1\n"}) {
    EXPECT_FALSE(IsSafeVersion(v)) << v;
  }
}

// Sorting needs a strict weak ordering: never a < a, and a < b < c gives
// a < c. Checked over random names made of the pieces versions are made of.
TEST(CatalogueCache, VersionOrderIsAStrictWeakOrdering) {
  // The fixed seed repeats the same names on each run with one standard library, so a failure can
  // be reproduced; another library may draw different names from the same seed.
  std::mt19937 rng(20261216);
  // The dot is listed twice to come up more often and give names of several parts. "0" and "00"
  // make parts that are equal in value but not in text, the tie NewerVersion has to settle.
  const std::vector<std::string> pieces = {"0", "00", "1", "5", "9", "10", "a", "5a", "lolpatch_", ".", "."};
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    std::string name;
    // No pieces at all is a valid draw, so the empty name can take part; two dots in a row make an
    // empty part.
    for (int n = std::uniform_int_distribution<int>(0, 5)(rng); n > 0; --n) {
      name += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    names.push_back(name);
  }
  for (const auto& a : names) {
    ASSERT_FALSE(NewerVersion(a, a)) << a;
    for (const auto& b : names) {
      const bool ab = NewerVersion(a, b), ba = NewerVersion(b, a);
      ASSERT_FALSE(ab && ba) << a << " " << b;
      // Asks for more than a weak ordering: two names may tie only when they are the same text, so
      // a sorted list has one possible order.
      ASSERT_EQ(a == b, !ab && !ba) << "only equal names are unordered: " << a << " " << b;
      for (const auto& c : names) {
        if (ab && NewerVersion(b, c)) {
          ASSERT_TRUE(NewerVersion(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
}

// Files in the cache folder: only well-named ones count, newest first, and
// a file that cannot be read is as good as none.
TEST(CatalogueCache, StoresAndFindsListsByVersion) {
  ScopedTempDir tmp;
  // Neither this folder nor its parent exists yet, so the first Store has to create both.
  const ChampionListCache cache(tmp.path() / "Local" / "vexo");
  EXPECT_TRUE(cache.Versions().empty()) << "no folder yet";
  EXPECT_FALSE(cache.Load("15.15.1").has_value());

  ASSERT_TRUE(cache.Store("15.9.1", "nine"));
  ASSERT_TRUE(cache.Store("15.10.1", "ten"));
  ASSERT_TRUE(cache.Store("15.10.1", "ten, again"));
  EXPECT_EQ(ReadFile(cache.Folder() / "champion-15.10.1-en_US.json"), "ten, again");
  WriteFile(cache.Folder() / "champion-16.1.1-de_DE.json", "another language");
  WriteFile(cache.Folder() / "notes.txt", "");
  // Versions goes by the name and lists this folder, while Load accepts regular files only.
  std::filesystem::create_directory(cache.Folder() / "champion-16.2.1-en_US.json");
  EXPECT_EQ(cache.Versions(), (std::vector<Version>{"16.2.1", "15.10.1", "15.9.1"}));
  EXPECT_EQ(cache.Load("15.9.1"), "nine");
  EXPECT_FALSE(cache.Load("16.2.1").has_value()) << "a folder is no list";

  EXPECT_FALSE(cache.Store("..\\x", "escape").has_value());
  EXPECT_FALSE(cache.Load("../15.9.1").has_value());
}

}  // namespace
}  // namespace datadragon
