#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "settingsdb/settingsdb.h"
#include "settingsdb/store_test.h"

namespace settingsdb {
namespace {

using store_test::encoded;
using store_test::setWith;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// What the console would make of each name, as far as these tests type.
std::vector<std::string> meant(std::string_view stem) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> names = {
      {"default", {"default"}},       {"ahri", {"Ahri"}},       {"Ahri", {"Ahri"}},
      {"ahri old", {"Ahri"}},         {"kai'sa", {"Kai'Sa"}},   {"kaisa", {"Kai'Sa"}},
      {"kai sa", {"Kai'Sa"}},         {"mf", {"Miss Fortune"}}, {"miss fortune", {"Miss Fortune"}},
      {"sin", {"Lee Sin", "Singed"}},
  };
  const auto it = names.find(stem);
  return it == names.end() ? std::vector<std::string>{} : it->second;
}

class NamedByHand : public testing::Test {
 protected:
  ScopedTempDir tmp_;
  std::filesystem::path dir_ = tmp_.path();
  SettingsDB db_{tmp_.path(), opsys::OpSys(opsys::mac, "darwin"), std::chrono::system_clock::now, files::DefaultEnv(),
                 meant};
};

// A file the player named as the champion is typed is that champion's set
// for every use of the store, so that a save lands where the next lock-in
// reads; vexo's own name, or a second such file, takes that away.
TEST_F(NamedByHand, AFileNamedAsTheChampionIsTypedIsItsSet) {
  WriteFile(dir_ / "kaisa.json", encoded(setWith("k")));
  const auto read = db_.ReadSet("Kai'Sa");
  EXPECT_EQ(read.fileName, "kaisa.json");
  ASSERT_TRUE(read.set.has_value());
  EXPECT_EQ(encoded(*read.set), encoded(setWith("k")));

  // A save of the champion, in any case as the console passes it, goes to
  // the same file, keeping the one it replaces; an undo puts it back there.
  ASSERT_TRUE(db_.PutKeyBindings("kai'sa", setWith("s")));
  EXPECT_EQ(ReadFile(dir_ / "kaisa.json"), encoded(setWith("s")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "kai'sa.json"));
  auto history = db_.History("Kai'Sa");
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_TRUE(history->front().file.filename().string().starts_with("kaisa."));
  ASSERT_TRUE(db_.Undo("Kai'Sa"));
  EXPECT_EQ(ReadFile(dir_ / "kaisa.json"), encoded(setWith("k")));

  // vexo's own name wins.
  WriteFile(dir_ / "kai'sa.json", encoded(setWith("v")));
  EXPECT_EQ(db_.ReadSet("Kai'Sa").fileName, "kai'sa.json");
  std::filesystem::remove(dir_ / "kai'sa.json");
  // Two files of the player's for one champion: neither is sure.
  WriteFile(dir_ / "kai sa.json", encoded(setWith("t")));
  EXPECT_EQ(db_.ReadSet("Kai'Sa").fileName, "kai'sa.json");
  EXPECT_FALSE(db_.ReadSet("Kai'Sa").set.has_value());
  std::filesystem::remove(dir_ / "kai sa.json");

  // A name that means several champions, or none, is nobody's set; other
  // champions and the default keep their own files.
  WriteFile(dir_ / "sin.json", encoded(setWith("x")));
  EXPECT_FALSE(db_.ReadSet("Lee Sin").set.has_value());
  EXPECT_EQ(db_.ReadSet("Ahri").fileName, "ahri.json");
  ASSERT_TRUE(db_.PutKeyBindings("default", setWith("d")));
  EXPECT_EQ(ReadFile(dir_ / "default.json"), encoded(setWith("d")));

  // Without the rules, only vexo's names count.
  SettingsDB plain(dir_, opsys::OpSys(opsys::mac, "darwin"));
  EXPECT_EQ(plain.ReadSet("Kai'Sa").fileName, "kai'sa.json");
  EXPECT_TRUE(plain.OddFiles()->empty());
}

TEST_F(NamedByHand, OddFilesSayWhatTheirNamesMean) {
  using Is = SettingsDB::OddFile::Is;
  for (const char* name : {"ahri.json", "default.json", "mf.json", "miss fortune.json", "kaisa.json", "kai sa.json",
                           "sin.json", "notes.json", "notes.txt"}) {
    WriteFile(dir_ / name, encoded(setWith("q")));
  }
  std::filesystem::create_directory(dir_ / "history");
  const auto odd = db_.OddFiles();
  ASSERT_TRUE(odd.has_value());
  struct Want {
    std::string file;
    Is is;
    std::vector<std::string> champions;
    std::string other;
  } want[] = {
      {"kai sa.json", Is::rivalled, {"Kai'Sa"}, "kaisa.json"},
      {"kaisa.json", Is::rivalled, {"Kai'Sa"}, "kai sa.json"},
      {"mf.json", Is::passedBy, {"Miss Fortune"}, "miss fortune.json"},
      {"notes.json", Is::nobodys, {}, ""},
      {"sin.json", Is::several, {"Lee Sin", "Singed"}, ""},
  };
  ASSERT_EQ(odd->size(), std::size(want));
  for (size_t i = 0; i < odd->size(); ++i) {
    SCOPED_TRACE(want[i].file);
    EXPECT_EQ((*odd)[i].fileName, want[i].file);
    EXPECT_EQ((*odd)[i].is, want[i].is);
    EXPECT_EQ((*odd)[i].champions, want[i].champions);
    EXPECT_EQ((*odd)[i].other, want[i].other);
  }
  std::filesystem::remove(dir_ / "kai sa.json");
  const auto alone = db_.OddFiles();
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->front().fileName, "kaisa.json");
  EXPECT_EQ(alone->front().is, Is::standsIn);
}

// A file named as the game writes the champion ("Ahri.json") is vexo's own
// on a Windows or macOS disk, whatever the case: it is the set, and another
// file meaning the same champion is the one not used.
TEST_F(NamedByHand, VexosOwnNameInAnotherCaseIsTheSet) {
  using Is = SettingsDB::OddFile::Is;
  WriteFile(dir_ / "Ahri.json", encoded(setWith("a")));
  WriteFile(dir_ / "ahri old.json", encoded(setWith("o")));
  const auto read = db_.ReadSet("Ahri");
  ASSERT_TRUE(read.set.has_value());
  EXPECT_EQ(encoded(*read.set), encoded(setWith("a")));
  const auto odd = db_.OddFiles();
  ASSERT_TRUE(odd.has_value());
  ASSERT_EQ(odd->size(), 1u);
  EXPECT_EQ(odd->front().fileName, "ahri old.json");
  EXPECT_EQ(odd->front().is, Is::passedBy);
  EXPECT_EQ(odd->front().other, "Ahri.json");
}

}  // namespace
}  // namespace settingsdb
