// The JSON layer every record in the program goes through.
//
// RapidJSON tokenizes and validates; this layer maps values onto records
// declared once as a table of (JSON key, member):
//
//   struct Image {
//     std::string Full;
//     int64_t X = 0;
//     static constexpr auto jsonFields() {
//       return std::tuple{json::Field("full", &Image::Full), json::Field("x", &Image::X)};
//     }
//   };
//
// A member's type is its kind: std::string (text), int64_t (integer: no
// fraction or exponent, fits 64 signed bits), double (number), bool, Value
// (any value, kept so it can be written back), NodeRef (where the value
// stands in its parsed text), IgnoredObject (any object), std::vector<T>
// (list), std::map<std::string, T> (object of values), another record, or a
// custom type with
//   base::Status UnmarshalJSON(std::string_view raw);  // raw value text, quotes included
//   std::string MarshalJSON() const;                   // must be valid JSON
//
// Decoding rules: a key matches its field exactly or, failing that, case-
// insensitively (ASCII); a later duplicate key wins; unknown keys are
// skipped; null leaves a field as it is, and empties a list, a map or a
// Value. The whole value is validated before anything is filled in. A value
// of the wrong kind is reported (the text names the field and both kinds)
// but the other fields are still filled, so callers that want leniency may
// use the partly filled record.
//
// Encoding writes compact JSON: record fields in declaration order, maps in
// key order, "<", ">", "&", U+2028 and U+2029 escaped, and bytes that are not
// UTF-8 as U+FFFD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace json {

enum class Kind : uint8_t { null, boolean, number, string, array, object };

// One parsed value. `raw` views the text it was parsed from; `text` and
// `key` view the decoded copy its Document owns.
struct Node {
  class Children;
  Kind kind = Kind::null;
  bool boolean = false;
  uint32_t size = 1;      // nodes in this subtree, this one included
  uint32_t count = 0;     // arrays and objects: direct children
  std::string_view key;   // a member of an object: its key, decoded
  std::string_view raw;   // the value exactly as written
  std::string_view text;  // strings: the decoded content

  // An array's items or an object's members, in document order (a range of
  // Node).
  Children children() const;
};

// A parsed text: its nodes, the root first and each container followed by
// its subtree, and the buffer its decoded strings live in.
struct Document {
  std::unique_ptr<char[]> buffer;
  std::vector<Node> nodes;
  const Node& root() const { return nodes.front(); }
};

// What may follow the value.
enum class Trailing {
  ignore,  // a response body: anything after the first value is not read
  forbid,  // a file: only white space may follow
};

// Parses one JSON value of `text`, nested at most 512 deep. The nodes' raw
// spans refer into `text`, which must outlive them.
base::Result<Document> Parse(std::string_view text, Trailing trailing);

// Any JSON value, kept so that it can be encoded again. Objects keep one
// member per key (the last one), sorted by key, and numbers are doubles: the
// same reading a generic decoder gives.
class Value {
 public:
  struct Member;
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;

  static Value FromNode(const Node& node);
};

struct Value::Member {
  std::string key;
  Value value;
};

// Where a value stands in its parsed Document, to be read later; valid as
// long as the Document is. Unlike other kinds, null is kept as a null value,
// as a generic Value would keep it.
struct NodeRef {
  const Node* node = nullptr;
};

// Accepts any object and keeps nothing of it.
struct IgnoredObject {};

// Declares one field of a record.
template <class Record, class Member>
struct FieldDecl {
  std::string_view key;
  Member Record::*member;
};
template <class Record, class Member>
constexpr FieldDecl<Record, Member> Field(std::string_view key, Member Record::*member) {
  return {key, member};
}

// Fills `out` from the JSON value in `text`, by the rules at the top. Fails
// on malformed JSON (nothing filled), trailing text where it is forbidden,
// or the first value of the wrong kind (the rest still filled).
template <class T>
base::Status Decode(std::string_view text, T& out, Trailing trailing);

// The same, from a value already parsed.
template <class T>
base::Status DecodeNode(const Node& node, T& out);

// Compact JSON without a final line feed. Fails only when a custom encoder
// returns text that is not one valid JSON value.
template <class T>
base::Result<std::string> Encode(const T& value);

}  // namespace json

// The templates' definitions; nothing in there is part of the contract.
#include "json/json_internal.h"  // IWYU pragma: export
