/*
 * Checks the advice a player gets for a set file with slips, mostly through the store: a text is
 * written to disk, read back as a champion's set, and the cause or the left-out names are
 * compared. The wording for lists of unknown names is checked by a direct call. The expected texts
 * are exact, so a change to a message in hand_made.cpp needs the same change here.
 */
#include "settingsdb/hand_made.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settingsdb/store_test.h"

namespace settingsdb {
namespace {

using store_test::Store;
using testing_support::WriteFile;

// A JSON slip is told where an editor shows it (line and column, a column
// of characters), with the fix for the slips hands make most.
TEST_F(Store, AJsonErrorSaysItsLineAndColumnAndTheFix) {
  // The recurring columns come from counting: {"GameEvents":{ is 15 characters, "evtCastSpell1":
  // is 16 and "[q]" is 5, so the value starts at column 32, what follows it stands at 37, and what
  // follows a comma after it at 38. An error at the end of the text is placed one column past its
  // last character.
  struct Case {
    std::string text;
    std::string cause;
  } cases[] = {
      {R"({"GameEvents":{"evtCastSpell1":"[q]",}})",
       R"(has a JSON error at line 1, column 38 (remove the comma before "}"))"},
      {"{\r\n  \"GameEvents\": {\r\n    \"evtCastSpell1\": \"[q]\",\r\n  }\r\n}\r\n",
       R"(has a JSON error at line 4, column 3 (remove the comma before "}"))"},
      // Notepad's byte-order mark is not a column.
      {"\xEF\xBB\xBF{\"GameEvents\":{\"evtCastSpell1\":\"[q]\",}}",
       R"(has a JSON error at line 1, column 38 (remove the comma before "}"))"},
      // Characters, not bytes: "é" is one column.
      {R"({"GameEvents":{"évtCastSpell1":"[q]",}})",
       R"(has a JSON error at line 1, column 38 (remove the comma before "}"))"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]"})",
       R"(has a JSON error at line 1, column 38 (the file ends too soon: add "}" at its end))"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]")",
       R"(has a JSON error at line 1, column 37 (the file ends too soon: add "}}" at its end))"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]}})",
       "has a JSON error at line 1, column 38 (a quotation mark (\") is missing: the text that begins at line 1, "
       "column 32 never ends)"},
      {"{\n\"GameEvents\":{\n\"evtCastSpell1\":\"[q]\n,\"evtCastSpell2\":\"[w]\"}}",
       "has a JSON error at line 3, column 21 (a quotation mark (\") is missing: the text that begins at line 3, "
       "column 17 never ends)"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]" "evtCastSpell2":"[w]"}})",
       "has a JSON error at line 1, column 38 (a comma is missing before this, or a quotation mark (\") before "
       "that)"},
      {R"({"GameEvents":{"evtCastSpell1":"[q],"evtCastSpell2":"[w]"}})",
       "has a JSON error at line 1, column 38 (a comma is missing before this, or a quotation mark (\") before "
       "that)"},
      {R"({"GameEvents":{evtCastSpell1:"[q]"}})",
       R"(has a JSON error at line 1, column 16 (each event's name is written in quotation marks, as in "evtCastSpell1"))"},
      {R"({"GameEvents":{"evtCastSpell1" "[q]"}})",
       R"(has a JSON error at line 1, column 32 (a colon is missing after the event's name, as in "evtCastSpell1":"[q]"))"},
      {R"({"GameEvents":{"evtCastSpell1":[q]}})",
       R"(has a JSON error at line 1, column 33 (each key is written in quotation marks, as in "[q]"))"},
      {R"({"GameEvents":{}}} )",
       R"(has a JSON error at line 1, column 18 (the set ends before this: remove what follows, or a "}" too many before it))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(dir_ / "zed.json", c.text);
    const auto stored = db_->ReadSet("Zed");
    // Neither check stops the loop, so one wrong message does not hide the cases after it; the
    // trace tells which text failed.
    EXPECT_TRUE(stored.error.has_value());
    EXPECT_EQ(stored.cause, c.cause);
  }
}

// Names beside the 28 events are left out of the set, and said with the
// event most likely meant.
TEST_F(Store, NamesThatAreNoEventAreLeftOutAndSaid) {
  // EVTCASTSPELL2 differs from an event only in letter case and so is known, which makes the count
  // 1. The other two match no event and are left out, though one is a single letter short of a
  // real name.
  WriteFile(dir_ / "zed.json", R"({"GameEvents":{"evtCastSpel1":"[q]","EVTCASTSPELL2":"[w]","jump":"[e]"}})");
  const auto stored = db_->ReadSet("Zed");
  ASSERT_TRUE(stored.set.has_value());
  EXPECT_EQ(keybindings::CountNamed(*stored.set), 1);
  EXPECT_EQ(stored.leftOut, (std::vector<std::string>{"evtCastSpel1", "jump"}));

  // A single name has its hint after the verb; in a list the hint stands beside the name it
  // belongs to. In the third case jump gets no pointer to the README, because the other name
  // already has a suggestion.
  struct Case {
    std::vector<std::string> names;
    std::string said;
  } cases[] = {
      {{"evtCastSpel1"}, "evtCastSpel1 is no spell event vexo knows (did you mean evtCastSpell1?)"},
      {{"jump"}, "jump is no spell event vexo knows (see the README for the 28 names)"},
      {{"evtCastSpel1", "jump"}, "evtCastSpel1 (did you mean evtCastSpell1?) and jump are no spell events vexo knows"},
      {{"a", "b", "c"}, "a, b and c are no spell events vexo knows (see the README for the 28 names)"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnknownEventsSaid(c.names), c.said);

  // A set of known events alone leaves nothing out.
  WriteFile(dir_ / "zed.json", R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  EXPECT_TRUE(db_->ReadSet("Zed").leftOut.empty());
}

}  // namespace
}  // namespace settingsdb
