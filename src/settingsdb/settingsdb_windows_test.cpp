#include <gtest/gtest.h>
#include <windows.h>

#include "files/files.h"
#include "settingsdb/settingsdb.h"
#include "support/files_and_env.h"

namespace settingsdb {
namespace {

// The folder Windows names, not one built from USERNAME: a renamed account
// or OneDrive's backup puts Documents elsewhere.
TEST(WindowsStore, TheFolderIsInTheDocumentsWindowsNames) {
  testing_support::ScopedEnv name("USERNAME", "someone-else");
  auto documents = files::KnownDocumentsFolder();
  ASSERT_TRUE(documents.has_value()) << documents.error().Text();
  auto folder = SettingsFolder(opsys::OpSys(opsys::windows, "windows"));
  ASSERT_TRUE(folder.has_value()) << folder.error().Text();
  EXPECT_EQ(*folder, *documents / "VexoData");
  EXPECT_EQ(files::PathToUtf8(*folder).find("someone-else"), std::string::npos) << files::PathToUtf8(*folder);
}

TEST(WindowsStore, WideNamesAndTextThatIsNotUtf8) {
  testing_support::ScopedTempDir tmp;
  // A user name outside ASCII, as in "C:\Users\Zoë\Documents".
  const std::filesystem::path folder = tmp.path() / *files::PathFromUtf8("Zoë") / "VexoData";
  SettingsDB db(folder, opsys::OpSys(opsys::windows, "windows"));
  ASSERT_TRUE(db.Prepare().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Names outside ASCII land under the same folded name as elsewhere.
  keybindings::KeyBindings set;
  set.GameEvents.Cast1 = keybindings::Binding({"q"});
  ASSERT_TRUE(db.PutKeyBindings("ÉLISE", set).has_value());
  EXPECT_TRUE(std::filesystem::exists(folder / *files::PathFromUtf8("élise.json")));
  ASSERT_TRUE(db.GetKeyBindings("élise")->has_value());

  // std::filesystem on MinGW throws on text that is not UTF-8; none of that
  // may escape, whatever the name.
  EXPECT_FALSE(files::PathFromUtf8("Pok\xe9mon").has_value());
  EXPECT_FALSE(db.PutKeyBindings("Pok\xe9mon", set).has_value());
  EXPECT_FALSE(db.GetKeyBindings("Pok\xe9mon").has_value());
}

}  // namespace
}  // namespace settingsdb
