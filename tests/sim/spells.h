// The spell keys of a set as the simulation's own judge reads them: with
// RapidJSON's document model, apart from vexo's codec, so that a fault in
// how vexo reads or writes a text cannot hide itself by agreeing with its
// own check.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Event name to its text with the JSON escapes read ("[Shift][q]").
using Spells = std::map<std::string, std::string>;

// The 28 events a set holds.
const std::vector<std::string>& SpellEvents();

// The "GameEvents" of a JSON text (a UTF-8 byte-order mark skipped), null
// and the text "null" read as "" (unbound); an object without them gives no
// events. Nullopt when the text is not one
// JSON object.
std::optional<Spells> SpellsOf(std::string_view text);

// Over the 28 events, a missing one read as "".
bool SameSpells(const Spells& a, const Spells& b);
int CountBound(const Spells& s);
// How many of the 28 events a set names at all (an empty text included).
int CountNamed(const Spells& s);
// `base` with each of the 28 events that `over` names taken from `over`:
// one named with an empty text is unbound, one missing keeps `base`'s.
Spells Overlaid(Spells base, const Spells& over);
// Whether `client` holds every event `set` names as it names it.
bool HoldsNamed(const Spells& client, const Spells& set);
// Whether vexo can read every text of the 28: empty, or keys in brackets.
bool Readable(const Spells& s);

// A set file as a player would write it by hand, in its JSON form.
std::string SpellsText(const Spells& s);

}  // namespace sim
