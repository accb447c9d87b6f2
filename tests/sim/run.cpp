#include "sim/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "app/app.h"
#include "base/output.h"
#include "datadragon/cache.h"
#include "discovery/discovery.h"
#include "files/files.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "setup.h"
#include "sim/day.h"
#include "sim/disk.h"
#include "sim/judge.h"
#include "sim/judge_ends.h"
#include "sim/judge_log.h"
#include "sim/judge_stream.h"
#include "sim/judge_window.h"
#include "sim/kept_moves.h"
#include "sim/names.h"
#include "sim/reconnects.h"
#include "sim/save_moves.h"
#include "sim/world.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace sim {
namespace {

std::function<void(const Outcome&)> abandonDay;

// The wait of vexo's worker that the stream's news cuts short, in virtual
// time.
class SimSignal final : public lolclient::Signal {
 public:
  explicit SimSignal(Scheduler& s) : s_(s) {}
  bool WaitFor(std::chrono::milliseconds d) override {
    if (!notified_) {
      waiter_ = s_.Self();
      s_.SleepUnlessWoken(d);
      waiter_.reset();
    }
    const bool notified = notified_;
    notified_ = false;
    return notified;
  }
  void Notify() override {
    notified_ = true;
    if (waiter_) s_.Wake(*waiter_);
  }

 private:
  Scheduler& s_;
  bool notified_ = false;
  std::optional<uint64_t> waiter_;
};

}  // namespace

void SetAbandonDay(std::function<void(const Outcome&)> hook) { abandonDay = std::move(hook); }

