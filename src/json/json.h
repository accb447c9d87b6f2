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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// One parsed value. `raw` views the text it was parsed from; `text` and
// `key` view the decoded copy its Document owns. Nodes live in one array in
// document order, each container followed by its subtree, so a whole
// document costs one allocation instead of one per container.
struct Node {
  enum class Kind : uint8_t { null, boolean, number, string, array, object };
  class Children;
  Kind kind = Kind::null;
  bool boolean = false;
  uint32_t size = 1;      // nodes in this subtree, this one included
  uint32_t count = 0;     // arrays and objects: direct children
  std::string_view key;   // a member of an object: its key, decoded
  std::string_view raw;   // the value exactly as written
  std::string_view text;  // strings: the decoded content

  // An array's items or an object's members, in document order.
  Children children() const;
};

class Node::Children {
 public:
  class iterator {
   public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const Node* at) : at_(at) {}
    const Node& operator*() const { return *at_; }
    const Node* operator->() const { return at_; }
    iterator& operator++() {
      at_ += at_->size;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    const Node* at_ = nullptr;
  };
  Children(const Node* first, const Node* last) : first_(first), last_(last) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(last_); }

 private:
  const Node* first_;
  const Node* last_;
};

inline Node::Children Node::children() const { return {this + 1, this + size}; }

// A parsed text: its nodes (the root first), and the buffer its decoded
// strings live in.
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

class FieldTable;

// Remembers, per record type, the keys met at each position of the last
// object read and the field each found: objects of one kind mostly list the
// same keys in the same order, as a catalogue's entries do.
class KeyMemo {
 public:
  size_t Find(const FieldTable& table, std::string_view key, size_t position);

 private:
  struct Seen {
    bool known = false;  // positions skipped over (long keys) stay unknown
    std::string key;
    size_t index = 0;
  };
  std::vector<std::vector<Seen>> byTable_;
};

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

// Finds a record's field by a member's key: the field of exactly that key,
// failing that the first declared whose key matches case-insensitively.
class FieldTable {
 public:
  static constexpr size_t none = static_cast<size_t>(-1);
  explicit FieldTable(std::vector<std::string_view> keys);
  size_t Find(std::string_view key) const;
  size_t id() const { return id_; }  // small and distinct for each table

 private:
  struct Entry {
    std::string lowered;
    size_t index;
    size_t group = 1;  // entries from here on with the same lowered key
  };
  std::vector<std::string_view> keys_;  // in declaration order
  std::vector<Entry> sorted_;           // by lowered key, then index
  // Open addressing on the lowered key: each slot holds 1 + the position in
  // sorted_ of that key's first entry, or 0.
  std::vector<uint32_t> slots_;
  size_t longest_ = 0;
  size_t id_;
};

template <class R>
const FieldTable& fieldTable() {
  static const FieldTable table(
      std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; }, R::jsonFields()));
  return table;
}

