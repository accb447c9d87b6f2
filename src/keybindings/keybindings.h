// The one record the program moves around: read from the client's input
// settings (everything but the 28 spell events is dropped), stored per
// champion, and sent back to the client. Settings files and request bodies
// share its JSON form, compact, "<", ">" and "&" written as \u003c, \u003e
// and \u0026: {"GameEvents":{"evtCastSpell1":"[q]",...}}.
// Encode and decode it with json::Encode and json::Decode.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "json/json.h"
#include "keybindings/gameevents.h"

namespace keybindings {

struct KeyBindings {
  keybindings::GameEvents GameEvents;

  static constexpr auto jsonFields() { return std::tuple{json::Field("GameEvents", &KeyBindings::GameEvents)}; }

  bool operator==(const KeyBindings&) const = default;
};

// Whether all 28 texts are empty: what a file holding null, {} or the events
// without their "GameEvents" wrapper decodes to. Such a record is no set:
// sent to the client, it would unbind every spell.
inline bool HoldsNoBinding(const KeyBindings& keyBindings) { return keyBindings == KeyBindings{}; }

// How many of the 28 events hold a binding.
int CountBound(const KeyBindings& keyBindings);
inline constexpr int eventCount = 28;

// The events a set binds, by their JSON keys, and nothing else: the client
// merges a PATCH key by key, so sending these alone changes only them and
// needs no read of the client's bindings first (a read that a rebind in the
// same moment would make stale).
struct BoundEvents {
  std::map<std::string, Binding> GameEvents;

  static constexpr auto jsonFields() { return std::tuple{json::Field("GameEvents", &BoundEvents::GameEvents)}; }
};
BoundEvents BoundOnly(const KeyBindings& keyBindings);

// Whether the two hold the same keys once their JSON escapes are read: a set
// written by hand may spell "<" as \u003C or "/" as \/ where the client
// writes the character itself.
bool SameBindings(const KeyBindings& a, const KeyBindings& b);

}  // namespace keybindings
