// Definitions behind json.h: how records are matched and filled. Include
// json.h, not this.
#pragma once

#include <algorithm>
#include <cstddef>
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
#include "json/json.h"

namespace json {

// Walks the direct children of a container in the flat node array, where each node is followed by
// its whole subtree. For [1,[2,3],4] the root is node 0 with size 6; its children are nodes 1, 2
// and 5, and the end is 6.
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
      // A child's size counts its descendants too, so this step lands on the next sibling: from
      // node 2, of size 3, to node 5.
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

// Works only on a node inside its Document's array, since the children are found by address; a
// copied Node is not followed by them. A scalar has size 1, which makes the range empty.
inline Node::Children Node::children() const { return {this + 1, this + size}; }

namespace detail {

template <class T>
concept IsRecord = requires {
  T::jsonFields();
};

// Both methods with exactly these return types are needed. decode and encode test this before the
// other kinds, so it wins over jsonFields() in a type that has both.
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
  // Only record fields are pushed, not list positions or map keys: a bad x in the second item of
  // images is reported as images.x. The views are not copied, so the names must outlive the
  // context.
  void push(std::string_view name) { path_.push_back(name); }
  void pop() { path_.pop_back(); }
  void kindMismatch(const Node& got, std::string_view want);
  // Later problems are dropped, which lets decoding go on filling fields and still report the
  // first.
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

// Both leave out untouched on failure, so a field keeps its earlier value. ToInteger takes 12 but
// refuses 12.0 and 1e3.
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
  // Keeps views of the keys, so their text must outlive the table; string literals do.
  explicit FieldTable(std::vector<std::string_view> keys);
  // With fields Id and id declared in that order, id finds the second and ID, matching neither
  // exactly, the first.
  size_t Find(std::string_view key) const;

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
  // Find refuses longer keys before hashing them.
  size_t longest_ = 0;
};

template <class R>
const FieldTable& fieldTable() {
  // Built once per record type, on first use; C++ makes the initialization of a local static
  // thread-safe.
  static const FieldTable table(
      std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; }, R::jsonFields()));
  return table;
}

// Calls fn with the declaration of field `index` of R.
template <class R, class Fn>
void withField(size_t index, Fn&& fn) {
  static constexpr auto fields = R::jsonFields();
  std::apply(
      [&](const auto&... f) {
        // The fields have different types, so a run-time index cannot subscript the tuple. The
        // fold counts through the declarations and calls fn where the count equals index; for an
        // index past the end it calls nothing.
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
  // Document order lets a later duplicate key overwrite an earlier one.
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
  if constexpr (IsCustom<T>) {
    // Tested before null, so a custom type is handed the text null too and decides itself what it
    // means.
    if (auto st = out.UnmarshalJSON(node.raw); !st) ctx.problem(st.error());
  } else if constexpr (std::is_same_v<T, NodeRef>) {
    out.node = &node;
  } else if (node.kind == Kind::null) {
    if constexpr (IsVector<T>::value || IsMap<T>::value || std::is_same_v<T, Value>) out = T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind == Kind::string) {
      out.assign(node.text);
    } else {
      ctx.kindMismatch(node, "text");
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind == Kind::boolean) {
      out = node.boolean;
    } else {
      ctx.kindMismatch(node, "boolean");
    }
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (!ToInteger(node, out)) ctx.kindMismatch(node, "integer");
  } else if constexpr (std::is_same_v<T, double>) {
    if (!ToNumber(node, out)) ctx.kindMismatch(node, "number");
  } else if constexpr (std::is_same_v<T, Value>) {
    out = Value::FromNode(node);
  } else if constexpr (std::is_same_v<T, IgnoredObject>) {
    if (node.kind != Kind::object) ctx.kindMismatch(node, "object");
  } else if constexpr (IsVector<T>::value) {
    if (node.kind != Kind::array) return ctx.kindMismatch(node, "list");
    // A list is replaced, not appended to. A null element leaves an integer as it is, so the fresh
    // items make [1,null] come out as 1 and 0.
    out.assign(node.count, typename T::value_type{});
    size_t i = 0;
    for (const Node& item : node.children()) decode(item, out[i++], ctx);
  } else if constexpr (IsMap<T>::value) {
    if (node.kind != Kind::object) return ctx.kindMismatch(node, "object");
    // Entries already in the map stay unless a key here names them, and a null value still creates
    // its entry.
    for (const Node& value : node.children()) decode(value, out[std::string(value.key)], ctx);
  } else if constexpr (IsRecord<T>) {
    if (node.kind != Kind::object) return ctx.kindMismatch(node, "record");
    decodeRecord(node, out, ctx);
  } else {
    static_assert(sizeof(T) == 0, "no JSON kind for this type");
  }
}

// Members of objects being read, in the order a generic round trip applies
// them; shared by the nested records of one value, as a stack.
using MemberScratch = std::vector<std::pair<std::string_view, const Node*>>;
// Appends to `scratch` the members `matches` accepts, sorted by key (bytes),
// one per key: the last written.
template <class Matches>
void appendGenericOrder(const Node& object, MemberScratch& scratch, const Matches& matches) {
  // Entries below start belong to an enclosing object and must be neither sorted nor dropped.
  const size_t start = scratch.size();
  for (const Node& member : object.children()) {
    if (matches(member.key)) scratch.emplace_back(member.key, &member);
  }
  // Ties broken by position, so that the last of equal keys ends up last.
  std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(start), scratch.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
  // Keeps the last of each run of equal keys: {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and
  // shrinks to a:2, b:3.
  size_t kept = start;
  for (size_t i = start; i < scratch.size(); ++i) {
    if (i + 1 < scratch.size() && scratch[i + 1].first == scratch[i].first) continue;
    scratch[kept++] = scratch[i];
  }
  scratch.resize(kept);
}

// Appends to out and stops at the first failure, leaving the text written so far; Encode then
// discards it.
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
      // The fold below cannot stop early, so after a failure the remaining fields are skipped
      // here.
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

template <class T>
base::Status DecodeNode(const Node& node, T& out) {
  detail::Context ctx;
  detail::decode(node, out, ctx);
  return ctx.result();
}

template <class T>
base::Status Decode(std::string_view text, T& out, Trailing trailing) {
  auto document = Parse(text, trailing);
  if (!document) return std::unexpected(document.error());
  // The Document is destroyed on return, so a NodeRef filled here would point at freed nodes:
  // records with one need DecodeNode and a Document the caller keeps.
  return DecodeNode(document->root(), out);
}

template <class T>
base::Result<std::string> Encode(const T& value) {
  std::string out;
  if (auto st = detail::encode(out, value); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace json