// Short keys compared as a few words, which most members' keys are.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  if (n > 32) return a == b;
  if (n < 8) {
    uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 4), std::memcpy(&a1, a.data() + n - 4, 4);
    std::memcpy(&b0, b.data(), 4), std::memcpy(&b1, b.data() + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  // Two words from each end, overlapping when shorter than 16 (or 32) bytes.
  const size_t half = n > 16 ? 16 : 8;
  uint64_t x[4], y[4];
  std::memcpy(&x[0], a.data(), 8), std::memcpy(&x[1], a.data() + n - 8, 8);
  std::memcpy(&y[0], b.data(), 8), std::memcpy(&y[1], b.data() + n - 8, 8);
  std::memcpy(&x[2], a.data() + half - 8, 8), std::memcpy(&x[3], a.data() + n - half, 8);
  std::memcpy(&y[2], b.data() + half - 8, 8), std::memcpy(&y[3], b.data() + n - half, 8);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

inline size_t KeyMemo::Find(const FieldTable& table, std::string_view key, size_t position) {
  constexpr size_t positions = 64, longest = 32;
  if (table.id() >= byTable_.size()) byTable_.resize(table.id() + 1);
  std::vector<Seen>& seen = byTable_[table.id()];
  if (position < seen.size() && seen[position].known && SameBytes(seen[position].key, key)) {
    return seen[position].index;
  }
  const size_t index = table.Find(key);
  if (position < positions && key.size() <= longest) {
    if (seen.size() <= position) seen.resize(position + 1);
    seen[position] = {true, std::string(key), index};
  }
  return index;
}

// Calls fn with the declaration of field `index` of R.
template <class R, class Fn>
void withField(size_t index, Fn&& fn) {
  static constexpr auto fields = R::jsonFields();
  std::apply(
      [&](const auto&... f) {
        size_t i = 0;
        ((i++ == index ? (fn(f), 0) : 0), ...);
      },
      fields);
}

template <class T>
void decode(const Node& node, T& out, Context& ctx);

template <class R>
void decodeRecord(const Node& node, R& out, Context& ctx) {
  const FieldTable& table = fieldTable<R>();
  for (const Node& value : node.children()) {
    const size_t index = table.Find(value.key);
    if (index == FieldTable::none) continue;
    withField<R>(index, [&](const auto& f) {
      ctx.push(f.key);
      decode(value, out.*(f.member), ctx);
      ctx.pop();
    });
  }
}

template <class T>
void decode(const Node& node, T& out, Context& ctx) {
  using K = Node::Kind;
  if constexpr (IsCustom<T>) {
    if (auto st = out.UnmarshalJSON(node.raw); !st) ctx.problem(st.error());
  } else if constexpr (std::is_same_v<T, NodeRef>) {
    out.node = &node;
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
    out.assign(node.count, typename T::value_type{});
    size_t i = 0;
    for (const Node& item : node.children()) decode(item, out[i++], ctx);
  } else if constexpr (IsMap<T>::value) {
    if (node.kind != K::object) return ctx.kindMismatch(node, "object");
    for (const Node& value : node.children()) decode(value, out[std::string(value.key)], ctx);
  } else if constexpr (IsRecord<T>) {
    if (node.kind != K::object) return ctx.kindMismatch(node, "record");
    decodeRecord(node, out, ctx);
  } else {
    static_assert(sizeof(T) == 0, "no JSON kind for this type");
  }
}

// What a value reads as after a generic round trip (see ReencodedReader).
// A plain decimal of up to 15 digits (no exponent), read exactly as a full
// parse would; false for anything else.
inline bool ReadShortDecimal(std::string_view raw, double& out) {
  // Up to 15 digits are exact in a double, and so is every power of ten up
  // to 1e22, so their quotient is the correctly rounded value.
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  const bool negative = raw.starts_with('-');
  if (negative) ++i;
  int64_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, once one is seen
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;  // an exponent, or not a number
    }
  }
  if (digits == 0 || fraction == 0) return false;
  double value = static_cast<double>(mantissa);
  if (fraction > 0) value /= powers[fraction];
  out = negative ? -value : value;
  return true;
}

// Any other number: a full parse, 0 when out of range (as Value keeps it).
double ReadLongNumber(const Node& node);
inline double GenericNumber(const Node& node) {
  if (double fast; ReadShortDecimal(node.raw, fast)) return fast;
  return ReadLongNumber(node);
}
inline bool GenericInteger(double number, int64_t& out) {
  // Encoded, an integral double in this range is plain digits that fit.
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!(number >= -limit && number < limit)) return false;
  const auto whole = static_cast<int64_t>(number);
  if (static_cast<double>(whole) != number) return false;
  out = whole;
  return true;
}

void AssignGenericText(std::string& out, std::string_view text);

// Members of objects being read, in the order a generic round trip applies
// them; shared by the nested records of one value, as a stack.
using MemberScratch = std::vector<std::pair<std::string_view, const Node*>>;
struct ReencodeState {
  MemberScratch scratch;
  KeyMemo memo;
};
// Appends to `scratch` the members `matches` accepts, sorted by key (bytes),
// one per key: the last written.
template <class Matches>
void appendGenericOrder(const Node& object, MemberScratch& scratch, const Matches& matches) {
  const size_t start = scratch.size();
  for (const Node& member : object.children()) {
    if (matches(member.key)) scratch.emplace_back(member.key, &member);
  }
  // Ties broken by position, so that the last of equal keys ends up last.
  std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(start), scratch.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
  size_t kept = start;
  for (size_t i = start; i < scratch.size(); ++i) {
    if (i + 1 < scratch.size() && scratch[i + 1].first == scratch[i].first) continue;
    scratch[kept++] = scratch[i];
  }
  scratch.resize(kept);
}

