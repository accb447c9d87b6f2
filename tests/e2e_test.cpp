// The real program as a child process against the client stand-in and the
// static-data stand-in, with the real intervals (see e2e_program.h).
#include <signal.h>

#include "base/output.h"
#include "e2e_program.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

TEST_F(Program, LockInGameEndAndTheConsole) {
  store("Ahri", setWith("a"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  auto vexo = startProgram();

  // Lock-in: the champion's set goes out once, and the notice with it.
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  ASSERT_EQ(requests(*client, "PATCH", settingsPath).size(), 1u);
  EXPECT_EQ(requests(*client, "PATCH", settingsPath)[0].body, *json::Encode(setWith("a")));
  EXPECT_EQ(vexo->Stdout().find("Sets are kept in " + settings().string() + "\n"), 0u) << vexo->Stdout();
  // What the player changes in champion select stays.
  client->SetGameEvent("evtCastSpell2", "[k]");
  ASSERT_TRUE(polledAgain(*client, 3, 10s));
  EXPECT_EQ(requests(*client, "PATCH", settingsPath).size(), 1u);
  EXPECT_THAT(client->InputSettings(), HasSubstr(R"("evtCastSpell2":"[k]")"));

  // The console, while the worker works.
  ASSERT_TRUE(
      vexo->WaitForStdout("Leave this window open: your keys switch by themselves. Type help for more.\n", 10s));
  vexo->Write("\"KaI'sA\"\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Kai'Sa.\n", 10s));
  // Started at login from the player's own LaunchAgents folder, opening
  // this very program in Terminal; and no longer.
  const auto agent = home() / "Library" / "LaunchAgents" / "local.vexo.plist";
  vexo->Write("autostart\n");
  ASSERT_TRUE(vexo->WaitForStdout(
      "vexo now starts in Terminal when you log in (the file " + agent.string() + "). Type autostart off to undo it.\n",
      10s))
      << vexo->Stdout();
  EXPECT_THAT(ReadFile(agent), HasSubstr("<string>/usr/bin/open</string>\n    <string>-a</string>\n    "
                                         "<string>Terminal</string>\n    <string>" +
                                         std::filesystem::canonical(macProgram()).string() + "</string>\n"));
  vexo->Write("sets\n");
  ASSERT_TRUE(vexo->WaitForStdout("vexo starts when you log in (type autostart off to stop that).\n", 10s));
  vexo->Write("autostart off\n");
  ASSERT_TRUE(vexo->WaitForStdout("vexo no longer starts when you log in", 10s));
  EXPECT_FALSE(std::filesystem::exists(agent));
  EXPECT_TRUE(std::filesystem::exists(settings() / "kai'sa.json"));
  vexo->Write("\n");
  ASSERT_TRUE(vexo->WaitForStdout("Empty input. Please try again\n", 10s));
  vexo->Write("default\n");
  ASSERT_TRUE(Child::WaitFor([&] { return std::filesystem::exists(settings() / "default.json"); }, 10s));
  // Names are checked against the champions: a loose form is resolved and
  // said so, a name of no champion is answered and stored nowhere.
  vexo->Write(" mundo\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Dr. Mundo.", 10s));
  ASSERT_TRUE(Child::WaitFor([&] { return std::filesystem::exists(settings() / "dr. mundo.json"); }, 10s));
  vexo->Write("nul\n");
  ASSERT_TRUE(vexo->WaitForStdout("No champion is called \"nul\".", 10s));
  // Names as players say them: initials and nicknames, and a suggestion
  // only where it is likely right.
  vexo->Write("Nunu and Willump\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Nunu & Willump.", 10s));
  vexo->Write("wu\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Wukong.", 10s));
  vexo->Write("defualt\n");
  ASSERT_TRUE(vexo->WaitForStdout("No champion is called \"defualt\". Did you mean \"default\"?", 10s));

  // The game: the player changes a binding; after the game it is saved.
  client->SetPhase("InProgress");
  std::this_thread::sleep_for(2s);  // past the champion-select poll that may still be sending
  client->SetGameEvent("evtCastSpell1", "[z]");
  std::this_thread::sleep_for(5s);
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 25s)) << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell2":"[k]")"));
  // The set it replaced is kept, byte for byte, in the history.
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(settings() / "history")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("ahri.")) << kept[0];
  EXPECT_EQ(ReadFile(kept[0]), *json::Encode(setWith("a")));

  // Input ends: the console stops, the worker goes on and sends the saved
  // set at the next lock-in.
  vexo->CloseStdin();
  ASSERT_TRUE(vexo->WaitForStderr("the console stops, the worker goes on: EOF\n", 10s));
  EXPECT_THAT(vexo->Stdout(), HasSubstr("Typing no longer works: this window's input is closed."));
  client->ClearRequests();
  client->SetPhase("ChampSelect");
  ASSERT_TRUE(Child::WaitFor(
      [&] {
        for (const auto& p : requests(*client, "PATCH", settingsPath)) {
          if (p.body.find(R"("evtCastSpell1":"[z]")") != std::string::npos) return true;
        }
        return false;
      },
      20s));
  EXPECT_TRUE(vexo->Running());
  const std::string out = vexo->Stdout();
  // Said at each set sent: this champion select's too, though the champion
  // is the same.
  // (printed once the client answered the set, a moment after it came)
  EXPECT_TRUE(Child::WaitFor([&] { return Count(vexo->Stdout(), "Successfully set keybindings for Ahri") >= 2; }, 5s));
  EXPECT_EQ(Count(vexo->Stdout(), "Successfully set keybindings for Ahri"), 2) << out;
  EXPECT_FALSE(std::filesystem::exists(settings() / "nul.json"));
  EXPECT_EQ(Count(out, "Saved keybindings for Ahri"), 1) << out;
  EXPECT_EQ(Count(vexo->Stderr(), "the console stops"), 1) << "the console does not restart after its input ended";
  // The log: each phase by the client's name, once each time it comes.
  EXPECT_EQ(Count(vexo->Stderr(), "the client's phase: ChampSelect\n"), 2) << vexo->Stderr();
  EXPECT_EQ(Count(vexo->Stderr(), "the client's phase: InProgress\n"), 1);
  EXPECT_EQ(repeatedRecords(vexo->Stderr()), std::vector<std::string>{});
}

// A Chinese client: names typed in its language are taken and answered in
// them, the lines name the champion as the client does with the English
// beside, and the files and the log keep the English names.
TEST_F(Program, AChineseClientsNamesInTheWindowEnglishInTheFiles) {
  store("Ahri", setWith("a"));
  simulator::ClientSimulator::Options chinese;
  chinese.locale = "zh_CN";
  auto client = startClient("Lobby", chinese);
  auto vexo = runningProgram();
  ASSERT_TRUE(vexo->WaitForStderr("champion names in zh_CN from the client", 20s)) << vexo->Stderr();
  vexo->Write("阿狸\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for 阿狸 (Ahri).\n", 10s)) << vexo->Stdout();
  vexo->Write("九尾妖狐\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for 九尾妖狐 (Ahri).", 10s)) << vexo->Stdout();
  client->SetPhase("ChampSelect");
  client->SetLockedChampion(103);
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for 阿狸 (Ahri)\n", 20s)) << vexo->Stdout();
  client->SetPhase("InProgress");
  std::this_thread::sleep_for(2s);
  client->SetGameEvent("evtCastSpell1", "[z]");
  std::this_thread::sleep_for(5s);
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for 阿狸 (Ahri)\n", 25s)) << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(settings())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ahri.json", "history"}));
  EXPECT_TRUE(std::filesystem::exists(cache() / "client-champions-zh_CN.json"));
  EXPECT_EQ(vexo->Stderr().find("阿狸"), std::string::npos) << "the log keeps English names";
}

