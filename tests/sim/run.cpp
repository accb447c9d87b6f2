#include "sim/run.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "app/app.h"
#include "base/output.h"
#include "discovery/discovery.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "sim/names.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

Duration between(World& w, Duration low, Duration high) {
  return Duration(std::uniform_int_distribution<int64_t>(low.count(), high.count())(w.Rng()));
}
bool chance(World& w, int percent) { return std::uniform_int_distribution<int>(0, 99)(w.Rng()) < percent; }
template <class T, size_t N>
const T& pick(World& w, const T (&from)[N]) {
  return from[std::uniform_int_distribution<size_t>(0, N - 1)(w.Rng())];
}

// The champions of the simulator's list, and one it lacks.
constexpr int64_t champions[] = {103, 1, 145, 20, 36, 62, 86, 200, 9999};

std::string nameOf(int64_t champion) {
  switch (champion) {
    case 103: return "Ahri";
    case 1: return "Annie";
    case 145: return "Kai'Sa";
    case 20: return "Nunu & Willump";
    case 36: return "Dr. Mundo";
    case 62: return "Wukong";
    case 86: return "Garen";
    case 200: return "Bel'Veth";
    default: return "";
  }
}
std::string fileOf(const std::string& name) { return settingsdb::championToFileName(name); }

// Texts a client may hold for a key: plain, chords, a pair, escapes that
// must be kept byte for byte, and (rarely) one vexo cannot read.
std::string keyText(World& w) {
  static const char* const forms[] = {
      "[q]",     "[Shift][w]",  "[e],[<Unbound>]", "[Ctrl][1]", "[a\" b]",
      "[\\\\ ]", "[<Unbound>]", "[F%d]",           "[k%d]",     "[m%d]",
  };
  std::string form = pick(w, forms);
  if (std::uniform_int_distribution<int>(0, 199)(w.Rng()) == 0) form = "q%d]";  // not in brackets
  const int n = std::uniform_int_distribution<int>(0, 99)(w.Rng());
  if (form.find("%d") != std::string::npos) form.replace(form.find("%d"), 2, std::to_string(n));
  return form;
}
std::string someEvent(World& w) {
  const auto& events = SpellEvents();
  return events[std::uniform_int_distribution<size_t>(0, events.size() - 1)(w.Rng())];
}

// Watches the sets folder for any change, at the cost of one system call
// when nothing changed.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder) : folder_(folder), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch();
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  bool Changed() {
    if (fd_ < 0) return true;
    // A day may begin without the folder: vexo makes it once it can.
    if (wd_ < 0) return watch();
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  bool watch() {
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE);
    return wd_ >= 0;
  }

  const fs::path folder_;
  int fd_;
  int wd_ = -1;
};

std::map<std::string, std::string> setFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".json")) files[name] = testing_support::ReadFile(entry.path());
  }
  return files;
}

// The newest replaced sets of each name the history keeps, as the README
// promises the player (not read from vexo's code).
constexpr int historyKept = 20;

// The player's promises, checked against a model of what each set file
// holds and of every save the player may expect.
struct Checker {
  Checker(Scheduler& scheduler, World& world, fs::path sets, Clock::time_point started)
      : s(scheduler), w(world), folder(std::move(sets)), start(started) {}

  Scheduler& s;
  World& w;
  fs::path folder;
  Clock::time_point start;
  std::string broken;
  std::vector<std::pair<Clock::time_point, int64_t>> locks;  // every lock-in
  std::map<std::string, std::string> files;                  // what the model says each file holds
  // Per file: sets vexo replaced, as the files seam saw each replace made
  // (a set, other than the new one and not empty, moved over): every one
  // of them is owed a place in the history.
  std::map<std::string, int> replaced;
  // Per file: contents it held until a moment ago, and when they went.
  std::map<std::string, std::vector<std::pair<Clock::time_point, std::optional<std::string>>>> recent;
  FolderWatch watch{folder};

  // A line typed and not answered yet: the file it may write.
  struct Line {
    std::string file;
    size_t since = 0;  // the client's bindings since then may be stored
    bool active = false;
  } line;
  // A finished game whose save is due.
  struct Game {
    std::string name;
    size_t since;
    Clock::time_point ended;
    size_t phasesAtEnd;  // the client had told vexo this many phases at the end
    bool toldPlayed;     // the client told vexo the game started
    bool defaultKept;
    std::string lastPick;     // the client never told the champion played: this one's file may get the save
    size_t until = SIZE_MAX;  // the history ends here for the game: the client took a new set
    bool saved = false;
    bool held = false;        // the file held the game's bindings at some moment
    bool unreadable = false;  // the client held a binding vexo cannot read
    bool excused = false;     // a new champion select, a client that never answered
    bool closed = false;      // the window is over: no save may come now
    Duration ready{0};        // how long the client answered in the window
    Duration refused{0};      // how long the disk refused writes in the window, which it lengthens
  };
  std::vector<Game> games;
  bool refusing = false;     // the sets folder refuses writes now
  bool readOnly = false;     // ... every write, the player's own too
  bool console = true;       // vexo's input is a console the player types into
  bool inputClosed = false;  // ... and it is closed: the player types no more
  int refusals = 0;          // times the disk began refusing

