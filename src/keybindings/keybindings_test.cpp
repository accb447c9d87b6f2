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

TEST(Binding, CodecKeepsTextsByteForByte) {
  struct Case {
    const char* raw;
    std::vector<std::string> keys;
    const char* error;  // nullptr when decoding succeeds
  } cases[] = {
      {R"("")", {}, nullptr},
      // A real client's events without a key: read as unbound, written "".
      {"null", {}, nullptr},
      {R"("null")", {}, nullptr},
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
      {"5", {}, "Binding not in expected format: 5"},
      {R"({"a": 1})", {}, R"(Binding not in expected format: {"a": 1})"},
      {R"(["[q]"])", {}, R"(Binding not in expected format: ["[q]"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    KeyBindings kb;
    auto st = json::Decode(record(c.raw), kb, json::Trailing::forbid);
    if (c.error != nullptr) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(st.has_value()) << st.error().Text();
    EXPECT_EQ(kb.GameEvents.Cast1.Keys(), c.keys);
    EXPECT_TRUE(kb.GameEvents.Cast1.Named());
    std::string raw = c.keys.empty() ? R"("")" : c.raw;
    // On the way out only "<", ">" and "&" change.
    for (size_t p; (p = raw.find('<')) != std::string::npos;) raw.replace(p, 1, "\\u003c");
    for (size_t p; (p = raw.find('>')) != std::string::npos;) raw.replace(p, 1, "\\u003e");
    const std::string encoded = *json::Encode(kb);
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

// For the log: the client's sections, and what its "GameEvents" holds
// beside the 28 (a champion's own bindings, should a patch put them there).
TEST(KeyBindings, OutlineNamesTheSectionsAndTheOtherEvents) {
  using Names = std::vector<std::string>;
  const struct Case {
    const char* document;
    Names sections, otherEvents;
  } cases[] = {
      {R"({"GameEvents":{"evtCastSpell1":"[q]","evtCameraSnap":"[Space]","evtcastspell2":null,"Ahri_evtCastSpell1":"[a]"},)"
       R"("HUDEvents":{},"Quickbinds":{"evtCastSpell1smart":true}})",
       {"GameEvents", "HUDEvents", "Quickbinds"},
       {"evtCameraSnap", "Ahri_evtCastSpell1"}},
      {R"({"gameevents":{"evtOpenShop":"[p]"},"GameEvents2":{"evtX":"[x]"}})",
       {"gameevents", "GameEvents2"},
       {"evtOpenShop"}},
      {R"({"GameEvents":null,"ShopEvents":[]})", {"GameEvents", "ShopEvents"}, {}},
      {"{}", {}, {}},
  };
  for (const auto& c : cases) {
    const auto outline = OutlineOf(c.document);
    ASSERT_TRUE(outline.has_value()) << c.document;
    EXPECT_EQ(outline->sections, c.sections) << c.document;
    EXPECT_EQ(outline->otherEvents, c.otherEvents) << c.document;
  }
  for (const char* notAnObject : {"[]", "null", "{"}) EXPECT_FALSE(OutlineOf(notAnObject).has_value()) << notAnObject;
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

// An event a set names without a key and one it leaves out are different
// things from the file to the client: the first is unbound, the second
// keeps what the client has.
TEST(KeyBindings, NamedEmptyAndMissingEventsStayApart) {
  KeyBindings some;
  ASSERT_TRUE(
      json::Decode(R"({"GameEvents":{"evtSmartCastSpell2":"[Shift][w]","evtCastSpell1":"","evtCastSpell3":null}})",
                   some, json::Trailing::forbid));
  EXPECT_EQ(CountBound(some), 1);
  EXPECT_EQ(CountNamed(some), 3);
  EXPECT_FALSE(NamesEveryEvent(some));
  EXPECT_FALSE(some.GameEvents.Cast2.Named());
  // Sent: the named events alone, the empty ones as "" (unbind).
  EXPECT_EQ(*json::Encode(NamedOnly(some)),
            R"({"GameEvents":{"evtCastSpell1":"","evtCastSpell3":"","evtSmartCastSpell2":"[Shift][w]"}})");
  // Stored: the same events, in the record's order; a partial set stays one.
  EXPECT_EQ(*EncodeSet(some),
            R"({"GameEvents":{"evtCastSpell1":"","evtSmartCastSpell2":"[Shift][w]","evtCastSpell3":""}})");
  KeyBindings again;
  ASSERT_TRUE(json::Decode(*EncodeSet(some), again, json::Trailing::forbid));
  EXPECT_EQ(again, some);

  // Completed, every event is named: the whole record's form, 27 unbound.
  const KeyBindings whole = Completed(some);
  EXPECT_TRUE(NamesEveryEvent(whole));
  EXPECT_EQ(*EncodeSet(whole), *json::Encode(whole));
  EXPECT_EQ(CountBound(whole), 1);

  // A record naming nothing holds no binding, nor does one naming only
  // empty events; one empty key "[]" is a binding.
  EXPECT_TRUE(HoldsNoBinding(KeyBindings{}));
  EXPECT_TRUE(HoldsNoBinding(Completed(KeyBindings{})));
  KeyBindings oneEmptyKey;
  oneEmptyKey.GameEvents.Cast4 = Binding({""});
  EXPECT_FALSE(HoldsNoBinding(oneEmptyKey));
  EXPECT_EQ(*EncodeSet(KeyBindings{}), R"({"GameEvents":{}})");
}

// Whether the client holds a set: every event it names, and no other.
TEST(KeyBindings, HoldsComparesTheNamedEventsOnly) {
  KeyBindings client = Completed({});
  client.GameEvents.Cast1 = Binding({"q"});
  client.GameEvents.Cast2 = Binding({"z"});
  KeyBindings set;
  set.GameEvents.Cast1 = Binding({"q"});
  EXPECT_TRUE(Holds(client, set));
  set.GameEvents.Cast3 = Binding(std::vector<std::string>{});  // named, unbound: so is the client's
  EXPECT_TRUE(Holds(client, set));
  set.GameEvents.Cast2 = Binding(std::vector<std::string>{});  // the client binds it
  EXPECT_FALSE(Holds(client, set));
  EXPECT_TRUE(Holds(client, KeyBindings{}));
  EXPECT_FALSE(Holds(client, Completed({})));
}

}  // namespace
}  // namespace keybindings
