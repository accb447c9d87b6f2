#include "ui/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "base/output.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace ui {
namespace {

using testing::HasSubstr;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

constexpr const char* banner =
    "Vexo is running. Enter a champion name to save current keybindings for that champion. Enter \"default\" to "
    "save settings for all other champions.\n";
constexpr const char* saved = "Key bindings saved. Please enter another champion name, or \"default\".\n";

class Console : public testing::Test {
 protected:
  Console() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    sim_ = simulator::ClientSimulator::Start({});
    if (sim_ == nullptr) return;
    lolClient_ = lolclient::NewLoLClient(sim_->Token(), "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
    base::ScopedOutputCapture quiet;
    store_ = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  }

  void SetUp() override {
    if (sim_ == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;  // the home directory on POSIX and on Windows
  std::unique_ptr<simulator::ClientSimulator> sim_;
  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> store_;
  std::vector<std::string> log_;
  plog::ScopedSink sink_{[this](std::string_view r) { log_.emplace_back(r); }};
};

TEST_F(Console, StoresTheClientsBindingsUnderTypedNames) {
  std::istringstream input(
      "\"KaI'sA\"\r\n\n\"\"\n \" \" \ndefault\ncon\nPok\xe9mon\nDr. Mundo\nlast line without a line feed");
  base::ScopedOutputCapture out;
  auto console = NewUI(lolClient_, store_, input);
  EXPECT_EQ(console->Loop().Text(), "EOF");
  EXPECT_TRUE(console->InputEnded());

  // Quotes and spaces alone are no name: nothing is stored as ".json".
  const std::string empty = "Empty input. Please try again\n";
  EXPECT_EQ(out.Text(), std::string(banner) + saved + empty + empty + empty + saved +
                            "Cannot save key bindings under \"con\": a name may not hold < > : \" / \\ | ? * or "
                            "control characters, nor be a device name such as con or nul. Please enter another "
                            "champion name.\n" +
                            "Cannot save key bindings under that name: it is not UTF-8 text. Please type the name "
                            "again, or set the console to UTF-8.\n" +
                            saved);
  const std::string client = *json::Encode(*lolClient_->GetKeyBindings());
  for (const char* file : {"kai'sa.json", "default.json", "dr. mundo.json"}) {
    EXPECT_EQ(testing_support::ReadFile(store_->Path() / file), client) << file;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store_->Path()), {}), 3);
  EXPECT_THAT(log_.front(), HasSubstr("UI loop started"));
}

TEST_F(Console, ClientFailuresEndTheLoop) {
  sim_->SetFault("GET", "lol-game-settings/v1/input-settings",
                 simulator::Fault{simulator::Fault::Kind::status, 500, "{}", {}});
  std::istringstream input("Ahri\nAnnie\n");
  base::ScopedOutputCapture out;
  auto console = NewUI(lolClient_, store_, input);
  EXPECT_EQ(console->Loop().Text(), "GetKeyBindings response code is not 200: 500 Internal Server Error");
  EXPECT_FALSE(console->InputEnded());
  EXPECT_EQ(out.Text(), std::string(banner) +
                            "Not saved: the League of Legends client is not running or not ready. Open it, then type "
                            "the name again.\n");
  EXPECT_TRUE(std::filesystem::is_empty(store_->Path()));
}

// With a champion list, a name is stored under the champion it names, and
// one that names none, or several, is answered and not stored.
TEST_F(Console, NamesAreCheckedAgainstTheChampions) {
  auto champions = std::make_shared<std::map<std::string, models::Champion>>();
  for (auto [key, id, name] : {std::tuple{"103", "Ahri", "Ahri"},
                               {"145", "Kaisa", "Kai'Sa"},
                               {"62", "MonkeyKing", "Wukong"},
                               {"82", "Mordekaiser", "Mordekaiser"},
                               {"25", "Morgana", "Morgana"}}) {
    (*champions)[key].Key = key;
    (*champions)[key].ID = id;
    (*champions)[key].Name = name;
  }
  std::istringstream input(" \"Ahri\" \nkaisa\nmor\nahrii\nasdf\nDEFAULT\nMonkeyKing\n");
  base::ScopedOutputCapture out;
  auto console = NewUI(lolClient_, store_, input, [&] { return champions; });
  EXPECT_EQ(console->Loop().Text(), "EOF");
  const std::string unknown = " Type the name as the game shows it in English (for example Kai'Sa), or \"default\".\n";
  EXPECT_EQ(out.Text(), std::string(banner) + saved + "Saving as Kai'Sa.\n" + saved +
                            "\"mor\" could be Mordekaiser or Morgana. Please type more of the name.\n" +
                            "No champion is called \"ahrii\". Did you mean Ahri?" + unknown +
                            "No champion is called \"asdf\"." + unknown + saved + "Saving as Wukong.\n" + saved);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(store_->Path()))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ahri.json", "default.json", "kai'sa.json", "wukong.json"}));
}

// A client that answers with no binding at all: nothing is stored over a set.
TEST_F(Console, AnAnswerWithoutBindingsIsNotStored) {
  sim_->SetInputSettings(R"({"GameEvents":{},"HUDEvents":{"evtToggleMinimap":"[m]"}})");
  std::istringstream input("Ahri\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(NewUI(lolClient_, store_, input)->Loop().Text(), "EOF");
  EXPECT_EQ(out.Text(),
            std::string(banner) + "Not saved: the League of Legends client reports no key bindings at all.\n");
  EXPECT_TRUE(std::filesystem::is_empty(store_->Path()));
}

}  // namespace
}  // namespace ui
