// The worker's part in queues whose lobby picks the champions (Swiftplay,
// Quickplay): which sets are ready, the first pick's set as the queue
// starts, and the set of a champion told only as the game launches.
#include <algorithm>
#include <utility>

#include "background/background.h"
#include "background/saves.h"
#include "base/output.h"
#include "base/text.h"

namespace background {
namespace {

// The lobby's position in the player's words.
std::string positionWord(const std::string& position) {
  const std::string lower = base::LowerCase(position);
  if (lower == "utility") return "support";
  return lower;
}

// "Swiftplay: Ahri (middle) and Jinx (bottom)".
std::string picksText(const std::string& queue, const std::vector<std::string>& picks) {
  std::string text = queue + ": ";
  for (size_t i = 0; i < picks.size(); ++i) {
    if (i > 0) text += i + 1 == picks.size() ? " and " : ", ";
    text += picks[i];
  }
  return text;
}

}  // namespace

std::optional<std::vector<int64_t>> Background::readLobby(const game::Game& session) {
  auto lobby = lolClient_->GetLobby();
  if (!lobby) {
    state_.records->lobby.Failed(base::Sprintf("the champions picked in the lobby are unknown: %s", lobby.error()));
    // In the lobby nothing is known then; in the queue, what was read in
    // the lobby still stands.
    if (session.Phase != "Lobby") return std::nullopt;
    lobby = lolclient::Lobby{};
  } else {
    state_.records->lobby.Succeeded();
  }
  std::vector<int64_t> picks;
  std::vector<std::string> words;
  state_.lobbySlots.clear();
  for (const auto& slot : lobby->localMember.playerSlots) {
    if (slot.championId <= 0) continue;
    picks.push_back(slot.championId);
    state_.lobbySlots.push_back({slot.championId, slot.positionPreference});
    const auto found = championMap_.find(std::to_string(slot.championId));
    std::string word = found != championMap_.end() ? found->second.Name : base::Sprintf("champion %s", slot.championId);
    if (!slot.positionPreference.empty()) word += " (" + positionWord(slot.positionPreference) + ")";
    words.push_back(std::move(word));
  }
  std::string queue = lobby->gameConfig.queueId == 480   ? "Swiftplay"
                      : lobby->gameConfig.queueId == 490 ? "Quickplay"
                                                         : session.GameData.Queue.Name;
  if (queue.empty()) queue = "This queue";
  const std::string told =
      picks.empty()
          ? ""
          : picksText(queue, words) + (picks.size() > 1 ? "; vexo sends the set of the one the game gives you.\n"
                                                        : "; vexo sends its set as the queue starts.\n");
  if (told != state_.picksTold) {
    state_.picksTold = told;
    if (!told.empty()) base::Print(told);
  }
  return picks;
}

int64_t Background::givenPick(int64_t teams) {
  const auto& picks = state_.life.LobbyPicks();
  const auto isPick = [&](int64_t n) { return n != 0 && std::ranges::find(picks, n) != picks.end(); };
  if (auto mine = lolClient_->GetChampSelectPlayer()) {
    if (mine->locked != 0) return mine->locked;
    if (isPick(mine->cell)) return mine->cell;
    // No choice is left in such a champion select: a pick action naming a
    // lobby pick names the one given.
    if (isPick(mine->hover)) return mine->hover;
    // The position the game gave tells, by the lobby's slot for it.
    const std::string position = base::LowerCase(mine->position);
    for (const auto& slot : state_.lobbySlots) {
      if (!position.empty() && base::LowerCase(slot.position) == position) return slot.champion;
    }
  }
  return isPick(teams) ? teams : 0;
}

void Background::pauseForPick() {
  // Looked at again soon, not slept through: a match found and a champion
  // select of a second may come meanwhile. Shorter than any heartbeat, the
  // wait tells nothing of the stream's silence.
  heartbeatPoll_ = false;
  if (stream_) {
    stream_->Wait(pickWaitInterval);
  } else {
    sleep_(pickWaitInterval);
  }
  state_.pickWaited += pickWaitInterval;
}

void Background::sendPick(const models::Champion& champ) {
  state_.champSelects->fetch_add(1);
  if (GameState::SetOut out; sendSetFor(champ, out) == Sent::taken) state_.setOut = std::move(out);
}

void Background::sendAtLaunch(const models::Champion& champ) {
  plog::Infof("the game's champion %s is told only as the game launches: sending its set now", champ.Name);
  // What the client holds just before tells, after the game, whether the
  // game read its keys before the set came.
  auto before = playersBindings(*lolClient_);
  // Counted before it goes out, as a champion select is: the game before's
  // save, still reading when no poll saw this game's champion select,
  // would take this set for that game's keys.
  state_.champSelects->fetch_add(1);
  GameState::SetOut out;
  if (sendSetFor(champ, out) != Sent::taken) return;
  out.atLaunch = true;
  if (before) out.before = std::move(*before);
  state_.setOut = std::move(out);
}

}  // namespace background
