#include "ui/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <tuple>

#include "base/format.h"
#include "base/output.h"
#include "base/version.h"
#include "files/files.h"
#include "json/json.h"
#include "plog/plog.h"
#include "simulator.h"
#include "support/files_and_env.h"

namespace ui {
namespace {

using testing::HasSubstr;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

const std::string banner =
    base::Sprintf("vexo %s is running. Leave this window open: your keys switch by themselves. Type help for more.\n",
                  base::Version());
// Said once the input is closed.
constexpr const char* closed =
    "Typing no longer works: this window's input is closed. vexo goes on sending and saving your sets; start it "
    "again to save one by name.\n";
constexpr const char* notRunning =
    "Not saved: the League of Legends client is not running or not ready. Open it, then type the name again.\n";

using ChampionMap = std::map<std::string, models::Champion>;

std::shared_ptr<const ChampionMap> championsOf(
    std::initializer_list<std::tuple<const char*, const char*, const char*>> list) {
  auto champions = std::make_shared<ChampionMap>();
  for (auto [key, id, name] : list) {
    (*champions)[key].Key = key;
    (*champions)[key].ID = id;
    (*champions)[key].Name = name;
  }
  return champions;
}

class Console : public testing::Test {
 protected:
  Console() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    sim_ = simulator::ClientSimulator::Start({});
    if (sim_ == nullptr) return;
    lolClient_ = lolclient::NewLoLClient(sim_->Token(), "https://127.0.0.1:%s/", std::to_string(sim_->Port()));
    base::ScopedOutputCapture quiet;
    store_ = *settingsdb::NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  }

  void SetUp() override {
    if (sim_ == nullptr) GTEST_SKIP() << "no client simulator (see VEXO_TEST_SIMULATOR)";
  }

  // The worker's connector is the simulator's; no other client is found.
  ClientAccess followed() {
    return {[this] { return lolClient_; }, [this] { return finds_++, nullptr; }};
  }