TEST_F(Program, DefaultSetThenNothingAndNoSaveWithoutAGame) {
  store("default", setWith("d"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  auto vexo = startProgram();
  // The notice says which set went out.
  ASSERT_TRUE(vexo->WaitForStdout(
      "Successfully set keybindings for Ahri (the default set: Ahri has no set of their own)\n", 20s))
      << vexo->Stderr();
  EXPECT_EQ(requests(*client, "PATCH", settingsPath).back().body, *json::Encode(setWith("d")));

  // A game on the default set: Ahri gets no copy of it, which would
  // outlive every later change of the default.
  client->SetPhase("InProgress");
  std::this_thread::sleep_for(6s);
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(Child::WaitFor([&] { return !requests(*client, "GET", settingsPath).empty(); }, 20s));
  ASSERT_TRUE(vexo->WaitForStderr("after-game keybindings for Ahri are the default set; nothing to save", 5s));
  EXPECT_FALSE(std::filesystem::exists(settings() / "ahri.json"));
  client->ClearRequests();
  client->SetPhase("ChampSelect");

  // No file for Annie and no default any more: nothing is sent.
  std::filesystem::remove(settings() / "default.json");
  client->SetLockedChampion(1);
  ASSERT_TRUE(
      vexo->WaitForStdout("Annie has no set, and there is no default set: the client's keys stay as they are. To keep "
                          "them for Annie, type Annie in this window; to keep them for every champion without a set "
                          "of its own, type default.\n",
                          20s));
  const size_t sent = requests(*client, "PATCH", settingsPath).size();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(requests(*client, "PATCH", settingsPath).size(), sent);
  EXPECT_EQ(Count(vexo->Stdout(), "Annie has no set, and there is no default set"), 1);

  // Champion select straight to the lobby is no game: nothing is saved.
  client->SetPhase("Lobby");
  std::this_thread::sleep_for(7s);
  EXPECT_THAT(vexo->Stdout(), testing::Not(HasSubstr("Saved keybindings")));
  EXPECT_FALSE(std::filesystem::exists(settings() / "annie.json"));
  EXPECT_TRUE(requests(*client, "GET", settingsPath).empty());
}

TEST_F(Program, ClientClosedAndStartedAgainWithANewPortAndToken) {
  // Lines typed before any client runs are answered at once, and nothing
  // typed is saved later, with some other client's bindings.
  auto vexo = runningProgram();
  const std::string notRunning =
      "Not saved: the League of Legends client is not running or not ready. Open it, then type the name again.\n";
  vexo->Write("Annie\n");
  ASSERT_TRUE(vexo->WaitForStdout(notRunning, 5s)) << vexo->Stderr();

  auto first = startClient("Lobby");
  ASSERT_TRUE(Child::WaitFor([&] { return !requests(*first, "GET", sessionPath).empty(); }, 25s));
  EXPECT_FALSE(std::filesystem::exists(settings() / "annie.json"));
  EXPECT_EQ(Count(vexo->Stdout(), "Please open the League of Legends client"), 1);

  first->Stop();
  clientGone();
  ASSERT_TRUE(vexo->WaitForStderr(
      "lost touch with the client, looking again: the client did not answer when asked for the game phase: ", 20s));
  ASSERT_TRUE(vexo->WaitForStdout("Please open the League of Legends client\n", 10s));

  // A new client, with a new port and token: the first name typed is saved
  // with its bindings at once, even before the worker has found it.
  auto second = startClient("Lobby");
  ASSERT_NE(second->Token(), first->Token());
  second->SetGameEvent("evtCastSpell1", "[s]");
  vexo->Write("Ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Ahri.", 10s)) << vexo->Stderr();
  KeyBindings current;
  ASSERT_TRUE(json::Decode(second->InputSettings(), current, json::Trailing::ignore));
  EXPECT_EQ(ReadFile(settings() / "ahri.json"), *json::Encode(current));
  EXPECT_EQ(Count(vexo->Stdout(), notRunning), 1);
  EXPECT_EQ(Count(vexo->Stdout(), running), 1);
  ASSERT_TRUE(Child::WaitFor([&] { return !requests(*second, "GET", sessionPath).empty(); }, 25s)) << vexo->Stderr();
  EXPECT_EQ(Count(vexo->Stdout(), "Please open the League of Legends client"), 2);
  // The token stays out of every output, and the log of the wait is quiet.
  EXPECT_THAT(vexo->Stdout() + vexo->Stderr(), testing::Not(HasSubstr(second->Token())));
  EXPECT_THAT(vexo->Stdout() + vexo->Stderr(), testing::Not(HasSubstr(first->Token())));
  EXPECT_EQ(repeatedRecords(vexo->Stderr()), std::vector<std::string>{});
  EXPECT_EQ(Count(vexo->Stderr(), "the client is not running"), 2) << vexo->Stderr();
}

TEST_F(Program, FaultsLeaveItRunningAndEveryFileWhole) {
  using simulator::Fault;
  store("Ahri", setWith("a"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  auto vexo = startProgram();
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  const Fault hang{Fault::Kind::hang, 0, "", 6500ms};
  auto sent = [&] { return requests(*client, "PATCH", settingsPath).size(); };
  // A trade to Annie (no set of her own, no default: nothing to send) and
  // back: Ahri's set goes out again, once.
  auto tradeAndBack = [&] {
    client->SetLockedChampion(1);
    ASSERT_TRUE(vexo->WaitForStdout("has no set, and there is no default set", 10s));
    ASSERT_TRUE(polledAgain(*client, 2, 10s));
    client->SetLockedChampion(103);
  };
  auto logged = [&](const std::string& text) { return Count(vexo->Stderr(), text); };

  // A hang past the limit, a body cut short, a malformed session: the loop
  // fails, says so, sets up again and goes on sending.
  struct {
    const char* path;
    Fault fault;
  } loopFaults[] = {
      {"lol-gameflow/v1/session", hang},
      {"lol-gameflow/v1/session", Fault{Fault::Kind::closeMidBody, 0, "", {}}},
      {"lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, R"({"phase":)", {}}},
  };
  for (const auto& f : loopFaults) {
    SCOPED_TRACE(f.path);
    const int failures = logged("lost touch with the client, looking again: ");
    const int recoveries = logged("the client answers again");
    client->SetFault("GET", f.path, f.fault, 1);
    ASSERT_TRUE(Child::WaitFor([&] { return logged("lost touch with the client, looking again: ") > failures; }, 30s));
    ASSERT_TRUE(Child::WaitFor([&] { return logged("the client answers again") > recoveries; }, 30s)) << vexo->Stderr();
  }
  EXPECT_EQ(sent(), 1u) << "the same client keeps the set it took";

  // A PATCH that hangs or fails is logged; the next poll tries again.
  for (const Fault& f : {hang, Fault{Fault::Kind::status, 500, R"({"errorCode":"RPC_ERROR"})", {}}}) {
    const int failures = logged("unable to set keybindings to champion Ahri");
    const size_t before = sent();
    client->SetFault("PATCH", settingsPath + 1, f, 1);
    tradeAndBack();
    ASSERT_TRUE(Child::WaitFor([&] { return logged("unable to set keybindings to champion Ahri") > failures; }, 30s))
        << vexo->Stderr();
    ASSERT_TRUE(Child::WaitFor([&] { return sent() == before + 2; }, 20s));
    ASSERT_TRUE(polledAgain(*client));
    EXPECT_EQ(sent(), before + 2) << "tried again once, until it worked";
  }

  // The console's call hangs: it finds the client again and asks once
  // more, and the line is saved, with no second banner.
  client->SetFault("GET", settingsPath + 1, hang, 1);
  vexo->Write("Kai'Sa\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Kai'Sa.", 20s)) << vexo->Stderr();
  EXPECT_EQ(Count(vexo->Stdout(), running), 1);

  // The settings folder removed while running: the next save makes it again.
  std::filesystem::remove_all(settings());
  vexo->Write("Ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Ahri.", 20s));
  ASSERT_TRUE(std::filesystem::exists(settings() / "ahri.json"));

  // The folder cannot be written (a file in its place): the reply says so,
  // with no word of macOS's privacy settings, which refuse access, and the
  // console goes on.
  std::filesystem::remove_all(settings());
  WriteFile(settings(), "");
  vexo->Write("Ahri\n");
  ASSERT_TRUE(
      vexo->WaitForStdout("Not saved: vexo cannot write to " + settings().string() + " (Not a directory).\n", 20s));
  std::filesystem::remove(settings());
  std::filesystem::create_directories(settings());
  store("Ahri", setWith("a"));
  vexo->Write("Ahri\n");
  ASSERT_TRUE(Child::WaitFor([&] { return Count(vexo->Stdout(), "Key bindings saved for Ahri.") == 2; }, 20s));

  // A settings file replaced by a directory: reported on every try, paced,
  // and the program runs on; once the file is back the set goes out again.
  std::filesystem::remove(settings() / "ahri.json");
  std::filesystem::create_directory(settings() / "ahri.json");
  tradeAndBack();
  ASSERT_TRUE(vexo->WaitForStdout("ahri.json cannot be read (", 30s));
  ASSERT_TRUE(vexo->WaitForStdout("); nothing was sent.\n", 1s));
  EXPECT_THAT(vexo->Stderr(), HasSubstr("unable to read champion settings data file: "));
  const int lost = logged("lost touch with the client");
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(logged("lost touch with the client"), lost) << "a set file that does not read ends no loop";
  EXPECT_EQ(logged("unable to read champion settings data file: "), 1) << "logged once, not at every poll";
  EXPECT_EQ(Count(vexo->Stdout(), "ahri.json cannot be read ("), 1) << "said once";
  EXPECT_TRUE(vexo->Running());
  std::filesystem::remove(settings() / "ahri.json");
  store("Ahri", setWith("b"));
  ASSERT_TRUE(Child::WaitFor(
      [&] { return requests(*client, "PATCH", settingsPath).back().body == *json::Encode(setWith("b")); }, 30s));

  EXPECT_TRUE(vexo->Running());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(settings())) {
    SCOPED_TRACE(entry.path().string());
    if (entry.path() == settings() / "history") continue;
    ASSERT_TRUE(entry.is_regular_file()) << "no temporary files or strays";
    KeyBindings kb;
    EXPECT_TRUE(json::Decode(ReadFile(entry.path()), kb, json::Trailing::forbid));
  }
}

// The champion list is downloaded once, kept, and read from the cache at
// every later setup; a cached list that does not read is replaced.
TEST_F(Program, TheChampionListIsDownloadedOnceAndKept) {
  const auto cached = cache() / "champion-15.15.1-en_US.json";
  std::filesystem::create_directories(cache());
  WriteFile(cached, simulator::DefaultChampionList().substr(0, 200));  // cut short
  store("Ahri", setWith("a"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  auto vexo = startProgram();
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  EXPECT_EQ(ReadFile(cached), simulator::DefaultChampionList()) << "the broken file is replaced";

  // The worker sets up again, within a minute of the first ask: the
  // version it gave stands, and its list is read from the cache.
  client->SetFault("GET", "lol-gameflow/v1/session", simulator::Fault{simulator::Fault::Kind::status, 200, "{", {}}, 1);
  ASSERT_TRUE(vexo->WaitForStderr("champion list 15.15.1 read from the cache", 30s)) << vexo->Stderr();
  ASSERT_TRUE(vexo->WaitForStderr("the client answers again", 10s));
  const auto paths = staticData_->Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/cdn/15.15.1/data/en_US/champion.json"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/versions.json"), 1);
}

// Without the service: the list built into vexo stands in at a first
// start, and a kept list at later ones.
TEST_F(Program, WithoutTheServiceTheKeptListStandsIn) {
  auto down = simulator::StaticDataServer::Start();
  const std::string url = down->BaseURL();
  down->Stop();
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  store("Ahri", setWith("a"));

  // A first start offline: lock-ins and names work from the built-in list.
  auto first = startProgram(url);
  ASSERT_TRUE(first->WaitForStdout(
      "vexo could not download the champion list and uses its own, of game version 15.15.1, until it can.\n", 20s))
      << first->Stderr();
  ASSERT_TRUE(first->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << first->Stderr();
  first->Write("kaisa\n");
  ASSERT_TRUE(first->WaitForStdout("Key bindings saved for Kai'Sa.", 10s));
  EXPECT_TRUE(std::filesystem::exists(settings() / "kai'sa.json"));
  // A champion newer than the built-in list is named as such at its lock-in.
  client->SetLockedChampion(9999);
  ASSERT_TRUE(first->WaitForStdout(
      "This champion is newer than vexo's champion list: the client's keys stay as they are, and this game's bindings "
      "will not be saved. Connect to the internet once so vexo can learn it.\n",
      10s));
  ASSERT_TRUE(polledAgain(*client, 3, 10s));
  EXPECT_EQ(Count(first->Stdout(), "This champion is newer"), 1) << "said once per lock-in";
  // Its name typed: the reply says how old the list is.
  first->Write("Zaahen\n");
  ASSERT_TRUE(first->WaitForStdout(
      "No champion is called \"Zaahen\". Type the name as the game shows it in English (for example Kai'Sa), or "
      "\"default\". (vexo's champion list is of game version 15.15.1: a newer champion is missing until vexo can "
      "download the list.)\n",
      10s))
      << first->Stdout();
  EXPECT_TRUE(first->Running());
  EXPECT_EQ(Count(first->Stdout(), "could not download the champion list"), 1);
  first.reset();
  client->SetLockedChampion(103);

  std::filesystem::create_directories(cache());
  WriteFile(cache() / "champion-15.14.1-en_US.json", simulator::DefaultChampionList());
  auto vexo = startProgram(url);
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  EXPECT_EQ(Count(vexo->Stderr(),
                  "static data unavailable, using the cached champion list of version 15.14.1: "
                  "the champion list service did not answer for its versions: "),
            1);
  EXPECT_EQ(requests(*client, "PATCH", settingsPath).back().body, *json::Encode(setWith("a")));
  vexo.reset();

  // The service is there, but answers a new version's list with an error
  // page: the kept list stands in, and the error is never kept as a list.
  staticData_->FailPaths("/cdn/", 503, R"({"status":503,"message":"Service Unavailable"})");
  auto again = startProgram();
  ASSERT_TRUE(again->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << again->Stderr();
  EXPECT_THAT(again->Stderr(), HasSubstr("static data unavailable, using the cached champion list of version 15.14.1: "
                                         "the champion list service refused the champion list: "));
  EXPECT_THAT(again->Stderr(), HasSubstr("503"));
  EXPECT_FALSE(std::filesystem::exists(cache() / "champion-15.15.1-en_US.json"));
}

// A real client passes GameStart between champion select and the game; a
// game that fails to launch is no game.
TEST_F(Program, SavesOnceAfterARealGameAndNeverAfterAFailedLaunch) {
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  expectOneSaveAfter(*client,
                     R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 12},
    {"phase": "GameStart", "seconds": 4},
    {"phase": "FailedToLaunch", "seconds": 7},
    {"phase": "Lobby", "seconds": 8},)" +
                         simulator::RealGameScenario().substr(1),
                     "[z]");
  EXPECT_EQ(requests(*client, "GET", settingsPath).size(), 1u) << "the bindings are read once, after the real game";
}

// A game that fails to launch and that the player reconnects is the same
// game: it is saved at its end.
TEST_F(Program, AFailedLaunchReconnectedIsSavedAtItsEnd) {
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  expectOneSaveAfter(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 4},
    {"phase": "GameStart", "seconds": 3},
    {"phase": "FailedToLaunch", "seconds": 6},
    {"phase": "Reconnect", "seconds": 6},
    {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell1": "[f]"}},
    {"phase": "EndOfGame", "seconds": 15},
    {"phase": "Lobby"}])",
                     "[f]");
}

