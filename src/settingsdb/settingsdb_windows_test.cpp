#include <gtest/gtest.h>
#include <windows.h>

#include "base/win32.h"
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

// A refusal of access as Windows gives it (a folder opened as a file is
// refused as Controlled folder access refuses a program it does not
// trust) is told apart from other failures; and the folder is shown with
// backslashes alone, whatever its pattern was written with.
TEST(WindowsStore, ARefusedFolderIsNamedWithItsReason) {
  testing_support::ScopedTempDir tmp;
  const auto refused = files::ReadWholeFile(tmp.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(files::RefusalOf(refused.error()), files::Refusal::accessRefused) << refused.error().Text();
  EXPECT_EQ(
      files::RefusalOf(base::Error("vexo cannot write to C:\\x (" + base::WindowsErrorText(ERROR_DISK_FULL) + ")")),
      files::Refusal::other);

  const std::filesystem::path folder = *files::PathFromUtf8(files::PathToUtf8(tmp.path()) + "/VexoData");
  testing_support::WriteFile(folder, "in the way");
  SettingsDB db(folder, opsys::OpSys(opsys::windows, "windows"));
  keybindings::KeyBindings set;
  set.GameEvents.Cast1 = keybindings::Binding({"q"});
  const auto put = db.PutKeyBindings("Ahri", set);
  ASSERT_FALSE(put.has_value());
  const std::string said = db.Refused(put.error());
  EXPECT_TRUE(said.starts_with("vexo cannot write to " + files::PathToUtf8(tmp.path()) + "\\VexoData (")) << said;
  EXPECT_EQ(said.find('/'), std::string::npos) << said;
}

}  // namespace
}  // namespace settingsdb
