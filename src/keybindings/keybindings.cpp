/*
 * Compares, counts, merges and encodes sets of key bindings, and lists what a settings document
 * contains. The per-event functions walk the field table of GameEvents, so an event declared there
 * takes part without further code here. Two properties of a binding steer the results: whether it
 * is named, and which keys it has. A named binding without keys means unbound, while an unnamed
 * one means the set has no say about that event. Some comparisons read JSON escapes first, others
 * take the raw key text, so the two kinds are not interchangeable.
 */
#include "keybindings/keybindings.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace keybindings {
namespace {

// Calls `f` with each of the 28 bindings of `a` and the same one of `b`.
template <class A, class B, class F>
void forEachPair(A& a, B& b, F f) {
  // The comma fold runs in declaration order, and `f` gets references into `a` and `b`, which is
  // how Completed can write through it.
  std::apply([&](const auto&... field) { (f(a.GameEvents.*(field.member), b.GameEvents.*(field.member)), ...); },
             GameEvents::jsonFields());
}

// A key's text with its JSON escapes read; the raw text when it does not
// read as the inside of a JSON string.
std::string decodedKey(const std::string& raw) {
  std::string decoded;
  // Keys are stored without their quotes, so they are put back for decoding. Forbidding trailing
  // text makes a piece such as a"b fail, and so come back raw, instead of being read as a.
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
  // An event read from "[]" has one empty key and therefore counts as bound.
  forEachPair(keyBindings, keyBindings, [&](const Binding& b, const Binding&) { bound += b.Keys().empty() ? 0 : 1; });
  return bound;
}

const std::vector<std::string>& EventNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    std::apply([&](const auto&... field) { (all.emplace_back(field.key), ...); }, GameEvents::jsonFields());
    return all;
  }();
  return names;
}

bool HoldsNoBinding(const KeyBindings& keyBindings) { return CountBound(keyBindings) == 0; }

int CountNamed(const KeyBindings& keyBindings) {
  int named = 0;
  forEachPair(keyBindings, keyBindings, [&](const Binding& b, const Binding&) { named += b.Named() ? 1 : 0; });
  return named;
}

KeyBindings Completed(KeyBindings keyBindings) {
  forEachPair(keyBindings, keyBindings, [](Binding& b, Binding&) {
    // Rebuilding from the same keys changes nothing but the named mark, so an event the set left
    // out becomes explicitly unbound.
    if (!b.Named()) b = Binding(b.Keys());
  });
  return keyBindings;
}

NamedEvents NamedOnly(const KeyBindings& keyBindings) {
  NamedEvents named;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          const Binding& b = keyBindings.GameEvents.*(f.member);
          if (b.Named()) named.GameEvents.emplace(std::string(f.key), b);
        };
        (add(field), ...);
      },
      GameEvents::jsonFields());
  return named;
}

base::Result<std::string> EncodeSet(const KeyBindings& keyBindings) {
  // The full encoding would write an unnamed event as "", which reads back as named and unbound; a
  // partial set is therefore written by hand, leaving such events out.
  if (NamesEveryEvent(keyBindings)) return json::Encode(keyBindings);
  std::string out = R"({"GameEvents":{)";
  base::Status status;
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          const Binding& b = keyBindings.GameEvents.*(f.member);
          // The fold cannot be broken off, so after a failure the remaining fields are passed over
          // and the first error is kept.
          if (!status || !b.Named()) return;
          auto text = json::Encode(b);
          if (!text) {
            status = base::Failf("unable to encode field \"%s\": %s", f.key, text.error());
            return;
          }
          if (!first) out += ',';
          first = false;
          out += '"';
          out += f.key;
          out += "\":";
          out += *text;
        };
        (add(field), ...);
      },
      GameEvents::jsonFields());
  if (!status) return std::unexpected(status.error());
  return out + "}}";
}

bool Holds(const KeyBindings& client, const KeyBindings& set) {
  bool holds = true;
  // A set that names nothing is held by every client; a named event without keys needs the
  // client's to be empty too.
  forEachPair(client, set,
              [&](const Binding& c, const Binding& s) { holds = holds && (!s.Named() || sameKeys(c, s)); });
  return holds;
}

KeyBindings KeptOf(const KeyBindings& client, const KeyBindings& sent, const std::optional<KeyBindings>& before) {
  KeyBindings kept;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          const Binding& now = client.GameEvents.*(f.member);
          // Raw texts are compared, so a mere respelling of a key counts as a change. Without
          // `before`, just the events named in `sent` are kept.
          const bool changed = before && (before->GameEvents.*(f.member)).Keys() != now.Keys();
          if ((sent.GameEvents.*(f.member)).Named() || changed) kept.GameEvents.*(f.member) = Binding(now.Keys());
        };
        (one(field), ...);
      },
      GameEvents::jsonFields());
  return kept;
}

bool ChangedBeyond(const KeyBindings& now, const KeyBindings& before, const KeyBindings& set) {
  bool changed = false;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          changed = changed || (!(set.GameEvents.*(f.member)).Named() &&
                                (now.GameEvents.*(f.member)).Keys() != (before.GameEvents.*(f.member)).Keys());
        };
        (one(field), ...);
      },
      GameEvents::jsonFields());
  return changed;
}

bool KeptTheKeysBefore(const KeyBindings& after, const KeyBindings& before, const KeyBindings& set) {
  int changed = 0, back = 0;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          const Binding& s = set.GameEvents.*(f.member);
          const Binding& b = before.GameEvents.*(f.member);
          // Events whose keys the set would not alter tell nothing about whether it took effect,
          // so they are not counted.
          if (!s.Named() || sameKeys(s, b)) return;
          ++changed;
          if (sameKeys(after.GameEvents.*(f.member), b)) ++back;
        };
        (one(field), ...);
      },
      GameEvents::jsonFields());
  // If the set alters three events, all three must be back at their earlier keys; two give false,
  // and so does a set that alters none.
  return changed > 0 && back == changed;
}

bool SameBindings(const KeyBindings& a, const KeyBindings& b) {
  bool same = true;
  forEachPair(a, b, [&](const Binding& x, const Binding& y) { same = same && sameKeys(x, y); });
  return same;
}

base::Result<SettingsOutline> OutlineOf(std::string_view document) {
  auto parsed = json::Parse(document, json::Trailing::ignore);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Node& root = parsed->root();
  if (root.kind != json::Kind::object) return base::Fail("the input settings are no JSON object");
  std::vector<std::string> known;
  for (const std::string& name : EventNames()) known.push_back(base::LowerCase(name));
  SettingsOutline outline;
  for (const json::Node& section : root.children()) {
    outline.sections.emplace_back(section.key);
    // Section and event names are matched without regard to case, as the record decoder does. A
    // section that is no object is still listed, but has no events to look through.
    if (base::LowerCase(section.key) != "gameevents" || section.kind != json::Kind::object) continue;
    for (const json::Node& event : section.children()) {
      if (std::find(known.begin(), known.end(), base::LowerCase(event.key)) == known.end()) {
        outline.otherEvents.emplace_back(event.key);
      }
    }
  }
  return outline;
}

}  // namespace keybindings
