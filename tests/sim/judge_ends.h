// A promise of the judge about the saves the player was told of: one that
// vexo said it keeps for later (resumed at a start, or waiting for a disk
// that refused it) ends with a word to the player, whatever the end. Read
// from the window's text alone, never from vexo's state.
#pragma once

#include <map>
#include <string>

#include "sim/judge.h"

namespace sim {

struct EndsJudge {
  Checker& c;

  // P24: a save the window said is waiting (kept from an earlier run and
  // saved now, or refused and tried again) is told how it ended, within a
  // minute of the disk taking writes, while the process that said it runs.
  struct Waiting {
    Clock::time_point since;
    int process;
  };
  std::map<std::string, Waiting> waiting{};  // by the champion's English name
  size_t seen = 0;

  void window(const std::string& said) {
    for (size_t at = seen; at < said.size();) {
      const size_t eol = said.find('\n', at);
      if (eol == std::string::npos) break;
      line(said.substr(at, eol - at));
      seen = at = eol + 1;
    }
    if (c.down || c.refusing) return;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->second.process != c.w.VexoStarts()) {
        // That process ended: a save kept is the next start's to tell.
        it = waiting.erase(it);
        continue;
      }
      const auto from = std::max(it->second.since, c.refusalEnded);
      if (c.s.Now() - from > minutes(1)) {
        c.fail("P24: the save of " + it->first + "'s game, said to wait " +
               base::Sprintf("%s s ago", std::chrono::duration_cast<seconds>(c.s.Now() - it->second.since).count()) +
               ", was never told how it ended");
        it = waiting.erase(it);
        continue;
      }
      ++it;
    }
  }

 private:
  // "阿狸 (Ahri)" names Ahri, as the window writes a name of the client's
  // language.
  static std::string english(std::string name) {
    if (const size_t open = name.rfind(" ("); open != std::string::npos && name.ends_with(")")) {
      name = name.substr(open + 2, name.size() - open - 3);
    }
    return name;
  }
  // The champion of "... your X game ..." in `l` after `opening`.
  static std::string gameOf(const std::string& l, const std::string& opening) {
    if (!l.starts_with(opening)) return {};
    const size_t end = l.find(" game", opening.size());
    return end == std::string::npos ? std::string() : english(l.substr(opening.size(), end - opening.size()));
  }

  void line(const std::string& l) {
    const std::string resumed = "vexo was closed before it could save the key bindings of your ";
    const std::string bindings = "The key bindings of your ";
    if (std::string name = gameOf(l, resumed); !name.empty() && l.ends_with("saves them now.")) {
      waiting[name] = {c.s.Now(), c.w.VexoStarts()};
      return;
    }
    if (std::string name = gameOf(l, bindings); !name.empty()) {
      if (l.find(" game could not be saved: ") != std::string::npos) {
        waiting.try_emplace(name, Waiting{c.s.Now(), c.w.VexoStarts()});
      } else {
        waiting.erase(name);
      }
      return;
    }
    if (l.starts_with("Saved keybindings for ")) waiting.erase(english(l.substr(22)));
  }
};

}  // namespace sim
