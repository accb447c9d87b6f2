#include "json/json.h"

#include <fast_float/fast_float.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "base/text.h"

namespace json {
namespace {

// Real documents nest a few levels; the limit keeps hostile input from
// exhausting the stack when the tree is destroyed.
constexpr int maxDepth = 512;

// Builds the node array from RapidJSON's events. The text is parsed in situ
// on a copy, so a string's content pointer tells where it stood in the
// original and every value's raw span can be cut from the original text.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view original, const char* buffer, rapidjson::InsituStringStream& stream)
      : original_(original), buffer_(buffer), stream_(stream) {
    // About one value per 16 bytes in real documents; capped so that a huge
    // body does not reserve more than it turns out to need.
    nodes.reserve(std::min<size_t>(original.size() / 16 + 1, size_t{1} << 16));
  }

  bool Null() { return scalar(Kind::null, 4); }
  bool Bool(bool b) {
    Node& n = add(Kind::boolean);
    n.boolean = b;
    finish(n, b ? 4 : 5);
    return true;
  }
  // RapidJSON reads numbers and strings through a copy of the stream, so
  // Tell() is stale here; the pointers into the buffer say where they stand.
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    add(Kind::number).raw = original_.substr(offset(str), length);
    return true;
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    const size_t start = offset(str) - 1;  // the opening quote
    const size_t end = closingQuote(start + 1);
    if (hasControl(str, length) && !withoutControls(start + 1, end)) return false;
    Node& n = add(Kind::string);
    n.text = std::string_view(str, length);
    n.raw = original_.substr(start, end + 1 - start);
    return true;
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    const size_t start = offset(str) - 1;
    if (hasControl(str, length) && !withoutControls(start + 1, closingQuote(start + 1))) return false;
    key_ = std::string_view(str, length);
    return true;
  }
  bool StartObject() { return open(Kind::object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Kind::array); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  // Unused with kParseNumbersAsStringsFlag, but part of the handler concept.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }

  std::vector<Node> nodes;
  bool tooDeep = false;
  bool tooLarge = false;
  std::optional<size_t> control;  // where a raw control character stood in a string

 private:
  size_t tell() const { return stream_.Tell(); }
  // A JSON string holds no raw control characters. RapidJSON's SSE2 scan
  // lets 0x1A to 0x1F through, so they are looked for here, and refused with
  // the error RapidJSON gives for the others. Only a decoded string with a
  // control character in it (raw, or from an escape) needs the original.
  static bool hasControl(const char* text, size_t length) {
    unsigned char least = 0xFF;
    for (size_t i = 0; i < length; ++i) least = std::min(least, static_cast<unsigned char>(text[i]));
    return least < 0x20;
  }
  bool withoutControls(size_t from, size_t to) {
    if (!hasControl(original_.data() + from, to - from)) return true;
    while (static_cast<unsigned char>(original_[from]) >= 0x20) ++from;
    control = from;
    return false;
  }
  // The quote that ends the string whose content starts at `from`: the first
  // one not escaped, that is, after an even run of backslashes.
  size_t closingQuote(size_t from) const {
    for (;;) {
      const auto* quote = static_cast<const char*>(std::memchr(original_.data() + from, '"', original_.size() - from));
      const size_t at = static_cast<size_t>(quote - original_.data());
      size_t backslashes = 0;
      while (at - backslashes > from && original_[at - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return at;
      from = at + 1;
    }
  }
  size_t offset(const char* p) const { return static_cast<size_t>(p - buffer_); }

  Node& add(Kind kind) {
    Node& n = nodes.emplace_back();
    n.kind = kind;
    if (!open_.empty()) {
      Node& parent = nodes[open_.back()];
      ++parent.count;
      if (parent.kind == Kind::object) n.key = key_;
    }
    return n;
  }
  void finish(Node& n, size_t length) { n.raw = original_.substr(tell() - length, length); }
  bool scalar(Kind kind, size_t length) {
    finish(add(kind), length);
    return true;
  }
  bool open(Kind kind) {
    if (static_cast<int>(open_.size()) >= maxDepth) {
      tooDeep = true;
      return false;
    }
    if (nodes.size() >= std::numeric_limits<uint32_t>::max()) {
      tooLarge = true;
      return false;
    }
    const auto index = static_cast<uint32_t>(nodes.size());
    add(kind).raw = original_.substr(tell() - 1);  // the end is set on close
    open_.push_back(index);
    return true;
  }
  bool close() {
    Node& n = nodes[open_.back()];
    n.size = static_cast<uint32_t>(nodes.size() - open_.back());
    open_.pop_back();
    const size_t start = static_cast<size_t>(n.raw.data() - original_.data());
    n.raw = original_.substr(start, tell() - start);
    return true;
  }

  std::string_view original_;
  const char* buffer_;
  rapidjson::InsituStringStream& stream_;
  std::vector<uint32_t> open_;  // the containers not yet closed
  std::string_view key_;        // the key of the member being read
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::number: return "number " + std::string(node.raw);
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
  }
  return "value";
}

// The escapes that keep JSON safe to embed in HTML and JavaScript.
bool appendSafetyEscape(std::string& out, std::string_view rest, size_t& consumed) {
  switch (rest[0]) {
    case '<':
      out += "\\u003c";
      consumed = 1;
      return true;
    case '>':
      out += "\\u003e";
      consumed = 1;
      return true;
    case '&':
      out += "\\u0026";
      consumed = 1;
      return true;
    default: break;
  }
  if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' && (rest[2] == '\xA8' || rest[2] == '\xA9')) {
    out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
    consumed = 3;
    return true;
  }
  return false;
}

}  // namespace