// A bench swap or trade in the last seconds, when the client no longer
// tells the pick: the game is never saved over the set of the champion
// picked first. Where the champion-select session still answers, her set
// goes out in champion select; where it is gone too (a real client may
// answer "No active delegate" there as well), the game's teams name her as
// it launches, and her set goes out then. Either way the game is hers.
TEST_F(Program, ASwapInTheLastSecondsIsTheGamesChampion) {
  const std::string noDelegate =
      R"({"method": "GET", "status": 404, "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":404,)"
      R"(\"message\":\"No active delegate\"}", "path": )";
  for (const bool sessionAnswers : {true, false}) {
    SCOPED_TRACE(sessionAnswers ? "the champion-select session answers" : "only the game's teams tell");
    store("Ahri", setWith("a"));
    store("Annie", setWith("n"));
    const std::string ahri = ReadFile(settings() / "ahri.json");
    auto client = startClient("Lobby");
    auto vexo = runningProgram();
    // Polled alone (this client serves no event stream), a lobby is looked
    // at every 10 s: the champion select lasts longer, as a real one does.
    ASSERT_TRUE(vexo->WaitForStderr("the client's phase: Lobby", 30s));
    Scenario game(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 12},
    {"phase": "ChampSelect", "champion": 1, "seconds": 4, "faults": [)" +
                               noDelegate + R"("lol-champ-select/v1/current-champion"})" +
                               (sessionAnswers ? "" : "," + noDelegate + R"("lol-champ-select/v1/session"})") + R"(]},
    {"phase": "GameStart", "seconds": 3, "faults": []},
    {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell1": "[s]"}},
    {"phase": "EndOfGame", "seconds": 15},
    {"phase": "Lobby"}])");
    // Told in champion select, or only by the game's teams as it launches:
    // Annie's set goes out before the game, and her game is saved.
    ASSERT_TRUE(
        vexo->WaitForStdout("Successfully set keybindings for Ahri\nSuccessfully set keybindings for Annie\n", 20s))
        << vexo->Stdout() << vexo->Stderr();
    ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Annie\n", 60s)) << vexo->Stdout() << vexo->Stderr();
    EXPECT_THAT(ReadFile(settings() / "annie.json"), HasSubstr(R"("evtCastSpell1":"[s]")"));
    EXPECT_EQ(ReadFile(settings() / "ahri.json"), ahri);
    EXPECT_EQ(Count(vexo->Stdout(), "Saved keybindings for Ahri"), 0) << vexo->Stdout();
  }
}

