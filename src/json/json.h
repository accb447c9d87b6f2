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
// (any value, kept so it can be written back), IgnoredObject (any object),
// std::vector<T> (list), std::map<std::string, T> (object of values), another
// record, or a custom type with
//   base::Status UnmarshalJSON(std::string_view raw);  // raw value text, quotes included
//   std::string MarshalJSON() const;                   // must be valid JSON
//
// Decoding rules: a key matches its field exactly or, failing that, case-
// insensitively (ASCII); a later duplicate key wins; unknown keys are
// skipped; null leaves a field as it is. The whole value is validated before
// anything is filled in. A value of the wrong kind is reported (the text names
// the field and both kinds) but the other fields are still filled, so callers
// that want leniency may use the partly filled record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace json {

// One parsed value. `raw` views the text it was parsed from; `text` and the
// member keys view the decoded copy its Document owns.
struct Node {
  enum class Kind : uint8_t { null, boolean, number, string, array, object };
  struct Member;
  Kind kind = Kind::null;
  bool boolean = false;
  std::string_view raw;   // the value exactly as written
  std::string_view text;  // strings: the decoded content
  std::vector<Node> items;
  std::vector<Member> members;  // keys decoded, in document order
};

struct Node::Member {
  std::string_view first;  // the key, decoded
  Node second;
};

// A parsed text: the tree, and the buffer its decoded strings live in.
struct Document {
  std::unique_ptr<char[]> buffer;
  Node root;
};

// What may follow the value.
enum class Trailing {
  ignore,  // a response body: anything after the first value is not read
  forbid,  // a file: only white space may follow
};

// Parses one JSON value of `text`. The nodes' raw spans refer into `text`,
// which must outlive them.
base::Result<Document> Parse(std::string_view text, Trailing trailing);

