/*
 * Checks the JSON layer end to end: Decode into records, maps, numbers and generic values, Parse
 * into a tree of nodes, Encode back to text, and ReencodedReader over parsed nodes. Small record
 * types name their members in jsonFields(), and that one tuple drives both directions, so Outer
 * serves decoding and encoding alike. Several failures are compared by their full message, so
 * changing the wording of an error breaks tests here. The tests share no state and can run in any
 * order.
 */
#include "json/json.h"
#include "json/reencoded.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <map>

namespace json {
namespace {

// Sits inside Outer so that errors can show a dotted path such as nested.count.
struct Inner {
  int64_t Count = 0;
  std::vector<std::string> Tags;
  static constexpr auto jsonFields() { return std::tuple{Field("count", &Inner::Count), Field("tags", &Inner::Tags)}; }
};

// Mixes typed members with two loose ones: an untouched Extra encodes as {} and an untouched Any
// as null.
struct Outer {
  std::string Name;
  int64_t ID = 0;
  double Ratio = 0;
  bool On = false;
  Inner Nested;
  IgnoredObject Extra;
  Value Any;
  // Encoding follows this order, which CompactWithSafetyEscapes relies on; decoding goes by key,
  // wherever it stands in the text.
  static constexpr auto jsonFields() {
    return std::tuple{Field("name", &Outer::Name), Field("id", &Outer::ID),         Field("ratio", &Outer::Ratio),
                      Field("on", &Outer::On),     Field("nested", &Outer::Nested), Field("extra", &Outer::Extra),
                      Field("any", &Outer::Any)};
  }
};

TEST(JsonDecode, FillsRecordsByExactThenCaseInsensitiveKey) {
  Outer o;
  // "ID" and "Ratio" can match only by folding case, and "unknown" matches no field, so its value
  // is skipped without an error.
  ASSERT_TRUE(Decode(R"({"NAME":"folded","name":"exact","ID":7,"Ratio":0.25,"on":true,
                         "nested":{"count":3,"tags":["a","b"]},"extra":{"x":[1]},"unknown":{"deep":[1,2]},
                         "any":{"b":1,"a":[true,null,"s"],"b":2}})",
                     o, Trailing::forbid));
  EXPECT_EQ(o.Name, "exact");  // a later duplicate wins, folded or not
  EXPECT_EQ(o.ID, 7);
  EXPECT_EQ(o.Ratio, 0.25);
  EXPECT_TRUE(o.On);
  EXPECT_EQ(o.Nested.Count, 3);
  EXPECT_EQ(o.Nested.Tags, (std::vector<std::string>{"a", "b"}));
  // A generic value writes back with one member per key, sorted.
  EXPECT_EQ(*Encode(o.Any), R"({"a":[true,null,"s"],"b":2})");
}

TEST(JsonDecode, NullLeavesFieldsEmpty) {
  Outer o;
  ASSERT_TRUE(
      Decode(R"({"name":null,"id":null,"nested":null,"extra":null,"any":null,"on":null})", o, Trailing::forbid));
  EXPECT_EQ(o.Name, "");
  EXPECT_EQ(o.ID, 0);
  EXPECT_EQ(o.Any.kind, Kind::null);
}