// With the client's event stream, a pick made a moment before the game
// starts (a last-second swap or lock-in) has its set in the client before
// the game does: polling alone would ask up to a second later.
TEST_F(Program, WithTheStreamAPickAMomentBeforeTheGameGetsItsSet) {
  auto [client, vexo] = followingTheStream();
  ASSERT_EQ(client->Subscribed(), 1) << vexo->Stderr();
  client->SetPhase("ChampSelect");
  std::this_thread::sleep_for(1500ms);  // vexo looks at the new champion select: no pick yet
  ASSERT_TRUE(requests(*client, "PATCH", settingsPath).empty());
  client->SetLockedChampion(103);
  std::this_thread::sleep_for(200ms);
  const auto patches = requests(*client, "PATCH", settingsPath);
  client->SetPhase("GameStart");
  ASSERT_EQ(patches.size(), 1u) << vexo->Stdout() << vexo->Stderr();
  EXPECT_THAT(patches[0].body, HasSubstr(R"("evtCastSpell1":"[a]")"));
  EXPECT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 10s)) << vexo->Stdout();
}

// A real client's champion select: the player hovers Ahri in their turn
// (no set for a hover), then locks her in a second before the game
// starts. The lock-in changes only the pick's completion, and is news all
// the same: the set is in the client before the game, and the stream,
// which told it, stays open.
TEST_F(Program, AHoverThenItsLockInAMomentBeforeTheGameGetsItsSet) {
  auto [client, vexo] = followingTheStream();
  ASSERT_EQ(client->Subscribed(), 1) << vexo->Stderr();
  client->SetPhase("ChampSelect");
  client->SetHover(103);
  std::this_thread::sleep_for(1500ms);  // vexo looks at the hover: nothing locked in
  ASSERT_TRUE(requests(*client, "PATCH", settingsPath).empty()) << "a set for a hover";
  client->SetLockedChampion(103);
  std::this_thread::sleep_for(1s);
  const auto patches = requests(*client, "PATCH", settingsPath);
  client->SetPhase("GameStart");
  ASSERT_EQ(patches.size(), 1u) << vexo->Stdout() << vexo->Stderr();
  EXPECT_THAT(patches[0].body, HasSubstr(R"("evtCastSpell1":"[a]")"));
  std::this_thread::sleep_for(4s);  // past the champion-select heartbeat
  EXPECT_THAT(vexo->Stderr(), Not(HasSubstr("did not tell")));
  EXPECT_EQ(client->Subscribed(), 1) << vexo->Stderr();
}

// The stream cut and refused from then on, or open but silent, in the
// middle of champion select: the pick is still followed by polling, its set
// sent, and the game's bindings saved at its end.
TEST_F(Program, AStreamLostInChampionSelectLosesNothing) {
  using Mode = simulator::ClientSimulator::StreamMode;
  for (const Mode lost : {Mode::off, Mode::stalled}) {
    SCOPED_TRACE(lost == Mode::off ? "cut and refused" : "silent");
    auto [client, vexo] = followingTheStream();
    ASSERT_EQ(client->Subscribed(), 1) << vexo->Stderr();
    client->SetPhase("ChampSelect");
    std::this_thread::sleep_for(1s);
    client->SetStreamMode(lost);
    Scenario game(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 12},
    {"phase": "GameStart", "seconds": 2},
    {"phase": "InProgress", "seconds": 4, "bindings": {"evtCastSpell1": "[q]"}},
    {"phase": "EndOfGame", "seconds": 15},
    {"phase": "Lobby"}])");
    EXPECT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 12s)) << vexo->Stdout();
    EXPECT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 90s)) << vexo->Stdout() << vexo->Stderr();
    EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[q]")"));
  }
}

