// Queues whose lobby picks the champions (Swiftplay), end to end: a
// champion select of a second, followed by the stream or by polling alone,
// and one nobody saw, whose set goes out only as the game launches.
#include "e2e_program.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

class Swiftplay : public Program {
 protected:
  // vexo beside a client in a Swiftplay lobby, Ahri middle and Annie
  // bottom, each with a set of her own, once vexo has read the lobby's
  // picks and the queue has started (the first pick's set out).
  std::pair<std::unique_ptr<simulator::ClientSimulator>, std::unique_ptr<Child>> queued(bool stream) {
    streaming_ = stream;
    store("Ahri", setWith("a"));
    store("Annie", setWith("n"));
    auto client = startClient("Lobby");
    client->SetLobby(480, {{103, "MIDDLE"}, {1, "BOTTOM"}});
    auto vexo = runningProgram();
    if (stream) Child::WaitFor([&] { return client->Subscribed() == 1; }, 20s);
    EXPECT_TRUE(vexo->WaitForStdout("Swiftplay: Ahri (middle) and Annie (bottom)", 30s))
        << vexo->Stdout() << vexo->Stderr();
    client->SetPhase("Matchmaking");
    EXPECT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Ahri\n", 10s))
        << vexo->Stdout() << vexo->Stderr();
    std::this_thread::sleep_for(2s);
    client->SetPhase("ReadyCheck");
    std::this_thread::sleep_for(2s);
    return {std::move(client), std::move(vexo)};
  }

  // The sets the client took, by the key of spell 1 ("a": Ahri's, "n":
  // Annie's).
  static std::string sentKeys(const simulator::ClientSimulator& client) {
    std::string keys;
    for (const auto& p : requests(client, "PATCH", settingsPath)) {
      keys += p.body.find(R"("evtCastSpell1":"[a]")") != std::string::npos   ? "a"
              : p.body.find(R"("evtCastSpell1":"[n]")") != std::string::npos ? "n"
                                                                             : "?";
    }
    return keys;
  }

  // The game, its end, and its save of Annie's game with spell 1 on `cast1`.
  static void playAndSave(simulator::ClientSimulator& client, Child& vexo, const std::string& cast1) {
    std::this_thread::sleep_for(2s);
    client.SetPhase("InProgress");
    client.SetGameEvent("evtCastSpell1", cast1);
    std::this_thread::sleep_for(3s);
    client.SetPhase("EndOfGame");
    ASSERT_TRUE(vexo.WaitForStdout("Saved keybindings for Annie\n", 30s)) << vexo.Stdout() << vexo.Stderr();
  }
};

// The game gives the second pick in a champion select of one second: its
// set is in the client before the game launches, told by the stream, or
// seen by a look every second from the match found (which needs the
// second after its look's work: 1.3 s); the game is saved.
TEST_F(Swiftplay, AOneSecondChampionSelectGetsItsSetBeforeTheGameLaunches) {
  for (const bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "the stream up" : "polling alone");
    auto [client, vexo] = queued(stream);
    const std::string ahri = ReadFile(settings() / "ahri.json");
    client->SetGivenChampion(1, "BOTTOM");
    client->SetPhase("ChampSelect");
    std::this_thread::sleep_for(stream ? 1000ms : 1300ms);
    const std::string beforeLaunch = sentKeys(*client);
    client->SetPhase("GameStart");
    EXPECT_EQ(beforeLaunch, "an") << vexo->Stdout() << vexo->Stderr();
    playAndSave(*client, *vexo, "[z]");
    EXPECT_THAT(ReadFile(settings() / "annie.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
    EXPECT_EQ(ReadFile(settings() / "ahri.json"), ahri);
    EXPECT_EQ(sentKeys(*client), "an") << "no set at the launch once the given one's is out";
  }
}

// No look saw the champion select (the client went from the ready check
// straight to the launch): the game's teams name Annie as it launches and
// her set goes out then. Whether the game took it, its end tells: a game
// that took it is saved; one whose end gives back the keys before it
// (Ahri's, sent as the queue started) on every event Annie's set changed
// is not saved over Annie's set, and the player is told how to keep it.
TEST_F(Swiftplay, AChampionSelectNobodySawGetsItsSetAtTheLaunch) {
  for (const bool took : {true, false}) {
    SCOPED_TRACE(took ? "the game took the set" : "the game kept the keys before it");
    auto [client, vexo] = queued(true);
    const std::string ahri = ReadFile(settings() / "ahri.json");
    const std::string annie = ReadFile(settings() / "annie.json");
    const std::string held = client->InputSettings();  // Ahri's set, from the queue's start
    client->SetGivenChampion(1, "BOTTOM");
    client->SetPhase("GameStart");
    ASSERT_TRUE(vexo->WaitForStdout("Successfully set keybindings for Annie\n", 10s))
        << vexo->Stdout() << vexo->Stderr();
    EXPECT_EQ(sentKeys(*client), "an");
    EXPECT_THAT(vexo->Stderr(), HasSubstr("is told only as the game launches: sending its set now"));
    if (took) {
      playAndSave(*client, *vexo, "[z]");
      EXPECT_THAT(ReadFile(settings() / "annie.json"), HasSubstr(R"("evtCastSpell1":"[z]")"));
    } else {
      std::this_thread::sleep_for(2s);
      client->SetPhase("InProgress");
      std::this_thread::sleep_for(3s);
      // The game's end writes back what it started on, beside the player's
      // change of another event in the game.
      client->SetInputSettings(held);
      client->SetGameEvent("evtCastSpell3", "[x]");
      client->SetPhase("EndOfGame");
      ASSERT_TRUE(vexo->WaitForStdout(
          "The key bindings of your Annie game were not saved over Annie's set: the game started on the keys before "
          "the set vexo sent as it launched. To keep this game's keys for Annie, type Annie in this window.\n",
          30s))
          << vexo->Stdout() << vexo->Stderr();
      std::this_thread::sleep_for(3s);
      EXPECT_EQ(ReadFile(settings() / "annie.json"), annie);
      EXPECT_EQ(Count(vexo->Stdout(), "Saved keybindings"), 0) << vexo->Stdout();
    }
    EXPECT_EQ(ReadFile(settings() / "ahri.json"), ahri);
  }
}

}  // namespace
