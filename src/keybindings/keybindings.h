// The one record the program moves around: read from the client's input
// settings (everything but the 28 spell events is dropped), stored per
// champion, and sent back to the client. Settings files and request bodies
// share its JSON form, compact, "<", ">" and "&" written as \u003c, \u003e
// and \u0026: {"GameEvents":{"evtCastSpell1":"[q]",...}}.
// Encode and decode it with json::Encode and json::Decode.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"
#include "keybindings/gameevents.h"

namespace keybindings {

struct KeyBindings {
  keybindings::GameEvents GameEvents;

  static constexpr auto jsonFields() { return std::tuple{json::Field("GameEvents", &KeyBindings::GameEvents)}; }

  bool operator==(const KeyBindings&) const = default;
};

// Whether none of the 28 events has a key: what a file holding null, {} or
// the events without their "GameEvents" wrapper decodes to, and a client
// whose bindings were reset. Such a record is no set: sent to the client,
// it would unbind every spell.
bool HoldsNoBinding(const KeyBindings& keyBindings);

// How many of the 28 events hold a binding, and how many a set names at all
// (an event named with an empty text is unbound, one not named keeps the
// client's binding).
int CountBound(const KeyBindings& keyBindings);
int CountNamed(const KeyBindings& keyBindings);
inline constexpr int eventCount = 28;
// The 28 events' names, as the client's settings and the set files spell
// them ("evtCastSpell1", ...), in the order of the files.
const std::vector<std::string>& EventNames();
inline bool NamesEveryEvent(const KeyBindings& keyBindings) { return CountNamed(keyBindings) == eventCount; }

// The same bindings with every event named: what the client holds, an event
// it did not answer for being one without a key.
KeyBindings Completed(KeyBindings keyBindings);

// The events a set names, by their JSON keys, and nothing else: the client
// merges a PATCH key by key, so sending these alone changes only them (an
// empty text unbinds its event) and needs no read of the client's bindings
// first (a read that a rebind in the same moment would make stale).
struct NamedEvents {
  std::map<std::string, Binding> GameEvents;

  static constexpr auto jsonFields() { return std::tuple{json::Field("GameEvents", &NamedEvents::GameEvents)}; }
};
NamedEvents NamedOnly(const KeyBindings& keyBindings);

// A set's file text: the record's JSON form when it names every event, else
// only the events it names, in the record's order, so that a set written by
// hand for a few events stays a set of those events.
base::Result<std::string> EncodeSet(const KeyBindings& keyBindings);

// Whether `client` holds every event that `set` names with the same keys
// (their JSON escapes read); the events `set` does not name do not count.
bool Holds(const KeyBindings& client, const KeyBindings& set);

// What a game leaves of a set that names some events only: `client`'s
// bindings of the events `sent` names, and of every event whose keys differ
// between `before` (the client's bindings once the set went out) and
// `client`; no other event is named. Without `before`, the events `sent`
// names alone.
KeyBindings KeptOf(const KeyBindings& client, const KeyBindings& sent, const std::optional<KeyBindings>& before);

// Whether any event that `set` does not name has other keys in `now` than
// in `before`.
bool ChangedBeyond(const KeyBindings& now, const KeyBindings& before, const KeyBindings& set);

// Whether a game played on the keys the client held `before` a set was
// sent, not on `set`: on every event that `set` names with other keys than
// `before`, `after` holds `before`'s keys again. False when `set` changes
// no event: then it tells nothing.
bool KeptTheKeysBefore(const KeyBindings& after, const KeyBindings& before, const KeyBindings& set);

// What the client's input settings hold beside the 28 spell events, as
// the client names them: their sections, and the "GameEvents" keys that
// are none of the 28 (a key that differs from one in letter case only is
// that one, as decoding reads it). Both in the document's order. Fails when
// `document` is no JSON object.
struct SettingsOutline {
  std::vector<std::string> sections;
  std::vector<std::string> otherEvents;
};
base::Result<SettingsOutline> OutlineOf(std::string_view document);

// Whether the two hold the same keys once their JSON escapes are read: a set
// written by hand may spell "<" as \u003C or "/" as \/ where the client
// writes the character itself.
bool SameBindings(const KeyBindings& a, const KeyBindings& b);

}  // namespace keybindings
