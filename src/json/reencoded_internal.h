// Definitions behind reencoded.h. Include reencoded.h, not this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/json.h"

namespace json::detail {

// What a number reads as after a generic round trip (see reencoded.h): a
// double, 0 when out of range.
inline double GenericNumber(const Node& node) {
  double value = 0;
  ToNumber(node, value);
  return value;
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

template <class T>
void decodeReencoded(const Node& node, T& out, MemberScratch& scratch);

template <class R>
void decodeRecordReencoded(const Node& node, R& out, MemberScratch& scratch) {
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
    const size_t index = table.Find(value.key);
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
      withField<R>(index, [&](const auto& f) { decodeReencoded(value, out.*(f.member), scratch); });
    }
    return;
  }
  const size_t start = scratch.size();
  appendGenericOrder(node, scratch, [&](std::string_view key) { return table.Find(key) != FieldTable::none; });
  const size_t end = scratch.size();
  // By index: nested records push onto the same scratch.
  for (size_t k = start; k < end; ++k) {
    const auto [key, value] = scratch[k];
    // The analyzer loses the pointers' values through std::sort: each is a
    // member of `node`, taken above.
    withField<R>(table.Find(key), [&](const auto& f) {
      decodeReencoded(*value, out.*(f.member), scratch);  // NOLINT(clang-analyzer-core.NullDereference)
    });
  }
  scratch.resize(start);
}

template <class T>
void decodeReencoded(const Node& node, T& out, MemberScratch& scratch) {
  if (node.kind == Kind::null) {
    if constexpr (IsVector<T>::value) out = T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind == Kind::string) AssignGenericText(out, node.text);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind == Kind::boolean) out = node.boolean;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (node.kind == Kind::number) GenericInteger(GenericNumber(node), out);
  } else if constexpr (std::is_same_v<T, double>) {
    if (node.kind == Kind::number) out = GenericNumber(node);
  } else if constexpr (IsVector<T>::value) {
    if (node.kind != Kind::array) return;
    out.assign(node.count, typename T::value_type{});
    size_t i = 0;
    for (const Node& item : node.children()) decodeReencoded(item, out[i++], scratch);
  } else if constexpr (IsRecord<T>) {
    if (node.kind == Kind::object) decodeRecordReencoded(node, out, scratch);
  } else {
    static_assert(sizeof(T) == 0, "not supported after a generic round trip");
  }
}

}  // namespace json::detail
