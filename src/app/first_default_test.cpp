#include "app/first_default.h"

#include <gtest/gtest.h>

#include "base/output.h"
#include "json/json.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace app {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr const char* said =
    "vexo kept your current key bindings as your default set: every champion without a set of its own gets them. "
    "Type default to replace it.\n";

// Only a folder without any set, and without the sign of a first start
// before, gets the client's bindings as its default; a default removed
// later stays removed.
TEST(FirstDefault, IsMadeOnceForAFolderWithoutSets) {
  auto sim = simulator::ClientSimulator::Start({});
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  const auto client = lolclient::NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  const std::string bindings = *json::Encode(*client->GetKeyBindings());
  const std::string own = R"({"GameEvents":{"evtCastSpell1":"[a]"}})";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in the folder before
    bool made;
  } cases[] = {
      {"a new folder", {}, true},
      {"a folder with other files only", {{"notes.txt", "mine"}, {"history/ahri.json", own}}, true},
      {"a champion's set", {{"ahri.json", own}}, false},
      {"an empty default", {{"default.json", ""}}, false},
      {"the default made once, then removed", {{"vexo-first-start.txt", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScopedTempDir tmp;
    const auto folder = tmp.path() / "VexoData";
    std::filesystem::create_directories(folder / "history");
    for (const auto& [name, text] : c.files) WriteFile(folder / name, text);
    settingsdb::SettingsDB store(folder, opsys::OpSys(opsys::mac, "darwin"));
    base::ScopedOutputCapture out;
    EXPECT_TRUE(KeepFirstDefault(store, *client));
    EXPECT_EQ(out.Text(), c.made ? said : "");
    EXPECT_EQ(std::filesystem::exists(folder / "vexo-first-start.txt"),
              c.made || c.files.front().first.starts_with("vexo"));
    if (c.made) {
      EXPECT_EQ(ReadFile(folder / "default.json"), bindings);
      // Removed by the player: not made again.
      std::filesystem::remove(folder / "default.json");
      EXPECT_TRUE(KeepFirstDefault(store, *client));
      EXPECT_FALSE(std::filesystem::exists(folder / "default.json"));
      EXPECT_EQ(out.Text(), said) << "said once";
    }
  }
}

// A game's save kept from an earlier run: the player played with vexo, and
// the client's keys are that game's, no default of theirs.
TEST(FirstDefault, IsNotMadeWhileAGameOfAnEarlierRunWaits) {
  auto sim = simulator::ClientSimulator::Start({});
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  const auto client = lolclient::NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  testing_support::ScopedTempDir tmp;
  settingsdb::SettingsDB store(tmp.path(), opsys::OpSys(opsys::mac, "darwin"));
  base::ScopedOutputCapture out;
  EXPECT_TRUE(KeepFirstDefault(store, *client, true));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(out.Text(), "");
}

// A client that tells no bindings yet (it is still starting) leaves the
// first start for the next client found.
TEST(FirstDefault, WaitsForAClientThatTellsBindings) {
  auto sim = simulator::ClientSimulator::Start({});
  if (sim == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  const auto client = lolclient::NewLoLClient(sim->Token(), "https://127.0.0.1:%s/", std::to_string(sim->Port()));
  const std::string real = sim->InputSettings();
  testing_support::ScopedTempDir tmp;
  settingsdb::SettingsDB store(tmp.path(), opsys::OpSys(opsys::mac, "darwin"));
  base::ScopedOutputCapture out;
  sim->SetInputSettings(R"({"GameEvents":{}})");
  EXPECT_FALSE(KeepFirstDefault(store, *client));
  sim->SetFault("GET", "lol-game-settings/v1/input-settings",
                simulator::Fault{.status = 503, .body = R"({"errorCode":"RPC_ERROR"})"}, 1);
  sim->SetInputSettings(real);
  EXPECT_FALSE(KeepFirstDefault(store, *client));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(out.Text(), "");
  EXPECT_TRUE(KeepFirstDefault(store, *client));
  EXPECT_EQ(out.Text(), said);
}

}  // namespace
}  // namespace app