// Every text puts "name" after the bad member, so finding "kept" proves that decoding carried on
// past the mismatch and still returned the error. Integers are judged by how they are written: 1e3
// is refused although it equals 1000. 9223372036854775808 is 2^63, one more than int64_t holds. A
// bad list element is reported under the list's own path with the element's kind, hence
// "nested.tags" of kind text.
TEST(JsonDecode, WrongKindsNameFieldAndKindsAndFillTheRest) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id":"7","name":"kept"})", R"(cannot decode string into field "id" of kind integer)"},
      {R"({"id":1.5,"name":"kept"})", R"(cannot decode number 1.5 into field "id" of kind integer)"},
      {R"({"id":1e3,"name":"kept"})", R"(cannot decode number 1e3 into field "id" of kind integer)"},
      {R"({"id":9223372036854775808,"name":"kept"})",
       R"(cannot decode number 9223372036854775808 into field "id" of kind integer)"},
      {R"({"nested":{"count":2.5},"name":"kept"})",
       R"(cannot decode number 2.5 into field "nested.count" of kind integer)"},
      {R"({"extra":[],"name":"kept"})", R"(cannot decode array into field "extra" of kind object)"},
      {R"({"on":"true","name":"kept"})", R"(cannot decode string into field "on" of kind boolean)"},
      {R"({"nested":{"tags":["a",3]},"name":"kept"})",
       R"(cannot decode number 3 into field "nested.tags" of kind text)"},
      {R"({"nested":"x","name":"kept"})", R"(cannot decode string into field "nested" of kind record)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outer o;
    auto st = Decode(c.text, o, Trailing::forbid);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_EQ(o.Name, "kept");
  }
}

TEST(JsonDecode, IntegerAndNumberBounds) {
  int64_t i = 0;
  // The magnitude 2^63 does not fit a positive int64_t, so a reader that parsed the digits first
  // and negated afterwards would fail here.
  ASSERT_TRUE(Decode("-9223372036854775808", i, Trailing::forbid));
  EXPECT_EQ(i, INT64_MIN);
  ASSERT_TRUE(Decode("-0", i, Trailing::forbid));
  EXPECT_EQ(i, 0);
  double d = 0;
  ASSERT_TRUE(Decode("1.5e3", d, Trailing::forbid));
  EXPECT_EQ(d, 1500);
  EXPECT_FALSE(Decode("\"1\"", d, Trailing::forbid));

  // Correctly rounded whatever the digits, and out of range where a double
  // cannot hold the number (too large, or not zero yet rounding to zero).
  struct {
    const char* text;
    // Empty means that decoding must fail.
    std::optional<double> want;
  } numbers[] = {
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: to even
      {"2.2250738585072011e-308", 2.2250738585072009e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9406564584124654e-324},
      {"2.5e-324", 4.9406564584124654e-324},
      {"123456789012345678901234567890", 1.2345678901234568e+29},
      {"0e300", 0.0},
      {"-0.0000e-300", -0.0},
      {"1.7976931348623159e308", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e-400", std::nullopt},
      {"2.4e-324", std::nullopt},
  };
  // The last row and "2.5e-324" lie on either side of half the smallest subnormal, about
  // 2.47e-324: 2.5e-324 rounds up to that subnormal, while 2.4e-324 would round to zero and is
  // refused. A number written as zero is accepted whatever its exponent, as "0e300" shows.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    double got = 0;
    const bool ok = Decode(n.text, got, Trailing::forbid).has_value();
    // Stops the test on a mismatch, so want is known to hold a value when it is dereferenced
    // below.
    ASSERT_EQ(ok, n.want.has_value());
    if (ok) {
      // Compares bits, since == would take 0.0 and -0.0 for equal.
      EXPECT_EQ(std::memcmp(&got, &*n.want, sizeof got), 0) << got;
    }
  }
}

