// The world's champion select: the player's ban, declared pick, hovers and
// lock-ins, the ARAM bench and the timer, told through the session real
// clients send (the client simulator's generator writes it).
#include <algorithm>

#include "base/format.h"
#include "lolclient/events.h"
#include "sim/world.h"

namespace sim {
namespace {

int roll(std::mt19937_64& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Champions an ARAM bench may hold at its start (of the judge's world).
constexpr int64_t benchable[] = {1, 145, 36, 200, 62, 9999};

}  // namespace

void World::SetSelectKind(simulator::SelectKind kind) {
  if (phase_ != "ChampSelect") {
    nextKind_ = kind;
    return;
  }
  select_.kind = kind;
  if (kind == simulator::SelectKind::aram) {
    Note("an ARAM champion select: a champion at once, then the bench and rerolls");
    select_.phase = "FINALIZATION";
    select_.cell = roll(selects_, 5, 9);
    select_.position.clear();
    select_.rerolls = roll(selects_, 0, 2);
    select_.bench.clear();
    for (int n = roll(selects_, 0, 4); n > 0; --n) select_.bench.push_back(benchable[roll(selects_, 0, 5)]);
  }
}

void World::beginSelect() {
  select_.kind = std::exchange(nextKind_, simulator::SelectKind::draft);
  if (select_.kind == simulator::SelectKind::draft && roll(selects_, 0, 9) == 0) {
    select_.kind = simulator::SelectKind::blind;
  }
  static const char* const positions[] = {"top", "jungle", "middle", "bottom", "utility"};
  select_.cell = select_.kind == simulator::SelectKind::blind ? 0 : roll(selects_, 0, 4);
  select_.position = select_.kind == simulator::SelectKind::blind ? "" : positions[select_.cell];
  select_.phase = select_.kind == simulator::SelectKind::draft       ? "PLANNING"
                  : select_.kind == simulator::SelectKind::blind     ? "BAN_PICK"
                  : select_.kind == simulator::SelectKind::spectator ? "FINALIZATION"
                                                                     : "GAME_STARTING";
  select_.gameId = select_.kind == simulator::SelectKind::blind ? 0 : gameId_ + 1117;
  select_.ban = 0;
  select_.banDone = false;
  select_.bench.clear();
  select_.rerolls = 0;
  turn_ = false;
  lingers_ = 0;
  if (select_.kind == simulator::SelectKind::spectator) Note("the player watches this champion select");
}

void World::Declare(int64_t champion) {
  hover_ = champion;
  locked_ = 0;
  turn_ = false;
  Note(base::Sprintf("champion %s declared before the player's turn", champion));
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

void World::Ban(int64_t champion, bool done) {
  select_.ban = champion;
  select_.banDone = done;
  Note(base::Sprintf("champion %s %s", champion, done ? "banned" : "hovered for a ban"));
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

void World::SelectTimer(std::string phase) {
  if (phase == select_.phase) return;
  select_.phase = std::move(phase);
  if (select_.phase != "PLANNING") select_.banDone |= select_.phase != "BAN_PICK";
  Note("champion select's timer: " + select_.phase);
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

void World::Hover(int64_t champion) {
  hover_ = champion;
  locked_ = 0;
  turn_ = true;
  Note(base::Sprintf("champion %s hovered", champion));
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

void World::LockIn(int64_t champion) {
  hover_ = 0;
  // The same champion again is no new lock-in (nothing of the player's
  // changed).
  if (champion != locked_) ++lockIns_;
  if (select_.kind == simulator::SelectKind::aram && champion != locked_) {
    // A bench swap puts the champion given up on the bench; a reroll, a
    // champion from nowhere, costs one of the rerolls.
    const auto onBench = std::find(select_.bench.begin(), select_.bench.end(), champion);
    if (onBench != select_.bench.end()) {
      select_.bench.erase(onBench);
    } else if (select_.rerolls > 0) {
      --select_.rerolls;
    }
    if (locked_ != 0) select_.bench.push_back(locked_);
    if (select_.bench.size() > 10) select_.bench.erase(select_.bench.begin());
  }
  // A client since 2025 names the lock-in as the intent for a few events
  // more.
  lingers_ = select_.era == simulator::SelectEra::current ? 3 : 0;
  turn_ = false;
  locked_ = champion;
  if (select_.kind == simulator::SelectKind::given) {
    // The given champion's position, as the lobby picked them.
    static const char* const positions[] = {"middle", "bottom", "top"};
    const auto at = std::find(lobbyPicks_.begin(), lobbyPicks_.end(), champion);
    select_.position = at == lobbyPicks_.end() ? "" : positions[(at - lobbyPicks_.begin()) % 3];
  }
  Note(base::Sprintf("champion %s locked in", champion));
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

void World::AllyHovers() {
  allyIntent_ = allyIntent_ == 0 ? 22 : allyIntent_ == 22 ? 51 : 0;
  if (lingers_ > 0) --lingers_;
  if (running_ && phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Update", selectBody());
}

std::string World::selectBody() const {
  simulator::SelectState state = select_;
  state.locked = locked_;
  state.intent = hover_;
  state.turn = turn_;
  state.intentLingers = lingers_ > 0;
  state.allyIntent = allyIntent_;
  state.counter = static_cast<int>(lockIns_ % 1000);
  state.nowMs = 1765160920854 +
                std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.Now() - Clock::time_point{}).count();
  // The last seconds: no delegate to ask for the pick.
  if (noDelegate_ && (state.phase == "PLANNING" || state.phase == "BAN_PICK")) state.phase = "FINALIZATION";
  return simulator::ChampSelectSession(state);
}

}  // namespace sim
