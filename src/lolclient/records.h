// The client's documents that more than one way of reading the client
// decodes: an answer to a request, or an event of its stream.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace lolclient {

// Of the champion-select session, only what names the player's pick.
struct ChampSelectSession {
  struct Cell {
    int64_t cellId = -1;
    int64_t championId = 0;
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("cellId", &Cell::cellId), json::Field("championId", &Cell::championId)};
    }
  };
  int64_t localPlayerCellId = -1;
  std::vector<Cell> myTeam;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("localPlayerCellId", &ChampSelectSession::localPlayerCellId),
                      json::Field("myTeam", &ChampSelectSession::myTeam)};
  }
  // The champion in the player's own cell (0 for none yet); nullopt when
  // the session names no cell of the player (one still being made).
  std::optional<int64_t> Pick() const {
    for (const auto& cell : myTeam) {
      if (cell.cellId == localPlayerCellId) return cell.championId;
    }
    return std::nullopt;
  }
};

}  // namespace lolclient