TEST(JsonParse, TrailingTextAndMalformedInput) {
  int64_t v = 0;
  // A response body: only the first value counts.
  EXPECT_TRUE(Decode("42 {\"more\":1} garbage", v, Trailing::ignore));
  EXPECT_EQ(v, 42);
  // A file: only white space may follow.
  EXPECT_TRUE(Decode("42 \r\n\t", v, Trailing::forbid));
  for (const char* bad : {"42 43", "42x", "{}{}"}) {
    EXPECT_FALSE(Decode(bad, v, Trailing::forbid)) << bad;
  }
  // The explicit length keeps the NUL byte and what follows it; a view built from the pointer
  // alone would end after the first "{}".
  EXPECT_FALSE(Decode(std::string_view("{}\0{}", 5), v, Trailing::forbid));
  for (const char* bad : {"", "   ", "{", "{\"a\":}", "[1,]", "\"unterminated", "nul", "01", "\"tab\there\""}) {
    Outer o;
    // Preset so that a write made before the failure would show.
    o.Name = "untouched";
    EXPECT_FALSE(Decode(bad, o, Trailing::ignore)) << bad;
    EXPECT_EQ(o.Name, "untouched") << "nothing is filled from malformed text";
  }
  // The whole value is validated before anything is filled in.
  Outer o;
  // "name" is complete before the broken "id", so a decoder that filled fields while parsing would
  // already have stored "early".
  EXPECT_FALSE(Decode(R"({"name":"early","id":})", o, Trailing::ignore));
  EXPECT_EQ(o.Name, "");
}

struct Named {
  std::string Name;
  static constexpr auto jsonFields() { return std::tuple{Field("name", &Named::Name)}; }
};

TEST(JsonDecode, OneReaderKeepsNoKeyFromOneValueToTheNext) {
  // One reader reads many values of a document. Whatever it learns of one
  // value's keys (a key too long for any field, an empty key) must not match
  // a key of the next, and a key still matches case-insensitively.
  const std::string text = "[{\"" + std::string(40, 'z') + R"(":1,"":"x"},{"":"y"},{"name":"z"},{"nAme":"w"}])";
  auto document = Parse(text, Trailing::forbid);
  ASSERT_TRUE(document.has_value());
  // Declared outside the loop on purpose: its working space is what must not leak between items.
  ReencodedReader reader;
  std::vector<std::string> names;
  for (const Node& item : document->root().children()) {
    // Fresh for each item, so a name found here cannot be left over from the previous record.
    Named named;
    reader.Decode(item, named);
    names.push_back(named.Name);
  }
  // The first two items have no key that names a field, so their names stay empty.
  EXPECT_EQ(names, (std::vector<std::string>{"", "", "z", "w"}));
}

TEST(JsonParse, RawControlCharactersInStringsAreRefused) {
  // Escaped, a control character is text; written raw it makes the document
  // invalid, wherever it stands in a long string or key (the vector scan
  // reads sixteen bytes at a time) and whichever control it is.
  const std::string pad(40, 'a');
  // 0x1F is the last control character before the space, 0x20.
  for (char c : {'\x01', '\x19', '\x1A', '\x1F'}) {
    // Counted in blocks of sixteen from the start of the text, 0 and 15 are the ends of the first
    // block, 17 is inside the second, and 39 is the last of the 8 bytes left after two full
    // blocks.
    for (size_t at : {size_t{0}, size_t{15}, size_t{17}, size_t{39}}) {
      std::string text = pad;
      text[at] = c;
      std::map<std::string, std::string> m;
      EXPECT_FALSE(Decode("{\"k\":\"" + text + "\"}", m, Trailing::forbid)) << int(c) << " at " << at;
      EXPECT_FALSE(Decode("{\"" + text + "\":\"v\"}", m, Trailing::forbid)) << int(c) << " at " << at;
    }
  }
  std::map<std::string, std::string> m;
  ASSERT_TRUE(Decode("{\"k\":\"" + pad + "\\u001f\"}", m, Trailing::forbid));
  EXPECT_EQ(m["k"], pad + "\x1F");
  auto st = Decode(std::string("{\"k\":\"ab\x1E\"}"), m, Trailing::forbid);
  ASSERT_FALSE(st.has_value());
  // The offset is that of the control byte itself: {"k":" takes bytes 0 to 5, then a and b are 6
  // and 7.
  EXPECT_EQ(st.error().Text(), "Invalid escape character in string. (at offset 8)");
}

TEST(JsonParse, DeepNestingIsRefusedNotACrash) {
  // The brackets balance, so depth is the only reason to refuse this text.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Value v;
  auto st = Decode(deep, v, Trailing::forbid);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "JSON nested deeper than 512 levels");
}

