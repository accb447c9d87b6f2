/*
 * Turns the decoded session into the phase and the champion number. GetPhase maps the session's
 * text to the enum, and String maps the enum to display text.
 */
#include "game/game.h"

namespace game {

std::string String(Phase phase) {
  switch (phase) {
    case Phase_UNKNOWN: return "Unknown";
    case Phase_IN_PROGRESS: return "In progress";
    case Phase_NO_GAME: return "No game";
    case Phase_CHAMP_SELECT: return "Champ select";
    case Phase_LOBBY: return "Lobby";
    case Phase_MATCHMAKING: return "Matchmaking";
  }
  // Reached by values outside the enumerators, such as 6; the switch has no default.
  return "Phase not found";
}

Phase Game::GetPhase() const {
  // Exact, case-sensitive comparison; every other text (EndOfGame,
  // ReadyCheck, WaitingForStats, ...) is Unknown to the worker.
  if (Phase.empty()) return Phase_NO_GAME;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  return Phase_UNKNOWN;
}

namespace {

// The range is tested before the cast, which would be undefined for huge values; NaN fails it too.
// 103 passes, while 0 and 103.5 give nullopt.
std::optional<int64_t> wholeNumber(const json::Value& v) {
  if (v.kind != json::Kind::number || !(v.number >= 1 && v.number < 1e15) ||
      v.number != static_cast<double>(static_cast<int64_t>(v.number))) {
    return std::nullopt;
  }
  return static_cast<int64_t>(v.number);
}

}  // namespace

std::optional<int64_t> Game::ChampionOf(std::string_view puuid) const {
  // Otherwise an entry without a puuid would match.
  if (puuid.empty()) return std::nullopt;
  for (const auto& m : GameData.TeamOne) {
    if (m.Puuid == puuid) return wholeNumber(m.ChampionID);
  }
  for (const auto& m : GameData.TeamTwo) {
    if (m.Puuid == puuid) return wholeNumber(m.ChampionID);
  }
  return std::nullopt;
}

}  // namespace game
