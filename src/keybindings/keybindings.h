// The one record the program moves around: read from the client's input
// settings (everything but the 28 spell events is dropped), stored per
// champion, and sent back to the client. Settings files and request bodies
// share its JSON form, compact, "<", ">" and "&" written as \u003c, \u003e
// and \u0026: {"GameEvents":{"evtCastSpell1":"[q]",...}}.
// Encode and decode it with json::Encode and json::Decode.
#pragma once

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

}  // namespace keybindings
