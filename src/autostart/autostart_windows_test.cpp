#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "autostart/autostart.h"
#include "base/win32.h"

namespace autostart {
namespace {

// What the Run key holds under `name`, read as Windows reads it at login;
// nullopt when there is no such value.
std::optional<std::wstring> runValue(const std::wstring& name) {
  wchar_t data[1024];
  DWORD size = sizeof data;
  const std::wstring key = base::WideFromUtf8(runKey);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

// A value of the test's own, so that a run on a real Windows leaves the
// user's vexo entry alone.
TEST(RunEntry, IsWrittenReadBackAndRemoved) {
  const std::string name = "vexo-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring wide = base::WideFromUtf8(name);
  auto entry = NewRunEntry(name, "C:/Program Files/vexo/vexo.exe");
  ASSERT_EQ(entry->IsOn().value(), false);
  ASSERT_FALSE(runValue(wide));

  ASSERT_TRUE(entry->TurnOn());
  EXPECT_EQ(runValue(wide), L"cmd.exe /c start \"\" /min \"C:\\Program Files\\vexo\\vexo.exe\"");
  EXPECT_TRUE(entry->IsOn().value());
  EXPECT_EQ(entry->Where(),
            "the entry " + name + " in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

  ASSERT_TRUE(entry->TurnOff());
  EXPECT_FALSE(runValue(wide));
  EXPECT_FALSE(entry->IsOn().value());
  EXPECT_TRUE(entry->TurnOff()) << "nothing to remove is no failure";
}

TEST(ThisProgram, IsTheTestsOwnFile) {
  auto program = ThisProgram();
  ASSERT_TRUE(program) << program.error().Text();
  EXPECT_EQ(program->extension(), ".exe");
  EXPECT_TRUE(std::filesystem::exists(*program));
}

}  // namespace
}  // namespace autostart
