/*
 * Streams a SelectState through one rapidjson writer to produce the JSON text of a champion-select
 * session. ChampSelectSession opens the top-level object and has the section helpers add their
 * members to it in turn, so those helpers run only while that object is open. What a cell has
 * picked is worked out in shownFor alone, and both the actions and the teams read it, which keeps
 * the two views in agreement. The era decides which keys and hover rules apply, the kind decides
 * who is listed and which actions exist. Nothing is kept between calls.
 */
#include "champselect.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <limits>

namespace simulator {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Champions the other cells play, bans the others make: any real ids.
constexpr std::array<int64_t, 10> othersPicks = {266, 64, 99, 222, 412, 516, 157, 238, 51, 25};
// Read at the cell number without a modulo, so it must keep an entry for each of the cells 0 to 9.
constexpr std::array<int64_t, 10> othersBans = {29, 875, 950, 136, 26, 8, 119, 126, 61, 80};
// A draft's pick turns, as the 2025 capture orders its cells.
constexpr std::array<std::array<int, 2>, 6> pickTurns = {{{0, -1}, {5, 6}, {1, 2}, {7, 8}, {3, 4}, {9, -1}}};
// A bot's summoner spells in a custom game: the client writes 2^64 - 1.
constexpr uint64_t botSpell = std::numeric_limits<uint64_t>::max();

// Writes a name only: the caller must write that member's value, array or object next.
void key(Writer& w, const char* name) { w.Key(name); }
// A plain int would be ambiguous between this overload and the bool one, hence the int64_t{...}
// around int arguments below.
void field(Writer& w, const char* name, int64_t v) {
  w.Key(name);
  w.Int64(v);
}
void field(Writer& w, const char* name, bool v) {
  w.Key(name);
  w.Bool(v);
}
void field(Writer& w, const char* name, const std::string& v) {
  w.Key(name);
  w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
}
// Without this overload a string literal would pick the bool one, as pointer to bool is a built-in
// conversion and beats the one to std::string, and "VISIBLE" would come out as true.
void field(Writer& w, const char* name, const char* v) {
  w.Key(name);
  w.String(v);
}

bool current(const SelectState& s) { return s.era == SelectEra::current; }
int64_t summonerId(int cell) { return 3000000000000000 + 10 * cell + 7; }  // 16 digits, as Tencent's and today's

// Which pick turn a cell's pick is in.
int turnOf(int cell) {
  // Cell 6 is found in {5, 6} and gives 1, cell 9 gives 5. The -1 only fills up the turns that
  // have a single pick.
  for (size_t t = 0; t < pickTurns.size(); ++t) {
    if (pickTurns[t][0] == cell || pickTurns[t][1] == cell) return static_cast<int>(t);
  }
  return 0;
}

// What the cell's pick action and the cell itself show.
struct Shown {
  // Champion ids, 0 for none: `action` goes to the pick action, `cell` to the team entry's
  // championId, `intent` to its championPickIntent.
  int64_t action = 0, cell = 0, intent = 0;
  bool completed = false, inProgress = false;
};

// The player's own cell follows the state's fields; another cell's pick is derived from its place
// in the pick order relative to the player's. With intent 145 in the player's turn, the current
// era gives action 145, cell 0, intent 145, and the older one action 145, cell 145, intent 0.
Shown shownFor(const SelectState& s, int cell) {
  Shown out;
  const bool watching = s.kind == SelectKind::spectator;
  if (cell == s.cell && !watching) {
    out.action = s.locked != 0 ? s.locked : s.intent;
    out.completed = s.locked != 0;
    out.inProgress = s.turn && s.locked == 0;
    // Since 2025 the cell names the champion at its lock-in only; before,
    // it showed the hover in the player's turn (a declared pick stayed in
    // the intent).
    out.cell = s.locked != 0 ? s.locked : (!current(s) && s.turn ? s.intent : 0);
    // These kinds have no pick action to lock in with, so the cell shows `locked` in either era,
    // and a hover never reaches it.
    if (s.kind == SelectKind::aram || s.kind == SelectKind::given) out.cell = s.locked;
    out.intent = s.locked != 0 ? (s.intentLingers ? s.locked : 0) : (!current(s) && s.turn ? 0 : s.intent);
    return out;
  }
  // The others: done once the player's turn came (or in FINALIZATION).
  const int mine = watching ? static_cast<int>(pickTurns.size()) : turnOf(s.cell);
  // A spectator counts as past the last turn (6, while turns end at 5), so to them all ten picks
  // are done.
  const bool late = s.phase == "FINALIZATION" || s.phase == "GAME_STARTING" || watching;
  // For a player in cell 2 (turn 2), cells 0, 5 and 6 are done from the start; cell 1 shares the
  // turn and is done once the player's pick is in progress or locked. Cells 3, 4, 7, 8 and 9 wait
  // for the late phases.
  const bool done =
      late || s.kind == SelectKind::aram || turnOf(cell) < mine || (turnOf(cell) == mine && (s.turn || s.locked != 0));
  if (done) {
    // The modulo matters in a blind pick, where the bot is at s.cell + 1 and could be numbered 10.
    out.action = out.cell = othersPicks[cell % othersPicks.size()];
    out.completed = true;
  } else if (s.allyIntent != 0 && (cell < 5) == (s.cell < 5) && !watching) {
    // Every ally still to pick shows this same hover, in the action and the intent; their cell
    // stays at 0, as nothing is locked.
    out.action = out.intent = s.allyIntent;
  }
  return out;
}

// Writes one action object into the array the caller has open. `turn` counts from 1 and reaches
// the output only in the older era.
void writeAction(Writer& w, const SelectState& s, int64_t id, int actor, int64_t champion, bool completed,
                 bool inProgress, const char* type, int turn) {
  w.StartObject();
  field(w, "actorCellId", int64_t{actor});
  field(w, "championId", champion);
  field(w, "completed", completed);
  // The 2025 captures write 0 for both throughout, in progress or not.
  if (current(s)) field(w, "duration", int64_t{0});
  field(w, "id", id);
  // The check for a negative actor comes first because -1 < 5 would otherwise make the client's
  // own step an ally's for a blue player.
  field(w, "isAllyAction", actor >= 0 && (actor < 5) == (s.cell < 5));
  field(w, "isInProgress", inProgress);
  field(w, "pickTurn", int64_t{current(s) ? 0 : turn});
  field(w, "type", type);
  w.EndObject();
}

// The value is an array of arrays, one inner array per step. ARAM and a given champion leave the
// outer array empty, and a blind pick has one step with the player's pick alone.
void writeActions(Writer& w, const SelectState& s) {
  key(w, "actions");
  w.StartArray();
  if (s.kind == SelectKind::draft || s.kind == SelectKind::spectator) {
    const bool watching = s.kind == SelectKind::spectator;
    const bool bansDone = s.banDone || watching;
    w.StartArray();  // ten bans at once
    for (int c = 0; c < 10; ++c) {
      const bool mine = c == s.cell && !watching;
      // The player's ban shows while still hovered, with `completed` false; the other nine stay 0
      // until the bans are done, then appear together.
      const int64_t champion = mine ? s.ban : bansDone ? othersBans[c] : 0;
      const bool inProgress = !bansDone && (s.phase == "PLANNING" || s.phase == "BAN_PICK");
      writeAction(w, s, c, c, champion, bansDone, inProgress, "ban", 1);
    }
    w.EndArray();
    w.StartArray();  // the client's own step, of no cell
    // Ids must not collide within a session: bans take 0 to 9, picks 10 to 19, and this step 100
    // plus the cell, so 102 for cell 2.
    writeAction(w, s, 100 + s.cell, -1, 0, bansDone, false, "ten_bans_reveal", 2);
    w.EndArray();
    for (size_t t = 0; t < pickTurns.size(); ++t) {
      w.StartArray();
      for (int c : pickTurns[t]) {
        if (c < 0) continue;
        const Shown shown = shownFor(s, c);
        // Bans are turn 1 and the reveal is turn 2, so the six pick turns are numbered 3 to 8.
        writeAction(w, s, 10 + c, c, shown.action, shown.completed, shown.inProgress, "pick", static_cast<int>(t) + 3);
      }
      w.EndArray();
    }
  } else if (s.kind == SelectKind::blind) {
    w.StartArray();
    const Shown shown = shownFor(s, s.cell);
    writeAction(w, s, 1, s.cell, shown.action, shown.completed, shown.inProgress, "pick", 1);
    w.EndArray();
  }
  w.EndArray();
}

// Writes one team entry. The two eras have different key sets, so a key added for one of them
// belongs in its branch.
void writeCell(Writer& w, const SelectState& s, int cell, bool bot) {
  const Shown shown = shownFor(s, cell);
  const bool me = cell == s.cell && s.kind != SelectKind::spectator;
  w.StartObject();
  field(w, "assignedPosition", me ? s.position : std::string());
  field(w, "cellId", int64_t{cell});
  field(w, "championId", bot ? int64_t{1} : shown.cell);
  field(w, "championPickIntent", shown.intent);
  if (current(s)) {
    field(w, "gameName", me ? "Player1" : bot ? "" : "Player2");
    field(w, "internalName", "");
    field(w, "isAutofilled", false);
    field(w, "isHumanoid", false);
    field(w, "nameVisibilityType", "VISIBLE");
    field(w, "obfuscatedPuuid", "");
    field(w, "obfuscatedSummonerId", int64_t{0});
    field(w, "pickMode", int64_t{0});
    field(w, "pickTurn", int64_t{0});
    field(w, "playerAlias", "");
    field(w, "playerType", bot ? "BOT" : "PLAYER");
    field(w, "puuid", me ? s.puuid : std::string());
  } else {
    field(w, "entitledFeatureType", "");
  }
  field(w, "selectedSkinId", shown.cell * 1000);
  // 2^64 - 1 doesn't fit in the int64_t that field() takes, so these two values go to the writer
  // as unsigned.
  if (bot) {
    key(w, "spell1Id");
    w.Uint64(botSpell);
    key(w, "spell2Id");
    w.Uint64(botSpell);
  } else {
    field(w, "spell1Id", int64_t{4});
    field(w, "spell2Id", int64_t{cell % 2 ? 14 : 7});
  }
  field(w, "summonerId", bot ? int64_t{0} : summonerId(cell));
  if (current(s)) field(w, "tagLine", bot ? "" : "TAG1");
  field(w, "team", int64_t{cell < 5 ? 1 : 2});
  field(w, "wardSkinId", int64_t{-1});
  w.EndObject();
}

// `mine` is the first cell of the player's team, 0 or 5, and a spectator gets blue as `myTeam`. A
// blind pick lists the player and a bot against one bot.
void writeTeams(Writer& w, const SelectState& s) {
  const int mine = s.kind == SelectKind::spectator ? 0 : s.cell < 5 ? 0 : 5;
  const int size = s.kind == SelectKind::blind || s.kind == SelectKind::given ? 1 : 5;
  key(w, "myTeam");
  w.StartArray();
  if (s.kind == SelectKind::blind) {
    writeCell(w, s, s.cell, false);
    writeCell(w, s, s.cell + 1, true);
  } else {
    // For a given champion the loop runs once and writes the player's own cell, not c, so the team
    // has just the player.
    for (int c = mine; c < mine + size; ++c) writeCell(w, s, s.kind == SelectKind::given ? s.cell : c, false);
  }
  w.EndArray();
  key(w, "theirTeam");
  w.StartArray();
  if (s.kind == SelectKind::blind) writeCell(w, s, 5, true);
  if (s.kind == SelectKind::draft || s.kind == SelectKind::aram || s.kind == SelectKind::spectator) {
    // 5 - mine is the other side's first cell: 5 to 9 for a blue player, 0 to 4 for a red one.
    for (int c = 5 - mine; c < 10 - mine; ++c) writeCell(w, s, c, false);
  }
  w.EndArray();
}

// The bench array is written in every kind, empty if there is none; `benchEnabled` is what marks
// ARAM.
void writeBench(Writer& w, const SelectState& s) {
  if (current(s)) {
    key(w, "benchChampions");
    w.StartArray();
    for (int64_t champion : s.bench) {
      w.StartObject();
      field(w, "championId", champion);
      field(w, "isPriority", false);
      w.EndObject();
    }
    w.EndArray();
  } else {
    key(w, "benchChampionIds");
    w.StartArray();
    for (int64_t champion : s.bench) w.Int64(champion);
    w.EndArray();
  }
  field(w, "benchEnabled", s.kind == SelectKind::aram);
}

void writeBans(Writer& w, const SelectState& s) {
  key(w, "bans");
  w.StartObject();
  // Since 2025 the bans live in the actions alone.
  const bool listed = !current(s) && (s.banDone || s.kind == SelectKind::spectator) && s.kind == SelectKind::draft;
  key(w, "myTeamBans");
  w.StartArray();
  if (listed) {
    for (int c = 0; c < 5; ++c) w.Int64(c == s.cell ? s.ban : othersBans[c]);
  }
  w.EndArray();
  field(w, "numBans", int64_t{s.kind == SelectKind::draft || s.kind == SelectKind::spectator ? 10 : 0});
  key(w, "theirTeamBans");
  w.StartArray();
  if (listed) {
    for (int c = 5; c < 10; ++c) w.Int64(othersBans[c]);
  }
  w.EndArray();
  w.EndObject();
}

// Lists the player's four teammates with ids 8 to 11: for cell 7 these are cells 5, 6, 8 and 9.
// Each list starts again at 8, so an id is unique only within its own list.
void writeSwaps(Writer& w, const char* name, const SelectState& s, const char* state) {
  key(w, name);
  w.StartArray();
  int64_t id = 8;
  for (int c = s.cell < 5 ? 0 : 5; c < (s.cell < 5 ? 5 : 10); ++c) {
    if (c == s.cell) continue;
    w.StartObject();
    field(w, "cellId", int64_t{c});
    field(w, "id", id++);
    field(w, "state", state);
    w.EndObject();
  }
  w.EndArray();
}

// The phase is tested before the kind, so ARAM's 70000 applies in FINALIZATION but not in
// BAN_PICK, which gives 30000 to all kinds.
void writeTimer(Writer& w, const SelectState& s) {
  const int64_t total = s.phase == "PLANNING"        ? 12000
                        : s.phase == "BAN_PICK"      ? 30000
                        : s.phase == "GAME_STARTING" ? 0
                        : s.kind == SelectKind::aram ? 70000
                                                     : 30000;
  key(w, "timer");
  w.StartObject();
  // The phase is shown as half over: PLANNING has 6000 of its 12000 left.
  field(w, "adjustedTimeLeftInPhase", total / 2);
  field(w, "internalNowInEpochMs", s.nowMs);
  field(w, "isInfinite", false);
  field(w, "phase", s.phase);
  field(w, "totalTimeInPhase", total);
  w.EndObject();
}

}  // namespace

