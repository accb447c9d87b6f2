#include "settingsdb/settingsdb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "base/output.h"
#include "plog/plog.h"
#include "support/files_and_env.h"

namespace settingsdb {
namespace {

using keybindings::Binding;
using keybindings::KeyBindings;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// Records compare by their encoding: a text read back from a file holds the
// escapes the file has ("\u003c" for "<"), which encode to the same JSON.
// A set's file text: only the events it names.
std::string encoded(const KeyBindings& kb) { return *keybindings::EncodeSet(kb); }

KeyBindings setWith(std::string key) {
  KeyBindings kb;
  kb.GameEvents.Cast1 = Binding({std::move(key)});
  kb.GameEvents.SmartCast4 = Binding({"Shift", "r],[<Unbound>"});
  return kb;
}

// Where modes exist, a path's permission bits.
void expectMode([[maybe_unused]] const std::filesystem::path& path, [[maybe_unused]] std::filesystem::perms want) {
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, want) << path;
#endif
}

class Store : public testing::Test {
 protected:
  Store() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    base::ScopedOutputCapture out;
    auto db = NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
    EXPECT_TRUE(db.has_value()) << db.error().Text();
    db_ = *db;
    dir_ = tmp_.path() / "Documents" / "VexoData";
    printed_ = out.Text();
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;  // the home directory on POSIX and on Windows
  std::shared_ptr<SettingsDB> db_;
  std::filesystem::path dir_;
  std::string printed_;
};

TEST_F(Store, OpeningCreatesTheDirectory) {
  EXPECT_EQ(printed_, "") << "the program says where, with words around it";
  EXPECT_EQ(db_->Path(), dir_);
  ASSERT_TRUE(std::filesystem::is_directory(dir_));
  expectMode(dir_, std::filesystem::perms(0755));
  // Opening again finds it in place.
  base::ScopedOutputCapture out;
  EXPECT_TRUE(NewSettingsDB(opsys::OpSys(opsys::mac, "darwin")).has_value());
}

TEST_F(Store, NamesFoldToOneLowerCaseFile) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"AHRI", "ahri.json"},
      {"Kai'Sa", "kai'sa.json"},
      {"Nunu & Willump", "nunu & willump.json"},
      {"Dr. Mundo", "dr. mundo.json"},
      {"ÉLISE", "élise.json"},
      {"ΣΩ", "σω.json"},
      {"İ", "i.json"},
      {"default", "default.json"},
      {"", ".json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(championToFileName(c.name), c.file);
    ASSERT_TRUE(db_->PutKeyBindings(c.name, setWith(c.name)).has_value());
    ASSERT_TRUE(
        std::filesystem::exists(dir_ / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(c.file)))));
  }
  auto got = db_->GetKeyBindings("ahri");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(encoded(**got), encoded(setWith("AHRI")));
  auto file = ReadFile(dir_ / "ahri.json");
  EXPECT_TRUE(file.starts_with(R"({"GameEvents":{"evtCastSpell1":"[AHRI]",)")) << file;
  EXPECT_NE(file.find(R"("evtSmartCastSpell4":"[Shift][r],[\u003cUnbound\u003e]")"), std::string::npos) << file;
  EXPECT_NE(file.back(), '\n');
  expectMode(dir_ / "ahri.json", std::filesystem::perms(0644));
}