// Any JSON value, kept so that it can be encoded again. Objects keep one
// member per key (the last one), sorted by key, and numbers are doubles: the
// same reading a generic decoder gives.
class Value {
 public:
  enum class Kind : uint8_t { null, boolean, number, string, array, object };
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
  std::string first;  // the key
  Value second;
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

namespace detail {

template <class T>
concept IsRecord = requires { T::jsonFields(); };

template <class T>
concept IsCustom = requires(T& t, const T& c, std::string_view raw) {
  { t.UnmarshalJSON(raw) } -> std::same_as<base::Status>;
  { c.MarshalJSON() } -> std::same_as<std::string>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// Collects the first problem and the path of field names leading to it.
class Context {
 public:
  void push(std::string_view name) { path_.push_back(name); }
  void pop() { path_.pop_back(); }
  void kindMismatch(const Node& got, std::string_view want);
  void problem(const base::Error& error) {
    if (!first_) first_ = std::make_unique<base::Error>(error);
  }
  base::Status result() const {
    if (first_) return std::unexpected(*first_);
    return {};
  }

 private:
  std::vector<std::string_view> path_;
  std::unique_ptr<base::Error> first_;
};

bool EqualFoldAscii(std::string_view a, std::string_view b);
bool ToInteger(const Node& node, int64_t& out);
bool ToNumber(const Node& node, double& out);

void AppendString(std::string& out, std::string_view text);
void AppendNumber(std::string& out, double value);
void AppendValue(std::string& out, const Value& value);
// Checks that `raw` is exactly one JSON value and appends it compacted, with
// "<", ">", "&", U+2028 and U+2029 escaped.
base::Status AppendCompacted(std::string& out, std::string_view raw);

template <class T>
void decode(const Node& node, T& out, Context& ctx);

template <class R>
void decodeRecord(const Node& node, R& out, Context& ctx) {
  constexpr auto fields = R::jsonFields();
  for (const auto& [key, value] : node.members) {
    bool matched = false;
    auto tryField = [&](const auto& f, bool exact) {
      if (matched || !(exact ? f.key == key : EqualFoldAscii(f.key, key))) return;
      matched = true;
      ctx.push(f.key);
      decode(value, out.*(f.member), ctx);
      ctx.pop();
    };
    std::apply([&](const auto&... f) { (tryField(f, true), ...); }, fields);
    std::apply([&](const auto&... f) { (tryField(f, false), ...); }, fields);
  }
}

template <class T>
void decode(const Node& node, T& out, Context& ctx) {
  using K = Node::Kind;
  if constexpr (IsCustom<T>) {
    if (auto st = out.UnmarshalJSON(node.raw); !st) ctx.problem(st.error());
  } else if (node.kind == K::null) {
    if constexpr (IsVector<T>::value || IsMap<T>::value || std::is_same_v<T, Value>) out = T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind == K::string) out.assign(node.text); else ctx.kindMismatch(node, "text");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind == K::boolean) out = node.boolean; else ctx.kindMismatch(node, "boolean");
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (!ToInteger(node, out)) ctx.kindMismatch(node, "integer");
  } else if constexpr (std::is_same_v<T, double>) {
    if (!ToNumber(node, out)) ctx.kindMismatch(node, "number");
  } else if constexpr (std::is_same_v<T, Value>) {
    out = Value::FromNode(node);
  } else if constexpr (std::is_same_v<T, IgnoredObject>) {
    if (node.kind != K::object) ctx.kindMismatch(node, "object");
  } else if constexpr (IsVector<T>::value) {
    if (node.kind != K::array) return ctx.kindMismatch(node, "list");
    out.assign(node.items.size(), typename T::value_type{});
    for (size_t i = 0; i < node.items.size(); ++i) decode(node.items[i], out[i], ctx);
  } else if constexpr (IsMap<T>::value) {
    if (node.kind != K::object) return ctx.kindMismatch(node, "object");
    for (const auto& [key, value] : node.members) decode(value, out[std::string(key)], ctx);
  } else if constexpr (IsRecord<T>) {
    if (node.kind != K::object) return ctx.kindMismatch(node, "record");
    decodeRecord(node, out, ctx);
  } else {
    static_assert(sizeof(T) == 0, "no JSON kind for this type");
  }
}

template <class T>
base::Status encode(std::string& out, const T& value) {
  if constexpr (IsCustom<T>) {
    return AppendCompacted(out, value.MarshalJSON());
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, double>) {
    AppendNumber(out, value);
  } else if constexpr (std::is_same_v<T, Value>) {
    AppendValue(out, value);
  } else if constexpr (std::is_same_v<T, IgnoredObject>) {
    out += "{}";
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      if (auto st = encode(out, value[i]); !st) return st;
    }
    out += ']';
  } else if constexpr (IsMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      AppendString(out, key);
      out += ':';
      if (auto st = encode(out, item); !st) return st;
    }
    out += '}';
  } else if constexpr (IsRecord<T>) {
    out += '{';
    base::Status status;
    bool first = true;
    auto one = [&](const auto& f) {
      if (!status) return;
      if (!first) out += ',';
      first = false;
      AppendString(out, f.key);
      out += ':';
      status = encode(out, value.*(f.member));
      if (!status) {
        status = base::Failf("unable to encode field \"%s\": %s", f.key, status.error());
      }
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, T::jsonFields());
    if (!status) return status;
    out += '}';
  } else {
    static_assert(sizeof(T) == 0, "no JSON kind for this type");
  }
  return {};
}

}  // namespace detail

// Fills `out` from a parsed value, by the rules at the top.
template <class T>
base::Status DecodeNode(const Node& node, T& out) {
  detail::Context ctx;
  detail::decode(node, out, ctx);
  return ctx.result();
}

// Fills `out` from the JSON value in `text`; see the rules at the top. Fails
// on malformed JSON (nothing filled), trailing text where it is forbidden,
// or the first value of the wrong kind (the rest still filled).
template <class T>
base::Status Decode(std::string_view text, T& out, Trailing trailing) {
  auto document = Parse(text, trailing);
  if (!document) return std::unexpected(document.error());
  return DecodeNode(document->root, out);
}

// Compact JSON without a final line feed. Fails only when a custom encoder
// returns text that is not one valid JSON value.
template <class T>
base::Result<std::string> Encode(const T& value) {
  std::string out;
  if (auto st = detail::encode(out, value); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace json
