// Champion-select sessions in the shapes real clients send them
// (GET /lol-champ-select/v1/session and its stream event's data), built
// from a few facts of the player's state so that a stand-in can walk a
// whole champion select through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

// Which champion select: a draft (ten bans at once, then picks in turns),
// a blind pick of a custom game with bots, ARAM (a champion at once, then
// the bench and rerolls), a queue whose lobby picked (the champion given,
// no action of the player's), or one the player only watches.
enum class SelectKind { draft, blind, aram, given, spectator };

// How the client of that day writes it. Until 2022: the player's cell
// shows the champion hovered in their turn, `bans` lists the bans done,
// the bench is `benchChampionIds`, actions carry no `duration`. Since
// 2025: the cell stays 0 until the lock-in and `championPickIntent` tells
// the hover (lingering a few events after the lock-in), `bans` stays empty
// while the bans live in the actions, the bench is
// `benchChampions: [{championId, isPriority}]`.
enum class SelectEra { older, current };

struct SelectState {
  SelectKind kind = SelectKind::draft;
  SelectEra era = SelectEra::current;
  std::string phase = "PLANNING";  // PLANNING, BAN_PICK, FINALIZATION, GAME_STARTING
  int64_t gameId = 0;              // 0 in a custom game
  int cell = 2;                    // the player's cell (0-4 blue, 5-9 red); ignored when watching
  int64_t ban = 0;                 // the player's ban, hovered or done
  bool banDone = false;
  int64_t intent = 0;  // declared before the turn, or hovered in it; not locked in
  bool turn = false;   // the player's pick is in progress
  int64_t locked = 0;  // the champion locked in (in ARAM: the cell's, swaps and rerolls included)
  bool intentLingers = false;
  int64_t allyIntent = 0;  // what an ally hovers
  std::vector<int64_t> bench{};
  int rerolls = 0;
  std::string position{};  // the player's assigned position ("middle"); "" in a blind pick
  std::string puuid = "00000000-0000-4000-8000-000000000001";
  int counter = 0;  // the session's own counter of changes
  int64_t nowMs = 1765160920854;
};

// The session's JSON text.
std::string ChampSelectSession(const SelectState& state);

// What real clients answer GET /lol-champ-select/v1/session with outside
// champion select: 404 and this body.
std::string NoActiveDelegateBody();

}  // namespace simulator