  std::unique_ptr<UI> console(std::istream& input, ClientAccess clients, std::string hint = "") {
    return NewUI(
        std::move(clients), store_, input, [this] { return champions_; }, std::move(hint));
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(store_->Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;  // the home directory on POSIX and on Windows
  std::unique_ptr<simulator::ClientSimulator> sim_;
  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> store_;
  std::shared_ptr<const ChampionMap> champions_ = championsOf({{"103", "Ahri", "Ahri"},
                                                               {"145", "Kaisa", "Kai'Sa"},
                                                               {"36", "DrMundo", "Dr. Mundo"},
                                                               {"62", "MonkeyKing", "Wukong"},
                                                               {"82", "Mordekaiser", "Mordekaiser"},
                                                               {"25", "Morgana", "Morgana"},
                                                               {"777", "Con", "Con"}});
  int finds_ = 0;
  std::vector<std::string> log_;
  plog::ScopedSink sink_{[this](std::string_view r) { log_.emplace_back(r); }};
};

TEST_F(Console, StoresTheClientsBindingsUnderTypedNames) {
  std::istringstream input(
      "\"KaI'sA\"\r\n\n\"\"\n \" \" \ndefault\ncon\nPok\xe9mon\nDr. Mundo\nlast line without a line feed");
  base::ScopedOutputCapture out;
  auto ui = console(input, followed());
  EXPECT_EQ(ui->Loop().Text(), "EOF");
  EXPECT_TRUE(ui->InputEnded());

  // Quotes and spaces alone are no name: nothing is stored as ".json".
  const std::string empty = "Empty input. Please try again\n";
  EXPECT_EQ(out.Text(), std::string(banner) + "Key bindings saved for Kai'Sa.\n" + empty + empty + empty +
                            "Key bindings saved as the default set.\n" +
                            "Cannot save key bindings under \"Con\": a name may not hold < > : \" / \\ | ? * or "
                            "control characters, nor be a device name such as con or nul. Please enter another "
                            "champion name.\n" +
                            "Cannot save key bindings under that name: it is not UTF-8 text. Please type the name "
                            "again, or set the console to UTF-8.\n" +
                            "Key bindings saved for Dr. Mundo.\n" + closed);
  const std::string client = *json::Encode(*lolClient_->GetKeyBindings());
  for (const char* file : {"kai'sa.json", "default.json", "dr. mundo.json"}) {
    EXPECT_EQ(testing_support::ReadFile(store_->Path() / file), client) << file;
  }
  EXPECT_EQ(files().size(), 3u);
  EXPECT_EQ(finds_, 0) << "the connector followed answered";
}

// A request that fails looks for the client afresh and asks once more; only
// when no client answers is the name not saved, and the console goes on.
TEST_F(Console, AFailedRequestFindsTheClientAgain) {
  // A connector to the client as it was before it was started again: its
  // port no longer answers.
  auto stale = lolclient::NewLoLClient(sim_->Token(), "https://127.0.0.1:%s/", "1");
  using Connector = std::shared_ptr<const lolclient::LoLClient>;
  struct Case {
    const char* what;
    Connector current, found;
    bool saved;
    int finds;
    bool lookFails = false;  // the system would not list the processes
  } cases[] = {
      {"the client was started again", stale, lolClient_, true, 1},
      {"no worker has found it yet", nullptr, lolClient_, true, 1},
      {"the client is gone", stale, nullptr, false, 1},
      {"no client at all", nullptr, nullptr, false, 1},
      {"the client answers errors", lolClient_, lolClient_, false, 1},
      {"the listing fails", stale, nullptr, false, 1, true},
      // Well before the connector's own limit: the player waits on it.
      {"the client takes the connection and never answers", lolClient_, lolClient_, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->ClearFaults();
    if (std::string(c.what) == "the client answers errors") {
      sim_->SetFault("GET", "lol-game-settings/v1/input-settings",
                     simulator::Fault{simulator::Fault::Kind::status, 500, "{}", {}});
    }
    if (std::string(c.what).starts_with("the client takes the connection")) {
      sim_->SetFault("GET", "lol-game-settings/v1/input-settings",
                     simulator::Fault{simulator::Fault::Kind::hang, 200, "", std::chrono::milliseconds(3000)});
    }
    std::filesystem::remove_all(store_->Path());
    finds_ = 0;
    // A loose form: its champion is named with the outcome alone.
    std::istringstream input("kaisa\nmor\n");
    base::ScopedOutputCapture out;
    auto ui = console(input, {[&] { return c.current; },
                              [&]() -> base::Result<Connector> {
                                ++finds_;
                                if (c.lookFails) return base::Fail("ps exited with status 1");
                                return c.found;
                              }});
    EXPECT_EQ(ui->Loop().Text(), "EOF") << "the console goes on";
    const std::string reply =
        c.saved       ? std::string("Key bindings saved for Kai'Sa.\n")
        : c.lookFails ? "Not saved: vexo could not look for the client: ps exited with status 1. Type the name again.\n"
                      : notRunning;
    EXPECT_EQ(out.Text(),
              banner + reply + "\"mor\" could be Mordekaiser or Morgana. Please type more of the name.\n" + closed);
    EXPECT_EQ(std::filesystem::exists(store_->Path() / "kai'sa.json"), c.saved);
    EXPECT_EQ(finds_, c.finds);
  }
}

// Names are checked against the champions: one that names none, or
// several, is answered and not stored.
TEST_F(Console, NamesAreCheckedAgainstTheChampions) {
  std::istringstream input(" \"Ahri\" \nkaisa\nmor\nahrii\nasdf\nDEFAULT\nMonkeyKing\ndefualt\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  const std::string unknown = " Type the name as the game shows it in English (for example Kai'Sa), or \"default\".\n";
  EXPECT_EQ(out.Text(), std::string(banner) + "Key bindings saved for Ahri.\n" + "Key bindings saved for Kai'Sa.\n" +
                            "\"mor\" could be Mordekaiser or Morgana. Please type more of the name.\n" +
                            "No champion is called \"ahrii\". Did you mean Ahri?" + unknown +
                            "No champion is called \"asdf\"." + unknown + "Key bindings saved as the default set.\n" +
                            "Key bindings saved for Wukong.\n" +
                            "No champion is called \"defualt\". Did you mean \"default\"?" + unknown + closed);
  EXPECT_EQ(files(), (std::vector<std::string>{"ahri.json", "default.json", "kai'sa.json", "wukong.json"}));
}

// In the client's language: any name its list gives, answered in the name
// typed with the English beside it, and stored under the English name.
TEST_F(Console, NamesOfTheClientsLanguage) {
  auto champions = std::make_shared<ChampionMap>(*champions_);
  champions->at("103").LocalNames = {"阿狸", "九尾妖狐"};
  champions->at("62").LocalNames = {"孙悟空", "齐天大圣"};
  champions_ = champions;
  std::istringstream input("阿狸\n九尾妖狐\nAhri\nhistory 孙悟空\nkaisa\n阿\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  EXPECT_EQ(out.Text(), std::string(banner) + "Key bindings saved for 阿狸 (Ahri).\n" +
                            "Key bindings saved for 九尾妖狐 (Ahri).\n" + "Key bindings saved for Ahri.\n" +
                            "The history keeps no earlier set of 孙悟空 (Wukong).\n" +
                            "Key bindings saved for Kai'Sa.\n" +
                            "No champion is called \"阿\". Type the name as the game shows it, in English or in your "
                            "client's language (for example Kai'Sa), or \"default\".\n" +
                            closed);
  EXPECT_EQ(files(), (std::vector<std::string>{"ahri.json", "kai'sa.json"}));
}

// Two words of the console's own: "history <name>" lists what the history
// keeps, in local time, and "undo <name>" puts back the set the last save
// replaced, which a second undo takes back.
TEST_F(Console, UndoPutsBackTheReplacedSetAndHistoryListsWhatIsKept) {
  const std::string own = "{\"GameEvents\":{\"evtCastSpell1\":\"[a]\"}}";
  testing_support::WriteFile(store_->Path() / "ahri.json", own);
  std::istringstream input("ahri\nhistory ahri\nundo ahri\n");
  {
    base::ScopedOutputCapture quiet;
    EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  }
  const std::string client = *json::Encode(*lolClient_->GetKeyBindings());
  ASSERT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), own) << "put back";
  auto kept = store_->History("Ahri");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(testing_support::ReadFile(kept->front().file), client) << "the set the undo replaced is kept";
  // The log tells what was done, for whoever helps the player.
  const auto messages = [&] {
    std::vector<std::string> all;
    // (The client's input settings outlined once, at the first read.)
    for (const auto& r : log_) {
      if (!r.substr(20).starts_with("the client at ")) all.push_back(r.substr(20));
    }
    log_.clear();
    return all;
  };
  const std::string putBack = "undo Ahri: put back " + files::PathToUtf8(std::filesystem::path("history") / "ahri.");
  EXPECT_THAT(messages(), testing::ElementsAre("saved the client's key bindings typed for Ahri (ahri.json)\n",
                                               testing::AllOf(testing::StartsWith(putBack),
                                                              testing::EndsWith(".json, the set it replaced kept in "
                                                                                "the history\n"))));

  std::istringstream again("HISTORY  Ahri\nundo Ahri\nundo\nhistory\nhistory kaisa\nundo default\nundo mor\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(again, followed())->Loop().Text(), "EOF");
  const std::string when = base::LocalTimeText(kept->front().replacedAt.value());
  EXPECT_EQ(out.Text(),
            std::string(banner) +
                "The history keeps 1 earlier set of Ahri. Each line is a set as it was until the time shown, newest "
                "first; type undo Ahri to put back the top one:\n  until " +
                when + "\n" + "Ahri's set from before its save of " + when +
                " is back. The set it replaced is kept: type \"undo Ahri\" to put that one back.\n" +
                "Type undo and a champion's name (for example \"undo Ahri\"), or \"undo default\".\n" +
                "Type history and a champion's name (for example \"history Ahri\"), or \"history default\".\n" +
                "The history keeps no earlier set of Kai'Sa.\n" +
                "The history keeps no earlier default set: there is nothing to put back.\n" +
                "\"mor\" could be Mordekaiser or Morgana. Please type more of the name.\n" + closed);
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), client) << "the undo undone";
  EXPECT_THAT(messages(), testing::ElementsAre(testing::StartsWith(putBack),
                                               "undo default: the history keeps nothing to put back\n"));
  EXPECT_EQ(finds_, 0) << "the client is not asked";

  // A history that cannot be read: nothing is put back, and the reply does
  // not blame writing.
  std::filesystem::remove_all(store_->Path() / "history");
  testing_support::WriteFile(store_->Path() / "history", "in the way");
  std::istringstream unreadable("undo ahri\n");
  base::ScopedOutputCapture refused;
  EXPECT_EQ(console(unreadable, followed())->Loop().Text(), "EOF");
  EXPECT_THAT(refused.Text(),
              HasSubstr("Not put back: vexo cannot read " + files::Shown(store_->Path() / "history") + " ("));
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), client);
}

// What "history" and "undo" say is true of the history as it is: a copy
// holding the set as it is now, which undo passes over, is marked so; an
// undo that replaced no set says so; a file vexo did not name has no time.
TEST_F(Console, UndoAndHistorySayOnlyWhatIsTrue) {
  const std::filesystem::path history = store_->Path() / "history";
  std::filesystem::create_directories(history);
  const std::string a = R"({"GameEvents":{"evtCastSpell1":"[a]"}})", b = R"({"GameEvents":{"evtCastSpell1":"[b]"}})";
  const std::string older = "ahri.20261216T020304Z.1.json", newer = "ahri.20261216T020305Z.2.json";
  const std::string at304 =
                        base::LocalTimeText(std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} +
                                            std::chrono::hours(2) + std::chrono::minutes(3) + std::chrono::seconds(4)),
                    at305 =
                        base::LocalTimeText(std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} +
                                            std::chrono::hours(2) + std::chrono::minutes(3) + std::chrono::seconds(5));
  const auto answer = [&](const std::string& line) {
    std::istringstream input(line + "\n");
    base::ScopedOutputCapture out;
    EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
    std::string text = out.Text();
    EXPECT_TRUE(text.starts_with(banner) && text.ends_with(closed)) << text;
    return text.substr(banner.size(), text.size() - banner.size() - std::string(closed).size());
  };

  // The newest copy is the set now: undo puts back the one after it.
  testing_support::WriteFile(store_->Path() / "ahri.json", b);
  testing_support::WriteFile(history / older, a);
  testing_support::WriteFile(history / newer, b);
  EXPECT_EQ(answer("history ahri"),
            "The history keeps 2 earlier sets of Ahri. Each line is a set as it was until the time shown, newest "
            "first; type undo Ahri to put back the top one that differs from the set now:\n  until " +
                at305 + "  (the same as the set now)\n  until " + at304 + "\n");
  EXPECT_EQ(answer("undo ahri"),
            "Ahri's set from before its save of " + at304 +
                " is back. The set it replaced is kept: type \"undo Ahri\" to put that one back.\n");
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), a);

  // Every copy the set now: nothing to put back, and both say so.
  std::filesystem::remove_all(history);
  std::filesystem::create_directories(history);
  testing_support::WriteFile(history / newer, a);
  EXPECT_EQ(answer("history ahri"),
            "The history keeps 1 earlier set of Ahri. Each line is a set as it was until the time shown, newest "
            "first; each is the same as the set now, so undo has nothing to put back:\n  until " +
                at305 + "  (the same as the set now)\n");
  EXPECT_EQ(answer("undo ahri"),
            "The history keeps no earlier set of Ahri that differs from the set now: there is nothing to put back.\n");

  // No file to replace (removed by hand): nothing went to the history.
  std::filesystem::remove(store_->Path() / "ahri.json");
  EXPECT_EQ(answer("undo ahri"), "Ahri's set from before its save of " + at305 +
                                     " is back. No set was in its place, so nothing was replaced.\n");
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), a);
  EXPECT_TRUE(std::filesystem::is_empty(history));

  // A file put in the history by hand: no time is made up for it.
  testing_support::WriteFile(history / "ahri.mine.json", b);
  const std::string mine = files::PathToUtf8(std::filesystem::path("history") / "ahri.mine.json");
  EXPECT_EQ(answer("history ahri"),
            "The history keeps 1 earlier set of Ahri. Each line is a set as it was until the time shown, newest "
            "first; type undo Ahri to put back the top one:\n  your own file " +
                mine + "\n");
  EXPECT_EQ(
      answer("undo ahri"),
      "Ahri's set from " + mine + " is back. The set it replaced is kept: type \"undo Ahri\" to put that one back.\n");
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), b);
}