TEST_F(Store, FilesThatHoldNoSet) {
  auto missing = db_->GetKeyBindings("Zed");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(db_->GetDefaultKeyBindings()->has_value());

  WriteFile(dir_ / "zed.json", "");
  auto empty = db_->GetKeyBindings("Zed");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());

  // Records without a single binding are no set either: sent to the client
  // they would unbind every spell. A hand-edited file is the usual cause.
  for (const char* none :
       {"null", "{}", R"({"GameEvents":null})", R"({"evtCastSpell1":"[q]","evtCastSpell2":"[w]"})"}) {
    SCOPED_TRACE(none);
    WriteFile(dir_ / "zed.json", none);
    auto got = db_->GetKeyBindings("zed");
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_FALSE(got->has_value());
    const auto stored = db_->ReadSet("Zed");
    EXPECT_EQ(stored.fileName, "zed.json");
    EXPECT_TRUE(stored.holdsNoBinding);
    EXPECT_FALSE(stored.error.has_value());
  }
  // ... and none is ever stored.
  auto put = db_->PutKeyBindings("Zed", KeyBindings{});
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().Text(), "no key bindings to store for Zed");
  EXPECT_EQ(ReadFile(dir_ / "zed.json"), R"({"evtCastSpell1":"[q]","evtCastSpell2":"[w]"})");

  // Notepad's byte-order mark is no reason to lose a set.
  WriteFile(dir_ / "zed.json", "\xEF\xBB\xBF" + encoded(setWith("q")));
  auto marked = db_->GetKeyBindings("Zed");
  ASSERT_TRUE(marked.has_value() && marked->has_value()) << (marked ? "none" : marked.error().Text());
  EXPECT_EQ(encoded(**marked), encoded(setWith("q")));

  // A set written by hand on several lines, with Windows line ends, reads
  // as its one-line form does.
  WriteFile(dir_ / "zed.json",
            "{\r\n  \"GameEvents\": {\r\n    \"evtCastSpell1\": \"[q]\",\r\n"
            "    \"evtSmartCastSpell4\": \"[Shift][r],[<Unbound>]\"\r\n  }\r\n}\r\n");
  auto pretty = db_->GetKeyBindings("Zed");
  ASSERT_TRUE(pretty.has_value() && pretty->has_value()) << (pretty ? "none" : pretty.error().Text());
  EXPECT_EQ(encoded(**pretty), encoded(setWith("q")));
}

// A set edited by hand that vexo cannot use says what is wrong, with the
// fix.
TEST_F(Store, AFileOfNoSetSaysWhatIsWrongAndTheFix) {
  struct Case {
    const char* text;
    const char* cause;
  } cases[] = {
      {R"({"evtCastSpell1":"[q]"})",
       R"(; its events must be inside a "GameEvents" section, as in {"GameEvents":{"evtCastSpell1":"[q]"}})"},
      {R"({"GameEvents":{"evtCastSpel1":"[q]"}})",
       "; evtCastSpel1 is no spell event vexo knows: did you mean evtCastSpell1?"},
      {R"({"GameEvents":{"evtSmartCastWithIndicatorSpel4":"[r]"}})",
       "; evtSmartCastWithIndicatorSpel4 is no spell event vexo knows: did you mean evtSmartCastWithIndicatorSpell4?"},
      {R"({"GameEvents":{"jump":"[q]"}})", "; jump is no spell event vexo knows (see the README for the 28 names)"},
      {R"({"GameEvents":{}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(dir_ / "zed.json", c.text);
    const auto stored = db_->ReadSet("Zed");
    EXPECT_TRUE(stored.holdsNoBinding);
    EXPECT_EQ(stored.cause, c.cause);
  }
  // A name pasted by mistake, of 200,000 characters: no event is as long,
  // so none is suggested, and its start alone is said.
  WriteFile(dir_ / "zed.json", "{\"GameEvents\":{\"evtCastSpell1" + std::string(200000, 'x') + "\":\"[q]\"}}");
  EXPECT_EQ(db_->ReadSet("Zed").cause, "; evtCastSpell1" + std::string(27, 'x') +
                                           "... is no spell event vexo knows (see the README for the 28 names)");
  // A key text without its brackets names the form it needs.
  WriteFile(dir_ / "zed.json", R"({"GameEvents":{"evtCastSpell1":"q"}})");
  EXPECT_THAT(db_->ReadSet("Zed").cause,
              testing::HasSubstr(R"((each key is written in brackets: "[q]", "[Shift][q]", "[q],[<Unbound>]"))"));
}

TEST_F(Store, UnusableFilesAreErrors) {
  WriteFile(dir_ / "zed.json", R"({"GameEvents":{}} {"GameEvents":{}})");
  auto twoValues = db_->GetKeyBindings("Zed");
  ASSERT_FALSE(twoValues.has_value());
  EXPECT_TRUE(twoValues.error().Text().starts_with("unable to parse data file into champion key bindings: "))
      << twoValues.error().Text();
  EXPECT_EQ(db_->ReadSet("Zed").cause, "has a JSON error near character 18");

  WriteFile(dir_ / "zed.json", R"({"GameEvents":{"evtCastSpell1":"q"}})");
  auto badBinding = db_->GetKeyBindings("Zed");
  ASSERT_FALSE(badBinding.has_value());
  EXPECT_EQ(badBinding.error().Text(),
            R"(unable to parse data file into champion key bindings: zed.json: Binding not in expected format: "q")");
  const auto stored = db_->ReadSet("Zed");
  EXPECT_EQ(stored.cause,
            R"(does not hold key bindings as vexo writes them: Binding not in expected format: "q" (each key is )"
            R"(written in brackets: "[q]", "[Shift][q]", "[q],[<Unbound>]"))");
  EXPECT_FALSE(stored.set.has_value());

  std::filesystem::create_directory(dir_ / "lux.json");
  auto directory = db_->GetKeyBindings("Lux");
  ASSERT_FALSE(directory.has_value());
  EXPECT_TRUE(directory.error().Text().starts_with("unable to read champion settings data file: "))
      << directory.error().Text();
#ifndef _WIN32
  EXPECT_EQ(directory.error().Text(),
            "unable to read champion settings data file: read " + (dir_ / "lux.json").string() + ": Is a directory");
#endif
  EXPECT_FALSE(db_->PutKeyBindings("Lux", setWith("q")).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "lux.json"));
}