  void fail(const std::string& what) {
    if (!broken.empty()) return;
    broken =
        base::Sprintf("at %s s: %s", std::chrono::duration_cast<seconds>(s.Now() - start).count(), what.substr(0, 400));
    w.Note("BROKEN " + what);
  }

  bool hadSince(size_t since, const Spells& set, size_t until = SIZE_MAX) const {
    for (size_t i = since > 0 ? since - 1 : 0; i < std::min(until, w.History().size()); ++i) {
      if (SameSpells(w.History()[i], set)) return true;
    }
    return false;
  }

  // The set a file holds, as a lock-in would use it: parsed, and binding
  // something.
  std::optional<Spells> stored(const std::string& file) const {
    const auto it = files.find(file);
    return usable(it == files.end() ? std::nullopt : std::optional(it->second));
  }

  // Whether a name has no usable set of its own (no file, an empty one, one
  // without bindings, or one that does not read): a game played on the
  // default set then keeps no copy of it.
  bool noFileOfItsOwn(const std::string& file) const { return !stored(file); }

  // What a lock-in of `champion` sends over the client's `before`.
  // What a lock-in of `champion` may send over the client's `before`: its
  // own set, else the default, as the files hold them or held them a moment
  // ago (a save from the console may cross a send).
  std::vector<Spells> expected(int64_t champion, const Spells& before) const {
    std::vector<Spells> sets;
    const std::string name = nameOf(champion);
    if (name.empty()) return sets;
    for (const auto& own : versionsOf(fileOf(name))) {
      auto set = usable(own);
      if (!set) {
        for (const auto& fallback : versionsOf("default.json")) {
          if (auto d = usable(fallback)) sets.push_back(*d);
        }
        continue;
      }
      sets.push_back(*set);
    }
    for (Spells& set : sets) {
      if (CountBound(set) < static_cast<int>(SpellEvents().size())) set = Overlaid(before, set);
    }
    return sets;
  }
  // What a file holds, and what it held until a moment ago.
  std::vector<std::optional<std::string>> versionsOf(const std::string& file) const {
    std::vector<std::optional<std::string>> texts;
    const auto it = files.find(file);
    texts.push_back(it == files.end() ? std::nullopt : std::optional(it->second));
    if (const auto r = recent.find(file); r != recent.end()) {
      for (const auto& [at, text] : r->second) {
        if (s.Now() - at <= seconds(2)) texts.push_back(text);
      }
    }
    return texts;
  }
  static std::optional<Spells> usable(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto set = SpellsOf(*text);
    if (!set || CountBound(*set) == 0 || !Readable(*set)) return std::nullopt;
    return set;
  }

  // A file's content changes: the old one is still what a read a moment
  // ago found.
  void replace(const std::string& file, std::optional<std::string> text) {
    const auto it = files.find(file);
    recent[file].emplace_back(s.Now(), it == files.end() ? std::nullopt : std::optional(it->second));
    if (recent[file].size() > 4) recent[file].erase(recent[file].begin());
    if (text) {
      files[file] = *text;
    } else {
      files.erase(file);
    }
  }

  // P1 and P4, at each set the client takes.
  void taken(const World::Sent& sent) {
    // From now on the client holds another set: no game before is saved
    // with it.
    for (Game& g : games) g.until = std::min(g.until, w.History().size());
    if (!w.ChangedSinceLastTake() && !w.LastTakeAnswerLost()) {
      fail("P4: a set went out again with no new lock-in, champion or client: it undoes the player's changes");
    }
    audit();  // the files as they are now
    // What the client holds once it took the set: an event sent empty is
    // unbound.
    Spells after = sent.before;
    for (const auto& [event, text] : sent.set) after[event] = text;
    bool fits = false;
    for (auto it = locks.rbegin(); it != locks.rend() && !fits; ++it) {
      if (s.Now() - it->first > seconds(15) && it != locks.rbegin()) break;
      for (const Spells& want : expected(it->second, sent.before)) {
        fits |= SameSpells(want, after);
      }
    }
    if (!fits)
      fail(base::Sprintf("P1: the client took a set that is not champion %s's nor the default", sent.champion));
  }

  // The player writes a file by hand, after the judge has seen what vexo
  // wrote before: a save followed within the second by the player's edit is
  // still a save.
  void edit(const std::string& file, std::optional<std::string> text) {
    audit();
    if (text) {
      fs::create_directories(folder);  // not there yet on a first day: the player makes it
      std::ofstream(folder / file, std::ios::binary) << *text;
    } else {
      fs::remove(folder / file);
    }
    replace(file, std::move(text));
  }

  // P3 and P6: every change vexo made to a file was asked for, holds a set
  // the client had, and kept the set it replaced.
  // The judge never dies: what it cannot read is a broken promise, with
  // the day's trace.
  void audit() {
    try {
      auditFiles();
    } catch (const std::exception& e) {
      fail(std::string("P0: the judge could not read the sets folder: ") + e.what());
    }
  }