TEST(JsonParse, RawSpansAreTheTextAsWritten) {
  const std::string text = R"( { "s" : "a\u0041\"\\b" , "n" : -1.5e+2 , "o" : { "k" : [ 1 , null ] } , "t" : true } )";
  auto document = Parse(text, Trailing::forbid);
  ASSERT_TRUE(document.has_value()) << document.error().Text();
  const Node& node = document->root();
  std::vector<const Node*> members;
  // Pointers into the document's nodes, gathered for access by index; they are good only while
  // document lives.
  for (const Node& m : node.children()) members.push_back(&m);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0]->key, "s");
  EXPECT_EQ(members[0]->raw, R"("a\u0041\"\\b")");
  EXPECT_EQ(members[0]->text, "aA\"\\b");
  EXPECT_EQ(members[1]->raw, "-1.5e+2");
  EXPECT_EQ(members[2]->raw, R"({ "k" : [ 1 , null ] })");
  const Node& list = *members[2]->children().begin();
  EXPECT_EQ(list.key, "k");
  // Guards the step to the second element below.
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ((++list.children().begin())->raw, "null");
  EXPECT_EQ(members[3]->key, "t");
  EXPECT_EQ(members[3]->raw, "true");
  // The root's span leaves out the single space at each end of the text but keeps all spacing
  // inside.
  EXPECT_EQ(node.raw, text.substr(1, text.size() - 2));
}

TEST(JsonEncode, CompactWithSafetyEscapes) {
  Outer o;
  o.Name = "<a> & \"b\"\\\n\t\x01 \xE2\x80\xA8\xE2\x80\xA9 é \xFF";
  o.ID = -3;
  o.Ratio = 0.5;
  o.Nested.Tags = {"x"};
  auto text = Encode(o);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"name":"\u003ca\u003e \u0026 \"b\"\\\n\t\u0001 \u2028\u2029 é \ufffd","id":-3,"ratio":0.5,)"
                   R"("on":false,"nested":{"count":0,"tags":["x"]},"extra":{},"any":null})");
}

// The spelling of the input is lost, as 1.0 comes back as 1. Large values switch to an exponent
// between 1e20 and 1e21.
TEST(JsonEncode, GenericNumbersWriteAsAGenericEncoderWould) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"1.0", "1"},
               {"0.5", "0.5"},
               {"-2", "-2"},
               {"1e21", "1e+21"},
               {"1e20", "100000000000000000000"},
               {"0.0000001", "1e-7"},
               {"123456789.125", "123456789.125"}};
  for (const Case& c : cases) {
    Value v;
    ASSERT_TRUE(Decode(c.in, v, Trailing::forbid));
    EXPECT_EQ(*Encode(v), c.out) << c.in;
  }
}

// Hands its text over unchecked, which lets a test feed Encode whatever a custom encoder might
// return.
struct Raw {
  std::string text;
  base::Status UnmarshalJSON(std::string_view raw) {
    text = raw;
    return {};
  }
  std::string MarshalJSON() const { return text; }
};

TEST(JsonEncode, CustomEncoderOutputIsValidatedAndCompacted) {
  std::map<std::string, Raw> m;
  m["a"].text = "{ \"k\" : [ 1 , \"<b> c\" ] }";
  // Spaces between tokens go, the one inside the string stays, and < and > are escaped as in
  // ordinary text.
  EXPECT_EQ(*Encode(m), R"({"a":{"k":[1,"\u003cb\u003e c"]}})");
  m["a"].text = R"("x"y")";
  auto bad = Encode(m);
  ASSERT_FALSE(bad.has_value());
  // Searches for a part of the message, so text around it may vary.
  EXPECT_NE(bad.error().Text().find(R"(encoder wrote invalid JSON "x"y")"), std::string::npos) << bad.error().Text();
}

}  // namespace
}  // namespace json