TEST_F(Store, NamesThatWouldEscapeOrNameADeviceAreRefused) {
  for (std::string name : std::initializer_list<std::string>{
           "../escape", "a/b", "a\\b", "c:", "C:evil", "tab\there", std::string("nul\0x", 5), "CON", "nul", "Aux",
           "prn.txt", "com1", "LPT9", "con ", "del\x7f",
           // What Windows forbids in names, so that a set made on a Mac works there.
           "a<b", "a>b", "a\"b", "a|b", "why?", "star*",
           // Not UTF-8: Latin-1, a cut sequence, a surrogate, an overlong "/".
           "Pok\xe9mon", "Ah\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(name);
    auto put = db_->PutKeyBindings(name, setWith("q"));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().Text(), "invalid champion name: " + name);
    auto get = db_->GetKeyBindings(name);
    ASSERT_FALSE(get.has_value());
    EXPECT_EQ(get.error().Text(), "invalid champion name: " + name);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path() / "Documents" / "VexoData"));
  for (const char* fine : {"console", "com10", "lpt", "Nunu & Willump", "Kai'Sa", "Dr. Mundo", "Cho'Gath"}) {
    EXPECT_TRUE(IsValidChampionName(fine)) << fine;
  }
}

TEST_F(Store, ReadersNeverSeeAPartialSetWhileAWriterReplacesIt) {
  // Sets of very different sizes, so a torn or truncated file would show.
  KeyBindings small = setWith("q");
  KeyBindings large;
  for (Binding* b : {&large.GameEvents.Cast1, &large.GameEvents.Cast2, &large.GameEvents.Cast3,
                     &large.GameEvents.SmartPlusSelfCastWithIndicator4}) {
    *b = Binding(std::vector<std::string>(200, "Ctrl"));
  }
  ASSERT_TRUE(db_->PutKeyBindings("Ahri", small).has_value());

  // Two writers, as two after-game saves of one champion at the same moment.
  std::atomic<int> writing{2};
  auto write = [&](int offset) {
    for (int i = 0; i < 150; ++i) {
      auto put = db_->PutKeyBindings("Ahri", (i + offset) % 2 ? small : large);
      EXPECT_TRUE(put.has_value()) << put.error().Text();
    }
    --writing;
  };
  std::thread writer(write, 0), secondWriter(write, 1);
  auto done = [&] { return writing.load() == 0; };
  const std::string smallText = encoded(small), largeText = encoded(large);
  int reads = 0, bad = 0;
  while ((!done() || reads == 0) && bad == 0) {
    // A moment between reads, as any real reader leaves: on Windows a file
    // held open cannot be replaced, and a reader that never lets go (Wine
    // on a busy machine, with small files read in a tight loop) starves
    // the writers' tries.
    if (reads > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto got = db_->GetKeyBindings("ahri");
    if (!got.has_value() || !got->has_value()) {
      ADD_FAILURE() << (got.has_value() ? "a reader saw no set" : got.error().Text());
      ++bad;
    } else if (const std::string text = encoded(**got); text != smallText && text != largeText) {
      ADD_FAILURE() << "a reader saw a set that was never written: " << text;
      ++bad;
    }
    ++reads;
  }
  writer.join();
  secondWriter.join();
  // No temporary file is left behind, here or in the history.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
    names.push_back(e.path().lexically_relative(dir_).generic_string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 3u);
  EXPECT_LE(names.size(), 2 + historyKept) << testing::PrintToString(names);
  EXPECT_EQ(names[0], "ahri.json");
  EXPECT_EQ(names[1], "history");
  for (size_t i = 2; i < names.size(); ++i) {
    EXPECT_TRUE(names[i].starts_with("history/ahri.2") && names[i].ends_with(".json")) << names[i];
  }
}

TEST_F(Store, AFolderRemovedWhileRunningIsMadeAgainOnWrite) {
  std::filesystem::remove_all(dir_);
  auto missing = db_->GetKeyBindings("Ahri");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(db_->PutKeyBindings("Ahri", setWith("q")).has_value());
  EXPECT_EQ(encoded(**db_->GetKeyBindings("Ahri")), encoded(setWith("q")));
  expectMode(dir_, std::filesystem::perms(0755));
}

// The history of replaced sets: what is kept, under which name, and that a
// set the history cannot keep is not replaced.
TEST_F(Store, WhatAWriteCutShortLeftIsRemovedAtTheNextStart) {
  // A process that died halfway through writing a set, or its history copy,
  // left its temporary file; the player's own files look alike but stay.
  ASSERT_TRUE(db_->PutKeyBindings("Ahri", setWith("a")));
  ASSERT_TRUE(db_->PutKeyBindings("Ahri", setWith("b")));
  std::filesystem::create_directories(dir_ / "history");
  const std::vector<std::string> leftovers = {".ahri.json.tmp-123", ".probe.tmp-9",
                                              "history/.ahri.20261216T020304Z.json.tmp-77"};
  const std::vector<std::string> kept = {".DS_Store",          "notes.tmp-1", ".ahri.json.tmp-",
                                         ".ahri.json.tmp-12x", "ahri.json",   "history/.hidden"};
  for (const auto& f : leftovers) WriteFile(dir_ / f, "{\"GameEvents\":{");
  for (const auto& f : kept) {
    if (!std::filesystem::exists(dir_ / f)) WriteFile(dir_ / f, "mine");
  }
  base::ScopedOutputCapture out;
  ASSERT_TRUE(NewSettingsDB(opsys::OpSys(opsys::mac, "darwin")).has_value());
  for (const auto& f : leftovers) EXPECT_FALSE(std::filesystem::exists(dir_ / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(dir_ / f)) << f;
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
}

TEST_F(Store, ReplacedSetsAreKeptInTheHistory) {
  using std::chrono::seconds;
  auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(2) +
             std::chrono::minutes(3) + seconds(4);
  SettingsDB db(dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; });
  std::vector<std::string> log;
  plog::ScopedSink sink([&](std::string_view r) { log.emplace_back(r); });
  const std::filesystem::path history = dir_ / "history";
  auto kept = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(history, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  EXPECT_EQ(HistoryStamp(now), "20261216T020304Z");

  // Missing, empty and identical: nothing to keep.
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  WriteFile(dir_ / "lux.json", "");
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  EXPECT_TRUE(kept().empty());

  // A set replaced is kept byte for byte, as it was on disk.
  const std::string handWritten = "{ \"GameEvents\": {\"evtCastSpell1\": \"[a]\"} }";
  WriteFile(dir_ / "ahri.json", handWritten);
  ASSERT_TRUE(db.PutKeyBindings("AHRI", setWith("b")));
  EXPECT_EQ(kept(), std::vector<std::string>{"ahri.20261216T020304Z.json"});
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020304Z.json"), handWritten);
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));

  // Within the same second: -2, -3.
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("d")));
  EXPECT_EQ(kept(), (std::vector<std::string>{"ahri.20261216T020304Z-2.json", "ahri.20261216T020304Z-3.json",
                                              "ahri.20261216T020304Z.json"}));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020304Z-3.json"), encoded(setWith("c")));

  // A name whose file name starts like another's keeps its own history.
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("x")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("y")));

  // Past the limit the oldest go, and only this name's: 20 stay, as the
  // players are promised.
  for (int i = 0; i < 25; ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("e" + std::to_string(i))));
  }
  auto ahris = [&] {
    const auto names = kept();
    return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("ahri.2"); });
  };
  const auto names = kept();
  ASSERT_EQ(names.size(), 21u) << testing::PrintToString(names);
  EXPECT_EQ(ahris(), 20);
  EXPECT_EQ(names.front(), "ahri. the fox.20261216T020304Z.json");
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20261216T020309Z.json"));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020310Z.json"), encoded(setWith("e4")));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020329Z.json"), encoded(setWith("e23")));
  EXPECT_TRUE(log.empty()) << testing::PrintToString(log);

  // A clock that once ran ahead left sets dated in the future. They go
  // first, and the set a save keeps is never the one removed.
  for (int day = 1; day <= 20; ++day) {
    WriteFile(history / ("ahri.20310" + std::to_string(100 + day) + "T000000Z.json"), "ahead");
  }
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("g")));
  EXPECT_EQ(ReadFile(history / "ahri.20261216T020330Z.json"), encoded(setWith("e24")));
  EXPECT_EQ(ahris(), 20);
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20310120T000000Z.json"));
  EXPECT_FALSE(std::filesystem::exists(history / "ahri.20261216T020310Z.json"));
  EXPECT_TRUE(std::filesystem::exists(history / "ahri.20261216T020311Z.json"));

  // Two replacements within one second, at the limit: the oldest go, never
  // the set replaced a moment earlier.
  for (int minute = 10; minute < 30; ++minute) {
    WriteFile(history / ("lux.20261216T01" + std::to_string(minute) + "00Z.json"), "older");
  }
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l1")));
  ASSERT_TRUE(db.PutKeyBindings("Lux", setWith("l2")));
  const std::string second = "lux." + HistoryStamp(now);
  EXPECT_EQ(ReadFile(history / (second + ".json")), encoded(setWith("l")));
  EXPECT_EQ(ReadFile(history / (second + "-2.json")), encoded(setWith("l1")));
  EXPECT_FALSE(std::filesystem::exists(history / "lux.20261216T011000Z.json"));
  EXPECT_FALSE(std::filesystem::exists(history / "lux.20261216T011100Z.json"));
  EXPECT_TRUE(std::filesystem::exists(history / "lux.20261216T011200Z.json"));

  // A history that cannot be written: the set it would replace would exist
  // nowhere, so nothing is written, and the error says so. A new name,
  // replacing nothing, is saved.
  std::filesystem::remove_all(history);
  WriteFile(history, "in the way");
  const std::string before = ReadFile(dir_ / "ahri.json");
  auto refused = db.PutKeyBindings("Ahri", setWith("f"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(KeepRefused(refused.error())) << refused.error().Text();
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("unable to keep the replaced set of Ahri in the history: "), std::string::npos) << log[0];
  ASSERT_TRUE(db.PutKeyBindings("Zed", setWith("f")));
  EXPECT_EQ(ReadFile(dir_ / "zed.json"), encoded(setWith("f")));

  // Reading a set never looks into the history.
  std::filesystem::remove(history);
  std::filesystem::create_directory(history);
  WriteFile(history / "lux.json", encoded(setWith("h")));
  EXPECT_EQ(encoded(**db.GetKeyBindings("Lux")), encoded(setWith("l2")));
}