  void auditFiles() {
    // Changes of the player's own are in the model already.
    if (!watch.Changed()) return;
    const auto now = setFiles(folder);
    for (const auto& [file, old] : files) {
      if (!now.contains(file)) fail("P3: " + file + " was removed, and not by the player");
    }
    for (const auto& [file, text] : now) {
      const auto was = files.find(file);
      if (was != files.end() && was->second == text) continue;
      w.Note("vexo writes " + file + " (" + text.substr(0, 60) + "...)");
      const auto set = SpellsOf(text);
      if (!set || CountBound(*set) == 0) {
        fail("P3: " + file + " was written without a set: " + text);
        continue;
      }
      bool asked = line.active && line.file == file && hadSince(line.since, *set);
      for (Game& g : games) {
        const bool its = fileOf(g.name) == file || (!g.lastPick.empty() && fileOf(g.lastPick) == file);
        if (asked || g.saved || g.closed || !its || !hadSince(g.since, *set, g.until)) continue;
        // A copy of the default, whichever version of it vexo read.
        bool copy = noFileOfItsOwn(file);
        for (const auto& fallback : versionsOf("default.json")) {
          const auto d = usable(fallback);
          copy = copy && d && SameSpells(*d, *set);
        }
        if (copy) fail("P2: a copy of the default set was saved for " + g.name);
        g.saved = asked = true;
      }
      if (!asked) {
        std::string differs;
        for (const auto& e : SpellEvents()) {
          const std::string mine = set->contains(e) ? set->at(e) : "";
          const std::string client = w.Bindings().contains(e) ? w.Bindings().at(e) : "";
          if (mine != client) differs += " " + e + " '" + mine + "' (the client: '" + client + "')";
        }
        for (const Game& g : games) {
          if (!g.saved && !g.closed && fileOf(g.name) != file && hadSince(g.since, *set, g.until)) {
            fail("P2: the game of " + g.name + " was saved as " + file + ", another champion's set");
          }
        }
        const bool awaited =
            (line.active && line.file == file) || std::any_of(games.begin(), games.end(), [&](const Game& g) {
              return !g.saved && !g.closed && fileOf(g.name) == file;
            });
        fail("P3: " + file +
             (awaited ? " was written with bindings the client never had"
                      : " was written with nothing asking for it (phase " + w.Phase() + ")") +
             "; it differs from the client's bindings now in" + differs);
      }
      if (was != files.end() && !was->second.empty()) history(file, was->second);
      replace(file, text);
    }
  }

  void history(const std::string& file, const std::string& old) {
    const std::string stem = file.substr(0, file.size() - 5) + ".";
    int kept = 0;
    bool found = false;
    std::error_code missing;  // no history folder: nothing kept
    for (const auto& entry : fs::directory_iterator(folder / "history", missing)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(stem) || name.size() < stem.size() + 21 || name[stem.size() + 8] != 'T') continue;
      ++kept;
      found |= testing_support::ReadFile(entry.path()) == old;
    }
    const int want = std::min(replaced[file], historyKept);
    if (!found) fail("P6: the set replaced in " + file + " is not in the history");
    // Exactly: a copy kept for a save that was never written is a stray,
    // and one fewer lost a set the player may want back.
    if (kept != want) {
      fail(base::Sprintf("P6: the history keeps %s sets of %s, not %s", kept, file, want));
    }
  }

  // Whether the client told vexo the game ended: a client that never
  // answered in its post-game phases leaves vexo no way to know.
  bool toldOver(const Game& g) const {
    for (size_t i = g.phasesAtEnd > 0 ? g.phasesAtEnd - 1 : 0; i < w.PhasesTold().size(); ++i) {
      const std::string& p = w.PhasesTold()[i];
      if (p == "WaitingForStats" || p == "PreEndOfGame" || p == "EndOfGame" || p == "TerminatedInError") return true;
    }
    return false;
  }
  bool saveOwed(const Game& g) const {
    return !g.saved && !g.held && !g.defaultKept && !g.unreadable && g.toldPlayed && toldOver(g);
  }

  // P2: each finished game's save, within its window.
  void dueSaves(Duration tick) {
    for (Game& g : games) {
      if (g.closed) continue;
      const auto age = s.Now() - g.ended;
      if (w.ClientReady() && age > seconds(5) && age < seconds(125)) g.ready += tick;
      if (refusing) g.refused += tick;
      g.unreadable |= !Readable(w.Bindings());
      // A file that holds the game's bindings already needs no new save;
      // nor does a champion without a set played on the default.
      if (const auto set = stored(fileOf(g.name)); set && hadSince(g.since, *set, g.until)) g.held = true;
      if (const auto fallback = stored("default.json");
          noFileOfItsOwn(fileOf(g.name)) && fallback && SameSpells(*fallback, w.Bindings())) {
        g.defaultKept = true;
      }
      // A save the disk refused is written within seconds of its taking
      // writes again.
      if (age < minutes(3) + g.refused || refusing) continue;
      g.closed = true;
      if (!g.excused && g.ready >= seconds(20) && saveOwed(g)) {
        fail("P2: the game of " + g.name + " ended and its bindings were not saved");
      }
    }
  }
  // Another champion select: a save still waiting is no longer owed.
  void newChampSelect() {
    for (Game& g : games) {
      if (g.closed || g.excused) continue;
      g.excused = true;
      if (g.ready >= seconds(60) && g.refused == Duration(0) && saveOwed(g)) {
        fail("P2: the game of " + g.name + " was not saved in the minute its client answered");
      }
    }
  }
};

