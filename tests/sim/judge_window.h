// Promises of the judge about what vexo asks of the static-data service,
// about what goes to the player's window and what to the log, and about
// the folder that keeps saves across vexo's end: each read from the
// world's own record (the requests it answered, the window's text, the log
// records, the files on disk), never from vexo's state.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/judge.h"

namespace sim {

struct WindowJudge {
  Checker& c;
  std::filesystem::path cache;

  // P13: the versions list is asked at most once a minute while nothing
  // changes: a new client (or a new vexo process) may ask at once.
  struct Ask {
    Clock::time_point at;
    int generation, process;
  };
  std::optional<Ask> lastVersions{};
  void serviceAsked(const std::string& url) {
    if (!url.ends_with("versions.json")) return;
    const Ask now{c.s.Now(), c.w.ClientGeneration(), c.w.VexoStarts()};
    if (lastVersions && lastVersions->generation == now.generation && lastVersions->process == now.process &&
        now.at - lastVersions->at < minutes(1)) {
      c.fail(base::Sprintf("P13: the versions list was asked again %s ms after the last time, for the same client",
                           std::chrono::duration_cast<Duration>(now.at - lastVersions->at).count()));
    }
    lastVersions = now;
  }

  // P14: the window holds the player's lines, the log the records: no
  // record's text is a line of the window, and no player's line (the
  // save's words to the player) is only in the log.
  std::vector<std::string> records{};  // since the last look
  void logged(const std::string& record) {
    if (records.size() < 256) records.push_back(record);
  }
  size_t windowSeen = 0;
  std::set<std::string> windowLines{};
  void window(const std::string& said) {
    for (size_t at = windowSeen; at < said.size();) {
      const size_t eol = said.find('\n', at);
      if (eol == std::string::npos) break;
      const std::string line = said.substr(at, eol - at);
      // A question is no sentence's end: "did you mean X?." reads as a slip.
      if (line.find("?.") != std::string::npos) c.fail("P14: the window's line \"" + line + "\" holds \"?.\"");
      windowLines.insert(line);
      windowSeen = at = eol + 1;
    }
    for (const std::string& r : records) {
      if (r.size() > 12 && windowLines.contains(r)) {
        c.fail("P14: the log record \"" + r + "\" is in the player's window");
        break;
      }
      if (r.starts_with("The key bindings of your ") && !windowLines.contains(r)) {
        c.fail("P14: the player's line \"" + r + "\" is only in the log");
        break;
      }
    }
    records.clear();
  }

  // P15: the kept-saves folder holds kept saves only (one JSON file per
  // champion, while its game's save waits, and the note of the last game
  // saved, a JSON file no champion's name gives), or what a keep cut short left,
  // until the next start; beside it, champion lists only.
  struct Look {
    std::set<std::string> odd;
    std::set<std::string> written;  // kept saves of a champion whose newest game's save was written
    int crashes;
  };
  std::optional<Look> last{};
  void folders() {
    std::error_code missing;
    if (!std::filesystem::is_directory(cache, missing)) return;
    Look look{{}, {}, c.crashes};
    for (const auto& entry : std::filesystem::directory_iterator(cache, missing)) {
      const std::string name = entry.path().filename().string();
      if (name == "unsaved" && entry.is_directory()) continue;
      // The service's lists, and the client's own of its language.
      const bool list = (name.starts_with("champion-") || name.starts_with("client-champions-")) &&
                        name.ends_with(".json") && entry.is_regular_file();
      if (!list) c.fail("P15: " + name + " is in the cache folder, beside the kept saves");
    }
    for (const auto& entry : std::filesystem::directory_iterator(cache / "unsaved", missing)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !name.ends_with(".json") || name.starts_with(".")) {
        look.odd.insert(name);
        continue;
      }
      // A file of others' left as it was is no save of vexo's.
      if (const auto f = c.foreignKept.find(name); f != c.foreignKept.end()) {
        std::error_code gone;
        if (std::filesystem::file_size(entry.path(), gone) == f->second.size() &&
            testing_support::ReadFile(entry.path()) == f->second)
          continue;
      }
      // Kept only while its save waits: the newest game's save, once
      // written, leaves none behind.
      // ... or of a game vexo took for this champion's, never told the one
      // played (its last picks).
      const Checker::Game* newest = nullptr;
      for (const Checker::Game& g : c.games) {
        bool its = fileOf(g.name) == name;
        for (const std::string& p : g.lastPicks) its |= fileOf(p) == name;
        if (its) newest = &g;
      }
      if (newest && newest->saved && fileOf(newest->name) == name) look.written.insert(name);
    }
    // What a crash left may stay until the next start has looked.
    if (last && last->crashes == look.crashes && !c.down) {
      for (const std::string& odd : look.odd) {
        if (last->odd.contains(odd)) c.fail("P15: unsaved/" + odd + " stays in the kept-saves folder");
      }
      // A process started since the save was written cannot tell it was
      // while the sets folder refuses to be read (and for its next tries
      // after).
      const bool blind = c.readsRefusedUntil && c.s.Now() - *c.readsRefusedUntil < std::chrono::seconds(15);
      for (const std::string& kept : look.written) {
        if (last->written.contains(kept) && !blind) {
          c.fail("P15: unsaved/" + kept + " stays, though its game was saved");
        }
      }
    }
    last = std::move(look);
  }
};

}  // namespace sim
