// Promises of the judge about a game's save against the player's own
// actions, about the history's order whatever the machine's clock did, and
// about files of others in the history: each read from the world's own
// record of who changed a set file and in what order the saves happened,
// never from the names vexo gives its copies nor from vexo's state.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/judge.h"

namespace sim {

struct SaveJudge {
  Checker& c;

  // P17: the player's last action on a set (a line typed, an undo, a hand
  // edit) is what the file holds until a newer game of that set ends.
  struct Action {
    Clock::time_point at;
    Checker::Whose whose;
  };
  std::map<std::string, Action> lastAction{};
  bool editsJudged = true;
  // P18: the sets each file's saves replaced, oldest first, as the history
  // owes them: the newest 20, by the order the saves happened.
  std::map<std::string, std::vector<std::string>> owed{};
  std::set<std::string> unsure{};  // an edit crossed a save: what vexo copied is not known
  std::map<std::string, Clock::time_point> lastWrite{};
  struct Due {
    std::string file;
    Clock::time_point at;
    int crashes, refusals;
  };
  std::vector<Due> due{};
  // P19: files of the player's own in the history: never removed.
  std::map<fs::path, std::string> foreign{};
  // Called after each change of a set file (the moves may act on it).
  std::function<void(Checker::Whose)> afterWrite{};

  void install() {
    c.onWrite = [this](const std::string& file, const std::optional<std::string>& was, Checker::Whose whose,
                       const Checker::Game* game) { written(file, was, whose, game); };
  }