// A tab between words separates them; a long line is not echoed whole.
TEST_F(Console, TabsSeparateWordsAndLongLinesAreCut) {
  const std::string pasted = "Zoë " + std::string(1200, 'x');
  std::istringstream input("ahri\tdefault\n\tAhri\t\n" + pasted + "\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  const std::string unknown = " Type the name as the game shows it in English (for example Kai'Sa), or \"default\".\n";
  const std::string text = out.Text();
  EXPECT_THAT(text, HasSubstr("No champion is called \"ahri default\"."));
  EXPECT_THAT(text, HasSubstr("Key bindings saved for Ahri."));
  // 40 characters (the ë is one), then "...".
  EXPECT_THAT(text, HasSubstr("No champion is called \"Zoë " + std::string(36, 'x') + "...\"."));
  EXPECT_LT(text.size(), 1000u);
}

// A client that answers with no binding at all: nothing is stored over a set.
TEST_F(Console, AnAnswerWithoutBindingsIsNotStored) {
  sim_->SetInputSettings(R"({"GameEvents":{},"HUDEvents":{"evtToggleMinimap":"[m]"}})");
  std::istringstream input("Ahri\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  EXPECT_EQ(out.Text(), banner + "Not saved: the League of Legends client reports no key bindings at all.\n" + closed);
  EXPECT_TRUE(std::filesystem::is_empty(store_->Path()));
}

// A folder vexo cannot write to is said, with the system's reason, and the
// console goes on; where to allow access follows only a refusal of access.
TEST_F(Console, ASaveThatCannotBeWrittenIsSaid) {
  // The system's own words for each kind of refusal.
  struct Case {
    std::string cause;
    bool hinted;
  };
  std::vector<Case> cases = {{"No space left on device", false}};
  for (const std::string& refused : files::AccessRefusedTexts()) cases.push_back({refused, true});
  for (const std::string& readOnly : files::ReadOnlyTexts()) cases.push_back({readOnly, false});
  for (const auto& c : cases) {
    testing_support::RefusingEnv disk;
    disk.Refuse(c.cause);
    const auto store = std::make_shared<settingsdb::SettingsDB>(store_->Path(), opsys::OpSys(opsys::mac, "darwin"),
                                                                std::chrono::system_clock::now, disk);
    std::istringstream input("Ahri\nAhri\n");
    base::ScopedOutputCapture out;
    EXPECT_EQ(NewUI(
                  followed(), store, input, [this] { return champions_; }, "Allow it.")
                  ->Loop()
                  .Text(),
              "EOF");
    const std::string reply = "Not saved: vexo cannot write to " + files::Shown(store_->Path()) + " (" + c.cause +
                              ")." + (c.hinted ? " Allow it.\n" : "\n");
    EXPECT_EQ(out.Text(), std::string(banner) + reply + reply + closed) << c.cause;
  }
}

// A set the save would replace is kept in the history first: when the
// history cannot keep it (a file in its place, a full disk), the set is not
// replaced, and the player is told why.
TEST_F(Console, ASetTheHistoryCannotKeepIsNotReplaced) {
  const std::string handWritten = R"({"GameEvents":{"evtCastSpell1":"[y]"}})";
  testing_support::WriteFile(store_->Path() / "ahri.json", handWritten);
  testing_support::WriteFile(store_->Path() / "history", "in the way");
  std::istringstream input("Ahri\ndefault\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  EXPECT_THAT(out.Text(), testing::StartsWith(std::string(banner) + "Not saved: vexo cannot write to " +
                                              files::Shown(store_->Path() / "history") + " ("));
  EXPECT_THAT(out.Text(), HasSubstr(std::string("Key bindings saved as the default set.\n")));
  EXPECT_EQ(testing_support::ReadFile(store_->Path() / "ahri.json"), handWritten);
}

// A real client holds null, as a literal or a text, for events without a
// key: its bindings are saved all the same, those events unbound.
TEST_F(Console, NullsOfARealClientAreSavedAsUnbound) {
  sim_->SetInputSettings(
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtNormalCastSpell1":null,"evtSelfCastSpell1":"null"}})");
  std::istringstream input("Ahri\n");
  base::ScopedOutputCapture out;
  EXPECT_EQ(console(input, followed())->Loop().Text(), "EOF");
  EXPECT_EQ(out.Text(), std::string(banner) + "Key bindings saved for Ahri.\n" + closed);
  const std::string saved = testing_support::ReadFile(store_->Path() / "ahri.json");
  EXPECT_THAT(saved, testing::StartsWith(
                         R"({"GameEvents":{"evtCastSpell1":"[q]","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"));
  // All 28 named: the saved set is sent whole.
  EXPECT_THAT(saved, HasSubstr(R"("evtSmartPlusSelfCastWithIndicatorSpell4":""}})"));
}

// A console the player types into: an end of input typed there (Ctrl+D,
// an "undo" habit) reads as an empty line and the console goes on; only a
// closed input ends it, said once. Elsewhere (a pipe) the end is the end.
TEST_F(Console, AnEndOfInputTypedIsAnEmptyLine) {
  // A terminal's input: "" is an end of input typed; after the last piece
  // the terminal is gone, and every read ends.
  class Terminal final : public std::streambuf {
   public:
    explicit Terminal(std::vector<std::string> pieces) : pieces_(pieces.begin(), pieces.end()) {}

   protected:
    int_type underflow() override {
      if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
      if (pieces_.empty()) return traits_type::eof();
      current_ = std::move(pieces_.front());
      pieces_.pop_front();
      if (current_.empty()) return traits_type::eof();
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(*gptr());
    }

   private:
    std::deque<std::string> pieces_;
    std::string current_;
  };
  const std::string empty = "Empty input. Please try again\n";
  const std::string saved = std::string("Key bindings saved for Ahri.\n");
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "a console" : "a pipe");
    Terminal terminal({"Ahri\n", "", "", "Ahri\n"});
    std::istream input(&terminal);
    base::ScopedOutputCapture out;
    auto ui = NewUI(
        followed(), store_, input, [this] { return champions_; }, "", nullptr, interactive);
    EXPECT_EQ(ui->Loop().Text(), "EOF");
    std::string expected = banner + saved;
    if (interactive) {
      expected += empty + empty + saved;
      // The terminal gone: as many ends in a row as no one types.
      for (int n = 1; n < endsOfAClosedConsole; ++n) expected += empty;
    }
    EXPECT_EQ(out.Text(), expected + closed);
  }
}

// A console that echoes the typing where its read began echoes it over an
// answer still on its way: each answer is out before the next line is read.
TEST_F(Console, EachAnswerIsOutBeforeTheNextLineIsRead) {
  std::mutex mu;
  std::condition_variable changed;
  std::string written;              // guarded by mu
  std::vector<std::string> atRead;  // guarded by mu: what was written when each read began
  // The window takes a text once the console reads again, or a little
  // later: an answer is out at a read only when the console waited for it.
  base::ScopedOutputWriter window([&](std::FILE*, std::string_view text) {
    std::unique_lock<std::mutex> lock(mu);
    const size_t reads = atRead.size();
    changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return atRead.size() > reads; });
    written += text;
  });
  class Lines final : public std::streambuf {
   public:
    explicit Lines(std::function<void()> reading) : reading_(std::move(reading)) {}

   protected:
    int_type underflow() override {
      if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
      reading_();
      if (left_-- == 0) return traits_type::eof();
      setg(line_, line_, line_ + 1);
      return traits_type::to_int_type(*gptr());
    }

   private:
    const std::function<void()> reading_;
    char line_[1] = {'\n'};
    int left_ = 3;
  } lines([&] {
    std::lock_guard<std::mutex> lock(mu);
    atRead.push_back(written);
    changed.notify_all();
  });
  std::istream input(&lines);
  console(input, followed())->Loop();
  base::FlushOutput();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(atRead.size(), 4u);
  for (size_t i = 0; i < atRead.size(); ++i) {
    // The start line, then one answer a line.
    EXPECT_EQ(std::count(atRead[i].begin(), atRead[i].end(), '\n'), static_cast<long>(i + 1)) << "at read " << i;
  }
}

