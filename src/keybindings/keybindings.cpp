#include "keybindings/keybindings.h"

#include <string>

namespace keybindings {
namespace {

// Calls `f` with each of the 28 bindings of `a` and the same one of `b`.
template <class A, class B, class F>
void forEachPair(A& a, B& b, F f) {
  std::apply([&](const auto&... field) { (f(a.GameEvents.*(field.member), b.GameEvents.*(field.member)), ...); },
             GameEvents::jsonFields());
}

// A key's text with its JSON escapes read; the raw text when it does not
// read as the inside of a JSON string.
std::string decodedKey(const std::string& raw) {
  std::string decoded;
  if (!json::Decode("\"" + raw + "\"", decoded, json::Trailing::forbid)) return raw;
  return decoded;
}

bool sameKeys(const Binding& a, const Binding& b) {
  if (a.Keys().size() != b.Keys().size()) return false;
  for (size_t i = 0; i < a.Keys().size(); ++i) {
    if (a.Keys()[i] != b.Keys()[i] && decodedKey(a.Keys()[i]) != decodedKey(b.Keys()[i])) return false;
  }
  return true;
}

}  // namespace

int CountBound(const KeyBindings& keyBindings) {
  int bound = 0;
  forEachPair(keyBindings, keyBindings, [&](const Binding& b, const Binding&) { bound += b.Keys().empty() ? 0 : 1; });
  return bound;
}

BoundEvents BoundOnly(const KeyBindings& keyBindings) {
  BoundEvents bound;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          const Binding& b = keyBindings.GameEvents.*(f.member);
          if (!b.Keys().empty()) bound.GameEvents.emplace(std::string(f.key), b);
        };
        (add(field), ...);
      },
      GameEvents::jsonFields());
  return bound;
}

bool SameBindings(const KeyBindings& a, const KeyBindings& b) {
  bool same = true;
  forEachPair(a, b, [&](const Binding& x, const Binding& y) { same = same && sameKeys(x, y); });
  return same;
}

}  // namespace keybindings