Outcome RunSeed(uint64_t seed, std::chrono::hours length) {
  // What an earlier day in this process left behind must not steer this one.
  discovery::ForgetClientFound();
  testing_support::ScopedTempDir home;
  testing_support::ScopedEnv homeVar("HOME", home.path().string());
  base::ScopedOutputCapture out;
  // Declared before the scheduler, whose watchdog may read them.
  Outcome outcome;
  std::function<void(const std::string&)> stalled;
  Scheduler s(seed, [&](const std::string& task) { stalled(task); });
  World w(s, seed);
  WindowJudge* windowJudge = nullptr;  // set once the judge is
  LogJudge* logJudge = nullptr;        // ... and the log's
  // The log, on the day's own time line; the record's own date is the
  // host's and tells nothing.
  plog::ScopedSink sink([&](std::string_view r) {
    const size_t text = r.find(' ', r.find(' ') + 1);
    std::string record(r.substr(text == std::string_view::npos ? 0 : text + 1));
    while (!record.empty() && record.back() == '\n') record.pop_back();
    w.Note("  log: " + record);
    if (windowJudge) windowJudge->logged(record);
    if (logJudge) logJudge->record(r);
  });
  const auto start = s.Now();
  // vexo finds its folders as it does on a Mac, from the day's home.
  const opsys::OpSys mac(opsys::mac, "darwin");
  const fs::path folder = home.path() / "Documents" / "VexoData";
  if (const auto found = settingsdb::SettingsFolder(mac); !found || *found != folder) {
    outcome.kept = false;
    outcome.broken = "P8: vexo looks for its sets in " + (found ? found->string() : found.error().Text());
    return outcome;
  }
  // A first start finds no folder; a later one finds it.
  if (!chance(w, 30)) fs::create_directories(folder);
  testing_support::RefusingEnv disk;
  Disk vexoDisk(disk);
  // Draws for how the day looks, apart from the world's: a day found
  // before they existed plays as it did.
  std::mt19937_64 looks(seed ^ 0x6c6f6f6b73ULL);
  auto likely = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(looks) < percent; };
  // The real client's sessions are whole, and each costs vexo (and the
  // day) a decode of 3 kB, and days of them are slow: one in 25 runs every
  // part of the session's reading.
  w.SetFullSessions(likely(4));
  const fs::path cache = datadragon::CacheFolder(mac).value_or(home.path() / "cache");
  // A player who ran vexo at earlier patches has their lists kept.
  if (likely(25)) {
    fs::create_directories(cache);
    testing_support::WriteFile(cache / "champion-15.14.1-en_US.json", simulator::DefaultChampionList());
    if (likely(50)) testing_support::WriteFile(cache / "champion-lolpatch_7.20-en_US.json", "{}");
  }
  // A player who removed the default their first start made: none is made
  // again.
  if (likely(40)) {
    fs::create_directories(folder);
    testing_support::WriteFile(folder / firstStartMarker, "");
  }
  datadragon::KnownChampions known(datadragon::ChampionListCache{cache});
  // Days may run one after another in one process (the tests'): each
  // leaves no trace of its folder or list for the next.
  struct DayFolder {
    DayFolder(const fs::path& folder, const datadragon::KnownChampions& known) {
      daySets() = DaySets{folder, [&known] { return known.Get(); }, {}, nullptr, {}};
    }
    ~DayFolder() { daySets() = DaySets{}; }
    DayFolder(const DayFolder&) = delete;
    DayFolder& operator=(const DayFolder&) = delete;
  } dayFolder(folder, known);
  int tasks = 0;
  // The kept saves' disk: on some days vexo dies now and then halfway
  // through keeping one, so that what the keep left waits for the next
  // start. Drawn apart from the world's, and taking no virtual time, so
  // that other days play as they did.
  Disk keptDisk(files::DefaultEnv());
  std::mt19937_64 keepCuts(seed ^ 0x6b65657073ULL);
  const bool cutKeeps = keepCuts() % 3 == 0;
  app::Surroundings surroundings{
      .listProcesses = [&] { return w.Listing(); },
      .connect = [&](const discovery::ClientInfo& info) -> std::shared_ptr<const lolclient::LoLClient> {
        return std::make_shared<lolclient::LoLClient>(w.NewHttp(), info.authToken,
                                                      base::Sprintf("https://127.0.0.1:%s/", info.port));
      },
      .streamTo = [&](const discovery::ClientInfo& info) -> lolclient::StreamDialer {
        return [&w, info] { return w.DialStream(info); };
      },
      .newSignal = [&]() -> std::unique_ptr<lolclient::Signal> { return std::make_unique<SimSignal>(s); },
      .staticData = [&] { return std::make_unique<datadragon::DataDragonClient>(w.NewHttp(), "http://static.sim/"); },
      .now = [&] { return s.Now(); },
      .sleep = [&](Duration d) { s.Sleep(d); },
      .spawn = [&](std::function<void()> task) { s.Spawn("task " + std::to_string(++tasks), std::move(task)); },
      .writeHint = "",
      .saveHint = "",
      .inputIsConsole = false,
      .logFile = "",
      // Outside the sets folder, which the day's disk refuses: a save kept
      // there outlives the process that kept it.
      .unsaved = std::make_shared<settingsdb::UnsavedGames>(cache / "unsaved", keptDisk),
      .atLogin = nullptr,
  };
  // The client's event stream: some days vexo opens none, as it is built
  // for the players today, and some days the client has none (vexo polls
  // as it always did); on the others it now and then drops its
  // connections, refuses new ones or falls silent for a while. Drawn apart
  // from the world's.
  std::mt19937_64 streamFaults(seed ^ 0x6661756c7473ULL);
  auto roll = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(streamFaults);
  };
  auto within = [&](Duration low, Duration high) { return Duration(roll(low.count(), high.count())); };
  const int64_t streamDay = roll(0, 99);
  if (streamDay < 15) surroundings.streamTo = nullptr;
  const bool serveStream = streamDay >= 25;
  // A Mac's words on where to allow access to Documents, some days.
  if (likely(50)) {
    surroundings.writeHint = app::WriteHint(mac);
    surroundings.saveHint = app::SaveHint(mac);
  }
  Checker checker(s, w, folder, start);
  // Some days the client runs in Chinese and serves the real Chinese
  // client's champion list; the judge reads the names from that list on
  // its own. Drawn apart from the world's, so that other days play as they
  // did.
  std::mt19937_64 language(seed ^ 0x7a685f434eULL);
  const fs::path chineseList = VEXO_SHARED_FIXTURES "/real/lcu-champion-summary-zh_CN-2026.json";
  if (language() % 5 == 0 && fs::exists(chineseList)) {
    const std::string document = testing_support::ReadFile(chineseList);
    ChampionList english;
    if (auto list = ReadLocalList(document);
        list && models::DecodeChampionMap(simulator::DefaultChampionList(), english)) {
      w.SetLanguage("zh_CN", document);
      checker.localNames = ByEnglishName(english, *list);
      checker.localList = std::move(*list);
    }
  }
  const LocalList* const localList = checker.localList ? &*checker.localList : nullptr;
  WindowJudge windowPromises{checker, cache};
  windowJudge = &windowPromises;
  EndsJudge endsPromises{checker};
  SaveJudge saveJudge{checker};
  saveJudge.install();
  // vexo's log, where it keeps it on a Mac.
  LogJudge logPromises{checker, vexo::LogFile(mac).value_or(home.path() / "vexo.log")};
  surroundings.logFile = files::PathToUtf8(logPromises.path);
  logPromises.holds(seed);
  logJudge = &logPromises;
  struct Unset {
    WindowJudge*& judge;
    LogJudge*& log;
    ~Unset() { judge = nullptr, log = nullptr; }
  } unset{windowJudge, logJudge};
  w.onServiceAsked = [&](const std::string& url) { windowPromises.serviceAsked(url); };
  StreamJudge streamPromises{checker};
  w.onPhaseStreamed = [&](const std::string& phase) { streamPromises.phaseStreamed(phase); };
  disk.beforeReplace = [&](const fs::path& from, const fs::path& to) {
    const std::string name = to.filename().string();
    if (to.parent_path() != folder || !name.ends_with(".json") || !fs::exists(to)) return;
    const std::string old = testing_support::ReadFile(to);
    if (!old.empty() && old != testing_support::ReadFile(from)) ++checker.replaced[name];
  };
  // The judge sees each set vexo writes or removes as it happens, before
  // anything the player does next.
  disk.afterChange = [&](const fs::path& path) {
    if (path.parent_path() == folder && path.filename().string().ends_with(".json")) checker.observe(path);
    if (path.parent_path() == folder / "history" && fs::exists(path)) checker.copyMade(path);
  };
  disk.onRefused = [&](std::string_view step, const fs::path& path) {
    if (path == folder / "history") {
      // The history folder itself: not made, so no copy of the set being
      // saved; or not listed, so the save's trim left one copy too many.
      if (step == "make folders") checker.historyFolderRefused = s.Now();
      if (step == "list") checker.trimRefused();
      return;
    }
    if (path.parent_path() != folder / "history") return;
    if (step == "remove") {
      // A copy for a save that failed, left in the history.
      ++checker.strays[Checker::setFileOf(path)];
    } else {
      checker.copyRefused(path);
    }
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
    if (everything) checker.readsRefusedUntil = Clock::time_point::max();
    ++checker.refusals;
    refusedAtStart = between(w, seconds(5), minutes(30));
    w.Note(std::string("the day begins with the disk refusing ") + (everything ? "every access" : "writes"));
  }
  checker.console = !chance(w, 10);
  surroundings.inputIsConsole = checker.console;
  // vexo's process: its tasks are one group of the scheduler's, which a
  // crash kills; a new process then starts on the same folder.
  std::vector<std::unique_ptr<app::Program>> programs;
  int process = 0;
  // Now and then the player types a name just after vexo starts, and vexo
  // dies halfway through writing that set; a scanner holds the new file a
  // while (as Windows' does), so the next start cannot remove it, and the
  // player types the name again once vexo is back. Drawn apart from the
  // world's, so that other days play as they did.
  std::mt19937_64 scans(seed ^ 0x7363616e73ULL);
  auto scanBetween = [&](Duration from, Duration to) {
    return Duration(std::uniform_int_distribution<Duration::rep>(from.count(), to.count())(scans));
  };
  struct CutAtStart {
    bool armed = false;
    bool retype = false;  // the player types the line again at the next start
    int creates = 0;      // files this process created
    std::string line;
    fs::path left;  // what the cut write left, held until `heldUntil`
    Clock::time_point heldUntil{};
  } cut;
  auto startVexo = [&] {
    ++process;
    // A new process in every way vexo can tell: it has found no client yet,
    // and draws its own temporary names.
    discovery::ForgetClientFound();
    files::ForgetTemporaryNames();
    auto store = std::make_shared<settingsdb::SettingsDB>(
        folder, mac, [&] { return w.WallNow(); }, vexoDisk, app::SetFileNames(known));
    logPromises.processStarts();
    programs.push_back(std::make_unique<app::Program>(surroundings, store, known));
    s.SpawnIn(process, "console", [&program = *programs.back(), &w] { program.Run(w.Input()); });
    cut.creates = 0;
    if (std::exchange(cut.retype, false)) {
      s.Spawn("typing again", [&, line = cut.line] {
        s.Sleep(scanBetween(seconds(1), seconds(4)));
        w.Note("player types again the line vexo died saving");
        checker.typeThis(line);
      });
    } else if (scans() % 12 == 0) {
      cut.armed = true;
      cut.line.clear();
      s.Spawn("typing at start", [&] {
        s.Sleep(scanBetween(seconds(1), seconds(3)));
        cut.line = SomeTypedName(scans, *known.Get());
        checker.typeThis(cut.line);
      });
    }
  };
  startVexo();
  // Each step of vexo's file work takes a moment.
  vexoDisk.pause = [&] { s.Sleep(Duration(std::uniform_int_distribution<int>(1, 20)(w.Rng()))); };
  // Some days vexo's process dies now and then, at a step of a write.
  bool crashArmed = false;
  bool crashOnDisk = true;  // or as vexo talks to the client
  // Drawn apart from the world's: a day of disk crashes found before
  // crashes at requests existed plays as it did.
  std::mt19937_64 crashKinds(seed ^ 0x6372617368ULL);
  if (chance(w, 30)) {
    s.Spawn("crashes", [&] {
      for (;;) {
        s.Sleep(between(w, minutes(10), std::chrono::hours(3)));
        crashArmed = true;
        crashOnDisk = crashKinds() % 2 == 0;
      }
    });
  }
  fs::path lastFile;  // of the last file step: a step of a folder is about it
  vexoDisk.dies = [&](std::string_view step, const fs::path& path) {
    if (step != "sync the folder" && step != "make folders" && step != "list") lastFile = path;
    if (step == "create") ++cut.creates;
    if (cut.armed && cut.creates > 3) cut.armed = false;
    if (cut.armed && !cut.line.empty() && step == "write" && path.parent_path() == folder) {
      cut.armed = false;
      cut.retype = true;
      cut.left = path;
      cut.heldUntil = s.Now() + scanBetween(seconds(40), minutes(2));
      w.Note("a scanner holds " + path.filename().string() + " a while");
      return true;
    }
    return crashArmed && crashOnDisk && step != "read" && step != "list" && step != "make folders" && chance(w, 40);
  };
  // vexo's process dies (`where` says at what), its work under way lost.
  auto crash = [&](const std::string& where, const fs::path& file, std::function<void()> whileDown = nullptr) {
    crashArmed = false;
    // What the process said is its own, not the next one's.
    endsPromises.window(out.Text());
    w.Note("vexo's process dies " + where);
    checker.crashed(file);
    w.NoteVexoStarted();
    s.SpawnIn(0, "restart", [&, whileDown] {
      s.Sleep(between(w, seconds(1), seconds(30)));
      if (whileDown) whileDown();
      w.Note("vexo starts again");
      const auto started = s.Now();
      startVexo();
      checker.down = false;
      checker.startedAt = started;
      // A process started in champion select sends the set it owes.
      checker.newClient(started);
      // P11: what a write cut short left is gone once vexo ran again, on a
      // disk that lets it look and remove.
      const auto strays = strayFiles(folder);
      const int refusals = checker.refusals;
      const int crashes = checker.crashes;
      const bool refusing = checker.refusing;
      s.Sleep(seconds(7));
      if (strays.empty() || refusing || checker.refusing || refusals != checker.refusals ||
          crashes != checker.crashes) {
        return;
      }
      for (const std::string& stray : strayFiles(folder)) {
        if (fs::path(stray).filename() == cut.left.filename() && s.Now() < cut.heldUntil + seconds(7)) continue;
        if (std::find(strays.begin(), strays.end(), stray) != strays.end()) {
          checker.fail("P11: " + stray + " is left in the sets folder, after vexo started again");
          return;
        }
      }
    });
    s.Kill(process);
  };
  // The player closes vexo now and then while a game's save waits for the
  // disk, and may edit that champion's set before starting it again. Drawn
  // apart from the world's, as the crashes are.
  std::mt19937_64 closes(seed ^ 0x636c6f736573ULL);
  s.Spawn("closes", [&] {
    for (;;) {
      s.Sleep(seconds(20));
      if (checker.down) continue;
      for (const Checker::Game& g : checker.games) {
        if (g.closed || g.saved || g.keptAcross || !checker.toldRefused(g) || closes() % 8 != 0) continue;
        std::function<void()> edit;
        if (closes() % 3 == 0) {
          edit = [&, file = fileOf(g.name)] {
            Spells set;
            set[someEvent(w)] = keyText(w);
            w.Note("player edits " + file + " while vexo is closed");
            checker.edit(file, SpellsText(set));
          };
        }
        crash("as the player closes it, the save of " + g.name + "'s game waiting for the disk", fs::path(),
              std::move(edit));
        break;
      }
    }
  });
  SaveMoves saveMoves{w,
                      s,
                      checker,
                      saveJudge,
                      known,
                      out,
                      disk,
                      keptDisk,
                      cache,
                      [&](const std::string& where, std::function<void()> whileDown) {
                        crash(where, fs::path(), std::move(whileDown));
                      },
                      std::mt19937_64(seed ^ 0x7361766573ULL)};
  if (cutKeeps) {
    keptDisk.dies = [&](std::string_view step, const fs::path& path) {
      return step == "write" && files::IsTemporaryName(path.filename().string()) && keepCuts() % 2 == 0;
    };
    keptDisk.crash = [&](std::string_view step, const fs::path& path) {
      crash(base::Sprintf("at the step \"%s\" of unsaved/%s", step, path.filename().string()), fs::path());
    };
  }
  vexoDisk.holds = [&](const fs::path& path) { return path == cut.left && s.Now() < cut.heldUntil; };
  vexoDisk.crash = [&](std::string_view step, const fs::path& path) {
    crash(base::Sprintf("at the step \"%s\" of %s", step, path.filename().string()),
          lastFile.parent_path() == folder || lastFile.parent_path() == folder / "history" ? lastFile : fs::path());
  };
  // ... or as it talks to the client: between a read and what it does with
  // it, or just after the client took a set.
  w.onExchange = [&](const http::Request& request, bool answered) {
    // The phase is asked most: dying at the rarer requests (a pick read,
    // a set sent, bindings read for a save) is what tests the most.
    if (!crashArmed || crashOnDisk || !chance(w, request.url.ends_with("/lol-gameflow/v1/session") ? 1 : 25)) return;
    const size_t path = request.url.find('/', std::string_view("https://").size());
    crash(base::Sprintf("%s %s %s", answered ? "as the client answers" : "as it sends", request.method,
                        path == std::string::npos ? request.url : request.url.substr(path)),
          fs::path());
  };
  checker.said = [&] { return out.Text(); };
  w.onPickTold = [&] {
    s.Spawn("pick pace", [&] {
      s.Sleep(Checker::pickMargin);
      checker.pickTold();
    });
  };
  w.onTake = [&](const World::Sent& sent) { checker.taken(sent); };
  // A key changed in champion select at the moment vexo reads the keys:
  // whatever vexo sends after that read must not undo it.
  w.onBindingsAnswered = [&](const Spells& told) { checker.bindingsRead(told); };
  w.onBindingsRead = [&] {
    if (w.Phase() == "ChampSelect" && chance(w, 25)) w.Rebind(someEvent(w), keyText(w));
  };
  const int rates[] = {0, 0, 5, 50};
  w.SetErrorRate(pick(w, rates));
  w.SetTeams(!chance(w, 10));  // a client whose sessions name no teams
  if (chance(w, 20)) w.SetService(chance(w, 50) ? World::Service::down : World::Service::errorPages);
  w.Note(base::Sprintf("seed %s: %s errors in 1000 answers", seed, w.ErrorRate()));
  if (streamDay < 15) {
    w.Note("vexo opens no stream");
  } else if (streamDay < 25) {
    w.SetStreamFault(World::StreamFault::absent);
  } else {
    s.Spawn("stream faults", [&] {
      for (;;) {
        s.Sleep(within(minutes(2), std::chrono::hours(2)));
        const int64_t kind = roll(0, 3);
        if (kind <= 1) {
          w.DropStreams();
          continue;
        }
        w.SetStreamFault(kind == 2 ? World::StreamFault::refusing : World::StreamFault::stalled);
        s.Sleep(within(seconds(10), minutes(10)));
        w.SetStreamFault(World::StreamFault::none);
      }
    });
  }
  s.Spawn("world", [&] {
    // Often vexo runs first, and the player opens the client later.
    if (chance(w, 30)) s.Sleep(between(w, seconds(1), minutes(10)));
    w.StartClient();
    for (;;) playGame(w, s, checker, outcome.games);
  });
  checker.typeAName = [&] { typeLine(w, s, checker, SomeTypedName(w.Rng(), *known.Get(), localList), known, out); };
  checker.typeThis = [&](const std::string& line) { typeLine(w, s, checker, line, known, out); };
  s.Spawn("player", [&] { playerMoves(w, s, checker, known, out, cache); });
  // Now and then the player lists a set's history or puts its last one
  // back. Drawn apart from the world's, so that other days play as they did.
  std::mt19937_64 undos(seed ^ 0x756e646fULL);
  if (undos() % 3 == 0) {
    s.Spawn("undos", [&] {
      for (;;) {
        s.Sleep(Duration(std::uniform_int_distribution<int64_t>(60'000, 3'600'000)(undos)));
        typeUndo(w, s, checker, undos, known, out);
      }
    });
  }
  s.Spawn("disk", [&] { diskMoves(w, s, checker, disk, refusedAtStart); });
  s.Spawn("error spells", [&] { errorSpells(w, s); });
  saveMoves.Start();
  KeptMoves keptMoves{w,
                      s,
                      checker,
                      disk,
                      [&](const std::string& where, std::function<void()> whileDown) {
                        crash(where, fs::path(), std::move(whileDown));
                      },
                      std::mt19937_64(seed ^ 0x6b657074ULL)};
  keptMoves.Start();
  // P8: the start says where the sets are, and whether the folder can be
  // used now.
  s.Spawn("start", [&] {
    s.Sleep(seconds(1));
    const std::string said = out.Text();
    if (said.find("Sets are kept in " + folder.string() + "\n") == std::string::npos) {
      checker.fail("P8: the start did not say where the sets are kept");
    }
    if (said.find("vexo keeps its log in " + surroundings.logFile + "\n") == std::string::npos) {
      checker.fail("P8: the start did not say where the log is kept");
    }
    const bool warned = said.find("vexo keeps running, and uses the folder as soon as it can") != std::string::npos;
    if (warned != (refusedAtStart > Duration(0))) {
      checker.fail(warned ? "P8: the start said the folder cannot be used, while it could"
                          : "P8: the start did not say the folder cannot be used");
    }
  });
  s.Spawn("judge", [&] {
    uint64_t ticks = 0;
    int reachedChecked = 0;          // the client generation P10 is done with
    uint64_t listingFailuresAt = 0;  // listing failures before the client started
    Clock::time_point streamChecked{}, streamSeenOpen{};
    // The folder's strays at the last two looks, the refusals so far then
    // (-1: refusing) and vexo's deaths.
    struct Look {
      std::vector<std::string> strays;
      int refusals;
      int crashes;
    };
    std::vector<Look> folderLooks;
    for (Clock::time_point quiet = s.Now();; ++ticks) {
      s.Sleep(seconds(2));
      // The files seam shows the judge every write of vexo's as it is
      // made; a look at the folder now and then finds any other.
      if (ticks % 60 == 0) checker.audit();
      if (ticks % 5 == 0) windowPromises.window(out.Text());
      if (ticks % 5 == 0) endsPromises.window(out.Text());
      streamPromises.tick();
      if (ticks % 30 == 0) windowPromises.folders();
      checker.histories();
      checker.dueSaves(seconds(2));
      checker.demandedSets();
      checker.phasesLearnt();
      // P10: a client that starts while vexo follows none is reached within
      // seconds (a listing every 2 s, then the setup's champion list from
      // the cache or the service), unless a listing failed meanwhile.
      if (!w.ClientRunning()) {
        listingFailuresAt = w.ListingFailures();
      } else if (w.ClientGeneration() != reachedChecked) {
        const auto started = w.ClientStartedAt();
        const bool owed = checker.startedAt + seconds(3) <= started;
        // A client that started again: vexo learns the old one is gone
        // from its stream's close at once, or else from its next poll.
        const bool unnoticed =
            w.ClientGeneration() > 1 && !w.StreamOpenAtStop() && started - w.ClientStoppedAt() < seconds(10);
        const Duration reachWithin = unnoticed ? seconds(15) : seconds(5);
        const bool excused = checker.down || w.ListingFailures() != listingFailuresAt;
        if (w.ClientReachedAt() || !owed || excused) {
          reachedChecked = w.ClientGeneration();
        } else if (s.Now() - started > reachWithin) {
          reachedChecked = w.ClientGeneration();
          checker.fail(
              base::Sprintf("P10: the client started %s s ago, while vexo followed none, and vexo has not "
                            "reached it",
                            std::chrono::duration_cast<seconds>(s.Now() - started).count()));
        }
      }
      // P11: nothing but sets and their history stays in the sets folder:
      // a temporary file lives for the moment of its write; one that came
      // between two looks with no fault or new process around them is gone
      // by the next look. (What a fault left, the next start removes.)
      if (ticks % 30 == 0) {
        const Look look{strayFiles(folder), checker.refusing ? -1 : checker.refusals, checker.crashes};
        auto clean = [](const Look& a, const Look& b) {
          return a.refusals != -1 && a.refusals == b.refusals && a.crashes == b.crashes;
        };
        if (folderLooks.size() == 2 && clean(folderLooks[0], folderLooks[1]) && clean(folderLooks[1], look)) {
          for (const std::string& stray : look.strays) {
            const auto in = [&](const Look& l) {
              return std::find(l.strays.begin(), l.strays.end(), stray) != l.strays.end();
            };
            if (!in(folderLooks[0]) && in(folderLooks[1]))
              checker.fail("P11: " + stray + " is left in the sets folder");
          }
        }
        folderLooks.push_back(look);
        if (folderLooks.size() > 2) folderLooks.erase(folderLooks.begin());
      }
      // P12: a client that serves its stream has vexo on it, within the
      // minute the redials' back-off may take, plus a setup. A connection
      // vexo opened and closed between two looks was open all the same.
      if (w.StreamOpen()) streamSeenOpen = s.Now();
      streamSeenOpen = std::max(streamSeenOpen, w.StreamLastOpen());
      if (serveStream && w.StreamFaultNow() == World::StreamFault::none && w.ClientRunning() && !checker.down &&
          s.Now() - std::max({streamSeenOpen, w.StreamServedSince(), checker.startedAt, w.ClientStartedAt()}) >
              seconds(90) &&
          s.Now() - streamChecked > minutes(10)) {
        streamChecked = s.Now();
        checker.fail("P12: the client has served its stream for 90 s, and vexo has not had it open");
      }
      // P7: vexo keeps watching a client that answers.
      if (!w.ClientReady()) quiet = s.Now();
      if (s.Now() - std::max(quiet, w.LastSessionPoll()) > minutes(3)) {
        checker.fail("P7: vexo stopped asking the client for its phase");
      }
    }
  });
  auto tell = [&] {
    if (!checker.broken.empty()) {
      outcome.kept = false;
      outcome.broken = checker.broken;
    }
    for (const Event& e : w.Events()) {
      outcome.trace += base::Sprintf("%s s  %s\n", std::chrono::duration_cast<seconds>(e.at - start).count(), e.text);
    }
    outcome.trace += "--- said\n" + out.Text();
  };
  // P7: every task waits in virtual time, or the day would stand still.
  // The task that blocked holds the day's thread: the day is told from the
  // watchdog's, and the process ends.
  stalled = [&](const std::string& task) {
    checker.fail("P7: the task \"" + task + "\" blocked outside virtual time");
    tell();
    if (abandonDay) abandonDay(outcome);
    std::fprintf(stderr, "%s\n%s\n", outcome.broken.c_str(), outcome.trace.c_str());
  };
  // Step by step, so that a broken promise stops the day where it broke.
  for (auto until = start; until < start + length && checker.broken.empty();) {
    until += minutes(1);
    s.RunUntil(until);
  }
  tell();
  plog::SetBeforeFatalExit(nullptr);
  return outcome;
}

}  // namespace sim
