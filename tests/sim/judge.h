// The judge of a simulated day: the player's promises, checked against a
// model of its own of what each set file holds and of every save the player
// may expect, never against vexo's own state.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "settingsdb/settingsdb.h"
#include "sim/listing.h"
#include "sim/names.h"
#include "sim/scheduler.h"
#include "sim/spells.h"
#include "sim/world.h"
#include "support/files_and_env.h"

namespace sim {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

inline std::string nameOf(int64_t champion) {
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
// The day's sets folder and champion list, for fileOf: one day is one
// process of its own, so the day sets them once at its start.
struct DaySets {
  fs::path folder;
  std::function<std::shared_ptr<const ChampionList>()> champions;
  // The set files in the folder that the player named by hand otherwise
  // than vexo names the set they mean (vexo never makes one, nor removes
  // one): from the world's own record of the player's edits.
  std::set<std::string> byHand;
  // What each file name (less ".json") means, by the list `meantBy`.
  std::shared_ptr<const ChampionList> meantBy;
  std::map<std::string, std::optional<std::string>> meant;

  std::optional<std::string> meaning(const std::string& file) {
    if (!champions) return std::nullopt;
    if (auto list = champions(); list != meantBy) {
      meantBy = std::move(list);
      meant.clear();
    }
    auto [it, fresh] = meant.try_emplace(file.substr(0, file.size() - 5));
    if (fresh) it->second = NamedBy(it->first, *meantBy);
    return it->second;
  }
  // The player wrote `file` (or removed it, without `there`).
  void edited(const std::string& file, bool there) {
    const auto means = file.ends_with(".json") ? meaning(file) : std::nullopt;
    if (!there) {
      byHand.erase(file);
    } else if (means && settingsdb::championToFileName(*means) != file) {
      byHand.insert(file);
    }
  }
};
inline DaySets& daySets() {
  static DaySets sets;
  return sets;
}

// The file that holds `name`'s set, by the rule the README gives the
// player: the lower-case name and ".json" when the folder holds it; else
// the one file the player named by hand whose name means `name` alone as
// a typed line would (several such files: none of them); else that
// lower-case name.
inline std::string fileOf(const std::string& name) {
  const std::string own = settingsdb::championToFileName(name);
  DaySets& day = daySets();
  std::error_code missing;
  if (day.byHand.empty() || fs::exists(day.folder / own, missing)) return own;
  std::string found;
  for (const std::string& file : day.byHand) {
    const auto meant = day.meaning(file);
    if (!meant || settingsdb::championToFileName(*meant) != own) continue;
    if (!found.empty()) return own;
    found = file;
  }
  return found.empty() ? own : found;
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

inline std::map<std::string, std::string> setFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const Entry& entry : listFolder(folder)) {
    if (entry.file && entry.name.ends_with(".json")) files[entry.name] = testing_support::ReadFile(folder / entry.name);
  }
  return files;
}

// What the sets folder holds besides set files and the history of
// replaced sets (and the history besides sets): nothing a player left is
// there in a simulated day, so each is vexo's.
// The README's file that remembers a first start's default.
constexpr const char* firstStartMarker = "vexo-first-start.txt";

inline std::vector<std::string> strayFiles(const fs::path& folder) {
  std::vector<std::string> strays;
  for (const bool top : {true, false}) {
    for (const Entry& entry : listFolder(top ? folder : folder / "history")) {
      const std::string& name = entry.name;
      const bool set = entry.file && name.ends_with(".json") && !name.starts_with(".");
      // The file that says a first start's default was made stays.
      const bool firstStart = top && entry.file && name == firstStartMarker;
      if (!set && !firstStart && !(top && name == "history" && entry.folder))
        strays.push_back(top ? name : "history/" + name);
    }
  }
  return strays;
}

// Whether `rest`, a history copy's name past "<name>." and before ".json",
// is one vexo gives: a UTC time that names a real moment, then a number.
// A player's own file, or an impossible date, is not vexo's copy.
inline bool vexoCopyName(const std::string& rest) {
  if (rest.size() < 18 || rest[8] != 'T' || rest[15] != 'Z' || rest[16] != '.') return false;
  const std::string number = rest.substr(17);
  if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  for (const size_t at : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (rest[at] < '0' || rest[at] > '9') return false;
  }
  const auto field = [&](size_t at, size_t n) { return std::stoi(rest.substr(at, n)); };
  const std::chrono::year_month_day date{std::chrono::year(field(0, 4)), std::chrono::month(field(4, 2)),
                                         std::chrono::day(field(6, 2))};
  return date.ok() && field(9, 2) < 24 && field(11, 2) < 60 && field(13, 2) < 60;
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
    // Typed while vexo's process was down: a process started later reads
    // it, whichever dies between.
    bool whileDown = false;
  } line;
  // An undo typed at the console, answered or not yet: vexo may write to
  // `file` any copy its history holds as it writes.
  struct Undoing {
    std::string file;
    bool active = false;
  } undoing;
  // The set the client took last in this champion select, as the judge
  // read it.
  struct LastSet {
    std::string champion;
    bool own = false;
    Spells named;  // the events its file names
    Spells after;  // the client's bindings once it took it
    size_t since;  // the client's history from then on
    int process;   // vexo's process that sent it
    bool answerLost;
    // The client's bindings at each read of them since (the newest few):
    // vexo compares the game's end with one of them, for the events the set
    // does not name (the console's reads are the worker's too).
    std::vector<Spells> reads{};
    std::set<std::string> ownFits{};  // files of the champions whose own set it is, as far as the judge can tell
    size_t told = 0;                  // the phases vexo had been told as the client took it
    Clock::time_point at{};           // when the client took it
  };
  // A finished game whose save is due.
  struct Game {
    std::string name;
    size_t since;
    Clock::time_point ended;
    size_t phasesAtEnd;  // the client had told vexo this many phases at the end
    bool toldPlayed;     // the client told vexo the game started
    bool defaultKept;
    // The client never told the champion played: the file of a pick vexo
    // may hold instead may get the save.
    std::vector<std::string> lastPicks;
    size_t until = SIZE_MAX;  // the history ends here for the game: the client took a new set
    bool saved = false;
    // The set sent as the game launched did not reach it, by the world's
    // record: the game's end gives back the keys before it on every event
    // it changed. Its keys are no save of the champion's.
    bool launchSetNotTaken = false;
    bool notTakenJudged = false;                // ... and whether the player was told so is judged
    Spells launchBefore{}, launchAfter{};       // ... what the client held before that set, and once it took it
    bool held = false;                          // the file held the game's bindings at some moment
    bool unreadable = false;                    // the client held a binding vexo cannot read, or none
    bool excused = false;                       // a new champion select, a client that never answered
    bool closed = false;                        // the window is over: no save may come now
    Duration ready{0};                          // how long the client answered in the window
    Duration refused{0};                        // how long the disk refused writes in the window, which it lengthens
    int refusalsSeen = -1;                      // the disk's refusals at the last tick (-1: none yet)
    int generation = 0;                         // the client of the game's end
    std::optional<Clock::time_point> toldAt{};  // when the client first told vexo the game was over
    Duration readySinceTold{0};                 // how long the client answered since
    // The set that set the game up, as the process running at its end
    // knows it: none when that process started since the set went out.
    std::optional<LastSet> setUp{};
    bool setUpUnknown = false;  // its answer was lost: vexo may not know it went out
    // The champion had a set of its own, which did not set the game up, at
    // some moment since the game's end: vexo may have decided then.
    bool ownStays = false;
    // The next champion select began before vexo saw this game end: the
    // save is owed only when the first phase vexo is told next is that
    // champion select or the next game's launch (it then reads the game's
    // bindings before the next set goes out).
    std::optional<size_t> unseenEndAt{};
    bool endToldUnseen = false;  // ... and that was so: vexo knows the game is over
    // The set of the game before, when vexo saw nothing of this game's
    // champion select: vexo may take this game for that one's.
    std::optional<LastSet> setUpBefore{};
    size_t saidAtEnd = 0;  // what vexo had said to the player when the game ended
    // vexo's process died while the save waited for the disk, having told
    // the player the save is kept for its next start: the next process owes it.
    bool keptAcross = false;
    bool writtenSince = false;  // ... and its set file was written since: that set stays
    // How long the client answered nothing but errors since the game's end:
    // for a minute or more, vexo may give up reading it, and says so.
    Duration failing{0};
    bool giveUpOwed = false;  // ... and the next champion select came first: the give-up is still told
  };
  std::vector<Game> games;
  // Each change of a set file, as the judge tells whose it is: an undo, a
  // line typed, a game's save (`game` names it), the player's hand edit;
  // `was` is what the file held before.
  enum class Whose { undo, line, game, edit };
  std::function<void(const std::string& file, const std::optional<std::string>& was, Whose, const Game* game)> onWrite;
  // The last write of each file by a game's save, and when that game ended:
  // a save kept across vexo's end knows that write.
  struct GameWrite {
    Clock::time_point at, ended;
  };
  std::map<std::string, GameWrite> gameWrote;
  // A game runs now (from its first InProgress to its end), and how often
  // its process was launched again: no save of it may land before its end.
  bool playing = false;
  int relaunches = 0;
  bool typing = false;  // a line typed is on its way
  // An end of input typed while no process ran: the next one reads it
  // first, and its "Empty input" answers that, not the line after it.
  bool endOfInputUnread = false;
  std::function<void()> typeAName;                   // the player types some name now
  std::function<void(const std::string&)> typeThis;  // ... or this line
  bool refusing = false;                             // the sets folder refuses writes now
  bool readOnly = false;                             // ... every write, the player's own too
  bool console = true;                               // vexo's input is a console the player types into
  bool inputClosed = false;                          // ... and it is closed: the player types no more
  int refusals = 0;                                  // times the disk began refusing
  Clock::time_point refusalEnded{};                  // when the disk last took writes again