// One game from the lobby back to the lobby, with what a player and a
// client do along the way.
void playGame(World& w, Scheduler& s, Checker& c, int& games) {
  w.SetPhase("Lobby");
  s.Sleep(between(w, seconds(2), seconds(60)));
  w.SetPhase("Matchmaking");
  s.Sleep(between(w, seconds(5), seconds(90)));
  w.SetPhase("ReadyCheck");
  s.Sleep(seconds(8));
  if (chance(w, 5)) return;  // declined
  c.newChampSelect();
  w.SetPhase("ChampSelect");
  const size_t phasesAtSelect = w.PhasesTold().size();
  auto lockIn = [&] {
    const int64_t champion = pick(w, champions);
    c.locks.emplace_back(s.Now(), champion);
    w.LockIn(champion);
    return champion;
  };
  int64_t champion = 0;
  const bool late = chance(w, 25);  // a pick in the last seconds, then the finalization
  if (chance(w, 20)) {              // all random: a champion at once, rerolls and swaps
    champion = lockIn();
    for (int n = std::uniform_int_distribution<int>(0, 4)(w.Rng()); n > 0; --n) {
      s.Sleep(between(w, Duration(200), seconds(10)));
      champion = lockIn();
    }
  } else {
    s.Sleep(between(w, seconds(5), seconds(40)));
    champion = lockIn();
    if (chance(w, 20)) {  // a trade
      s.Sleep(between(w, seconds(1), seconds(30)));
      champion = lockIn();
    }
  }
  if (late) {
    s.Sleep(between(w, Duration(500), seconds(3)));
  } else {
    s.Sleep(between(w, seconds(3), seconds(30)));
    if (chance(w, 15)) {  // a rebind in champion select
      w.Rebind(someEvent(w), keyText(w));
      s.Sleep(between(w, seconds(1), seconds(10)));
    }
  }
  if (chance(w, late ? 70 : 30)) {  // the last seconds: no pick to read
    w.SetNoDelegate(true);
    // A real client may answer "No active delegate" for the whole of
    // champion select then, not only for the pick.
    if (chance(w, 60)) w.SetNoSelectSession(true);
    s.Sleep(between(w, seconds(1), seconds(8)));
    // A bench swap or a trade accepted in the last seconds, when the pick
    // can no longer be read: the game is that champion's.
    if (chance(w, 30)) {
      w.Note("a swap in the last seconds");
      champion = lockIn();
      s.Sleep(between(w, Duration(0), seconds(3)));
    }
  }
  if (chance(w, 8)) {  // a dodge
    w.SetPhase(chance(w, 50) ? "Lobby" : "");
    return;
  }
  const int64_t told = w.Told();
  if (told != champion) w.Note(base::Sprintf("the client never told champion %s", champion));
  w.ForgetTeamsTold();
  w.SetPhase("GameStart");
  s.Sleep(between(w, seconds(2), seconds(15)));
  if (chance(w, 4)) {
    w.SetPhase("FailedToLaunch");
    s.Sleep(between(w, seconds(2), seconds(20)));
    if (chance(w, 50)) return;  // back to the lobby: no game
    // The player reconnects: the same game.
    w.SetPhase("Reconnect");
    s.Sleep(between(w, seconds(5), seconds(40)));
  }
  bool closedAtStart = false;
  if (chance(w, 3)) {  // closed before vexo saw the game run, back after it
    w.StopClient();
    closedAtStart = true;
  } else {
    w.SetPhase("InProgress");
  }
  const auto end = s.Now() + between(w, minutes(2), minutes(50));
  while (!closedAtStart && s.Now() < end) {
    s.Sleep(std::min<Duration>(between(w, seconds(30), minutes(10)), std::chrono::ceil<Duration>(end - s.Now())));
    if (chance(w, 30)) w.Rebind(someEvent(w), keyText(w));
    if (chance(w, 5)) {
      w.SetPhase("Reconnect");
      s.Sleep(between(w, seconds(5), seconds(60)));
      if (chance(w, 20)) break;  // the game ended while reconnecting
      w.SetPhase("InProgress");
    }
    if (chance(w, 3)) {  // the client closes during the game and comes back
      w.StopClient();
      s.Sleep(between(w, seconds(10), minutes(5)));
      w.StartClient();
    }
  }
  if (closedAtStart) {
    s.Sleep(std::chrono::ceil<Duration>(end - s.Now()));
    w.StartClient();
  }
  // The game is over: its save is due from the first post-game phase, for
  // the champion played. When the client never told vexo that champion (not
  // in champion select, not in the game's teams), vexo keeps the last pick
  // it read, and may save the game as that one's.
  ++games;
  const bool known = told == champion || w.TeamsTold();
  // A champion the list lacks gets no save; unless vexo never learnt of it,
  // and its save may go to the last pick read.
  if (const std::string name = nameOf(champion).empty() && !known ? nameOf(told) : nameOf(champion); !name.empty()) {
    const auto fallback = c.stored("default.json");
    const bool defaultKept = c.noFileOfItsOwn(fileOf(name)) && fallback && SameSpells(*fallback, w.Bindings());
    bool toldPlayed = false;
    for (size_t i = phasesAtSelect; i < w.PhasesTold().size(); ++i) {
      const std::string& p = w.PhasesTold()[i];
      toldPlayed |= p == "GameStart" || p == "InProgress" || p == "Reconnect";
    }
    Checker::Game g{name, w.History().size(), s.Now(), w.PhasesTold().size(), toldPlayed && known, defaultKept, ""};
    if (!known && name != nameOf(told)) g.lastPick = nameOf(told);
    c.games.push_back(g);
    w.Note("the game of " + name + " is over: " + (defaultKept ? "the default set stays" : "its save is due") +
           (known ? "" : " (vexo was never told the champion played)"));
  }
  if (chance(w, 3)) {
    w.SetPhase("TerminatedInError");
  } else {
    w.SetPhase("WaitingForStats");
    s.Sleep(between(w, seconds(2), seconds(10)));
    if (chance(w, 50)) {
      w.SetPhase("PreEndOfGame");
      s.Sleep(between(w, seconds(1), seconds(10)));
    }
    w.SetPhase("EndOfGame");
  }
  if (chance(w, 5)) {  // the client restarts while the save waits
    s.Sleep(between(w, seconds(1), seconds(30)));
    w.StopClient();
    s.Sleep(between(w, seconds(1), seconds(30)));
    w.StartClient();
  }
  // Back to back, or a break.
  s.Sleep(chance(w, 30) ? between(w, seconds(10), seconds(60)) : between(w, minutes(1), minutes(20)));
  if (chance(w, 10)) w.SetPhase("");
}

