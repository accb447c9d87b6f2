// vexo beside the client simulator in games of a queue whose lobby picks
// the champions (Swiftplay: Ahri in the middle, Annie at the bottom), once
// following the client's event stream and once polling alone: for each
// game the share whose given champion's set was in the client before
// GameStart, and for the games that gave the second pick the time from the
// champion select that told it to its set's PATCH (median and 99th
// percentile). Each game: the lobby, matchmaking and the ready check for a
// few seconds each, a champion select of 0.3 to 1.5 s that names the
// champion given (by the lock-in, or by the player's cell alone), then the
// game's launch.
//
//   build/release/vexo_lobby_bench [GAMES]   default: 20 a mode
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "beside_simulator.h"

namespace {

using namespace std::chrono_literals;
using Mode = simulator::ClientSimulator::StreamMode;

struct Figures {
  int games = 0;
  int inTime = 0;  // the given champion's set was the last out before GameStart
  std::vector<double> secondPickMs;
  int otherLast = 0;  // games whose last set before GameStart was the other pick's
};

// Whose set a PATCH carried: 'a' Ahri's, 'n' Annie's.
char whose(const simulator::RecordedRequest& r) {
  if (r.body.find("[q]") != std::string::npos) return 'a';
  if (r.body.find("[a]") != std::string::npos) return 'n';
  return '?';
}

Figures run(Mode mode, int games) {
  Figures f;
  const auto beside = bench::StartBeside(
      mode,
      {{"ahri.json", R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})"},
       {"annie.json", R"({"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[s]"}})"}},
      [](simulator::ClientSimulator& client) {
        client.SetLobby(480, {{103, "MIDDLE"}, {1, "BOTTOM"}});
        client.SetPhase("Lobby");
      },
      "Sets are kept in ");
  const auto& client = beside->client;
  std::mt19937 rng(11);
  const auto between = [&](int lo, int hi) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  for (int g = 0; g < games; ++g) {
    const bool second = g % 2 == 1;
    const int64_t given = second ? 1 : 103;
    client->SetPhase("Lobby");
    std::this_thread::sleep_for(between(1000, 3000));
    client->SetPhase("Matchmaking");
    std::this_thread::sleep_for(between(2000, 6000));
    client->SetPhase("ReadyCheck");
    std::this_thread::sleep_for(between(1000, 5000));
    const size_t atSelect = client->Requests().size();
    const auto selectAt = std::chrono::system_clock::now();  // the clock requests are stamped by
    if (g % 4 < 2) {
      client->SetLockedChampion(given);
    } else {
      client->SetGivenChampion(given, second ? "BOTTOM" : "MIDDLE");
    }
    client->SetPhase("ChampSelect");
    std::this_thread::sleep_for(between(300, 1500));
    client->SetPhase("GameStart");
    // The sets out before GameStart: the last one is what the game reads.
    char last = '?';
    std::optional<double> sentMs;
    for (const auto& r : client->Requests()) {
      if (r.method == "PATCH") last = whose(r);
    }
    for (const auto& r : client->RequestsSince(atSelect)) {
      if (r.method == "PATCH" && whose(r) == (second ? 'n' : 'a') && !sentMs) {
        sentMs = std::chrono::duration<double, std::milli>(r.at - selectAt).count();
      }
    }
    ++f.games;
    if (last == (second ? 'n' : 'a')) ++f.inTime;
    if (last == (second ? 'a' : 'n')) ++f.otherLast;
    if (second && sentMs) f.secondPickMs.push_back(*sentMs);
    std::this_thread::sleep_for(2s);
    client->SetPhase("InProgress");
    std::this_thread::sleep_for(1s);
    client->SetPhase("EndOfGame");
    std::this_thread::sleep_for(1s);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int games = argc > 1 ? std::atoi(argv[1]) : 20;
  std::printf("vexo_lobby_bench: %d Swiftplay games a mode, stream on then off\n", games);
  const Figures on = run(Mode::on, games);
  const Figures off = run(Mode::off, games);
  std::printf("%-52s %18s %18s\n", "", "stream", "polling only");
  std::printf("%-52s %15d/%-2d %15d/%-2d\n", "given champion's set in the client before GameStart", on.inTime, on.games,
              off.inTime, off.games);
  std::printf("%-52s %18d %18d\n", "games whose last set was the other pick's", on.otherLast, off.otherLast);
  std::printf("%-52s %7.0f / %6.0f ms %7.0f / %6.0f ms\n", "second pick: champion select to its set (50/99%)",
              bench::Percentile(on.secondPickMs, 0.5), bench::Percentile(on.secondPickMs, 0.99),
              bench::Percentile(off.secondPickMs, 0.5), bench::Percentile(off.secondPickMs, 0.99));
  return 0;
}