  void fail(const std::string& what) {
    if (!broken.empty()) return;
    broken =
        base::Sprintf("at %s s: %s", std::chrono::duration_cast<seconds>(s.Now() - start).count(), what.substr(0, 400));
    w.Note("BROKEN " + what);
  }

  // Whether the client held every event `set` names as it names it at some
  // moment of its history from `since` on: a set of some events, saved
  // after its game, holds the client's keys of those.
  bool hadSinceNamed(size_t since, const Spells& set, size_t until = SIZE_MAX) const {
    for (size_t i = since > 0 ? since - 1 : 0; i < std::min(until, w.History().size()); ++i) {
      if (HoldsNamed(w.History()[i], set)) return true;
    }
    return false;
  }
  // Whether the client held another text for `event` than `was` at some
  // moment of its history from `since` on.
  bool changedSince(size_t since, const std::string& event, const std::string& was, size_t until = SIZE_MAX) const {
    for (size_t i = since > 0 ? since - 1 : 0; i < std::min(until, w.History().size()); ++i) {
      const auto it = w.History()[i].find(event);
      if ((it == w.History()[i].end() ? std::string() : it->second) != was) return true;
    }
    return false;
  }
  // The champion's own set went out for the game (vexo may replace it).
  static bool ownSetUp(const Game& g, const std::string& file) {
    return g.setUp && g.setUp->own && fileOf(g.setUp->champion) == file;
  }
  // ... or may have, as vexo read it: the set the client took was that
  // champion's own as well as the one the judge took it for.
  static bool mayBeOwnSetUp(const Game& g, const std::string& file) {
    return ownSetUp(g, file) || (g.setUp && g.setUp->ownFits.contains(file));
  }
  // The game was played on a default that names some events only, and
  // changed an event beyond them: the champion's own change.
  // vexo knows the client's bindings after the set only once it read them.
  bool changedBeyondDefault(const Game& g, const Spells& fallback) const {
    if (!g.setUp || g.setUpUnknown || g.setUp->own || g.setUp->champion != g.name) return false;
    if (CountNamed(g.setUp->named) == static_cast<int>(SpellEvents().size())) return false;
    // Those up to the game's end: vexo asks only while the game runs.
    const auto& reads = g.setUp->reads;
    if (reads.empty()) return false;
    // Changed beyond, whichever read vexo took for what the set left.
    for (const Spells& known : reads) {
      bool changed = false;
      for (const auto& e : SpellEvents()) {
        if (fallback.contains(e)) continue;
        const auto now = w.Bindings().find(e);
        const auto then = known.find(e);
        changed |= (now == w.Bindings().end() ? std::string() : now->second) !=
                   (then == known.end() ? std::string() : then->second);
      }
      if (!changed) return false;
    }
    return true;
  }
  // A set of some events whose every event the game left unbound, and
  // nothing changed beside: no set to store.
  bool nothingBound(const Game& g) const {
    if (!g.setUp || CountNamed(g.setUp->named) == static_cast<int>(SpellEvents().size())) return false;
    for (const auto& [e, text] : g.setUp->named) {
      if (w.Bindings().contains(e) && !w.Bindings().at(e).empty()) return false;
    }
    return true;
  }
  // The default set stays for a champion without a set of its own: the
  // client holds the default's keys and changed nothing beyond them.
  bool keepsTheDefault(const Game& g) const {
    const auto fallback = stored("default.json");
    return noFileOfItsOwn(fileOf(g.name)) && fallback && HoldsNamed(w.Bindings(), *fallback) &&
           !changedBeyondDefault(g, *fallback);
  }

  bool hadSince(size_t since, const Spells& set, size_t until = SIZE_MAX) const {
    for (size_t i = since > 0 ? since - 1 : 0; i < std::min(until, w.History().size()); ++i) {
      if (SameSpells(w.History()[i], set)) return true;
    }
    return false;
  }

  // The set a file holds, as a lock-in would use it: parsed, and binding
  // something.
  // Null when it has none; the judge asks every tick for each game whose
  // save is due, so it gets no copy.
  const Spells* stored(const std::string& file) const {
    const auto it = storedSets.find(file);
    return it == storedSets.end() || !it->second ? nullptr : &*it->second;
  }
  std::map<std::string, std::optional<Spells>> storedSets;  // each file's set, as stored() reads it

  // Whether a name has no usable set of its own (no file, an empty one, one
  // without bindings, or one that does not read): a game played on the
  // default set then keeps no copy of it.
  bool noFileOfItsOwn(const std::string& file) const { return !stored(file); }