// The lines a player types, as they come.
const char* const typedLines[] = {
    "Ahri",      "Kai'Sa",     "Nunu & Willump",
    "Dr. Mundo", "Wukong",     "Bel'Veth",
    "kaisa",     "mundo",      "MonkeyKing",
    "wu",        "ahr",        "nunu and willump",
    "default",   "DEFAULT",    "zed",
    "ahrii",     "defualt",    "",
    "   ",       "\"\"",       "\" \"",
    "\"Ahri\"",  "\"kai'sa\"", "garen ",
    "a",         "con",        "bel",
};

// What the console should answer to `typed`, checked when it answers.
void typeLine(World& w, Scheduler& s, Checker& c, const std::string& typedLine, const datadragon::KnownChampions& known,
              base::ScopedOutputCapture& out) {
  if (c.inputClosed) return;  // no window to type into
  std::string typed = typedLine;
  typed.erase(std::remove(typed.begin(), typed.end(), '"'), typed.end());
  typed.erase(0, typed.find_first_not_of(' '));
  typed.erase(typed.find_last_not_of(' ') + 1);
  // By the judge's own reading of the README's rules, against the list the
  // console holds now.
  std::optional<std::string> named;
  if (!typed.empty()) named = NamedBy(typed, *known.Get());
  const bool saves = named.has_value();
  const std::string file = saves ? fileOf(*named) : "";
  c.line = Checker::Line{file, w.History().size(), saves};
  const size_t from = out.Text().size();
  const int generation = w.ClientGeneration();
  const bool ready = w.ClientReady() && Readable(w.Bindings());
  const uint64_t failures = w.FailuresGiven();
  const uint64_t listingFailures = w.ListingFailures();
  const bool refusingAtTyping = c.refusing;
  const int refusalsAtTyping = c.refusals;
  const auto typedAt = s.Now();
  w.Type(typedLine);
  // The answer, at once: at most two exchanges that may each run out of
  // time, and a listing.
  std::string reply;
  while (reply.empty() && s.Now() - typedAt < seconds(30)) {
    s.Sleep(Duration(100));
    const std::string said = out.Text().substr(from);
    for (size_t at = 0; at < said.size();) {
      const size_t eol = said.find('\n', at);
      if (eol == std::string::npos) break;
      const std::string l = said.substr(at, eol - at);
      at = eol + 1;
      for (const char* start :
           {"Key bindings saved", "Not saved", "No champion is called", "Empty input", "Cannot save", "\""}) {
        if (l.starts_with(start)) reply = l;
      }
    }
  }
  c.audit();
  c.line.active = false;
  const bool refusedMeanwhile = refusingAtTyping || c.refusing || c.refusals != refusalsAtTyping;
  w.Note("vexo answers: " + reply);
  if (reply.empty()) {
    c.fail("P5: \"" + typedLine + "\" had no answer within 30 s");
    return;
  }
  if (typed.empty()) {
    if (!reply.starts_with("Empty input")) c.fail("P5: \"" + typedLine + "\" is not called empty: " + reply);
    return;
  }
  if (!saves) {
    if (reply.starts_with("Key bindings saved")) c.fail("P5: \"" + typedLine + "\" names no champion, yet: " + reply);
    return;
  }
  if (reply.starts_with("Key bindings saved")) {
    const std::string said =
        *named == "default" ? "Key bindings saved as the default set." : "Key bindings saved for " + *named + ".";
    const auto set = c.stored(file);
    if (!reply.starts_with(said)) c.fail("P5: \"" + typedLine + "\" was answered " + reply);
    if (!set || !c.hadSince(c.line.since, *set)) {
      c.fail("P5: \"" + typedLine + "\" was said saved, but " + file + " does not hold the client's bindings");
    }
    return;
  }
  if (reply.starts_with("Not saved: the League of Legends client is not running")) {
    if (generation == w.ClientGeneration() && ready && w.ClientReady() && failures == w.FailuresGiven() &&
        Readable(w.Bindings())) {
      c.fail("P5: \"" + typedLine + "\" was answered that the client is not running, while it answered");
    }
    return;
  }
  if (reply.starts_with("Not saved: vexo could not look for the client")) {
    // Said only when the system refused the fresh look, tried twice.
    if (w.ListingFailures() < listingFailures + 2) {
      c.fail("P5: \"" + typedLine + "\" was answered that vexo could not look, while the listing answered");
    }
    return;
  }
  if (reply.starts_with("Not saved: vexo cannot write")) {
    if (!refusedMeanwhile)
      c.fail("P5: \"" + typedLine + "\" was answered that the folder refused, while it took writes");
    return;
  }
  if (!reply.starts_with("Not saved")) c.fail("P5: \"" + typedLine + "\" is a name, yet: " + reply);
}