  std::vector<std::string> vexoCopies(const std::string& file) const {
    const std::string stem = file.substr(0, file.size() - 5) + ".";
    std::vector<std::string> texts;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(c.folder / "history", missing)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(stem) && name.ends_with(".json") &&
          vexoCopyName(name.substr(stem.size(), name.size() - stem.size() - 5)))
        texts.push_back(testing_support::ReadFile(entry.path()));
    }
    return texts;
  }
  // The history's own count is judged elsewhere (P6): this looks at which
  // sets it keeps, where a file's record is whole.
  bool judgeable(const std::string& file) const {
    const auto strays = c.strays.find(file);
    return !unsure.contains(file) && !c.untrimmed.contains(file) && (strays == c.strays.end() || strays->second == 0);
  }

  void written(const std::string& file, const std::optional<std::string>& was, Checker::Whose whose,
               const Checker::Game* game) {
    const auto now = c.s.Now();
    const std::string text = testing_support::ReadFile(c.folder / file);
    if (whose == Checker::Whose::game) {
      const auto a = lastAction.find(file);
      if (a != lastAction.end()) {
        bool newer = false;
        for (const Checker::Game& g : c.games) {
          bool its = fileOf(g.name) == file;
          for (const std::string& p : g.lastPicks) its |= fileOf(p) == file;
          // vexo knows a game is over once the client tells it: an action
          // before that is older than the game, to vexo and to the judge.
          newer |= its && (g.ended > a->second.at || !g.toldAt || *g.toldAt > a->second.at);
          // A process started since the client told the game's end learns
          // it anew, and cannot know of the save before: a file the player
          // left with no set reads as a champion without one, whose game
          // is saved as its set (the file kept in the history).
          newer |= its && g.toldAt && c.startedAt > *g.toldAt && !c.usable(was);
        }
        // No file system lets vexo read a set and replace it as one step.
        const bool crossed = a->second.whose == Checker::Whose::edit && now - a->second.at < seconds(1);
        // vexo gives way to the console's saves and undos since the game's
        // end, not yet to a hand edit (seed 21): that fault is only noted.
        if (!newer && !crossed && a->second.whose == Checker::Whose::edit && !editsJudged) {
          c.w.Note("P17 not kept: the save of " + game->name + "'s game replaced the player's hand edit of " + file);
        } else if (!newer && !crossed) {
          c.fail(base::Sprintf("P17: the save of %s's game, over before it, replaced the player's %s of %s %s ms after",
                               game->name,
                               a->second.whose == Checker::Whose::line   ? "save"
                               : a->second.whose == Checker::Whose::undo ? "undo"
                                                                         : "edit",
                               file, std::chrono::duration_cast<Duration>(now - a->second.at).count()));
        }
      }
    } else {
      lastAction[file] = {now, whose};
    }
    if (whose == Checker::Whose::edit) {
      // A save copying the set as this edit replaced it keeps the older text.
      if (const auto copy = c.copied.find(file); copy != c.copied.end() && now - copy->second < seconds(2))
        unsure.insert(file);
      if (const auto w = lastWrite.find(file); w != lastWrite.end() && now - w->second < seconds(2))
        unsure.insert(file);
      return;
    }
    if (const auto e = c.edited.find(file); e != c.edited.end() && now - e->second < seconds(2)) unsure.insert(file);
    auto& sets = owed[file];
    if (whose == Checker::Whose::undo) {
      // A file of the player's put back leaves the history, as any copy
      // put back does: no trim removed it.
      const std::string stem = file.substr(0, file.size() - 5) + ".";
      std::erase_if(foreign,
                    [&](const auto& f) { return f.first.filename().string().starts_with(stem) && f.second == text; });
      // The copy put back must be the set the newest save replaced (that
      // the history still keeps, and that differs from the file).
      const auto copies = vexoCopies(file);
      const auto crossed = lastWrite.find(file);
      if (judgeable(file) && (crossed == lastWrite.end() || now - crossed->second > seconds(2))) {
        for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
          if (was && *it == *was) continue;
          if (std::find(copies.begin(), copies.end(), *it) == copies.end()) continue;
          if (*it != text) {
            c.fail("P18: undo put back " + file + " as " + text.substr(0, 60) +
                   ", not the set its last save replaced: " + it->substr(0, 60));
          }
          break;
        }
      }
      const auto put = std::find(sets.rbegin(), sets.rend(), text);
      if (put != sets.rend()) sets.erase(std::next(put).base());
    }
    if (was && !was->empty() && *was != text) {
      sets.push_back(*was);
      if (sets.size() > static_cast<size_t>(historyKept)) sets.erase(sets.begin());
    }
    lastWrite[file] = now;
    due.push_back({file, now, c.crashes, c.refusals});
    if (afterWrite) afterWrite(whose);
  }

  // Each save's history judged a moment after it, once its trim is done.
  void tick() {
    const auto now = c.s.Now();
    std::vector<Due> later;
    for (const Due& d : due) {
      if (now - d.at < Duration(1500)) {
        later.push_back(d);
        continue;
      }
      const auto w = lastWrite.find(d.file);
      if (d.crashes != c.crashes || d.refusals != c.refusals || c.refusing || c.down || !judgeable(d.file) ||
          (w != lastWrite.end() && w->second != d.at) || c.typing)
        continue;
      const auto copies = vexoCopies(d.file);
      const auto& sets = owed[d.file];
      for (const std::string& copy : copies) {
        if (std::find(sets.begin(), sets.end(), copy) == sets.end()) {
          c.fail("P18: the history of " + d.file + " keeps " + copy.substr(0, 60) +
                 ", which is not among the sets its newest saves replaced");
          break;
        }
      }
      for (const std::string& set : sets) {
        if (std::find(copies.begin(), copies.end(), set) == copies.end()) {
          c.fail("P18: the history of " + d.file + " lost " + set.substr(0, 60) +
                 ", which one of its newest saves replaced");
          break;
        }
      }
    }
    due = std::move(later);
    for (const auto& [path, text] : foreign) {
      std::error_code gone;
      if (!fs::exists(path, gone)) {
        c.fail("P19: " + path.filename().string() + ", a file of the player's in the history, was removed");
        foreign.erase(path);
        break;
      }
    }
  }
};

}  // namespace sim