base::Result<Document> Parse(std::string_view text, Trailing trailing) {
  // In-situ parsing decodes strings into this copy, which the document keeps.
  // The vector scan reads whole aligned 16-byte blocks, so the copy is padded
  // past its terminating NUL to the end of the last block it may read.
  constexpr size_t block = 16;
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= block);
  std::unique_ptr<char[]> buffer(new char[text.size() + block]);
  std::copy(text.begin(), text.end(), buffer.get());
  std::fill_n(buffer.get() + text.size(), block, '\0');
  rapidjson::InsituStringStream stream(buffer.get());
  TreeBuilder builder(text, buffer.get(), stream);
  rapidjson::Reader reader;
  // The recursive parser calls each handler right after its token, so Tell()
  // is where the token ends; the depth limit bounds its recursion.
  constexpr unsigned flags =
      rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
  if (builder.tooDeep) return base::Failf("JSON nested deeper than %s levels", maxDepth);
  if (builder.tooLarge) return base::Fail("JSON document has too many values");
  if (builder.control) {
    return base::Failf("%s (at offset %s)", rapidjson::GetParseError_En(rapidjson::kParseErrorStringEscapeInvalid),
                       *builder.control);
  }
  if (!ok) {
    return base::Failf("%s (at offset %s)", rapidjson::GetParseError_En(ok.Code()), ok.Offset());
  }
  if (trailing == Trailing::forbid) {
    // Checked on the original text: RapidJSON would stop at a NUL byte.
    for (size_t i = stream.Tell(); i < text.size(); ++i) {
      if (!isSpace(text[i])) return base::Failf("invalid character after top-level value (at offset %s)", i);
    }
  }
  return Document{std::move(buffer), std::move(builder.nodes)};
}

Value Value::FromNode(const Node& node) {
  Value v;
  switch (node.kind) {
    case Kind::null: break;
    case Kind::boolean:
      v.kind = Kind::boolean;
      v.boolean = node.boolean;
      break;
    case Kind::number:
      v.kind = Kind::number;
      detail::ToNumber(node, v.number);
      break;
    case Kind::string:
      v.kind = Kind::string;
      v.text.assign(node.text);
      break;
    case Kind::array:
      v.kind = Kind::array;
      v.items.reserve(node.count);
      for (const Node& item : node.children()) v.items.push_back(FromNode(item));
      break;
    case Kind::object: {
      v.kind = Kind::object;
      detail::MemberScratch members;
      detail::appendGenericOrder(node, members, [](std::string_view) { return true; });
      v.members.reserve(members.size());
      for (const auto& [key, item] : members) v.members.emplace_back(std::string(key), FromNode(*item));
      break;
    }
  }
  return v;
}

namespace detail {

void Context::kindMismatch(const Node& got, std::string_view want) {
  if (first_) return;
  if (path_.empty()) {
    problem(base::Error(base::Sprintf("cannot decode %s into a value of kind %s", describe(got), want)));
    return;
  }
  std::string path;
  for (std::string_view p : path_) {
    if (!path.empty()) path += '.';
    path += p;
  }
  problem(base::Error(base::Sprintf("cannot decode %s into field \"%s\" of kind %s", describe(got), path, want)));
}

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Length and the first and last letters, lowered: enough to tell apart the
// keys of one record, and cheap for every member read.
uint32_t hashLowered(std::string_view key) {
  if (key.empty()) return 0;
  const uint32_t mixed = static_cast<uint32_t>(key.size()) * 0x9E3779B1u ^
                         static_cast<unsigned char>(lowerAscii(key.front())) * 0x85EBCA77u ^
                         static_cast<unsigned char>(lowerAscii(key.back())) * 0xC2B2AE3Du;
  return mixed ^ (mixed >> 15);
}
bool equalsLowered(std::string_view lowered, std::string_view key) {
  if (lowered.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (lowerAscii(key[i]) != lowered[i]) return false;
  }
  return true;
}
}  // namespace