// An end of input at the console: typed (Ctrl+D), read as an empty line;
// or the input closed, said once, after which the player types no more.
void endInput(World& w, Scheduler& s, Checker& c, base::ScopedOutputCapture& out, bool close) {
  if (c.inputClosed) return;
  const size_t from = out.Text().size();
  if (close) {
    w.EndInput();
  } else {
    w.TypeEndOfInput();
  }
  s.Sleep(seconds(1));
  const std::string said = out.Text().substr(from);
  const bool closing = close || !c.console;
  const bool saidClosed = said.find("Typing no longer works") != std::string::npos;
  w.Note("vexo answers: " + said.substr(0, 120));
  if (closing) {
    c.inputClosed = true;
    if (!saidClosed) c.fail("P5: the console's input closed, and vexo did not say that typing no longer works");
  } else if (saidClosed || said.find("Empty input. Please try again") == std::string::npos) {
    c.fail("P5: an end of input typed at the console was not answered as an empty line: " + said.substr(0, 200));
  }
}

// The player away from the games: at the console, in the set files, in
// the cache folder; and the machine's clock.
void playerMoves(World& w, Scheduler& s, Checker& c, const datadragon::KnownChampions& known,
                 base::ScopedOutputCapture& out, const fs::path& cache) {
  for (;;) {
    s.Sleep(between(w, seconds(20), minutes(20)));
    const int move = std::uniform_int_distribution<int>(0, 99)(w.Rng());
    if (move < 45) {
      if (chance(w, 5)) {  // Ctrl+D out of habit; now and then a window whose input is gone
        endInput(w, s, c, out, chance(w, 3));
        continue;
      }
      // Lines of every kind, for every champion of the list in use.
      typeLine(w, s, c, chance(w, 50) ? std::string(pick(w, typedLines)) : SomeTypedName(w.Rng(), *known.Get()), known,
               out);
    } else if (move < 55) {  // a player tinkering: rebind, save, again
      const char* names[] = {"default", "Ahri", "Garen", "kaisa"};
      const std::string name = pick(w, names);
      for (int n = std::uniform_int_distribution<int>(3, 25)(w.Rng()); n > 0; --n) {
        w.Rebind(someEvent(w), keyText(w));
        typeLine(w, s, c, name, known, out);
        s.Sleep(between(w, seconds(1), seconds(5)));
      }
    } else if (move < 75 && w.Phase() != "ChampSelect" && !c.readOnly) {  // a set file edited by hand
      const char* names[] = {"default", "Ahri", "Annie", "Kai'Sa", "Garen", "Wukong"};
      const std::string file = fileOf(pick(w, names));
      Spells full;
      for (const auto& e : SpellEvents()) full[e] = w.Bindings().contains(e) ? w.Bindings().at(e) : "";
      std::optional<std::string> text;
      switch (std::uniform_int_distribution<int>(0, 6)(w.Rng())) {
        case 0: {
          Spells some;
          for (int n = std::uniform_int_distribution<int>(1, 3)(w.Rng()); n > 0; --n) some[someEvent(w)] = keyText(w);
          text = SpellsText(some);
          break;
        }
        case 1: text = R"({"GameEvents":{}})"; break;
        case 2: text = "\xEF\xBB\xBF" + SpellsText(full); break;
        case 3: text = R"({"GameEvents":{"evtCastSpell1":"[q]")"; break;
        case 4: break;
        case 5: {
          std::string t = SpellsText(full);
          for (size_t at; (at = t.find('<')) != std::string::npos;) t.replace(at, 1, "\\u003C");
          text = t;
          break;
        }
        default: text = ""; break;
      }
      w.Note("player edits " + file + (text ? ": " + text->substr(0, 80) : ": removed"));
      c.edit(file, text);
    } else if (move < 80) {
      w.Note("player deletes the cache folder");
      fs::remove_all(cache);
    } else if (move < 87) {
      w.StepClock(chance(w, 50) ? between(w, seconds(1), std::chrono::hours(3))
                                : -between(w, seconds(1), std::chrono::hours(3)));
    } else if (move < 94) {
      const World::Service states[] = {World::Service::up, World::Service::up, World::Service::down,
                                       World::Service::errorPages};
      w.SetService(pick(w, states));
    } else {
      w.Rebind(someEvent(w), keyText(w));
    }
  }
}

