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

}  // namespace game