  // What a lock-in of `champion` sends over the client's `before`.
  // What a lock-in of `champion` may send over the client's `before`: its
  // own set, else the default, as the files hold them or held them a moment
  // ago (a save from the console may cross a send).
  // A set a lock-in may send: what the client then holds, the events the
  // file names, and whether it is the champion's own file.
  struct Candidate {
    Spells after, named;
    bool own;
  };
  std::vector<Candidate> expected(int64_t champion, const Spells& before) const {
    std::vector<Candidate> sets;
    const std::string name = nameOf(champion);
    if (name.empty()) return sets;
    // A read the disk refused a moment ago passes the own set over for the
    // default, as the player is told.
    const bool readsRefused = readsRefusedUntil && s.Now() - *readsRefusedUntil <= seconds(2);
    for (const auto& own : versionsOf(fileOf(name))) {
      auto set = readsRefused ? std::nullopt : usable(own);
      if (readsRefused && usable(own)) sets.push_back({{}, *usable(own), true});
      if (!set) {
        for (const auto& fallback : versionsOf("default.json")) {
          if (auto d = usable(fallback)) sets.push_back({{}, *d, false});
        }
        continue;
      }
      sets.push_back({{}, *set, true});
    }
    // Events a set names are sent, an empty one unbound; the others keep
    // what the client had.
    for (Candidate& c : sets) {
      c.after = CountNamed(c.named) < static_cast<int>(SpellEvents().size()) ? Overlaid(before, c.named) : c.named;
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
  std::optional<Spells> usable(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    // The judge asks of the same few texts every tick: each is read once.
    if (const auto known = read.find(*text); known != read.end()) return known->second;
    auto set = SpellsOf(*text);
    if (set && (CountBound(*set) == 0 || !Readable(*set))) set.reset();
    if (read.size() > 512) read.clear();
    return read.emplace(*text, std::move(set)).first->second;
  }
  mutable std::map<std::string, std::optional<Spells>> read;

  // A file's content changes: the old one is still what a read a moment
  // ago found.
  std::map<std::string, int> changes;  // of each file, as the judge saw them
  void replace(const std::string& file, std::optional<std::string> text) {
    changedAt[file] = s.Now();
    ++changes[file];
    // A save kept across vexo's end gives way to any set written since.
    for (Game& g : games) {
      if (!g.keptAcross || g.closed || g.saved || fileOf(g.name) != file) continue;
      const auto set = text ? SpellsOf(*text) : std::nullopt;
      if (!set || !hadSinceNamed(g.since, *set, g.until)) g.excused = g.writtenSince = true;
    }
    const auto it = files.find(file);
    recent[file].emplace_back(s.Now(), it == files.end() ? std::nullopt : std::optional(it->second));
    if (recent[file].size() > 4) recent[file].erase(recent[file].begin());
    if (text) {
      files[file] = *text;
      storedSets[file] = usable(text);
    } else {
      files.erase(file);
      storedSets.erase(file);
    }
  }

  // P1 and P4, at each set the client takes.
  void taken(const World::Sent& sent) {
    // From now on the client holds another set: no game before is saved
    // with it.
    for (Game& g : games) g.until = std::min(g.until, w.History().size());
    lastTake = s.Now();
    takeInSelect = w.Phase() == "ChampSelect" || w.Phase() == "GameStart" || w.Phase() == "FailedToLaunch";
    takenFor = sent.champion;
    if (!w.ChangedSinceLastTake() && !w.LastTakeAnswerLost()) {
      fail("P4: a set went out again with no new lock-in, champion or client: it undoes the player's changes");
    }
    // What the client holds once it took the set: an event sent empty is
    // unbound.
    Spells after = sent.before;
    for (const auto& [event, text] : sent.set) after[event] = text;
    // The champion the client last told vexo is vexo's best knowledge: a
    // swap it was never told of (a client started again as the pick
    // stopped answering) cannot be asked of it.
    bool fits = false;
    // Whether the set that fit is the champion's own file, and the events
    // it names: the own set that went out, and no other, lets the game's
    // bindings replace it; a set of some events stays one.
    auto fit = [&](int64_t champion) {
      bool own = false, any = false;
      const Spells* named = nullptr;
      const auto candidates = expected(champion, sent.before);
      for (const Candidate& want : candidates) {
        if (!SameSpells(want.after, after)) continue;
        if (!any || (want.own && !own)) named = &want.named;
        own |= want.own;
        any = true;
      }
      if (any) {
        lastSet = LastSet{nameOf(champion), own, *named, after, w.History().size(), w.VexoStarts(), false, {}};
        lastSet->told = w.PhasesTold().size();
        lastSet->at = s.Now();
      }
      return any;
    };
    // Told by request or by the stream: a failed poll sets the worker up
    // again with a new stream, which has not told the newest pick yet; and
    // a pick the stream told a moment ago may not be read yet (seed 275999).
    // As a queue whose lobby picks starts, the set is its first pick's (the
    // last lock noted); what was told before is an earlier game's.
    if (!locks.empty() && (w.Phase() == "Matchmaking" || w.Phase() == "ReadyCheck")) {
      fits = fit(locks.back().second);
      if (fits) takenFor = locks.back().second;
    }
    for (const int64_t told : {w.Heard(), w.Told(), w.HeardJustBefore()}) {
      if (told == 0 || fits) continue;
      fits = fit(told);
      if (fits) takenFor = told;
    }
    for (auto it = locks.rbegin(); it != locks.rend() && !fits; ++it) {
      if (s.Now() - it->first > seconds(15) && it != locks.rbegin()) break;
      // The set is that champion's: read before a swap, it reached the
      // client after it.
      fits = fit(it->second);
      if (fits) takenFor = it->second;
    }
    // P26: a champion only declared or hovered, or a champion select the
    // player only watches, gets no set.
    if (w.Watching()) fail("P26: a set went out in a champion select the player only watches");
    if (const int64_t hovered = w.Unlocked(); hovered != 0 && lockedNow == 0 && w.Phase() == "ChampSelect") {
      for (const Candidate& want : expected(hovered, sent.before)) {
        if (!want.own || !SameSpells(want.after, after)) continue;
        fail(base::Sprintf("P26: champion %s's set went out while it was only hovered, nothing locked in", hovered));
        break;
      }
    }
    if (!fits)
      fail(base::Sprintf("P1: the client took a set that is not champion %s's nor the default", sent.champion));
    if (fits) clientHolds = takenFor;
    if (w.Phase() == "GameStart") {
      // vexo knows what the client held before the set only from its read
      // just before sending it, in this phase; an answer that binds no key
      // tells nothing (a client still starting answers so).
      const bool readFirst = lastAnswer && lastAnswer->at >= w.LastPhaseChange().at &&
                             SameSpells(lastAnswer->spells, sent.before) && CountBound(sent.before) > 0;
      launchTake = LaunchTake{sent.before, after, readFirst, w.VexoStarts()};
    }
    // P23: once the champion the game gave was told, the other pick's set
    // never goes out.
    if (fits && swiftOther != 0 && takenFor == swiftOther && w.Heard() == swiftGiven) {
      fail(base::Sprintf(
          "P23: the set of champion %s, the pick the game did not give, went out after champion %s was told",
          swiftOther, swiftGiven));
    }
    // A set whose answer was lost: vexo may not know it went out.
    if (lastSet) lastSet->answerLost = sent.answerLost;
    // Several champions' own sets may hold what the client took: vexo may
    // have sent it for any of them.
    auto ownFits = [&](int64_t champion) {
      for (const Candidate& want : expected(champion, sent.before)) {
        if (want.own && SameSpells(want.after, after)) lastSet->ownFits.insert(fileOf(nameOf(champion)));
      }
    };
    if (lastSet) {
      for (const int64_t told : {w.Heard(), w.Told(), w.HeardJustBefore()}) {
        if (told != 0) ownFits(told);
      }
      for (auto it = locks.rbegin(); it != locks.rend(); ++it) {
        if (s.Now() - it->first > seconds(15) && it != locks.rbegin()) break;
        ownFits(it->second);
      }
    }
  }
  std::optional<LastSet> lastSet;
  // The set the client took last in a champion select left since (a dodge):
  // a vexo told nothing since takes the next game for that one's.
  std::optional<LastSet> leftSelect;
  // The client answered its bindings: an answer after a set of some events
  // went out may be what vexo knows the set left.
  void bindingsRead(const Spells& told) {
    lastAnswer = Answer{s.Now(), told};
    // An answer vexo cannot read (a key text it refuses, no key at all)
    // tells it nothing.
    if (!lastSet || !Readable(told) || CountBound(told) == 0) return;
    lastSet->reads.push_back(told);
    if (lastSet->reads.size() > 16) lastSet->reads.erase(lastSet->reads.begin());
  }

  // The player writes a file by hand. The judge saw what vexo wrote before
  // as it was written: a save followed within the second by the player's
  // edit is still a save.
  void edit(const std::string& file, std::optional<std::string> text) {
    // Removing a file that is not there changes no set: no word of the
    // player's on it, and a game's save may still make it.
    std::error_code missing;
    if (!text && !fs::exists(folder / file, missing)) return;
    if (text) {
      fs::create_directories(folder);  // not there yet on a first day: the player makes it
      std::ofstream(folder / file, std::ios::binary) << *text;
    } else {
      fs::remove(folder / file);
    }
    daySets().edited(file, text.has_value());
    edited[file] = s.Now();
    // The player's edit after a game's end is their last word on the set:
    // the game's save gives way to it (vexo may still write one it took
    // for older, having learnt of the end only after the edit).
    for (Game& g : games) {
      if (!g.closed && !g.saved && fileOf(g.name) == file && s.Now() >= g.ended) g.excused = true;
    }
    if (onWrite) {
      const auto was = files.find(file);
      onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::edit, nullptr);
    }
    // vexo copied the set a moment ago for a save under way: the set the
    // copy keeps is gone (this edit replaced it) before the save moves its
    // own into place, so the copy counts for no replacement of vexo's.
    if (const auto copy = copied.find(file); copy != copied.end() && s.Now() - copy->second < seconds(1)) {
      ++strays[file];
    }
    replace(file, std::move(text));
  }
  std::map<std::string, Clock::time_point> edited;  // each file's last edit by the player
  // Files others put into the kept-saves folder, by name, with their text:
  // no save of vexo's, and vexo leaves what it cannot read where it is.
  std::map<std::string, std::string> foreignKept;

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
      if (!now.contains(file)) judgeFile(file, std::nullopt);
    }
    for (const auto& [file, text] : now) judgeFile(file, text);
  }

  // A set file vexo just wrote or removed, seen at the files seam.
  void observe(const fs::path& path) {
    try {
      std::error_code gone;
      const bool there = fs::exists(path, gone);
      judgeFile(path.filename().string(),
                there ? std::optional(testing_support::ReadFile(path)) : std::optional<std::string>());
    } catch (const std::exception& e) {
      fail(std::string("P0: the judge could not read the sets folder: ") + e.what());
    }
  }

  // What `file` holds now (nullopt: it is gone), against the model.
  void judgeFile(const std::string& file, const std::optional<std::string>& now) {
    const auto was = files.find(file);
    if (!now) {
      if (was != files.end()) fail("P3: " + file + " was removed, and not by the player");
      return;
    }
    const std::string& text = *now;
    if (was != files.end() && was->second == text) return;
    w.Note("vexo writes " + file + " (" + text.substr(0, 60) + "...)");
    // A set put back from the history, byte for byte, whatever it holds;
    // newer than a game's save still waiting. Any copy the history holds
    // as it is written (the copy leaves only after): a game's save may land
    // between the line and the undo, which then puts back what that save
    // replaced.
    const auto inHistory = [&] {
      const std::string stem = file.substr(0, file.size() - 5) + ".";
      std::error_code missing;
      for (const auto& entry : fs::directory_iterator(folder / "history", missing)) {
        if (entry.path().filename().string().starts_with(stem) && testing_support::ReadFile(entry.path()) == text)
          return true;
      }
      return false;
    };
    if (undoing.active && undoing.file == file && inHistory()) {
      for (Game& g : games) {
        if (!g.closed && !g.saved && fileOf(g.name) == file && s.Now() >= g.ended) g.held = true;
      }
      // The set put back is the set now, no longer one the history owes.
      std::erase_if(replacedSets, [&](const Replaced& r) { return r.file == file && r.old == text; });
      if (was != files.end() && !was->second.empty()) replacedSets.push_back({file, was->second, s.Now()});
      if (onWrite) onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::undo, nullptr);
      replace(file, text);
      return;
    }
    const auto set = SpellsOf(text);
    if (!set || CountBound(*set) == 0) {
      fail("P3: " + file + " was written without a set: " + text);
      return;
    }
    bool asked = line.active && line.file == file && hadSince(line.since, *set);
    // The player's own save of a champion after its game is newer than the
    // game's: vexo may give way to it.
    for (Game& g : games) {
      if (asked && !g.closed && !g.saved && fileOf(g.name) == file && s.Now() >= g.ended) g.held = true;
    }
    // A game whose champion the set is comes first: a game vexo was never
    // told the champion of may be saved as a pick read before, but a save
    // of that pick's own game is that game's.
    std::vector<Game*> mayBeThis;
    for (Game& g : games) {
      if (fileOf(g.name) == file) mayBeThis.push_back(&g);
    }
    for (Game& g : games) {
      bool its = false;
      for (const std::string& p : g.lastPicks) its |= fileOf(p) == file;
      if (its && fileOf(g.name) != file) mayBeThis.push_back(&g);
    }
    // ... and of those, one whose save this may be: a game whose set did not
    // go out was told not saved, and a newer one's write is not its.
    const auto mayBeSaved = [&](const Game& g) {
      const bool setUpBefore = g.setUpBefore && ((g.setUpBefore->own && fileOf(g.setUpBefore->champion) == file) ||
                                                 g.setUpBefore->ownFits.contains(file));
      return !stored(file) || mayBeOwnSetUp(g, file) || g.setUpUnknown || setUpBefore;
    };
    std::stable_partition(mayBeThis.begin(), mayBeThis.end(), [&](const Game* g) { return mayBeSaved(*g); });
    for (Game* game : mayBeThis) {
      Game& g = *game;
      if (asked || g.saved || g.closed || !hadSinceNamed(g.since, *set, g.until)) continue;
      if (g.writtenSince) {
        // A newer game of the set, ended since, whose bindings these are:
        // the kept save gave way, and this write is that game's.
        const auto newer = std::find_if(games.begin() + (&g - games.data()) + 1, games.end(), [&](const Game& n) {
          return !n.saved && !n.closed && fileOf(n.name) == file && hadSinceNamed(n.since, *set, n.until);
        });
        if (newer != games.end()) {
          g.closed = true;
          continue;
        }
        // No file system lets vexo read a set and replace it as one step: a
        // hand edit under a second before the write crossed it (seed 954).
        if (const auto e = edited.find(file); e != edited.end() && s.Now() - e->second < seconds(1)) {
          w.Note("the kept save of " + g.name + "'s game crossed the player's edit of " + file);
        } else {
          fail("P3: the game of " + g.name + ", kept across vexo's end, was saved over a set written since");
        }
      }
      // A champion's own set is replaced only by a game it set up: the
      // client held another champion's keys otherwise.
      const bool setUpBefore = g.setUpBefore && ((g.setUpBefore->own && fileOf(g.setUpBefore->champion) == file) ||
                                                 g.setUpBefore->ownFits.contains(file));
      // An edit of the player's within the second came after vexo read the
      // file, and is replaced as the history keeps it.
      const auto editedAt = edited.find(file);
      const bool justEdited = editedAt != edited.end() && s.Now() - editedAt->second < seconds(1);
      if (stored(file) && !mayBeOwnSetUp(g, file) && !g.setUpUnknown && !setUpBefore && !justEdited) {
        fail("P3: the game of " + g.name + " was saved over " + file + ", whose set did not go out before that game");
      }
      // A set of some events stays one: the events it names, and beside
      // them only those the game changed.
      if (g.setUp && !g.setUpUnknown && fileOf(g.setUp->champion) == file &&
          CountNamed(g.setUp->named) < static_cast<int>(SpellEvents().size())) {
        for (const auto& [e, named] : g.setUp->named) {
          if (!set->contains(e)) fail("P2: the save of " + g.name + "'s game lost the event " + e + " its set names");
        }
        for (const auto& [e, saved] : *set) {
          const auto then = g.setUp->after.find(e);
          if (!g.setUp->named.contains(e) &&
              !changedSince(g.setUp->since, e, then == g.setUp->after.end() ? std::string() : then->second)) {
            fail("P2: the save of " + g.name + "'s game names " + e +
                 ", which its set does not name and the game did not change");
          }
        }
      }
      // A copy of the default, whichever version of it vexo read; unless
      // the player edited the file within the second, after vexo read it.
      const auto edit = edited.find(file);
      bool copy = noFileOfItsOwn(file) && (edit == edited.end() || s.Now() - edit->second >= seconds(1));
      for (const auto& fallback : versionsOf("default.json")) {
        const auto d = usable(fallback);
        copy = copy && d && SameSpells(*d, *set);
      }
      if (copy) fail("P2: a copy of the default set was saved for " + g.name);
      if (g.launchSetNotTaken) {
        fail("P27: the game of " + g.name + ", which did not take the set sent as it launched, was saved as " + file);
      }
      g.saved = asked = true;
      gameWrote[file] = {s.Now(), g.ended};
      if (onWrite) onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::game, &g);
    }
    // A client closed in the next game and back after it, with nothing of
    // that game told to vexo: vexo cannot tell it from a client closed in
    // the game before and back at its end, and saves that one late.
    for (Game& g : games) {
      if (asked || g.saved || fileOf(g.name) != file || w.ClientGeneration() == g.generation) continue;
      // The champion select vexo is told now may be the one after the game
      // it did not see: it is the champion select after this game to vexo.
      size_t told = w.PhasesTold().size();
      if (told > g.phasesAtEnd && w.PhasesTold().back() == "ChampSelect") --told;
      bool toldSince = false;
      for (size_t i = g.phasesAtEnd; i < told; ++i) {
        const std::string& p = w.PhasesTold()[i];
        toldSince |=
            p == "ChampSelect" || p == "GameStart" || p == "InProgress" || p == "Reconnect" || p == "FailedToLaunch";
      }
      if (toldSince) continue;
      if (g.launchSetNotTaken) {
        fail("P27: the game of " + g.name + ", which did not take the set sent as it launched, was saved late");
      }
      w.Note("a late save of the game of " + g.name + ": vexo saw nothing of the game after it");
      g.saved = asked = true;
      if (onWrite) onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::game, &g);
    }
    // A first start: a folder with no set at all, and no sign of a first
    // start before, gets the client's bindings as its default, once. A set
    // the player made within the second came after vexo's look at the
    // folder: no file system lets vexo look and write at once.
    const auto madeJustNow = [&](const auto& f) {
      const auto e = edited.find(f.first);
      if (e == edited.end() || s.Now() - e->second >= seconds(1)) return false;
      for (const auto& [at, before] : recent[f.first]) {
        if (s.Now() - at < seconds(1)) return !before.has_value();
      }
      return false;
    };
    if (!asked && file == "default.json" && std::all_of(files.begin(), files.end(), madeJustNow) &&
        !fs::exists(folder / firstStartMarker) && hadSince(0, *set)) {
      w.Note("vexo keeps the client's bindings as the first default set");
      asked = true;
    }
    std::string differs;
    if (!asked) {
      for (const auto& e : SpellEvents()) {
        const std::string mine = set->contains(e) ? set->at(e) : "";
        const std::string client = w.Bindings().contains(e) ? w.Bindings().at(e) : "";
        if (mine != client) differs += " " + e + " '" + mine + "' (the client: '" + client + "')";
      }
      for (const Game& g : games) {
        if (!g.saved && !g.closed && fileOf(g.name) != file && hadSinceNamed(g.since, *set, g.until)) {
          fail("P2: the game of " + g.name + " was saved as " + file + ", another champion's set");
        }
      }
      // A game is saved once, after its end: not at a relaunch of its
      // process, nor again when the client reconnects after it.
      if (playing) {
        fail("P2: " + file + " was written while a game ran (phase " + w.Phase() +
             base::Sprintf(", %s relaunches of its process so far): a game is saved only after its end", relaunches));
        return;
      }
      for (const Game& g : games) {
        if (!g.saved || fileOf(g.name) != file) continue;
        bool selectSince = false;
        for (size_t i = g.phasesAtEnd; i < w.PhasesTold().size(); ++i)
          selectSince |= w.PhasesTold()[i] == "ChampSelect";
        // A process started since that save cannot know of it: with no set
        // of the champion's in the file (the player emptied it), a game of
        // that champion is saved as its set, the file kept in the history.
        const auto wrote = gameWrote.find(file);
        const bool noSetBefore = was == files.end() || !usable(was->second);
        if (noSetBefore && wrote != gameWrote.end() && startedAt > wrote->second.at &&
            hadSinceNamed(g.since, *set, g.until)) {
          asked = true;
          if (onWrite) onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::game, &g);
          break;
        }
        if (!selectSince) {
          fail("P2: the game of " + g.name + ", saved already, was saved again (phase " + w.Phase() +
               "): a game is saved once, however often the client reconnected");
          return;
        }
      }
    }
    if (!asked) {
      const bool awaited = (line.active && line.file == file) ||
                           std::any_of(games.begin(), games.end(),
                                       [&](const Game& g) { return !g.saved && !g.closed && fileOf(g.name) == file; });
      fail("P3: " + file +
           (awaited ? " was written with bindings the client never had"
                    : " was written with nothing asking for it (phase " + w.Phase() + ")") +
           "; it differs from the client's bindings now in" + differs);
    }
    if (onWrite && line.active && line.file == file && hadSince(line.since, *set))
      onWrite(file, was == files.end() ? std::nullopt : std::optional(was->second), Whose::line, nullptr);
    untrimmed.erase(file);  // this save trims what a crash left
    // The history is judged once the save is over: seen at its move into
    // place, the save has not trimmed the history yet.
    if (was != files.end() && !was->second.empty()) replacedSets.push_back({file, was->second, s.Now()});
    replace(file, text);
  }

  // vexo's process died this often, at a step of its file work. The save
  // under way may leave a copy in the history for a set it never replaced
  // (a stray, per file), or one copy too many until the next save of that
  // file trims it (untrimmed).
  int crashes = 0;
  // When the disk last refused reads: the moment it took them again, or
  // the end of time while it refuses.
  std::optional<Clock::time_point> readsRefusedUntil;
  std::map<std::string, int> strays;
  std::set<std::string> untrimmed;

  // The set file a path of vexo's file work is about: the set itself, its
  // temporary sibling, or a history copy of it (or its temporary sibling).
  static std::string setFileOf(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.starts_with(".")) name.erase(0, 1);
    if (const size_t tmp = name.find(".tmp-"); tmp != std::string::npos) name.resize(tmp);
    if (path.parent_path().filename() == "history" && name.ends_with(".json")) {
      // "<name>.<UTC time>.<number>.json", as the README names a copy.
      name.resize(name.size() - 5);
      if (const size_t number = name.rfind('.');
          number != std::string::npos && number + 1 < name.size() &&
          name.find_first_not_of("0123456789", number + 1) == std::string::npos) {
        name.resize(number);
      }
      if (const size_t stamp = name.rfind('.'); stamp != std::string::npos) name = name.substr(0, stamp) + ".json";
    }
    return name;
  }

  // What vexo has said to the player so far.
  std::function<std::string()> said;
  // When each set file last changed, by anyone; when the player last
  // removed the folder that saves are kept in across vexo's end.
  std::map<std::string, Clock::time_point> changedAt;
  std::optional<Clock::time_point> cacheGoneAt;
  void cacheGone(bool fileInPlace) {
    cacheGoneAt = s.Now();
    cacheBlocked = fileInPlace;
    for (Game& g : games) {
      if (g.keptAcross) g.excused = true;
    }
  }
  // A file stands where that folder's parent should be: nothing can be kept.
  bool cacheBlocked = false;
  // vexo said, since the game's end, that its save could not be written
  // (and, with `kept`, that it is kept for the next start).
  bool toldRefused(const Game& g, bool kept = false) const {
    if (!said) return false;
    const std::string text = said();
    for (const std::string& name : WindowNamesOf(g.name, localNames)) {
      const std::string opening = "The key bindings of your " + name + " game could not be saved";
      for (size_t at = text.find(opening, g.saidAtEnd); at != std::string::npos; at = text.find(opening, at + 1)) {
        const size_t eol = text.find('\n', at);
        if (!kept ||
            text.substr(at, eol - at).find("If vexo is closed first, they are saved when vexo starts again.") !=
                std::string::npos) {
          return true;
        }
      }
    }
    return false;
  }
  bool toldKept(const Game& g) const { return toldRefused(g, true); }
  // vexo said, since the game's end, that its bindings were not saved.
  bool toldNotSaved(const Game& g) const {
    if (!said) return false;
    const std::string text = said();
    for (const std::string& name : WindowNamesOf(g.name, localNames)) {
      if (text.find("The key bindings of your " + name + " game were not saved", g.saidAtEnd) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // vexo said, since the game's end, in one line, that the game did not
  // take the set sent as it launched and how to keep its keys all the same.
  bool toldNotTaken(const Game& g) const {
    if (!said) return false;
    const std::string text = said();
    for (const std::string& name : WindowNamesOf(g.name, localNames)) {
      const std::string opening = "The key bindings of your " + name + " game were not saved over ";
      for (size_t at = text.find(opening, g.saidAtEnd); at != std::string::npos; at = text.find(opening, at + 1)) {
        const std::string one = text.substr(at, text.find('\n', at) - at);
        if (one.find("launched") != std::string::npos && one.find(", type ") != std::string::npos) return true;
      }
    }
    return false;
  }
  // On a day of a client in another language, the champions' names in it
  // (by the judge's reading of the client's list), by English name.
  NamesByEnglish localNames;
  std::optional<LocalList> localList;

  bool down = false;  // vexo's process died and has not started again yet
  void crashed(const fs::path& lastFile) {
    ++crashes;
    down = true;
    demand.reset();
    // A line the process never read is the next one's.
    if (!line.whileDown && !w.InputPending()) line.active = false;
    // A save under way may be lost with the process: no promise it owed,
    // unless vexo told the player the save is kept for its next start, and
    // neither the set file nor the folder it is kept in changed since the game.
    for (Game& g : games) {
      g.giveUpOwed = false;  // a save dies with its process, unsaid
      if (g.closed || g.excused) continue;
      // Since the game's lock-in: a folder refused when the save was kept
      // leaves vexo only the set that went out then to compare with.
      Clock::time_point selected = g.ended;
      for (const auto& [at, champion] : locks) {
        if (at < g.ended) selected = at;
      }
      const auto changed = changedAt.find(fileOf(g.name));
      // An older game's save written since is one the kept save knows of.
      const auto older = gameWrote.find(fileOf(g.name));
      const bool olderWrote = changed != changedAt.end() && older != gameWrote.end() &&
                              older->second.at == changed->second && older->second.ended < g.ended;
      const bool untouched = (changed == changedAt.end() || changed->second < selected || olderWrote) &&
                             (!cacheGoneAt || *cacheGoneAt < g.ended);
      const bool kept = toldKept(g);
      // No set of its own set the game up, and the disk refused reads since
      // the game's end: vexo kept nothing that tells what the set file
      // held, so it cannot tell a later edit from what was there.
      const bool blind = !(g.setUp && fileOf(g.setUp->champion) == fileOf(g.name)) && readsRefusedUntil &&
                         *readsRefusedUntil >= g.ended;
      if (!kept && !cacheBlocked && (!cacheGoneAt || *cacheGoneAt < g.ended) && toldRefused(g)) {
        fail("P2: vexo told that the save of " + g.name +
             "'s game could not be written, and did not keep it for "
             "its next start");
      }
      if (untouched && kept && !blind) {
        if (!g.keptAcross) w.Note("the save of the game of " + g.name + " is owed by vexo's next process");
        g.keptAcross = true;
      } else {
        g.excused = true;
        // The next process knows nothing of the set that went out, and may
        // still save the game when the client reconnects to it (seed 1417).
        g.setUpUnknown = true;
      }
    }
    std::set<std::string> cut;
    if (!lastFile.empty()) cut.insert(setFileOf(lastFile));
    // A process dies whole: another task's save of it (the console's, an
    // after-game save) may be cut between its history copy and its replace,
    // or before its trim, wherever this one died.
    for (const auto& [file, at] : copied) {
      if (s.Now() - at < seconds(2)) cut.insert(file);
    }
    for (const std::string& file : cut) {
      ++strays[file];
      untrimmed.insert(file);
    }
  }

  struct Replaced {
    std::string file, old;
    Clock::time_point at;
  };
  std::vector<Replaced> replacedSets;  // not judged yet
  // When vexo last made a history copy of each file: a save may be under
  // way, its copy made and not trimmed yet.
  std::map<std::string, Clock::time_point> copied;
  void copyMade(const fs::path& path) { copied[setFileOf(path)] = s.Now(); }
  // When the disk last refused a history copy of each file: the save under
  // way was refused with it.
  std::map<std::string, Clock::time_point> refusedCopies;
  void copyRefused(const fs::path& path) { refusedCopies[setFileOf(path)] = s.Now(); }
  // When the disk last refused to make the history folder: a copy of
  // whichever set was being saved then.
  std::optional<Clock::time_point> historyFolderRefused;
  // The disk refused to list the history after a copy: the save under way
  // (its copy just made) keeps one too many until its file's next save.
  void trimRefused() {
    for (const auto& [file, at] : copied) {
      if (s.Now() - at < seconds(2)) untrimmed.insert(file);
    }
  }
  // Judged a moment after the move into place, once the save is over
  // (each of its steps takes a moment), and after an undo of the file
  // under way is answered: the copy it put back has left the history, and
  // the history owes one set fewer only once the line's answer is read.
  void histories() {
    std::vector<Replaced> later;
    for (auto& r : replacedSets) {
      if (s.Now() - r.at < seconds(1) || (undoing.active && undoing.file == r.file)) {
        later.push_back(std::move(r));
      } else {
        history(r.file, r.old, r.at);
      }
    }
    replacedSets = std::move(later);
  }

  void history(const std::string& file, const std::string& old, Clock::time_point replacedAt) {
    const std::string stem = file.substr(0, file.size() - 5) + ".";
    int kept = 0;
    bool found = false;
    const fs::path copies = folder / "history";
    for (const Entry& entry : listFolder(copies)) {  // no history folder: nothing kept
      const std::string& name = entry.name;
      if (!name.starts_with(stem) || !name.ends_with(".json") ||
          !vexoCopyName(name.substr(stem.size(), name.size() - stem.size() - 5)))
        continue;
      ++kept;
      if (found) continue;
      std::error_code gone;
      const fs::path copy = copies / name;
      found = fs::file_size(copy, gone) == old.size() && testing_support::ReadFile(copy) == old;
    }
    // A copy the disk refused stops the save: no set is replaced unkept.
    // No file system lets vexo copy a set and replace it as one step: an
    // edit of the player's that lands between the two is replaced unkept.
    // vexo's save is then the newer intent (the game's or the line's).
    const auto edit = edited.find(file);
    if (!found && edit != edited.end() && replacedAt - edit->second < seconds(1)) {
      w.Note("the player's edit of " + file + " came between vexo's copy and its replace");
      found = true;
      // vexo copied what it read before the edit: nothing, when that was
      // no set or the set it was writing.
      const auto copy = copied.find(file);
      if (copy == copied.end() || replacedAt - copy->second > seconds(1))
        replaced[file] = std::max(0, replaced[file] - 1);
    }
    const int want = std::min(replaced[file], historyKept);
    // A process that died in a save may have left a stray, or a copy not
    // trimmed yet.
    const auto copy = copied.find(file);
    const bool underWay = copy != copied.end() && s.Now() - copy->second < seconds(2);
    const int most =
        std::min(replaced[file] + strays[file], historyKept) + (untrimmed.contains(file) ? 1 : 0) + (underWay ? 1 : 0);
    if (!found) fail("P6: the set replaced in " + file + " is not in the history");
    // Exactly: a copy kept for a save that was never written is a stray,
    // and one fewer lost a set the player may want back.
    if (kept < want || kept > most) {
      fail(base::Sprintf("P6: the history keeps %s sets of %s, not %s", kept, file, want));
    }
  }

  // Whether the client told vexo the game ended: a client that never
  // answered in its post-game phases leaves vexo no way to know.
  bool toldOver(const Game& g) const {
    const size_t from = g.phasesAtEnd > 0 ? g.phasesAtEnd - 1 : 0;
    for (size_t i = from; i < w.PhasesTold().size(); ++i) {
      const std::string& p = w.PhasesTold()[i];
      if (p == "WaitingForStats" || p == "PreEndOfGame" || p == "EndOfGame" || p == "TerminatedInError") return true;
      // The end of a later game is not this one's.
      if (p == "ChampSelect" && i > from) return false;
    }
    return false;
  }
  bool saveOwed(const Game& g) const {
    // A champion whose own set did not set the game up keeps that set.
    const bool itsOwnStays = g.ownStays || (stored(fileOf(g.name)) && (!ownSetUp(g, fileOf(g.name)) || g.setUpUnknown));
    return !g.saved && !g.held && !g.defaultKept && !g.unreadable && g.toldPlayed && (toldOver(g) || g.endToldUnseen) &&
           !itsOwnStays && !g.launchSetNotTaken;
  }

  // P2: each finished game's save, within its window.
  void dueSaves(Duration tick) {
    for (Game& g : games) {
      if (g.closed) continue;
      const auto age = s.Now() - g.ended;
      if (w.ClientReady() && age > seconds(5) && age < seconds(125)) g.ready += tick;
      if (w.FailingAnswers() && !g.saved) g.failing += tick;
      const bool mayGiveUp = g.failing >= seconds(60);
      // A refusal that began and ended between two ticks counts too: the
      // save it refused is tried again seconds later.
      if (refusing || (g.refusalsSeen >= 0 && refusals != g.refusalsSeen)) g.refused += tick;
      g.refusalsSeen = refusals;
      g.unreadable |= !Readable(w.Bindings()) || CountBound(w.Bindings()) == 0;
      // A file that holds the game's bindings already needs no new save;
      // nor does a champion without a set played on the default.
      if (const auto set = stored(fileOf(g.name)); set && hadSinceNamed(g.since, *set, g.until)) g.held = true;
      if (keepsTheDefault(g)) g.defaultKept = true;
      if (stored(fileOf(g.name)) && (!ownSetUp(g, fileOf(g.name)) || g.setUpUnknown)) g.ownStays = true;
      if (nothingBound(g)) g.unreadable = true;
      if (g.unseenEndAt && w.PhasesTold().size() > *g.unseenEndAt) {
        // The next champion select, or the next game launching: vexo reads
        // the game's bindings then, before any set goes out.
        const std::string& next = w.PhasesTold()[*g.unseenEndAt];
        // ... from the client of the game's end, answering then (a client
        // started again may not tell its bindings yet: vexo says it lost them).
        if ((next != "ChampSelect" && next != "GameStart" && next != "FailedToLaunch") ||
            w.ClientGeneration() != g.generation || !w.ClientReady() || w.ErrorRate() != 0) {
          g.excused = true;
        } else {
          g.endToldUnseen = true;
          if (!g.toldAt) g.toldAt = s.Now();
        }
        g.unseenEndAt.reset();
      }
      if (!g.toldAt && toldOver(g)) g.toldAt = s.Now();
      if (g.toldAt && w.ClientReady()) g.readySinceTold += tick;
      // Told the game is over by a client that answers without fail, on a
      // disk that takes writes, vexo saves it within seconds.
      if (!g.excused && !mayGiveUp && g.toldAt && g.readySinceTold > seconds(10) && g.refused == Duration(0) &&
          w.ErrorRate() == 0 && w.ClientGeneration() == g.generation && saveOwed(g)) {
        g.closed = true;
        fail("P2: the game of " + g.name + " was not saved within 10 s of the client telling its end");
        continue;
      }
      // P27: a game that did not take the set sent as it launched is told
      // the player within seconds of its end, as its save would be.
      // The player rebinding one of those events in a reconnect after the
      // game leaves either answer right: vexo may have read before or after.
      if (g.launchSetNotTaken && !keptTheKeysBefore(g.launchBefore, g.launchAfter, w.Bindings())) {
        w.Note("the game of " + g.name + " gives back the keys before its set no more: either is right now");
        g.launchSetNotTaken = false;
        g.excused = true;
      }
      if (g.launchSetNotTaken && !g.notTakenJudged && !g.excused && !mayGiveUp && g.toldPlayed &&
          (toldOver(g) || g.endToldUnseen) && !g.unreadable && g.toldAt && g.readySinceTold > seconds(10) &&
          w.ErrorRate() == 0 && w.ClientGeneration() == g.generation) {
        g.notTakenJudged = true;
        if (!toldNotTaken(g)) {
          fail("P27: the game of " + g.name +
               " did not take the set sent as it launched, and the player was not told in one line");
        }
      }
      // ... and, when the disk refused it, within seconds of the disk
      // taking writes again (vexo tries every 5 s).
      // A save in line behind an older game's of the same set waits for that
      // one's write, then tries at its own pace (every 5 s).
      auto since = std::max(refusalEnded, startedAt);
      if (const auto older = gameWrote.find(fileOf(g.name));
          older != gameWrote.end() && older->second.ended < g.ended && older->second.at >= since) {
        since = older->second.at + seconds(5);
      }
      if (!g.excused && !mayGiveUp && g.refused > Duration(0) && !refusing && !down && g.toldAt &&
          g.readySinceTold > seconds(10) && s.Now() - since > seconds(6) && w.ErrorRate() == 0 &&
          w.ClientGeneration() == g.generation && saveOwed(g)) {
        g.closed = true;
        fail("P2: the game of " + g.name + " was not saved within 6 s of the disk taking writes again");
        continue;
      }
      // A save the disk refused is written within seconds of its taking
      // writes again.
      if (age < minutes(3) + g.refused + g.failing || refusing || w.FailingAnswers()) continue;
      g.closed = true;
      // P16: a save that gave up reading the client tells the player.
      if ((!g.excused || g.giveUpOwed) && mayGiveUp && saveOwed(g) && !toldNotSaved(g)) {
        fail("P16: the save of " + g.name + "'s game gave up while the client answered errors, and said nothing");
        continue;
      }
      if (!g.excused && !mayGiveUp && g.ready >= seconds(20) && saveOwed(g)) {
        fail("P2: the game of " + g.name + " ended and its bindings were not saved");
      }
    }
  }
  // Another champion select: a save still waiting is no longer owed.
  // P1, demanded: a set reaches the client within seconds of each lock-in
  // or change of champion, whenever the champion or the default has a
  // usable set and nothing in the world stood in the way (a client that
  // fails, restarts or cannot tell the pick, a disk that refuses).
  struct Demand {
    Clock::time_point at;
    int64_t champion;
    int generation;
    int refusals;
    Duration within = seconds(10);
  };
  std::optional<Demand> demand;
  Clock::time_point lastTake{};
  bool takeInSelect = false;  // ... in a champion select or its launch, not as a queue started

  int64_t lockedNow = 0;    // in this champion select
  int64_t clientHolds = 0;  // the champion whose set the client took last
  // The set the client took as the game launched, and what it held just
  // before (none: no set went out then in this game).
  struct LaunchTake {
    Spells before, after;
    bool readFirst;  // vexo read what the client held just before it
    int process;     // the vexo process that sent it: one started since knows nothing of it
  };
  std::optional<LaunchTake> launchTake;
  // The client's last whole answer of its bindings.
  struct Answer {
    Clock::time_point at;
    Spells spells;
  };
  std::optional<Answer> lastAnswer;
  // Whether the game did not take that set, as vexo can know it: on every
  // event it changed, the client holds the key before it again.
  bool launchSetNotTaken() const {
    return launchTake && launchTake->readFirst && launchTake->process == w.VexoStarts() &&
           keptTheKeysBefore(launchTake->before, launchTake->after, w.Bindings());
  }
  static bool keptTheKeysBefore(const Spells& before, const Spells& after, const Spells& now) {
    int changed = 0, back = 0;
    for (const auto& [e, text] : after) {
      const auto b = before.find(e);
      const std::string old = b == before.end() ? "" : b->second;
      if (text == old) continue;
      ++changed;
      const auto held = now.find(e);
      back += (held == now.end() ? "" : held->second) == old ? 1 : 0;
    }
    return changed > 0 && back == changed;
  }

  // A queue whose lobby picks (Swiftplay): the pick the game gave, and the
  // other (0: another queue).
  int64_t swiftGiven = 0, swiftOther = 0;
  Clock::time_point swiftSince{};
  void swiftGame(int64_t given, int64_t other) {
    swiftGiven = given;
    swiftOther = other;
    swiftSince = s.Now();
  }
  // P22: in a queue whose lobby picks, the set of the champion the game
  // gave is in the client before the game launches whenever a look every
  // second from the match found could see its champion select: one lasting
  // 1.3 s or more (a second's wait after each look's work, the world's
  // exchanges taking up to 40 ms each), the client answering.
  void swiftStarts(Duration lasted) {
    if (swiftGiven == 0 || lasted < Duration(1300)) return;
    const std::string name = nameOf(swiftGiven);
    // A disk that refused since the queue started may have refused the
    // set's read too.
    if (name.empty() || w.ErrorRate() != 0 || !w.ClientReady() || w.FailingAnswers() || refusing ||
        refusalEnded >= swiftSince || down || startedAt > swiftSince - seconds(30) ||
        w.ReadySince() > swiftSince - seconds(30)) {
      return;
    }
    if (!stored(fileOf(name)) && !stored(fileOf("default"))) return;
    if (clientHolds != swiftGiven) {
      fail(base::Sprintf("P22: champion %s's game launches without its set, its champion select having lasted %s ms",
                         swiftGiven, std::chrono::duration_cast<Duration>(lasted).count()));
    }
  }
  int64_t takenFor = 0;               // the champion of the set the client took last, in this champion select
  Clock::time_point lastGameEnded{};  // of any game played, owed a save or not

  void lockedIn(int64_t champion) {
    if (champion == lockedNow) return;  // the same champion again: nothing new to send
    lockedNow = champion;
    demand.reset();
    // Back to the champion whose set the client took in this champion
    // select, before vexo could read the one between: nothing changed for it.
    if (champion == takenFor) return;
    const std::string name = nameOf(champion);
    if (name.empty() || w.ErrorRate() != 0 || !w.ClientReady() || refusing || down) return;
    if (s.Now() - w.LastSessionPoll() > seconds(10)) return;  // vexo is not following this client yet
    if (!stored(fileOf(name)) && !stored(fileOf("default"))) return;
    // A second's poll and the set's round trips; with the stream open,
    // its lock-in event, or the heartbeat if the event is lost.
    demand = Demand{s.Now(), champion, w.ClientGeneration(), refusals,
                    w.StreamOpen() ? Duration(seconds(4)) : Duration(1500)};
    // A client started again seconds ago is still being set up: it is owed
    // the set as a new client is (seed 40369).
    if (s.Now() - w.ClientStartedAt() < seconds(25)) demand->within = seconds(25);
  }

  // A client (or vexo's process) started again in champion select at
  // `started`, answering now, with a champion locked in: the client gets
  // the set anew.
  void newClient(Clock::time_point started) {
    if (lastTake >= started) return;  // it has the set already
    if (down || lockedNow == 0 || w.Phase() != "ChampSelect" || !w.ClientReady() || w.ErrorRate() != 0 || refusing)
      return;
    const std::string name = nameOf(lockedNow);
    if (name.empty() || (!stored(fileOf(name)) && !stored(fileOf("default")))) return;
    // vexo looks for a client every 15 s while it has none.
    demand = Demand{s.Now(), lockedNow, w.ClientGeneration(), refusals, seconds(25)};
  }

  void demandedSets() {
    if (!demand) return;
    if (lastTake >= demand->at || w.Phase() != "ChampSelect" || w.NoDelegate() ||
        w.ClientGeneration() != demand->generation || !w.ClientReady() || refusals != demand->refusals) {
      demand.reset();
      return;
    }
    // vexo polls a lobby every 10 s: the time counts once it was told of
    // champion select.
    if (w.PhasesTold().empty() || w.PhasesTold().back() != "ChampSelect") {
      demand->at = s.Now();
      return;
    }
    demand->at = std::max(demand->at, w.PhaseToldAt());
    if (s.Now() - demand->at > demand->within) {
      fail(
          base::Sprintf("P1: no set reached the client in the %s ms after champion %s was locked in or the client "
                        "started",
                        std::chrono::duration_cast<Duration>(demand->within).count(), demand->champion));
      demand.reset();
    }
  }

  // P9: with the client's stream up, the set of a pick the stream told
  // vexo of a moment before the game started is in the client when it
  // starts: polling alone could be a second late. The moment is this
  // world's: an exchange with its client takes up to 40 ms and a file step
  // up to 20, and from the event to the set sent vexo takes about six of
  // them (76 ms at the median, 152 at the 99th percentile over 400 seeds),
  // after any step under way.
  static constexpr Duration pickMargin{300};
  void gameStarts() { toldPickSet(true); }
  // ... and any pick the stream told has its set in the client within that
  // moment of the event, the game about to start or not.
  void pickTold() { toldPickSet(false); }
  void toldPickSet(bool gameStart) {
    const auto heard = w.PickHeardAt();
    const int64_t champion = w.Locked();
    if (!heard || s.Now() - *heard < pickMargin || champion == takenFor) return;
    const std::string name = nameOf(champion);
    if (name.empty() || w.ErrorRate() != 0 || !w.ClientReady() || w.ReadySince() > *heard || refusing ||
        refusalEnded > *heard || down)
      return;
    // A set file written since vexo read the pick may be newer than its read.
    auto changedSince = [&](const std::string& file) {
      const auto r = recent.find(file);
      return r != recent.end() && !r->second.empty() && r->second.back().first >= *heard;
    };
    if (changedSince(fileOf(name)) || changedSince(fileOf("default"))) return;
    if (!stored(fileOf(name)) && !stored(fileOf("default"))) return;
    // Past champion select, the game's start judged it already.
    if (!gameStart && (lastTake >= *heard || w.Phase() != "ChampSelect")) return;
    fail(base::Sprintf("P9: %s without a set for champion %s, which the client's stream told vexo of %s ms before",
                       gameStart ? "the game started" : "the client was still", champion,
                       std::chrono::duration_cast<Duration>(s.Now() - *heard).count()));
  }

  // P7: vexo learns each phase of the client it follows within 15 s, its
  // stream up or not (a stream open but silent costs nothing polling alone
  // would find); when the client answers without fail.
  Clock::time_point startedAt{};  // vexo's process last started
  void phasesLearnt() {
    const World::PhaseChange& change = w.LastPhaseChange();
    if (!change.followed || change.at == learntCheck || w.ErrorRate() != 0 || down || startedAt > change.at ||
        w.ClientGeneration() != change.generation || !w.ClientRunning()) {
      return;
    }
    if (!w.PhasesTold().empty() && w.PhasesTold().back() == w.Phase()) return;
    const Duration within = seconds(15);
    // A client answering errors tells no phase: counted from its last error.
    if (w.FailingAnswers()) return;
    if (s.Now() - std::max(change.at, w.FailingUntil()) <= within) return;
    learntCheck = change.at;
    fail(base::Sprintf("P7: vexo did not learn of the phase %s within %s s (the client's stream %s)",
                       w.Phase().empty() ? std::string("None") : w.Phase(),
                       std::chrono::duration_cast<seconds>(within).count(), change.streamUp ? "up" : "not up"));
  }
  Clock::time_point learntCheck{};  // the change judged already

  void newChampSelect() {
    // In a queue whose lobby picks, the set sent as the queue started stays
    // the one out when the game gives that pick.
    // (Taken since the last game's end: a queue left before its game and
    // started again is not sent the same set twice.)
    // A set a champion select left since took (a dodge, a game of another
    // champion) is no queue's: vexo forgets it as that select ends, as in any
    // queue (seeds 4986, 10576).
    // (A game of a champion the list lacks, owed nothing, ended it too.)
    const bool queuedSet = swiftGiven != 0 && clientHolds == swiftGiven && !takeInSelect && lastTake >= lastGameEnded &&
                           (games.empty() || lastTake >= games.back().ended);
    lockedNow = 0;
    launchTake.reset();
    takenFor = queuedSet ? swiftGiven : 0;
    if (!queuedSet) {
      if (lastSet) leftSelect = lastSet;
      lastSet.reset();
    }
    // vexo has not seen the game end (a stream gone silent in game): it
    // reads the game's bindings before this champion select's set goes out,
    // and saves them, when the client answers.
    endSaves();
  }

  // A queue whose lobby picks starts: its set goes out now, as in a
  // champion select, so a game's save not read by then is over too.
  void lobbyQueueStarts() { endSaves(); }

  // The saves a champion select (or a queue's lobby pick) ends.
  void endSaves() {
    const bool endUnseen =
        !w.PhasesTold().empty() && (w.PhasesTold().back() == "InProgress" || w.PhasesTold().back() == "Reconnect");
    for (Game& g : games) {
      if (g.closed || g.excused) continue;
      // Bindings read, and the disk refused them: the save goes on in the
      // next champion select, until the disk takes it.
      if (g.refused > Duration(0) && g.ready >= seconds(20) && w.ErrorRate() == 0) continue;
      if (endUnseen && &g == &games.back() && w.ErrorRate() == 0 && w.ClientReady() && !down &&
          w.ClientGeneration() == g.generation) {
        w.Note("the game of " + g.name + " ended unseen: its save is still due");
        g.unseenEndAt = w.PhasesTold().size();
        continue;
      }
      if (g.failing >= seconds(60) && saveOwed(g) && !down) g.giveUpOwed = true;
      g.excused = true;
      if (g.ready >= seconds(60) && g.refused == Duration(0) && saveOwed(g)) {
        fail("P2: the game of " + g.name + " was not saved in the minute its client answered");
      }
    }
  }
};

}  // namespace sim