// The StringBuffer must outlive the writer that refers to it, and the text is copied into the
// returned string before both go. Members under current(s) or !current(s) exist in one era only;
// the tests compare these key sets with real sessions.
std::string ChampSelectSession(const SelectState& s) {
  const bool custom = s.kind == SelectKind::blind;
  const bool aram = s.kind == SelectKind::aram;
  const bool watching = s.kind == SelectKind::spectator;
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  writeActions(w, s);
  field(w, "allowBattleBoost", aram);
  field(w, "allowDuplicatePicks", false);
  field(w, "allowLockedEvents", false);
  if (current(s)) field(w, "allowPlayerPickSameChampion", false);
  field(w, "allowRerolling", aram);
  field(w, "allowSkinSelection", true);
  if (current(s)) field(w, "allowSubsetChampionPicks", false);
  writeBans(w, s);
  writeBench(w, s);
  field(w, "boostableSkinCount", int64_t{1});
  key(w, "chatDetails");
  w.StartObject();
  if (current(s)) {
    field(w, "multiUserChatId", std::to_string(s.gameId) + "-team1");
  } else {
    field(w, "chatRoomName", "c1~bffa2817482b0e34fcc3dc5f026396ef1c92a279@sec.pvp.net");
  }
  w.EndObject();
  field(w, "counter", int64_t{s.counter});
  if (current(s)) field(w, "disallowBanningTeammateHoveredChampions", true);
  if (!current(s)) {
    key(w, "entitledFeatureState");
    w.StartObject();
    field(w, "additionalRerolls", int64_t{0});
    key(w, "unlockedSkinIds");
    w.StartArray();
    w.EndArray();
    w.EndObject();
  }
  field(w, "gameId", s.gameId);
  field(w, "hasSimultaneousBans", !custom);
  field(w, "hasSimultaneousPicks", custom || aram);
  if (current(s)) field(w, "id", custom ? "" : "de5940c8-cd94-4352-985c-d3b5c9d0eed7");
  field(w, "isCustomGame", custom);
  if (current(s)) field(w, "isLegacyChampSelect", custom);
  field(w, "isSpectating", watching);
  // -1 matches no cell, so a reader finds no player of its own in a watched session, whatever
  // `cell` the state holds.
  field(w, "localPlayerCellId", int64_t{watching ? -1 : s.cell});
  field(w, "lockedEventIndex", int64_t{-1});
  writeTeams(w, s);
  if (current(s)) {
    writeSwaps(w, "pickOrderSwaps", s, s.kind == SelectKind::draft ? "AVAILABLE" : "INVALID");
    writeSwaps(w, "positionSwaps", s, s.kind == SelectKind::draft ? "AVAILABLE" : "INVALID");
    field(w, "queueId", int64_t{custom ? -1 : aram ? 450 : s.kind == SelectKind::given ? 480 : 400});
  }
  if (!current(s)) field(w, "recoveryCounter", int64_t{0});
  field(w, "rerollsRemaining", int64_t{s.rerolls});
  if (current(s)) field(w, "showQuitButton", custom);
  field(w, "skipChampionSelect", false);
  writeTimer(w, s);
  // In ARAM trades are open in every phase, elsewhere from FINALIZATION only; GAME_STARTING closes
  // them again.
  writeSwaps(w, "trades", s, aram || s.phase == "FINALIZATION" ? "AVAILABLE" : "INVALID");
  w.EndObject();
  return out.GetString();
}

// ErrorsScenario in documents.cpp carries this same body in escaped form, so a change here has to
// be made there too.
std::string NoActiveDelegateBody() {
  return R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No active delegate"})";
}

}  // namespace simulator
