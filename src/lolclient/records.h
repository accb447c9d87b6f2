// The client's documents that more than one way of reading the client
// decodes: an answer to a request, or an event of its stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace lolclient {

// Of the champion-select session, what tells the player's own state. A
// real client's session carries `actions`: in their turn the player hovers
// a champion (their pick action names it, not completed; allies see it in
// the cell too), then locks it in (completed). A trade or a bench swap
// after that changes the cell alone.
struct ChampSelectSession {
  struct Cell {
    int64_t cellId = -1;
    int64_t championId = 0;
    std::string assignedPosition;  // "middle", "utility", ...; "" in a blind pick
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("cellId", &Cell::cellId), json::Field("championId", &Cell::championId),
                        json::Field("assignedPosition", &Cell::assignedPosition)};
    }
  };
  struct Action {
    int64_t actorCellId = -1;
    int64_t championId = 0;
    bool completed = false;
    std::string type;  // "pick", "ban", ...
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("actorCellId", &Action::actorCellId),
                        json::Field("championId", &Action::championId), json::Field("completed", &Action::completed),
                        json::Field("type", &Action::type)};
    }
  };
  struct Timer {
    std::string phase;  // PLANNING, BAN_PICK, FINALIZATION
    static constexpr auto jsonFields() { return std::tuple{json::Field("phase", &Timer::phase)}; }
  };
  int64_t localPlayerCellId = -1;
  std::vector<Cell> myTeam;
  std::vector<std::vector<Action>> actions;
  Timer timer;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("localPlayerCellId", &ChampSelectSession::localPlayerCellId),
                      json::Field("myTeam", &ChampSelectSession::myTeam),
                      json::Field("actions", &ChampSelectSession::actions),
                      json::Field("timer", &ChampSelectSession::timer)};
  }

  // What the session says of the player.
  struct Player {
    int64_t locked = 0;    // the champion locked in (0: none yet)
    int64_t hover = 0;     // the champion of a pick not locked in yet (0: none)
    int64_t cell = 0;      // the champion the player's cell shows
    std::string phase;     // the timer's
    std::string position;  // the cell's assigned position
    bool operator==(const Player&) const = default;
  };
  // nullopt when the session names no cell of the player (one still being
  // made). A player without a pick of their own (all random, a session
  // without actions) has the cell's champion locked in.
  std::optional<Player> Mine() const {
    const Cell* mine = nullptr;
    for (const auto& cell : myTeam) {
      if (cell.cellId == localPlayerCellId) mine = &cell;
    }
    if (mine == nullptr) return std::nullopt;
    Player player{.locked = mine->championId,
                  .hover = 0,
                  .cell = mine->championId,
                  .phase = timer.phase,
                  .position = mine->assignedPosition};
    for (const auto& turn : actions) {
      for (const auto& action : turn) {
        if (action.actorCellId != localPlayerCellId || action.type != "pick" || action.completed) continue;
        player.locked = 0;
        player.hover = action.championId;
      }
    }
    return player;
  }
};

// Of the lobby, the queue and the champions picked in it: a queue such as
// Swiftplay has the player pick one champion per position before the
// queue starts (`playerSlots`), and the game gives one of them.
struct Lobby {
  struct Slot {
    int64_t championId = 0;
    std::string positionPreference;  // "MIDDLE", "BOTTOM", ...
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("championId", &Slot::championId),
                        json::Field("positionPreference", &Slot::positionPreference)};
    }
  };
  struct Member {
    std::vector<Slot> playerSlots;
    static constexpr auto jsonFields() { return std::tuple{json::Field("playerSlots", &Member::playerSlots)}; }
  };
  struct Config {
    int64_t queueId = 0;
    static constexpr auto jsonFields() { return std::tuple{json::Field("queueId", &Config::queueId)}; }
  };
  Config gameConfig;
  Member localMember;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("gameConfig", &Lobby::gameConfig), json::Field("localMember", &Lobby::localMember)};
  }
};

}  // namespace lolclient
