#include "keybindings/keybindings.h"

#include <gtest/gtest.h>

#include "support/files_and_env.h"

namespace keybindings {
namespace {

// The value is spliced in as it stands, so the caller passes complete JSON, quotes included. That
// lets a case use something other than a string: "5" gives {"GameEvents":{"evtCastSpell1":5}}.
std::string record(std::string_view rawCast1) {
  return std::string(R"({"GameEvents":{"evtCastSpell1":)") + std::string(rawCast1) + "}}";
}

// The cases pin how a text splits into keys: the outer "[" and "]" come off and the rest is cut at
// each "][". So "[Shift][q]" gives Shift and q, but "[q],[w]" has no "][" and stays one key,
// q],[w. An empty text gives no key, while "[]" gives one empty key.
TEST(Binding, CodecKeepsTextsByteForByte) {
  struct Case {
    const char* raw;
    // Left empty in the failing cases, where the loop moves on before comparing keys.
    std::vector<std::string> keys;
    const char* error;  // nullptr when decoding succeeds
  } cases[] = {
      {R"("")", {}, nullptr},
      {R"("[q]")", {"q"}, nullptr},
      {R"("[Shift][q]")", {"Shift", "q"}, nullptr},
      {R"("[Button 2]")", {"Button 2"}, nullptr},
      // A primary and a secondary binding stay as the client wrote them.
      {R"("[q],[w]")", {"q],[w"}, nullptr},
      {R"("[x],[<Unbound>]")", {"x],[<Unbound>"}, nullptr},
      {R"("[Shift][q],[<Unbound>]")", {"Shift", "q],[<Unbound>"}, nullptr},
      {R"("[a],[b],[c]")", {"a],[b],[c"}, nullptr},
      {R"("[]")", {""}, nullptr},
      {R"("[a][][b]")", {"a", "", "b"}, nullptr},
      // Escapes are kept as written.
      {R"("[\u0041][\"][\\]")", {R"(\u0041)", R"(\")", R"(\\)"}, nullptr},
      // An escaped quote does not end the text: the spaces after it stay.
      {R"("[Shift \" q][Button 2]")", {R"(Shift \" q)", "Button 2"}, nullptr},
      {R"("[")", {}, R"(Binding not in expected format: "[")"},
      {R"("q")", {}, R"(Binding not in expected format: "q")"},
      {R"("[q")", {}, R"(Binding not in expected format: "[q")"},
      {R"("q]")", {}, R"(Binding not in expected format: "q]")"},
      {R"("Shift][q]")", {}, R"(Binding not in expected format: "Shift][q]")"},
      {"null", {}, "Binding not in expected format: null"},
      {"5", {}, "Binding not in expected format: 5"},
      {R"({"a": 1})", {}, R"(Binding not in expected format: {"a": 1})"},
      {R"(["[q]"])", {}, R"(Binding not in expected format: ["[q]"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    KeyBindings kb;
    auto st = json::Decode(record(c.raw), kb, json::Trailing::forbid);
    // The whole error text is compared, so it has to quote the value exactly as sent, down to the
    // space in {"a": 1}.
    if (c.error != nullptr) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(st.has_value()) << st.error().Text();
    EXPECT_EQ(kb.GameEvents.Cast1.Keys(), c.keys);
    std::string raw = c.raw;
    // On the way out only "<", ">" and "&" change.
    for (size_t p; (p = raw.find('<')) != std::string::npos;) raw.replace(p, 1, "\\u003c");
    // The replacement holds no ">", so each pass leaves one fewer and the loop ends. No case
    // contains "&", hence no third loop.
    for (size_t p; (p = raw.find('>')) != std::string::npos;) raw.replace(p, 1, "\\u003e");
    const std::string encoded = *json::Encode(kb);
    // evtCastSpell1 is written first and 27 events follow it, so a comma comes after its value.
    // Searching for that comma too proves that the value ends where expected.
    EXPECT_NE(encoded.find(R"({"GameEvents":{"evtCastSpell1":)" + raw + ","), std::string::npos) << encoded;
  }
}

// One record is decoded into twice here, so the order of the steps matters: the checks for
// emptiness come before the decode that binds keys.
TEST(KeyBindings, RecordRules) {
  KeyBindings kb;
  // None of the 28 keys: all empty, and written back as 28 empty strings.
  ASSERT_TRUE(json::Decode(R"({"GameEvents":{"evtOther":"[x]"},"HUDEvents":{}})", kb, json::Trailing::forbid));
  EXPECT_EQ(kb, KeyBindings{});
  const std::string empty = *json::Encode(kb);
  size_t emptyTexts = 0;
  // An empty event is written as :"" and a bound one starts with :"[, so only empty texts are
  // counted. Stepping p by one moves the search past the match just found.
  for (size_t p = 0; (p = empty.find(R"(:"")", p)) != std::string::npos; ++p) ++emptyTexts;
  EXPECT_EQ(emptyTexts, 28u);
  // Together with the check of the ending, this pins the order in which events are written: by the
  // field table, not by the alphabet.
  EXPECT_TRUE(empty.starts_with(R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"",)")) << empty;
  EXPECT_TRUE(empty.ends_with(R"("evtSmartPlusSelfCastWithIndicatorSpell4":""}})")) << empty;

  // Keys match case-insensitively when no exact match exists; a later duplicate wins.
  ASSERT_TRUE(json::Decode(R"({"gameevents":{"EVTCASTSPELL1":"[q]","evtCastSpell2":"[a]","evtCastSpell2":"[w]"}})", kb,
                           json::Trailing::forbid));
  // Neither "gameevents" nor "EVTCASTSPELL1" matches exactly, yet the value arrives.
  EXPECT_EQ(kb.GameEvents.Cast1.Keys(), std::vector<std::string>{"q"});
  // evtCastSpell2 came twice, "[a]" and then "[w]".
  EXPECT_EQ(kb.GameEvents.Cast2.Keys(), std::vector<std::string>{"w"});

  // A new record, because kb holds q and w by now and would not compare equal to an empty one if
  // null left it untouched.
  KeyBindings fromNull;
  EXPECT_TRUE(json::Decode(R"({"GameEvents":null})", fromNull, json::Trailing::forbid));
  EXPECT_EQ(fromNull, KeyBindings{});
  EXPECT_FALSE(json::Decode(R"({"GameEvents":"[q]"})", fromNull, json::Trailing::forbid));
  // One bad event fails the whole decode, even though the event before it reads well. What the
  // record holds after a failure is not checked.
  EXPECT_FALSE(
      json::Decode(R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":7}})", fromNull, json::Trailing::forbid));
}

// Keys are held as raw JSON text and written back without new escaping, so a bare quote in a key
// would close the string early: "[Alt][a"b]". The encoder has to fail instead.
TEST(KeyBindings, KeyHoldingAQuoteFailsToEncodeInsteadOfWritingBrokenJson) {
  KeyBindings kb;
  kb.GameEvents.SelfCast3 = Binding({"Alt", "a\"b"});
  auto text = json::Encode(kb);
  ASSERT_FALSE(text.has_value());
  // The error names the path from the outside in, record field first and event second. Only this
  // part is searched for, so the wording of the cause after it can change.
  EXPECT_NE(
      text.error().Text().find(R"(unable to encode field "GameEvents": unable to encode field "evtSelfCastSpell3")"),
      std::string::npos)
      << text.error().Text();
}

TEST(KeyBindings, ClientInputSettingsRoundTrip) {
  // VEXO_TEST_DATA has to be a string literal: the compiler joins it with the file name next to
  // it.
  const std::string document = testing_support::ReadFile(VEXO_TEST_DATA "/input-settings-example.json");
  ASSERT_FALSE(document.empty()) << "test data missing";

  KeyBindings kb;
  // Trailing text is ignored here, the same mode LoLClient uses for the client's answers.
  ASSERT_TRUE(json::Decode(document, kb, json::Trailing::ignore));
  const std::string encoded = *json::Encode(kb);

  // The 28 texts in table order, exactly as in the document, with "<", ">"
  // and "&" escaped; every other event and section dropped.
  const std::string want =
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtNormalCastSpell1":"[\u003cUnbound\u003e]",)"
      R"("evtSelfCastSpell1":"[Alt][q]","evtSmartCastSpell1":"[Shift][q],[\u003cUnbound\u003e]",)"
      R"("evtSmartCastWithIndicatorSpell1":"[\u003cUnbound\u003e]","evtSmartPlusSelfCastSpell1":"[\u003cUnbound\u003e]",)"
      R"("evtSmartPlusSelfCastWithIndicatorSpell1":"[\u003cUnbound\u003e]","evtCastSpell2":"[w]",)"
      R"("evtNormalCastSpell2":"[\u003cUnbound\u003e]","evtSelfCastSpell2":"[Alt][w]",)"
      R"("evtSmartCastSpell2":"[Shift][w],[\u003cUnbound\u003e]","evtSmartCastWithIndicatorSpell2":"[\u003cUnbound\u003e]",)"
      R"("evtSmartPlusSelfCastSpell2":"[\u003cUnbound\u003e]","evtSmartPlusSelfCastWithIndicatorSpell2":"[\u003cUnbound\u003e]",)"
      R"("evtCastSpell3":"[e]","evtNormalCastSpell3":"[\u003cUnbound\u003e]","evtSelfCastSpell3":"[Alt][e]",)"
      R"("evtSmartCastSpell3":"[Shift][e]","evtSmartCastWithIndicatorSpell3":"[\u003cUnbound\u003e]",)"
      R"("evtSmartPlusSelfCastSpell3":"[Ctrl][Shift][e]","evtSmartPlusSelfCastWithIndicatorSpell3":"[\u003cUnbound\u003e]",)"
      R"("evtCastSpell4":"[r]","evtNormalCastSpell4":"[Ctrl][Alt][r]","evtSelfCastSpell4":"[Alt][r]",)"
      R"("evtSmartCastSpell4":"[Shift][r]","evtSmartCastWithIndicatorSpell4":"[\u003cUnbound\u003e]",)"
      R"("evtSmartPlusSelfCastSpell4":"[\u003cUnbound\u003e]","evtSmartPlusSelfCastWithIndicatorSpell4":"[\u003cUnbound\u003e]"}})";
  // Comparing the complete text catches a changed order or an extra event as well as a wrong
  // value.
  EXPECT_EQ(encoded, want);
  EXPECT_NE(encoded.find(R"("evtSmartCastSpell1":"[Shift][q],[\u003cUnbound\u003e]")"), std::string::npos);

  // What was written reads back to the same record and the same text.
  KeyBindings again;
  ASSERT_TRUE(json::Decode(encoded, again, json::Trailing::forbid));
  EXPECT_EQ(*json::Encode(again), encoded);
}

// A set written by hand may spell characters with JSON escapes where the
// client writes them plainly: the same keys all the same.
TEST(KeyBindings, SameBindingsReadsTheEscapes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {R"("[<Unbound>]")", R"("[\u003CUnbound\u003E]")", true},
      {R"("[/]")", R"("[\/]")", true},
      {R"("[Shift][q]")", R"("[Shift][q]")", true},
      {R"("[q]")", R"("[w]")", false},
      {R"("[q]")", R"("[q][w]")", false},
      {R"("[\u003c]")", R"("[>]")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    KeyBindings a, b;
    ASSERT_TRUE(json::Decode(record(c.a), a, json::Trailing::forbid));
    ASSERT_TRUE(json::Decode(record(c.b), b, json::Trailing::forbid));
    EXPECT_EQ(SameBindings(a, b), c.same);
    EXPECT_EQ(SameBindings(b, a), c.same);
  }
}

// What a set that binds some events sends: those events, by their keys,
// and nothing that would unbind the others.
TEST(KeyBindings, OnlyTheBoundEventsAreTaken) {
  // Starts with all 28 events empty, so exactly the two set below are bound.
  KeyBindings over;
  over.GameEvents.Cast1 = Binding({"a"});
  over.GameEvents.SmartCast2 = Binding({"Shift", "w"});
  EXPECT_EQ(CountBound(over), 2);
  // BoundEvents keeps its events in a std::map, so they are written in key order, evtCastSpell1
  // before evtSmartCastSpell2, whatever the order of the field table.
  EXPECT_EQ(*json::Encode(BoundOnly(over)),
            R"({"GameEvents":{"evtCastSpell1":"[a]","evtSmartCastSpell2":"[Shift][w]"}})");
  // With nothing bound the object is empty, unlike the 28 empty strings a KeyBindings itself is
  // written as.
  EXPECT_EQ(*json::Encode(BoundOnly(KeyBindings{})), R"({"GameEvents":{}})");
  EXPECT_EQ(CountBound(KeyBindings{}), 0);
}

}  // namespace
}  // namespace keybindings