// The sets folder, now and then refusing for a while, whatever the player
// is doing meanwhile, in the ways a real disk does: every write refused
// (turned read-only, full, failing), every access refused (macOS took
// Terminal's access away, a disk gone), or (on Windows) a set held open by
// another program, so that it cannot be replaced. The day may begin so, for
// `atStart`.
void diskMoves(World& w, Scheduler& s, Checker& c, testing_support::RefusingEnv& disk, Duration atStart) {
  using Scope = testing_support::RefusingEnv::Scope;
  auto allow = [&] {
    disk.Allow();
    c.refusing = c.readOnly = false;
    w.Note("the disk takes writes again");
  };
  if (atStart > Duration(0)) {
    s.Sleep(atStart);
    allow();
  }
  for (;;) {
    s.Sleep(between(w, minutes(20), std::chrono::hours(3)));
    using Step = testing_support::RefusingEnv::Step;
    struct Refusal {
      Scope scope;
      const char* cause;
      Step at;
    };
    const Refusal refusals[] = {{Scope::writes, "Read-only file system", Step::create},
                                {Scope::writes, "No space left on device", Step::write},
                                {Scope::writes, "No space left on device", Step::flush},
                                {Scope::writes, "Input/output error", Step::flush},
                                {Scope::replaces, "Permission denied", Step::create},
                                {Scope::everything, "Operation not permitted", Step::create},
                                {Scope::everything, "Input/output error", Step::create}};
    const Refusal r = pick(w, refusals);
    w.Note(std::string(r.scope == Scope::replaces ? "the disk refuses to replace files: "
                       : r.scope == Scope::writes ? "the disk refuses writes: "
                                                  : "the disk refuses every access: ") +
           r.cause);
    disk.Refuse(r.cause, r.scope, r.at);
    c.refusing = true;
    ++c.refusals;
    c.readOnly = r.scope != Scope::replaces;
    // A moment, or minutes.
    s.Sleep(chance(w, 30) ? between(w, seconds(1), seconds(10)) : between(w, seconds(10), minutes(4)));
    allow();
  }
}

}  // namespace

namespace {
std::function<void(const Outcome&)> abandonDay;
}  // namespace

void SetAbandonDay(std::function<void(const Outcome&)> hook) { abandonDay = std::move(hook); }

