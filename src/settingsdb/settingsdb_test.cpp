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
#include "settingsdb/store_test.h"
#include "support/files_and_env.h"

namespace settingsdb {
namespace {

using keybindings::Binding;
using keybindings::KeyBindings;
using store_test::encoded;
using store_test::setWith;
using store_test::Store;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// Where modes exist, a path's permission bits.
void expectMode([[maybe_unused]] const std::filesystem::path& path, [[maybe_unused]] std::filesystem::perms want) {
#ifndef _WIN32
  // The mask leaves the nine read, write and execute bits, so a set-group-ID bit inherited from a
  // parent folder does not fail the comparison.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, want) << path;
#endif
}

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
  // Each name folds to a different file, so no save here replaces another's set and "ahri.json"
  // still holds the set made from "AHRI" after the loop. "İ" must become a plain "i", with no
  // combining dot after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(championToFileName(c.name), c.file);
    ASSERT_TRUE(db_->PutKeyBindings(c.name, setWith(c.name)).has_value());
    // The char8_t cast makes the path read the bytes as UTF-8. A plain char string would be taken
    // in the system's code page on Windows, and "élise.json" would not be found.
    ASSERT_TRUE(
        std::filesystem::exists(dir_ / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(c.file)))));
  }
  // Read back under another letter case than it was stored with.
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
       "; evtCastSpel1 is no spell event vexo knows (did you mean evtCastSpell1?)"},
      {R"({"GameEvents":{"evtSmartCastWithIndicatorSpel4":"[r]"}})",
       "; evtSmartCastWithIndicatorSpel4 is no spell event vexo knows (did you mean evtSmartCastWithIndicatorSpell4?)"},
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
  EXPECT_EQ(db_->ReadSet("Zed").cause,
            R"(has a JSON error at line 1, column 19 (the set ends before this: remove what follows, or a "}" too )"
            R"(many before it))");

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
  // The list holds std::string because one name contains a zero byte: as a plain literal, "nul\0x"
  // would end at "nul" and merely repeat the device name.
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
  // Checked after all the names, so a file, temporary file or history folder left by a refused
  // save would show.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path() / "Documents" / "VexoData"));
  // Near misses that must stay allowed: "console" only begins like a device name, "com10" has one
  // digit too many and "lpt" has none.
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
  // The store was opened while the folder existed. A read must take the missing folder for a
  // missing set, and a write must make the folder again.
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

// Does without the fixture, whose constructor expects opening to succeed.
TEST(StoreOpen, FailuresSayWhy) {
  base::ScopedOutputCapture out;
  auto none = NewSettingsDB(opsys::OpSys(opsys::none, "linux"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "unrecognized OS: linux");

  ScopedTempDir tmp;
  // With a file in place of "Documents", the folder beneath it cannot be made.
  WriteFile(tmp.path() / "Documents", "a file where a folder should be");
  ScopedEnv home("HOME", tmp.path().string()), profile("USERPROFILE", tmp.path().string());
  auto blocked = NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
  ASSERT_FALSE(blocked.has_value());
  const std::string said = blocked.error().Text();
  // Only the two ends are compared, which leaves the separators between them open.
  EXPECT_TRUE(said.starts_with("vexo cannot make " + tmp.path().string()) &&
              said.ends_with("VexoData (Not a directory)"))
      << said;
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
}  // namespace settingsdb
