#include <gtest/gtest.h>
#include <windows.h>

#include "files/files.h"
#include "settingsdb/settingsdb.h"
#include "support/files_and_env.h"

namespace settingsdb {
namespace {

TEST(WindowsStore, DirectoryComesFromUSERNAME) {
  const std::string user = "vexo-test-" + std::to_string(GetCurrentProcessId());
  testing_support::ScopedEnv name("USERNAME", user);
  const std::string expected = "C:/Users/" + user + "/Documents/VexoData";
  auto db = NewSettingsDB(opsys::OpSys(opsys::windows, "windows"));
  ASSERT_TRUE(db.has_value()) << db.error().Text();
  EXPECT_EQ(files::PathToUtf8((*db)->Path()), expected);
  EXPECT_TRUE(std::filesystem::is_directory(*files::PathFromUtf8(expected)));

  // Names outside ASCII land under the same folded name as elsewhere.
  keybindings::KeyBindings set;
  set.GameEvents.Cast1 = keybindings::Binding({"q"});
  ASSERT_TRUE((*db)->PutKeyBindings("ÉLISE", set).has_value());
  EXPECT_TRUE(std::filesystem::exists(*files::PathFromUtf8(expected + "/élise.json")));
  ASSERT_TRUE((*db)->GetKeyBindings("élise")->has_value());

  // std::filesystem on MinGW throws on text that is not UTF-8; none of that
  // may escape, whatever the name.
  EXPECT_FALSE(files::PathFromUtf8("Pok\xe9mon").has_value());
  EXPECT_FALSE((*db)->PutKeyBindings("Pok\xe9mon", set).has_value());
  EXPECT_FALSE((*db)->GetKeyBindings("Pok\xe9mon").has_value());
  std::error_code ec;
  std::filesystem::remove_all(*files::PathFromUtf8("C:/Users/" + user), ec);
}

}  // namespace
}  // namespace settingsdb