template <class T>
void decodeReencoded(const Node& node, T& out, ReencodeState& state);

template <class R>
void decodeRecordReencoded(const Node& node, R& out, ReencodeState& state) {
  const FieldTable& table = fieldTable<R>();
  // Fields take no part in each other, so the order of members matters only
  // when several go to one field; only then is the key order worked out.
  constexpr size_t fieldCount = std::tuple_size_v<decltype(R::jsonFields())>;
  std::array<bool, fieldCount> taken{};
  constexpr size_t remembered = 64;  // the fields found, for objects this small
  std::array<size_t, remembered> found;
  bool shared = false;
  size_t i = 0;
  for (const Node& value : node.children()) {
    const size_t index = state.memo.Find(table, value.key, i);
    if (i < remembered) found[i] = index;
    ++i;
    if (index == FieldTable::none) continue;
    shared = shared || taken[index];
    taken[index] = true;
  }
  if (!shared) {
    i = 0;
    for (const Node& value : node.children()) {
      const size_t index = i < remembered ? found[i] : table.Find(value.key);
      ++i;
      if (index == FieldTable::none) continue;
      withField<R>(index, [&](const auto& f) { decodeReencoded(value, out.*(f.member), state); });
    }
    return;
  }
  const size_t start = state.scratch.size();
  appendGenericOrder(node, state.scratch, [&](std::string_view key) { return table.Find(key) != FieldTable::none; });
  const size_t end = state.scratch.size();
  // By index: nested records push onto the same scratch.
  for (size_t k = start; k < end; ++k) {
    const auto [key, value] = state.scratch[k];
    withField<R>(table.Find(key), [&](const auto& f) { decodeReencoded(*value, out.*(f.member), state); });
  }
  state.scratch.resize(start);
}

template <class T>
void decodeReencoded(const Node& node, T& out, ReencodeState& state) {
  using K = Node::Kind;
  if (node.kind == K::null) {
    if constexpr (IsVector<T>::value) out = T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind == K::string) AssignGenericText(out, node.text);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind == K::boolean) out = node.boolean;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (node.kind == K::number) GenericInteger(GenericNumber(node), out);
  } else if constexpr (std::is_same_v<T, double>) {
    if (node.kind == K::number) out = GenericNumber(node);
  } else if constexpr (IsVector<T>::value) {
    if (node.kind != K::array) return;
    out.assign(node.count, typename T::value_type{});
    size_t i = 0;
    for (const Node& item : node.children()) decodeReencoded(item, out[i++], state);
  } else if constexpr (IsRecord<T>) {
    if (node.kind == K::object) decodeRecordReencoded(node, out, state);
  } else {
    static_assert(sizeof(T) == 0, "not supported after a generic round trip");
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

// Fills values as decoding Encode(Value::FromNode(node)) would, without
// building either: numbers pass through a double (so 1.0 is an integer and
// 0.5 is not), an object's members apply in key order with one member per
// key, and bytes that are not UTF-8 read as U+FFFD. Kind problems leave the
// field as it is and are not reported. Members may be text, integers,
// numbers, booleans, lists and records. One reader serves many values of a
// document, sharing what it learns of their keys from one to the next.
class ReencodedReader {
 public:
  template <class T>
  void Decode(const Node& node, T& out) {
    detail::decodeReencoded(node, out, state_);
  }

 private:
  detail::ReencodeState state_;
};

// Fills `out` from the JSON value in `text`; see the rules at the top. Fails
// on malformed JSON (nothing filled), trailing text where it is forbidden,
// or the first value of the wrong kind (the rest still filled).
template <class T>
base::Status Decode(std::string_view text, T& out, Trailing trailing) {
  auto document = Parse(text, trailing);
  if (!document) return std::unexpected(document.error());
  return DecodeNode(document->root(), out);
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