// A whole game followed by its events: one save, at its end.
TEST_F(Program, AGameFollowedByTheStreamIsSavedOnce) {
  streaming_ = true;
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  auto vexo = expectOneSaveAfter(*client, "game", "[z]");
  EXPECT_EQ(client->Subscribed(), 1) << vexo->Stdout() << vexo->Stderr() << ReadFile(settings() / "vexo.log");
}

// Each champion gets exactly its own set. An event a set names without a
// key is unbound at its lock-in, so the champion before leaves nothing
// there; a set that names some events only changes those, and stays so
// after its game, with what the game changed beside them.
TEST_F(Program, EachChampionGetsExactlyItsOwnSet) {
  KeyBindings garen = setWith("g");
  garen.GameEvents.NormalCast2 = Binding({"z"});
  store("Garen", garen);
  store("Ahri", setWith("a"));  // evtNormalCastSpell2 named, without a key
  ASSERT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtNormalCastSpell2":"")"));
  WriteFile(settings() / "annie.json", R"({"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell4":null}})");
  auto client = startClient("Lobby");
  auto vexo = runningProgram();
  {
    // Garen, traded for Ahri in the same champion select.
    Scenario game(*client, R"([
      {"phase": "ChampSelect", "champion": 86, "seconds": 4},
      {"phase": "ChampSelect", "champion": 103, "seconds": 4},
      {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell1": "[y]"}},
      {"phase": "EndOfGame", "seconds": 8},
      {"phase": "Lobby"}])");
    ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Garen\n", 20s)) << vexo->Stderr();
    ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
    EXPECT_THAT(client->InputSettings(), HasSubstr(R"("evtNormalCastSpell2":"")"));
    ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 40s)) << vexo->Stderr();
    const std::string ahri = ReadFile(settings() / "ahri.json");
    EXPECT_THAT(ahri, HasSubstr(R"("evtCastSpell1":"[y]")"));
    EXPECT_THAT(ahri, HasSubstr(R"("evtNormalCastSpell2":"")")) << "Garen's key stayed behind";
    ASSERT_TRUE(Child::WaitFor([&] { return game.Done(); }, 30s));
  }
  client->ClearRequests();
  // A champion select as long as a real one: vexo looks at the lobby every
  // 10 seconds.
  Scenario game(*client, R"([
    {"phase": "ChampSelect", "champion": 1, "seconds": 12},
    {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell3": "[j]"}},
    {"phase": "EndOfGame", "seconds": 8},
    {"phase": "Lobby"}])");
  ASSERT_TRUE(vexo->WaitForStdout("annie.json sets 2 of 28 spell keys; the others stay as they are.\n", 20s))
      << vexo->Stdout() << vexo->Stderr();
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Annie\n", 40s)) << vexo->Stderr();
  const auto sent = requests(*client, "PATCH", settingsPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell4":""}})");
  EXPECT_EQ(ReadFile(settings() / "annie.json"),
            R"({"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell3":"[j]","evtCastSpell4":""}})");
}

// vexo started while a game runs: no set went out for it, so the client's
// keys may be another champion's. The champion's set stays as it is, and
// the player is told how to keep the game's keys.
TEST_F(Program, AGameVexoDidNotSetUpLeavesTheChampionsSetAlone) {
  store("Ahri", setWith("a"));
  const std::string ahri = ReadFile(settings() / "ahri.json");
  auto client = startClient("InProgress");
  client->SetLockedChampion(103);
  client->SetGameEvent("evtCastSpell1", "[o]");
  auto vexo = runningProgram();
  ASSERT_TRUE(polledAgain(*client, 1, 20s));
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(
      vexo->WaitForStdout("The key bindings of your Ahri game were not saved over Ahri's set: vexo did not "
                          "send that set before the game, so the client's keys may be another champion's. "
                          "To keep them, type Ahri in this window.\n",
                          30s))
      << vexo->Stdout() << vexo->Stderr();
  EXPECT_EQ(ReadFile(settings() / "ahri.json"), ahri);
  vexo->Write("Ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Ahri.", 10s));
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[o]")"));
}

// A new player's first start, with no set at all: the client's keys become
// the default set, said in the window, and the next champion gets them. A
// default removed later is not made again at the next start.
TEST_F(Program, AFirstStartKeepsTheClientsKeysAsTheDefault) {
  auto client = startClient("Lobby");
  client->SetGameEvent("evtCastSpell1", "[f]");
  auto vexo = runningProgram();
  ASSERT_TRUE(vexo->WaitForStdout(
      "vexo kept your current key bindings as your default set: every champion without a set of its own gets them. "
      "Type default to replace it.\n",
      20s))
      << vexo->Stdout() << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "default.json"), HasSubstr(R"("evtCastSpell1":"[f]")"));
  client->SetGameEvent("evtCastSpell1", "[g]");
  client->SetPhase("ChampSelect");
  client->SetLockedChampion(103);
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri (the default set", 20s)) << vexo->Stdout();
  EXPECT_THAT(client->InputSettings(), HasSubstr(R"("evtCastSpell1":"[f]")"));
  vexo.reset();

  std::filesystem::remove(settings() / "default.json");
  auto again = runningProgram();
  ASSERT_TRUE(again->WaitForStdout("Ahri has no set, and there is no default set", 20s)) << again->Stdout();
  EXPECT_FALSE(std::filesystem::exists(settings() / "default.json"));
  EXPECT_EQ(Count(again->Stdout(), "vexo kept your current key bindings"), 0);
}

// A client started after vexo, just after one of vexo's looks for it, is
// found at the next look, a couple of seconds later, not a quarter of a
// minute.
TEST_F(Program, AClientStartedAfterVexoIsFoundWithinSeconds) {
  const std::filesystem::path looks = tmp_.path() / "looks";
  WriteScript(bin(), "ps", "echo >> '" + looks.string() + "'; cat '" + (tmp_.path() / "listing").string() + "'");
  auto vexo = runningProgram();
  ASSERT_TRUE(Child::WaitFor([&] { return std::filesystem::exists(looks); }, 20s));
  const auto after = [&] { return ReadFile(looks).size(); };
  const size_t seen = after();
  ASSERT_TRUE(Child::WaitFor([&] { return after() > seen; }, 20s)) << "looked for again";
  auto client = startClient("Lobby");
  EXPECT_TRUE(vexo->WaitForStderr("found the client on port " + std::to_string(client->Port()), 5s)) << vexo->Stderr();
}

