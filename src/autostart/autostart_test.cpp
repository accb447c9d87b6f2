/*
 * Checks the login agent against real files in a temporary home, and the Windows command as plain
 * text. The agent goes through its whole life: absent, written, replaced for another program,
 * removed, then removed once more. ThisProgram is asked about the test's own executable.
 */
#include "autostart/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/files.h"
#include "support/files_and_env.h"

namespace autostart {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedTempDir;

// The agent a Mac reads at login: the user's own LaunchAgents folder, made
// when missing, holding a plist that opens the program in Terminal.
TEST(LaunchAgent, IsWrittenIntoTheHomeAndRemovedAgain) {
  ScopedTempDir home;
  // The & has to come out escaped in the plist below, while the space stays as it is, since the
  // path is one string element of its own.
  const std::filesystem::path program = "/Applications/vexo & co/vexo";
  const auto file = home.path() / "Library" / "LaunchAgents" / "local.vexo.plist";
  const auto agent = NewLaunchAgent(file, program);
  EXPECT_EQ(agent->Where(), "the file " + files::Shown(file));
  ASSERT_FALSE(std::filesystem::exists(file));
  // The folders above the file are missing too, and that still counts as off, not as an error.
  ASSERT_EQ(agent->IsOn().value(), false);

  ASSERT_TRUE(agent->TurnOn());
  EXPECT_TRUE(agent->IsOn().value());
  EXPECT_EQ(ReadFile(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>local.vexo</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/usr/bin/open</string>\n"
            "    <string>-a</string>\n"
            "    <string>Terminal</string>\n"
            "    <string>/Applications/vexo &amp; co/vexo</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
  // Typed again after vexo moved: the agent starts the program as it is now.
  ASSERT_TRUE(NewLaunchAgent(file, "/Users/p/vexo")->TurnOn());
  EXPECT_THAT(ReadFile(file), testing::HasSubstr("<string>/Users/p/vexo</string>"));

  // The first agent removes what the second one wrote: TurnOff goes by the file's path, not by the
  // program named in it.
  ASSERT_TRUE(agent->TurnOff());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(agent->IsOn().value());
  EXPECT_TRUE(agent->TurnOff()) << "nothing to remove is no failure";
}

TEST(LaunchAgent, SaysWhyItCannotBeWritten) {
  ScopedTempDir home;
  // A file where the folder would be.
  testing_support::WriteFile(home.path() / "Library", "");
  // Making the agent touches no disk. TurnOn is what fails, when it cannot make folders below a
  // regular file, and it returns that error before writing the plist.
  auto agent = NewLaunchAgent(home.path() / "Library" / "LaunchAgents" / "local.vexo.plist", "/vexo");
  const auto on = agent->TurnOn();
  ASSERT_FALSE(on);
  EXPECT_THAT(on.error().Text(), testing::HasSubstr("Library"));
}

TEST(RunCommand, StartsTheProgramMinimizedInItsOwnWindow) {
  EXPECT_EQ(RunCommand("C:\\Games\\vexo 1\\vexo.exe"), "cmd.exe /c start \"\" /min \"C:\\Games\\vexo 1\\vexo.exe\"");
}

TEST(ThisProgram, IsARealFile) {
  auto program = ThisProgram();
  ASSERT_TRUE(program) << program.error().Text();
  EXPECT_TRUE(std::filesystem::is_regular_file(*program)) << program->string();
}

}  // namespace
}  // namespace autostart