// The window's own words: what it takes, which sets there are, starting at
// login and back, and closing, after which nothing more is read.
TEST_F(Console, TheWindowsOwnWords) {
  testing_support::WriteFile(store_->Path() / "kai'sa.json", R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  testing_support::WriteFile(store_->Path() / "zed.json", R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  const auto agent = tmp_.path() / "LaunchAgents" / "local.vexo.plist";
  std::shared_ptr<const autostart::AtLogin> atLogin = autostart::NewLaunchAgent(agent, "/vexo");
  std::istringstream input("SETS\n?\nautostart\ndefault\nsets\nautostart off\nautostart off\nExit\nAhri\n");
  base::ScopedOutputCapture out;
  auto ui = NewUI(
      followed(), store_, input, [this] { return champions_; }, "", nullptr, false, atLogin);
  EXPECT_EQ(ui->Loop().Text(), quitTyped);
  const std::string off = "vexo does not start when you log in (type autostart to change that).\n";
  const std::string on = "vexo starts when you log in (type autostart off to stop that).\n";
  const std::string text = out.Text();
  EXPECT_THAT(text, HasSubstr(std::string(banner) +
                              "2 champions have a set: Kai'Sa, zed.json. There is no default set: the others keep "
                              "the client's key bindings (type default to make one).\n" +
                              off + "Type in this window:\n"));
  EXPECT_THAT(text, HasSubstr("  quit or exit              close vexo\n" + off +
                              "vexo now starts in Terminal when you log in (the file " + agent.string() +
                              "). Type autostart off to undo it.\nKey bindings saved as the default set.\n"
                              "2 champions have a set: Kai'Sa, zed.json. Every other champion gets the default set.\n" +
                              on + "vexo no longer starts when you log in (the file " + agent.string() +
                              " is removed). Type autostart to turn it on again.\n"
                              "vexo does not start when you log in: there was nothing to undo.\n"));
  EXPECT_TRUE(text.ends_with("there was nothing to undo.\n")) << "nothing read after exit: " << text;
  EXPECT_FALSE(std::filesystem::exists(agent));
  EXPECT_FALSE(std::filesystem::exists(store_->Path() / "ahri.json"));
  // Without a way to start at login, help says nothing of it.
  std::istringstream help("help\nquit\n");
  base::ScopedOutputCapture plain;
  EXPECT_EQ(console(help, followed())->Loop().Text(), quitTyped);
  EXPECT_THAT(plain.Text(), testing::EndsWith("close vexo\n"));
}

// Files a player named by hand, capitalised as the game writes the names:
// the store reads them as those sets (so does any Windows or macOS disk,
// whatever the case), and "sets" says so.
TEST_F(Console, SetsNamesFilesWrittenInAnotherCaseByTheirChampion) {
  for (const char* file : {"Default.json", "Ahri.json", "KAI'SA.json"}) {
    testing_support::WriteFile(store_->Path() / file, R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  }
  const auto champions = champions_;
  auto store = std::make_shared<settingsdb::SettingsDB>(
      store_->Path(), opsys::OpSys(opsys::mac, "darwin"), std::chrono::system_clock::now, files::DefaultEnv(),
      [champions](std::string_view stem) { return NamesMeant(stem, *champions); });
  ASSERT_TRUE(store->GetDefaultKeyBindings().value().has_value());
  ASSERT_TRUE(store->GetKeyBindings("Ahri").value().has_value());
  std::istringstream input("sets\n");
  base::ScopedOutputCapture out;
  auto ui = NewUI(
      followed(), store, input, [this] { return champions_; }, "");
  EXPECT_EQ(ui->Loop().Text(), "EOF");
  EXPECT_EQ(out.Text(),
            banner + "2 champions have a set: Ahri, Kai'Sa. Every other champion gets the default set.\n" + closed);
}

// A terminal that edits its own lines hands "quit" over without a line feed
// when the player ends it with Ctrl+D instead of Enter: still a quit.
TEST_F(Console, QuitEndedByTheEndOfInputClosesVexo) {
  for (const char* typed : {"quit", "Exit"}) {
    SCOPED_TRACE(typed);
    std::istringstream input(typed);
    base::ScopedOutputCapture out;
    auto ui = NewUI(
        followed(), store_, input, [this] { return champions_; }, "", nullptr, true);
    EXPECT_EQ(ui->Loop().Text(), quitTyped);
    EXPECT_EQ(out.Text(), banner);
  }
}

}  // namespace
}  // namespace ui