// A save the disk refuses leaves the history as it was: no copy of a set
// that was never replaced, and no real one pushed out of the newest 20.
TEST_F(Store, ASaveThatFailsLeavesTheHistoryAsItWas) {
  testing_support::RefusingEnv env;
  std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16};
  SettingsDB db(
      dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; }, env);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("a")));
  for (int i = 0; i < 20; ++i) {
    now += std::chrono::seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b" + std::to_string(i))));
  }
  auto history = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "history"))
      files[e.path().filename().string()] = ReadFile(e.path());
    return files;
  };
  const auto before = history();
  ASSERT_EQ(before.size(), 20u);

  for (bool replacesOnly : {false, true}) {
    env.Refuse("Read-only file system", replacesOnly ? testing_support::RefusingEnv::Scope::replaces
                                                     : testing_support::RefusingEnv::Scope::writes);
    now += std::chrono::seconds(1);
    const auto failed = db.PutKeyBindings("Ahri", setWith("c"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().Text().find("Read-only file system"), std::string::npos) << failed.error().Text();
    EXPECT_EQ(history(), before) << "refusing " << (replacesOnly ? "the replace" : "every file");
    EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b19")));
  }

  env.Allow();
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  const auto after = history();
  EXPECT_EQ(after.size(), 20u);
  EXPECT_EQ(after.at("ahri." + HistoryStamp(now) + ".json"), encoded(setWith("b19")));
}