Outcome RunSeed(uint64_t seed, std::chrono::hours length) {
  Outcome outcome;
  // What an earlier day in this process left behind must not steer this one.
  discovery::ForgetClientFound();
  testing_support::ScopedTempDir home;
  testing_support::ScopedEnv homeVar("HOME", home.path().string());
  base::ScopedOutputCapture out;
  Scheduler s(seed);
  World w(s, seed);
  // The log, on the day's own time line; the record's own date is the
  // host's and tells nothing.
  plog::ScopedSink sink([&](std::string_view r) {
    const size_t text = r.find(' ', r.find(' ') + 1);
    std::string record(r.substr(text == std::string_view::npos ? 0 : text + 1));
    while (!record.empty() && record.back() == '\n') record.pop_back();
    w.Note("  log: " + record);
  });
  const auto start = s.Now();
  const fs::path folder = home.path() / "Documents" / "VexoData";
  // A first start finds no folder; a later one finds it.
  if (!chance(w, 30)) fs::create_directories(folder);
  testing_support::RefusingEnv disk;
  auto store = std::make_shared<settingsdb::SettingsDB>(
      folder, opsys::OpSys(opsys::mac, "darwin"), [&] { return w.WallNow(); }, disk);
  const fs::path cache = home.path() / "cache";
  datadragon::KnownChampions known(datadragon::ChampionListCache{cache});
  int tasks = 0;
  app::Surroundings surroundings{
      .listProcesses = [&] { return w.Listing(); },
      .connect = [&](const discovery::ClientInfo& info) -> std::shared_ptr<const lolclient::LoLClient> {
        return std::make_shared<lolclient::LoLClient>(w.NewHttp(), info.authToken,
                                                      base::Sprintf("https://127.0.0.1:%s/", info.port));
      },
      .staticData = [&] { return std::make_unique<datadragon::DataDragonClient>(w.NewHttp(), "http://static.sim/"); },
      .now = [&] { return s.Now(); },
      .sleep = [&](Duration d) { s.Sleep(d); },
      .spawn = [&](std::function<void()> task) { s.Spawn("task " + std::to_string(++tasks), std::move(task)); },
      .writeHint = "",
      .saveHint = "",
  };
  Checker checker(s, w, folder, start);
  disk.beforeReplace = [&](const fs::path& from, const fs::path& to) {
    const std::string name = to.filename().string();
    if (to.parent_path() != folder || !name.ends_with(".json") || !fs::exists(to)) return;
    const std::string old = testing_support::ReadFile(to);
    if (!old.empty() && old != testing_support::ReadFile(from)) ++checker.replaced[name];
  };
  // A fatal exit is a broken promise: the task that would end the process
  // stops for good instead, and the day ends there.
  plog::SetBeforeFatalExit([&] {
    checker.fail("P7: vexo ended");
    s.Park();
  });
  // The day may begin with the folder refused (Terminal not allowed into
  // Documents) or unwritable, for a while.
  Duration refusedAtStart{0};
  if (chance(w, 12)) {
    const bool everything = chance(w, 50);
    disk.Refuse(
        everything ? "Operation not permitted" : "Read-only file system",
        everything ? testing_support::RefusingEnv::Scope::everything : testing_support::RefusingEnv::Scope::writes);
    checker.refusing = checker.readOnly = true;
    ++checker.refusals;
    refusedAtStart = between(w, seconds(5), minutes(30));
    w.Note(std::string("the day begins with the disk refusing ") + (everything ? "every access" : "writes"));
  }
  checker.console = !chance(w, 10);
  surroundings.inputIsConsole = checker.console;
  app::Program program(surroundings, store, known);
  s.Spawn("console", [&] { program.Run(w.Input()); });
  w.onTake = [&](const World::Sent& sent) { checker.taken(sent); };
  // A key changed in champion select at the moment vexo reads the keys:
  // whatever vexo sends after that read must not undo it.
  w.onBindingsRead = [&] {
    if (w.Phase() == "ChampSelect" && chance(w, 25)) w.Rebind(someEvent(w), keyText(w));
  };
  const int rates[] = {0, 0, 5, 50};
  w.SetErrorRate(pick(w, rates));
  w.SetTeams(!chance(w, 10));  // a client whose sessions name no teams
  if (chance(w, 20)) w.SetService(chance(w, 50) ? World::Service::down : World::Service::errorPages);
  w.Note(base::Sprintf("seed %s: %s errors in 1000 answers", seed, w.ErrorRate()));
  s.Spawn("world", [&] {
    // Often vexo runs first, and the player opens the client later.
    if (chance(w, 30)) s.Sleep(between(w, seconds(1), minutes(10)));
    w.StartClient();
    for (;;) playGame(w, s, checker, outcome.games);
  });
  s.Spawn("player", [&] { playerMoves(w, s, checker, known, out, cache); });
  s.Spawn("disk", [&] { diskMoves(w, s, checker, disk, refusedAtStart); });
  // P8: the start says where the sets are, and whether the folder can be
  // used now.
  s.Spawn("start", [&] {
    s.Sleep(seconds(1));
    const std::string said = out.Text();
    if (said.find("Sets are kept in " + folder.string() + "\n") == std::string::npos) {
      checker.fail("P8: the start did not say where the sets are kept");
    }
    const bool warned = said.find("vexo keeps running, and uses the folder as soon as it can") != std::string::npos;
    if (warned != (refusedAtStart > Duration(0))) {
      checker.fail(warned ? "P8: the start said the folder cannot be used, while it could"
                          : "P8: the start did not say the folder cannot be used");
    }
  });
  s.Spawn("judge", [&] {
    for (Clock::time_point quiet = s.Now();;) {
      s.Sleep(seconds(2));
      checker.audit();
      checker.dueSaves(seconds(2));
      // P7: vexo keeps watching a client that answers.
      if (!w.ClientReady()) quiet = s.Now();
      if (s.Now() - std::max(quiet, w.LastSessionPoll()) > minutes(3)) {
        checker.fail("P7: vexo stopped asking the client for its phase");
      }
    }
  });
  // Step by step, so that a broken promise stops the day where it broke.
  for (auto until = start; until < start + length && checker.broken.empty();) {
    until += minutes(1);
    s.RunUntil(until);
    // P7: every task waits in virtual time, or the day would stand still.
    if (!s.Stalled().empty()) checker.fail("P7: the task \"" + s.Stalled() + "\" blocked outside virtual time");
  }
  if (!checker.broken.empty()) {
    outcome.kept = false;
    outcome.broken = checker.broken;
  }
  for (const Event& e : w.Events()) {
    outcome.trace += base::Sprintf("%s s  %s\n", std::chrono::duration_cast<seconds>(e.at - start).count(), e.text);
  }
  outcome.trace += "--- said\n" + out.Text();
  if (!s.Stalled().empty()) {
    if (abandonDay) abandonDay(outcome);
    std::fprintf(stderr, "%s\n%s\n", outcome.broken.c_str(), outcome.trace.c_str());
    std::abort();
  }
  plog::SetBeforeFatalExit(nullptr);
  return outcome;
}

}  // namespace sim