FieldTable::FieldTable(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    std::string lowered(keys_[i]);
    for (char& c : lowered) c = lowerAscii(c);
    longest_ = std::max(longest_, lowered.size());
    sorted_.push_back({std::move(lowered), i});
  }
  std::sort(sorted_.begin(), sorted_.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.lowered, a.index) < std::tie(b.lowered, b.index); });
  for (size_t i = sorted_.size(); i-- > 1;) {
    if (sorted_[i - 1].lowered == sorted_[i].lowered) sorted_[i - 1].group = sorted_[i].group + 1;
  }
  size_t capacity = 4;
  while (capacity < 2 * sorted_.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  for (size_t i = 0; i < sorted_.size(); ++i) {
    if (i > 0 && sorted_[i].lowered == sorted_[i - 1].lowered) continue;  // the group's first is enough
    size_t slot = hashLowered(sorted_[i].lowered) & (capacity - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (capacity - 1);
    slots_[slot] = static_cast<uint32_t>(i + 1);
  }
}

size_t FieldTable::Find(std::string_view key) const {
  if (key.size() > longest_) return none;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hashLowered(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t first = slots_[slot] - 1;
    const Entry& entry = sorted_[first];
    if (entry.group == 1) {
      if (keys_[entry.index] == key || equalsLowered(entry.lowered, key)) return entry.index;
      continue;
    }
    if (!equalsLowered(entry.lowered, key)) continue;
    size_t found = none;
    for (size_t at = first; at < first + sorted_[first].group; ++at) {
      if (keys_[sorted_[at].index] == key) return sorted_[at].index;  // an exact match wins
      found = std::min(found, sorted_[at].index);
    }
    return found;
  }
  return none;
}

bool ToInteger(const Node& node, int64_t& out) {
  if (node.kind != Kind::number) return false;
  const std::string_view raw = node.raw;
  if (raw.find_first_of(".eE") != std::string_view::npos) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || end != raw.data() + raw.size()) return false;
  out = v;
  return true;
}

bool ToNumber(const Node& node, double& out) {
  if (node.kind != Kind::number) return false;
  // fast_float rather than std::from_chars, which Apple's libc++ lacks for
  // double; strtod would follow the locale. Both round correctly. Like
  // libstdc++'s from_chars, a number too large for a double, or one that is
  // not zero but rounds to zero, is out of range.
  const std::string_view raw = node.raw;
  double v = 0;
  auto [end, ec] = fast_float::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || end != raw.data() + raw.size() || std::isinf(v)) return false;
  if (v == 0 && raw.find_first_of("123456789") < raw.find_first_of("eE")) return false;
  out = v;
  return true;
}

void AppendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t consumed = 1;
    if (appendSafetyEscape(out, text.substr(i), consumed)) {
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
      }
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (char32_t cp = 0; const size_t n = base::DecodeUtf8(text.substr(i), cp)) {
      out.append(text.substr(i, n));
      consumed = n;
    } else {
      out += "\\ufffd";  // a byte that is not UTF-8
    }
    i += consumed;
  }
  out += '"';
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Plain notation between 1e-6 and 1e21, exponent notation outside, as a
  // generic encoder writes numbers.
  const double a = std::fabs(value);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, ec == std::errc() ? end : buf);
  // "1e-07" reads better as "1e-7".
  if (exponent && text.size() >= 4 && text[text.size() - 4] == 'e' && text[text.size() - 3] == '-' &&
      text[text.size() - 2] == '0') {
    text.erase(text.size() - 2, 1);
  }
  out += text;
}

void AppendValue(std::string& out, const Value& value) {
  switch (value.kind) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case Kind::number: AppendNumber(out, value.number); return;
    case Kind::string: AppendString(out, value.text); return;
    case Kind::array:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        AppendValue(out, value.items[i]);
      }
      out += ']';
      return;
    case Kind::object:
      out += '{';
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        AppendString(out, value.members[i].key);
        out += ':';
        AppendValue(out, value.members[i].value);
      }
      out += '}';
      return;
  }
}

base::Status AppendCompacted(std::string& out, std::string_view raw) {
  if (auto node = Parse(raw, Trailing::forbid); !node) {
    return base::Failf("encoder wrote invalid JSON %s: %s", std::string(raw), node.error());
  }
  bool inString = false;
  for (size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    size_t consumed = 1;
    if (inString) {
      if (c == '\\') {
        out.append(raw.substr(i, 2));  // an escape pair is copied as written
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      if (!appendSafetyEscape(out, raw.substr(i), consumed)) out += c;
    } else if (!isSpace(c)) {
      if (c == '"') inString = true;
      out += c;
    }
    i += consumed;
  }
  return {};
}

}  // namespace detail
}  // namespace json