// "undo" puts back, byte for byte, the set the last save replaced, and keeps
// the one it replaces: a second undo gives the first back. The history
// lists newest first, a clock's future last.
TEST_F(Store, AnUndoPutsBackTheSetTheLastSaveReplacedAndCanBeUndone) {
  using std::chrono::seconds;
  testing_support::RefusingEnv env;
  std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(2);
  SettingsDB db(
      dir_, opsys::OpSys(opsys::mac, "darwin"), [&] { return now; }, env);
  EXPECT_EQ(db.Undo("Ahri"), std::nullopt) << "no history at all";
  ASSERT_TRUE(db.History("Ahri").has_value());
  EXPECT_TRUE(db.History("Ahri")->empty());

  const std::string handWritten = "{\n  \"GameEvents\": {\"evtCastSpell1\": \"[a]\"}\n}\n";
  WriteFile(dir_ / "ahri.json", handWritten);
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("b")));
  now += seconds(1);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("c")));
  // Another name's history, and a copy dated ahead by a clock that ran
  // ahead once, are not the last save's.
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("x")));
  ASSERT_TRUE(db.PutKeyBindings("Ahri. The Fox", setWith("y")));
  WriteFile(dir_ / "history" / "ahri.20310101T000000Z.json", "ahead");

  auto listed = db.History("ahri");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& k : *listed) names.push_back(k.file.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"ahri.20261216T020002Z.json", "ahri.20261216T020001Z.json",
                                             "ahri.20310101T000000Z.json"}));
  EXPECT_EQ((*listed)[0].replacedAt, now);

  const uint64_t writes = db.WritesOf("Ahri");
  auto put = db.Undo("Ahri");
  ASSERT_TRUE(put.has_value()) << put.error().Text();
  ASSERT_TRUE(put->has_value());
  EXPECT_EQ((*put)->file.filename(), "ahri.20261216T020002Z.json");
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
  EXPECT_EQ(db.WritesOf("Ahri"), writes + 1) << "a game's save waiting for the disk gives way";
  EXPECT_EQ(ReadFile(dir_ / "history" / "ahri.20261216T020002Z-2.json"), encoded(setWith("c"))) << "kept in turn";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "history" / "ahri.20261216T020002Z.json")) << "the copy put back";
  // Undone: the set it replaced comes back.
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("c")));
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("b")));
  // A copy that holds the set as it is now would change nothing: passed over.
  WriteFile(dir_ / "history" / "ahri.20261216T020004Z-2.json", encoded(setWith("b")));
  ASSERT_TRUE(db.Undo("Ahri").value().has_value());
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), encoded(setWith("c")));
  EXPECT_EQ(ReadFile(dir_ / "ahri. the fox.json"), encoded(setWith("y"))) << "no other name's file written";

  // A full history: the copy put back leaves it before it is trimmed, so
  // the newest replaced sets all stay.
  for (int i = 0; i < 25; ++i) {
    now += seconds(1);
    ASSERT_TRUE(db.PutKeyBindings("Ahri", setWith("e" + std::to_string(i))));
  }
  const auto full = db.History("Ahri")->size();
  ASSERT_EQ(full, historyKept) << "the one dated ahead went first";
  now += seconds(1);
  ASSERT_TRUE(db.Undo("Ahri").value().has_value());
  EXPECT_EQ(db.History("Ahri")->size(), full);
  EXPECT_EQ(ReadFile(db.History("Ahri")->front().file), encoded(setWith("e24")));

  // A folder that refuses writes: nothing changes, and the error says why.
  const auto before = ReadFile(dir_ / "ahri.json");
  env.Refuse("Read-only file system", testing_support::RefusingEnv::Scope::writes);
  auto refused = db.Undo("Ahri");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Text().find("Read-only file system"), std::string::npos) << refused.error().Text();
  EXPECT_FALSE(ReadRefused(refused.error())) << "a write refused";
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
  // One that refuses reads: nothing was written, and the error says so.
  env.Refuse("Operation not permitted", testing_support::RefusingEnv::Scope::everything);
  refused = db.Undo("Ahri");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(ReadRefused(refused.error())) << refused.error().Text();
  EXPECT_EQ(ReadFile(dir_ / "ahri.json"), before);
}

TEST(StoreOpen, FailuresSayWhy) {
  base::ScopedOutputCapture out;
  auto none = NewSettingsDB(opsys::OpSys(opsys::none, "linux"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "unrecognized OS: linux");

  ScopedTempDir tmp;
  WriteFile(tmp.path() / "Documents", "a file where a folder should be");
  ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
  auto blocked = NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  ASSERT_FALSE(blocked.has_value());
  const std::string said = blocked.error().Text();
  EXPECT_TRUE(said.starts_with("vexo cannot make " + tmp.path().string()) &&
              said.ends_with("VexoData (Not a directory)"))
      << said;
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
}  // namespace settingsdb