// The sets folder cannot be written when the game ends (here a file in its
// place; on a player's machine a folder turned read-only, a full disk): the
// player is told at once, and the game's bindings are written once the
// folder takes them, with nothing in the history for the failed tries.
TEST_F(Program, ASaveTheDiskRefusesIsWrittenOnceItCanBe) {
  store("Ahri", setWith("a"));
  const std::string ahri = ReadFile(settings() / "ahri.json");
  auto client = startClient("Lobby");
  auto vexo = runningProgram();
  Scenario game(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 4},
    {"phase": "InProgress", "seconds": 5, "bindings": {"evtCastSpell1": "[d]"}},
    {"phase": "EndOfGame", "seconds": 30},
    {"phase": "Lobby"}])");
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  std::filesystem::remove_all(settings());
  WriteFile(settings(), "");
  ASSERT_TRUE(vexo->WaitForStdout(
      "The key bindings of your Ahri game could not be saved: vexo cannot write to " + settings().string() + " (", 40s))
      << vexo->Stdout() << vexo->Stderr();
  ASSERT_TRUE(vexo->WaitForStdout(
      "(Not a directory). It keeps them and tries again every 5 seconds. If vexo is closed first, they are saved when "
      "vexo starts again.\n",
      5s));
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(Count(vexo->Stdout(), "could not be saved"), 1) << "said once, tried again quietly";
  std::filesystem::remove(settings());
  std::filesystem::create_directories(settings());
  WriteFile(settings() / "ahri.json", ahri);
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 20s)) << vexo->Stdout() << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[d]")"));
  std::vector<std::string> history;
  for (const auto& e : std::filesystem::directory_iterator(settings() / "history")) {
    history.push_back(e.path().filename().string());
  }
  ASSERT_EQ(history.size(), 1u) << "the set replaced, once";
  EXPECT_EQ(ReadFile(settings() / "history" / history[0]), ahri);
}

// Closed (Ctrl+C) while a game's save waits for the disk: vexo says the
// bindings are kept, and its next start writes them.
TEST_F(Program, AGameSaveWaitingWhenVexoIsClosedIsWrittenAtItsNextStart) {
  // Closed by Ctrl+C, or by "quit" typed in its window: the same words.
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "quit typed" : "Ctrl+C");
    closedWhileASaveWaits(typed);
  }
}

}  // namespace

void e2e::Program::closedWhileASaveWaits(bool typed) {
  std::filesystem::remove_all(settings());
  std::filesystem::remove_all(cache());
  std::filesystem::create_directories(settings());
  store("Ahri", setWith("a"));
  const std::string ahri = ReadFile(settings() / "ahri.json");
  auto client = startClient("Lobby");
  auto vexo = runningProgram();
  Scenario game(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 4},
    {"phase": "InProgress", "seconds": 5, "bindings": {"evtCastSpell1": "[d]"}},
    {"phase": "EndOfGame", "seconds": 30},
    {"phase": "Lobby"}])");
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  std::filesystem::remove_all(settings());
  WriteFile(settings(), "");
  ASSERT_TRUE(vexo->WaitForStdout("If vexo is closed first, they are saved when vexo starts again.", 40s))
      << vexo->Stdout() << vexo->Stderr();
  if (typed) {
    vexo->Write("quit\n");
  } else {
    ::kill(vexo->Pid(), SIGINT);
  }
  EXPECT_EQ(vexo->Wait(10s), typed ? 0 : 128 + SIGINT);
  EXPECT_THAT(vexo->Stdout(), HasSubstr("vexo closes before the key bindings of your Ahri game could be saved: they "
                                        "are kept, and saved when vexo starts again.\n"));
  std::filesystem::remove(settings());
  std::filesystem::create_directories(settings());
  WriteFile(settings() / "ahri.json", ahri);
  auto again = runningProgram();
  ASSERT_TRUE(again->WaitForStdout("Saved keybindings for Ahri\n", 10s)) << again->Stdout() << again->Stderr();
  EXPECT_THAT(again->Stdout(), HasSubstr("vexo was closed before it could save the key bindings of your Ahri game; it "
                                         "kept them, and saves them now.\n"));
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[d]")"));
  // Nothing kept any more, beside the note of the game saved last: both
  // are done just after the line is written.
  std::vector<std::string> left;
  const auto listLeft = [&] {
    left.clear();
    for (const auto& e : std::filesystem::directory_iterator(cache() / "unsaved")) {
      left.push_back(e.path().filename().string());
    }
    return left.empty() || (left.size() == 1 && left.front() == "last-saved-game.json");
  };
  Child::WaitFor(listLeft, 5s);
  EXPECT_THAT(left, testing::IsSubsetOf({"last-saved-game.json"}));
}

namespace {

// The sets folder cannot be made at start (here a file where Documents
// should be; on a Mac, Terminal refused the Documents folder): vexo says so,
// keeps running, answers a name typed with the true reason, and uses the
// folder as soon as the player has mended it, without a restart.
TEST_F(Program, AFolderItCannotUseAtStartIsUsedOnceItCan) {
  std::filesystem::remove_all(home() / "Documents");
  WriteFile(home() / "Documents", "");
  auto client = startClient("Lobby");
  auto vexo = runningProgram();
  EXPECT_THAT(vexo->Stdout(),
              HasSubstr("vexo cannot make " + settings().string() +
                        " (Not a directory). vexo keeps running, and uses the folder as soon as it can.\n"));
  vexo->Write("Ahri\n");
  ASSERT_TRUE(
      vexo->WaitForStdout("Not saved: vexo cannot write to " + settings().string() + " (Not a directory).", 10s))
      << vexo->Stdout() << vexo->Stderr();

  std::filesystem::remove(home() / "Documents");
  std::filesystem::create_directories(home() / "Documents");
  vexo->Write("Ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Ahri.", 10s)) << vexo->Stdout() << vexo->Stderr();
  client->SetGameEvent("evtCastSpell1", "[j]");
  client->SetPhase("ChampSelect");
  client->SetLockedChampion(103);
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stdout();
  EXPECT_TRUE(vexo->Running());
}

// Ctrl+D typed in Terminal (an "undo" habit) does not end the console: it
// reads as an empty line, and the next name typed is saved.
TEST_F(Program, AnEndOfInputTypedAtATerminalIsAnEmptyLine) {
  auto client = startClient("Lobby");
  auto vexo = startProgram(std::nullopt, true);
  ASSERT_TRUE(vexo->WaitForStdout(running, 20s)) << vexo->Stdout() << vexo->Stderr();
  vexo->Write("\x04");
  ASSERT_TRUE(vexo->WaitForStdout("Empty input. Please try again\n", 10s)) << vexo->Stdout();
  vexo->Write("Ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Ahri.", 10s)) << vexo->Stdout() << vexo->Stderr();
  EXPECT_TRUE(std::filesystem::exists(settings() / "ahri.json"));
  EXPECT_THAT(vexo->Stdout(), testing::Not(HasSubstr("Typing no longer works")));
}

// A game's save the player did not want: "undo Ahri" puts back the set it
// replaced, and the next lock-in sends that one; "history Ahri" lists what
// is kept.
TEST_F(Program, UndoPutsBackTheSetAGamesSaveReplaced) {
  store("Ahri", setWith("a"));
  const std::string before = ReadFile(settings() / "ahri.json");
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  auto vexo = startProgram();
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
  client->SetPhase("InProgress");
  std::this_thread::sleep_for(2s);  // past the champion-select poll that may still be sending
  client->SetGameEvent("evtCastSpell1", "[z]");
  ASSERT_TRUE(polledAgain(*client, 1, 10s));
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 25s)) << vexo->Stderr();
  ASSERT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));

  vexo->Write("history ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("The history keeps 1 earlier set of Ahri. ", 10s)) << vexo->Stdout();
  vexo->Write("undo ahri\n");
  ASSERT_TRUE(vexo->WaitForStdout("Ahri's set from before its save of ", 10s)) << vexo->Stdout();
  EXPECT_EQ(ReadFile(settings() / "ahri.json"), before);

  client->SetPhase("Lobby");
  ASSERT_TRUE(polledAgain(*client, 1, 10s));
  client->ClearRequests();
  client->SetPhase("ChampSelect");
  ASSERT_TRUE(Child::WaitFor([&] { return !requests(*client, "PATCH", settingsPath).empty(); }, 20s));
  EXPECT_EQ(requests(*client, "PATCH", settingsPath)[0].body, *json::Encode(setWith("a")));
}

