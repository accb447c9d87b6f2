#include "sim/save_moves.h"

#include <algorithm>

#include "sim/day.h"

namespace sim {

void SaveMoves::Start() {
  const bool closing = oneIn(3), acting = oneIn(2), clockDay = oneIn(3), pairs = oneIn(6), odd = oneIn(4),
             keepCuts = oneIn(4);
  // Each game's end: the player may close vexo at any moment of its save's
  // life, or type its name, undo it or edit it while the save waits.
  if (closing || acting) {
    s.Spawn("saves' life", [this, closing, acting] {
      for (size_t seen = c.games.size();; ++seen) {
        s.WaitUntil([&] { return c.games.size() > seen; }, Duration(500));
        if (acting && oneIn(3)) afterEnd(seen);
        if (!closing || !oneIn(6)) continue;
        s.Spawn("close in a save", [this, seen] {
          if (oneIn(2)) {
            s.Sleep(within(Duration(0), seconds(8)));
          } else {
            // Just after the save's write.
            const auto end = s.Now();
            s.WaitUntil([&] { return c.games[seen].saved || s.Now() - end > minutes(2); }, Duration(50));
            s.Sleep(within(Duration(0), Duration(300)));
          }
          if (!c.down) close("as the player closes it, around the save of " + c.games[seen].name + "'s game", nullptr);
        });
      }
    });
    // The save's retries while the disk refuses: the player acts on that
    // set meanwhile.
    if (acting) {
      s.Spawn("acts in retries", [this] {
        for (;;) {
          s.Sleep(seconds(20));
          if (!c.refusing || c.down || !oneIn(6)) continue;
          for (size_t i = 0; i < c.games.size(); ++i) {
            if (c.games[i].saved || c.games[i].closed || s.Now() - c.games[i].ended > minutes(10)) continue;
            afterEnd(i);
            break;
          }
        }
      });
    }
  }
  // A close while the save is kept for the next start: at a step of the
  // kept-saves folder's file work.
  keepDisk.pause = [this] { s.Sleep(Duration(std::uniform_int_distribution<int>(1, 20)(rng))); };
  keepDisk.dies = [this, keepCuts](std::string_view step, const fs::path&) {
    return keepCuts && !c.down && step != "read" && step != "list" && oneIn(12);
  };
  keepDisk.crash = [this](std::string_view step, const fs::path& path) {
    close(base::Sprintf("as the player closes it, at the step \"%s\" of the kept save %s", step,
                        path.filename().string()),
          nullptr);
  };
  if (pairs) s.Spawn("two games waiting", [this] { twoGamesWaiting(); });
  // The machine's clock jumps ahead and back, or behind and forward,
  // between saves.
  if (clockDay) {
    judge.afterWrite = [this](Checker::Whose) {
      if (!oneIn(4)) return;
      s.Spawn("clock", [this] {
        s.Sleep(within(Duration(0), seconds(10)));
        const int sign = oneIn(2) ? 1 : -1;
        w.StepClock(sign * within(minutes(1), std::chrono::hours(24 * 40)));
        if (!oneIn(2)) return;
        s.Sleep(within(seconds(5), minutes(30)));
        w.StepClock(-sign * within(minutes(1), std::chrono::hours(24 * 40)));
      });
    };
  }
  if (odd) s.Spawn("odd files", [this] { dropOddFiles(); });
  s.Spawn("saves' judge", [this] {
    for (;;) {
      s.Sleep(seconds(2));
      judge.tick();
    }
  });
}

void SaveMoves::afterEnd(size_t game) {
  const std::string name = c.games[game].name;
  const std::string file = fileOf(name);
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  s.Spawn("acts on a waiting save", [this, name, file, kind] {
    s.Sleep(within(Duration(0), seconds(5)));
    if (kind < 5) {
      if (oneIn(2)) w.Rebind(someEvent(w), keyText(w));
      c.typeThis(name);
    } else if (kind < 8) {
      typeUndo(w, s, c, rng, known, out, file);
    } else if (w.Phase() != "ChampSelect" && !c.readOnly) {
      Spells set;
      for (const auto& e : SpellEvents()) set[e] = w.Bindings().contains(e) ? w.Bindings().at(e) : "";
      set[someEvent(w)] = keyText(w);
      w.Note("player edits " + file + " as its game's save waits");
      c.edit(file, SpellsText(set));
    }
  });
}

// Two games of one champion, both waiting for a disk that refuses writes;
// once it takes them, the older is written, and the player closes vexo
// within seconds: the next start owes the newer.
void SaveMoves::twoGamesWaiting() {
  for (;;) {
    const size_t seen = c.games.size();
    s.WaitUntil([&] { return c.games.size() > seen; }, seconds(1));
    if (c.refusing || c.down || !oneIn(2)) continue;
    const std::string name = c.games[seen].name;
    w.Note("the disk refuses writes: No space left on device (until another game of " + name + " ends)");
    disk.Refuse("No space left on device", testing_support::RefusingEnv::Scope::writes);
    c.refusing = c.readOnly = true;
    ++c.refusals;
    const int refusals = c.refusals;
    const auto from = s.Now();
    auto second = [&] {
      for (size_t i = seen + 1; i < c.games.size(); ++i) {
        if (c.games[i].name == name) return true;
      }
      return false;
    };
    s.WaitUntil([&] { return second() || s.Now() - from > std::chrono::hours(2) || c.refusals != refusals; },
                seconds(1));
    if (c.refusals != refusals || !c.refusing) continue;  // the day's own disk moves took over
    const bool both = second();
    if (both) s.Sleep(within(seconds(5), seconds(40)));
    disk.Allow();
    if (c.readsRefusedUntil == Clock::time_point::max()) c.readsRefusedUntil = s.Now();
    c.refusing = c.readOnly = false;
    c.refusalEnded = s.Now();
    w.Note("the disk takes writes again");
    if (!both) continue;
    const auto allowed = s.Now();
    s.WaitUntil([&] { return c.games[seen].saved || s.Now() - allowed > seconds(30); }, Duration(50));
    if (!c.games[seen].saved) continue;
    s.Sleep(within(Duration(0), seconds(5)));
    if (!c.down) close("as the player closes it, the older of two games of " + name + " written", nullptr);
  }
}

// Files of others: a player's own copy, impossible dates, a number past
// any vexo gives, a huge file; and odd files in the kept-saves folder.
void SaveMoves::dropOddFiles() {
  const char* stems[] = {"ahri", "garen", "annie", "kaisa", "default", "wukong"};
  for (;;) {
    s.Sleep(within(minutes(1), std::chrono::hours(3)));
    const std::string stem = stems[std::uniform_int_distribution<size_t>(0, std::size(stems) - 1)(rng)];
    const std::string names[] = {
        stem + ".mine.json",
        stem + ".20261399T250000Z.3.json",                     // month 13, hour 25
        stem + ".999991231T000000Z.2.json",                    // year 99999
        stem + ".20260230T120000Z.json",                       // February 30th
        stem + ".20260101T000000Z.99999999999999999999.json",  // a number too long
        stem + ".huge.json",
    };
    const std::string name = names[std::uniform_int_distribution<size_t>(0, std::size(names) - 1)(rng)];
    std::string text = R"({"GameEvents":{"evtCastSpell1":"[q]"}})";
    if (name.ends_with(".huge.json")) text = "{\"GameEvents\":{\"x\":\"" + std::string(3 << 20, 'x') + "\"}}";
    std::error_code ignored;
    fs::create_directories(c.folder / "history", ignored);
    w.Note("a file of the player's is put into the history: " + name);
    testing_support::WriteFile(c.folder / "history" / name, text);
    judge.foreign[c.folder / "history" / name] = text;
    if (oneIn(3)) {
      const char* kept[] = {"notes.json", "Not A Champion.json", "ahri.20261399.json", "garen.json"};
      const std::string k = kept[std::uniform_int_distribution<size_t>(0, std::size(kept) - 1)(rng)];
      // Not over a save vexo keeps there now.
      const bool keeping = std::any_of(c.games.begin(), c.games.end(), [&](const Checker::Game& g) {
        return !g.saved && !g.closed && fileOf(g.name) == k;
      });
      if (keeping) continue;
      fs::create_directories(cache / "unsaved", ignored);
      if (!ignored && fs::is_directory(cache / "unsaved")) {
        w.Note("a file of others is put into the kept-saves folder: " + k);
        const std::string junk = k == "garen.json" ? std::string(3 << 20, '{') : std::string("{\"not\":\"a save\"}");
        testing_support::WriteFile(cache / "unsaved" / k, junk);
        c.foreignKept[k] = junk;
      }
    }
  }
}

}  // namespace sim