// In a terminal, the window holds the player's lines: the log goes to the
// file vexo names at its start (and to standard error only when that is no
// window, as in every other test here).
TEST_F(Program, InATerminalTheLogGoesToItsFileAndTheWindowHoldsThePlayersLines) {
  store("Ahri", setWith("a"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  const auto log = home() / "Library" / "Logs" / "vexo" / "vexo.log";
  auto vexo = startProgram(std::nullopt, true);
  ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stdout();
  EXPECT_THAT(vexo->Stdout(), HasSubstr("vexo keeps its log in " + log.string() + "\n"));
  ASSERT_TRUE(
      Child::WaitFor([&] { return ReadFile(log).find("the client's phase: ChampSelect") != std::string::npos; }, 10s))
      << ReadFile(log);
  EXPECT_THAT(vexo->Stdout(), testing::Not(HasSubstr("the client's phase"))) << "a log record in the player's window";
}

// The version CMake gave the project is in the start line and the log, and
// in a terminal's title; a pipe gets no title escape, which would stay in
// it as text.
TEST_F(Program, TheVersionIsInTheStartLineTheLogAndATerminalsTitle) {
  const auto log = home() / "Library" / "Logs" / "vexo" / "vexo.log";
  const std::string title = "\033]0;vexo " VEXO_PROJECT_VERSION "\007";
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "in a terminal" : "through pipes");
    std::filesystem::remove(log);
    auto client = startClient("Lobby");
    auto vexo = startProgram(std::nullopt, terminal);
    ASSERT_TRUE(vexo->WaitForStdout(running + " Leave this window open", 20s)) << vexo->Stdout() << vexo->Stderr();
    if (terminal) {
      EXPECT_TRUE(vexo->Stdout().starts_with(title + "Sets are kept in ")) << vexo->Stdout();
    } else {
      EXPECT_THAT(vexo->Stdout(), testing::Not(HasSubstr("\033]"))) << vexo->Stdout();
    }
    EXPECT_TRUE(Child::WaitFor(
        [&] { return ReadFile(log).find(" vexo " VEXO_PROJECT_VERSION ", process ") != std::string::npos; }, 10s))
        << ReadFile(log);
  }
}

// One log file keeps run after run: each begins with what someone helping
// the player asks first and ends with why it ended, with the sets sent and
// saved in between; the client's password and its credentials never.
TEST_F(Program, TheLogTellsEachRunAndNeverHoldsThePassword) {
  store("Ahri", setWith("a"));
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  const auto log = home() / "Library" / "Logs" / "vexo" / "vexo.log";
  const std::string who = "vexo " VEXO_PROJECT_VERSION ", process ";
  // What the log must hold, in this order: each run's records between its
  // start and its end.
  std::vector<std::string> expected;
  for (const int sig : {SIGINT, SIGHUP}) {
    auto vexo = runningProgram();
    ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 20s)) << vexo->Stderr();
    vexo->Write("kaisa\n");
    ASSERT_TRUE(vexo->WaitForStdout("Key bindings saved for Kai'Sa.", 10s)) << vexo->Stdout();
    ::kill(vexo->Pid(), sig);
    EXPECT_EQ(vexo->Wait(10s), 128 + sig);
    const std::string run = who + std::to_string(vexo->Pid());
    expected.insert(expected.end(),
                    {run + " starts: darwin build on ",  // the machine's system, then
                     "; sets folder " + settings().string() + "; log file " + log.string() + "\n",
                     "sent Ahri's own set to the client (ahri.json, all 28 spell events)\n",
                     "the client at https://127.0.0.1:" + std::to_string(client->Port()) + "/ keeps these sections",
                     "saved the client's key bindings typed for Kai'Sa (kai'sa.json)\n",
                     run + (sig == SIGINT ? " ends: Ctrl+C\n" : " ends: its terminal was closed (SIGHUP)\n")});
  }
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.find(who), 20u) << "the first record is the first run's start\n" << text;
  size_t at = 0;
  for (const std::string& record : expected) {
    const size_t found = text.find(record, at);
    ASSERT_NE(found, std::string::npos) << record << "\nafter\n" << text.substr(at);
    if (record.starts_with("; sets folder")) {
      EXPECT_GT(found, at) << "no system named";
    }
    at = found + record.size();
  }
  EXPECT_EQ(Count(text, " starts: "), 2) << text;
  EXPECT_EQ(text.find(client->Token()), std::string::npos) << text;
  EXPECT_EQ(text.find(lolclient::AuthorizationToken(client->Token())), std::string::npos) << text;
}

// The game crashes or the player drops: Reconnect is still the game, and
// what the player changes after coming back is what is kept.
TEST_F(Program, AReconnectInTheGameSavesOnceAtItsRealEnd) {
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  auto vexo = expectOneSaveAfter(*client, "reconnect", "[r]");
  EXPECT_THAT(vexo->Stderr(), HasSubstr("the client's phase: Reconnect\n")) << "by the client's own name";
}

// A reconnect relaunches the game process: GameStart (or FailedToLaunch,
// then Reconnect) after the game ran, its id the game's. Still one game,
// saved once at its real end, with what the player changed after.
TEST_F(Program, AGameRelaunchedIsSavedOnceAtItsRealEnd) {
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  auto vexo = expectOneSaveAfter(*client, R"([
    {"phase": "ChampSelect", "champion": 103, "seconds": 12},
    {"phase": "GameStart", "seconds": 4},
    {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell1": "[z]"}},
    {"phase": "GameStart", "seconds": 6},
    {"phase": "InProgress", "seconds": 6},
    {"phase": "FailedToLaunch", "seconds": 6},
    {"phase": "Reconnect", "seconds": 6},
    {"phase": "InProgress", "seconds": 8, "bindings": {"evtCastSpell1": "[g]"}},
    {"phase": "EndOfGame", "seconds": 8},
    {"phase": "Lobby"}])",
                                 "[g]");
  EXPECT_THAT(vexo->Stdout(), testing::Not(HasSubstr("not saved"))) << vexo->Stdout();
}

// A real client answers errors around a game: 404 "No active delegate" for
// the locked-in champion late in champion select, and a 503 for the session
// in mid-game. Neither ends the game: the save comes once, at its real end,
// with what the player changed after the error.
TEST_F(Program, ErrorAnswersDuringAGameCostNothing) {
  store("Ahri", setWith("a"));
  auto client = startClient("Lobby");
  auto vexo = expectOneSaveAfter(*client, "errors", "[y]");
  // Both errors were met.
  EXPECT_THAT(vexo->Stderr(), HasSubstr("locked-in champion unknown, keeping Ahri: the client refused to give the "
                                        "locked-in champion: 404 Not Found"));
  EXPECT_THAT(vexo->Stderr(), HasSubstr("lost touch with the client, looking again: the client refused to give the "
                                        "game phase: 503 Service Unavailable"));
}

// The client can close itself while a game runs, and a new one (new port,
// new token) starts when the game ends, answering errors for a while.
TEST_F(Program, AClientClosedDuringTheGameIsFollowedToTheGamesEnd) {
  auto [first, vexo] = lockedInAhri();
  ASSERT_FALSE(HasFailure()) << "Ahri's set went out at the lock-in";
  first->SetPhase("InProgress");
  ASSERT_TRUE(vexo->WaitForStderr("the client's phase: InProgress\n", 10s));
  first->Stop();
  clientGone();
  ASSERT_TRUE(vexo->WaitForStderr(
      "lost touch with the client, looking again: the client did not answer when asked for the game phase: ", 20s));

  // Just started, the new client refuses connections, then answers every
  // call with 404 for a while, as a real one does.
  simulator::ClientSimulator::Options starting;
  starting.refuseFor = std::chrono::seconds(2);
  starting.notReadyFor = std::chrono::seconds(8);
  auto second = startClient("EndOfGame", starting);
  ASSERT_NE(second->Token(), first->Token());
  Scenario restarted(*second, R"([
    {"phase": "EndOfGame", "bindings": {"evtCastSpell1": "[z]"}, "seconds": 30, "faults": [
      {"method": "GET", "path": "lol-game-settings/v1/input-settings", "status": 404,
       "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":404,\"message\":\"Resource not found.\"}"}]},
    {"phase": "EndOfGame", "faults": []}])");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 90s)) << vexo->Stderr();
  KeyBindings reported;
  ASSERT_TRUE(json::Decode(second->InputSettings(), reported, json::Trailing::ignore));
  EXPECT_EQ(ReadFile(settings() / "ahri.json"), *json::Encode(reported));
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_GE(requests(*second, "GET", settingsPath).size(), 2u) << "read again after the errors";
  EXPECT_EQ(Count(vexo->Stdout(), "Saved keybindings for Ahri"), 1);
}

// A client started again in mid-game answers 404 "Resource not found." for a
// while, for the session too: that is no end of the game. The save comes
// once, at the real end, with what the player changed after the restart.
TEST_F(Program, ANewClientsNotFoundIsNoEndOfTheGame) {
  auto [first, vexo] = lockedInAhri();
  ASSERT_FALSE(HasFailure()) << "Ahri's set went out at the lock-in";
  first->SetPhase("InProgress");
  ASSERT_TRUE(vexo->WaitForStderr("the client's phase: InProgress\n", 10s));
  first->Stop();

  simulator::ClientSimulator::Options starting;
  starting.notReadyFor = std::chrono::seconds(30);
  auto second = startClient("InProgress", starting);
  Scenario restarted(*second, R"([
    {"phase": "InProgress", "seconds": 38},
    {"phase": "InProgress", "bindings": {"evtCastSpell1": "[n]"}, "seconds": 8},
    {"phase": "EndOfGame"}])");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 90s)) << vexo->Stderr();
  EXPECT_TRUE(restarted.Done()) << "saved at the game's real end, not before";
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[n]")"));
  // One failure, from the first client's end to the new one's first
  // answer: written when it began and when it ended.
  EXPECT_EQ(Count(vexo->Stderr(), "lost touch with the client"), 1) << vexo->Stderr();
  EXPECT_EQ(Count(vexo->Stderr(), "the client answers again"), 1);
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(Count(vexo->Stdout(), "Saved keybindings for Ahri"), 1);
}

// The client may close while the game starts, before any poll saw it
// running; the new one says the game is over. That game was played.
TEST_F(Program, AGameWhoseClientClosedAsItStartedIsSaved) {
  auto [first, vexo] = lockedInAhri();
  ASSERT_FALSE(HasFailure()) << "Ahri's set went out at the lock-in";
  first->SetPhase("GameStart");
  ASSERT_TRUE(vexo->WaitForStderr("the client's phase: GameStart\n", 10s));
  first->Stop();
  auto second = startClient("EndOfGame");
  second->SetGameEvent("evtCastSpell1", "[g]");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 60s)) << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[g]")"));
}

// Offline, with the cache folder deleted (always safe, the README says): a
// failed poll in mid-game sets the worker up again without a champion list
// to load. The one loaded at start stands in; vexo runs on and saves.
// Also: a set written by hand that binds one event changes that one only.
TEST_F(Program, OfflineWithoutACacheAFailedPollCostsNothing) {
  WriteFile(settings() / "ahri.json", R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  auto client = startClient("ChampSelect");
  client->SetLockedChampion(103);
  KeyBindings expected;
  ASSERT_TRUE(json::Decode(client->InputSettings(), expected, json::Trailing::ignore));
  expected.GameEvents.Cast1 = Binding({"q"});
  auto vexo = startProgram();
  ASSERT_TRUE(vexo->WaitForStdout(
      "ahri.json sets 1 of 28 spell keys; the others stay as they are.\nSuccessfully set keybindings for Ahri\n", 20s))
      << vexo->Stderr();
  ASSERT_EQ(requests(*client, "PATCH", settingsPath).size(), 1u);
  EXPECT_EQ(requests(*client, "PATCH", settingsPath)[0].body, R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  KeyBindings held;
  ASSERT_TRUE(json::Decode(client->InputSettings(), held, json::Trailing::ignore));
  EXPECT_EQ(*json::Encode(held), *json::Encode(expected));

  client->SetPhase("InProgress");
  ASSERT_TRUE(vexo->WaitForStderr("the client's phase: InProgress\n", 10s));
  staticData_->Stop();
  std::filesystem::remove_all(cache());
  client->SetFault("GET", "lol-gameflow/v1/session",
                   simulator::Fault{simulator::Fault::Kind::status, 503, R"({"errorCode":"RPC_ERROR"})", {}}, 1);
  ASSERT_TRUE(vexo->WaitForStderr("no new champion list, going on with the one loaded before: ", 30s))
      << vexo->Stderr();
  client->SetGameEvent("evtCastSpell1", "[o]");
  std::this_thread::sleep_for(6s);
  client->SetPhase("EndOfGame");
  ASSERT_TRUE(vexo->WaitForStdout("Saved keybindings for Ahri\n", 30s)) << vexo->Stderr();
  EXPECT_THAT(ReadFile(settings() / "ahri.json"), HasSubstr(R"("evtCastSpell1":"[o]")"));
  EXPECT_TRUE(vexo->Running());
}

// Two copies started by a double click would send and save everything
// twice: the second one says so and leaves, and one that crashed blocks none.
TEST_F(Program, OneVexoAtATime) {
  auto first = startProgram();
  ASSERT_TRUE(first->WaitForStdout("Please open the League of Legends client\n", 20s)) << first->Stderr();
  // Deleting the cache folder is always safe: it holds no lock.
  std::filesystem::remove_all(cache());
  auto second = startProgram();
  EXPECT_EQ(second->Wait(20s), 0) << second->Stderr();
  EXPECT_THAT(second->Stdout(),
              HasSubstr("vexo is already running. Close this window; the one already running keeps working.\n"));
  EXPECT_TRUE(first->Running());

  first.reset();  // killed, as a crash would end it
  auto third = startProgram();
  ASSERT_TRUE(third->WaitForStdout("Please open the League of Legends client\n", 20s)) << third->Stderr();
  EXPECT_TRUE(third->Running());
}

TEST(ProgramOnThisHost, RefusesAHostItDoesNotServe) {
#ifdef VEXO_NATIVE_PROGRAM
  auto vexo = Child::Start({VEXO_NATIVE_PROGRAM}, {"HOME=/tmp"});
  ASSERT_NE(vexo, nullptr);
  EXPECT_EQ(vexo->Wait(10s), 1);
  EXPECT_THAT(vexo->Stderr(), HasSubstr("unrecognized OS: linux\n"));
  EXPECT_EQ(vexo->Stdout(), "");
#else
  GTEST_SKIP() << "this build serves its host";
#endif
}

}  // namespace
