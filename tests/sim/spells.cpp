/*
 * Reads the "GameEvents" of a settings text into a sorted map, and compares, counts, merges and
 * writes such maps. SpellsOf is the way in and SpellsText the way out. The functions between them
 * walk the names from SpellEvents rather than the maps' own keys, so an event outside that list
 * never changes a result.
 */
#include "sim/spells.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/json.h"
#include "keybindings/keybindings.h"

namespace sim {

const std::vector<std::string>& SpellEvents() {
  // The names come from the record vexo keeps; what they hold is judged
  // here alone.
  static const std::vector<std::string> events = [] {
    std::vector<std::string> names;
    // Encodes default bindings and reads the names back through SpellsOf. This runs once, on the
    // first call.
    const Spells all = *SpellsOf(*json::Encode(keybindings::KeyBindings{}));
    for (const auto& [name, text] : all) names.push_back(name);
    return names;
  }();
  return events;
}

std::optional<Spells> SpellsOf(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  Spells spells;
  const auto events = doc.FindMember("GameEvents");
  if (events == doc.MemberEnd() || !events->value.IsObject()) return spells;
  for (const auto& m : events->value.GetObject()) {
    // A real client holds null, or the text "null", for events without a
    // key: unbound, as an empty text is.
    std::string binding;
    if (m.value.IsString()) binding.assign(m.value.GetString(), m.value.GetStringLength());
    // A number, a boolean or a nested value leaves its event out of the map, while null goes on
    // with an empty text and is stored.
    if (!m.value.IsString() && !m.value.IsNull()) continue;
    spells[m.name.GetString()] = binding == "null" ? "" : binding;
  }
  return spells;
}

namespace {
// The judge asks this for every event of every set at each of its looks:
// no copy.
const std::string& textOf(const Spells& s, const std::string& event) {
  // Static, so that the reference returned for a missing event stays valid after the call.
  static const std::string none;
  const auto it = s.find(event);
  return it == s.end() ? none : it->second;
}
}  // namespace

bool SameSpells(const Spells& a, const Spells& b) {
  for (const auto& e : SpellEvents()) {
    if (textOf(a, e) != textOf(b, e)) return false;
  }
  return true;
}

int CountBound(const Spells& s) {
  int n = 0;
  for (const auto& e : SpellEvents()) n += !textOf(s, e).empty();
  return n;
}

Spells Overlaid(Spells base, const Spells& over) {
  for (const auto& e : SpellEvents()) {
    if (const auto it = over.find(e); it != over.end()) base[e] = it->second;
  }
  return base;
}

int CountNamed(const Spells& s) {
  int n = 0;
  for (const auto& e : SpellEvents()) n += s.contains(e);
  return n;
}

bool HoldsNamed(const Spells& client, const Spells& set) {
  for (const auto& e : SpellEvents()) {
    // What `set` does not name is not compared. If it names an event with an empty text, a client
    // without that event matches too.
    if (const auto it = set.find(e); it != set.end() && textOf(client, e) != it->second) return false;
  }
  return true;
}

bool Readable(const Spells& s) {
  for (const auto& e : SpellEvents()) {
    const std::string& t = textOf(s, e);
    // Only the two ends are looked at: "[Shift][q]" passes, "q" and "[q" do not.
    if (!t.empty() && (t.size() < 2 || t.front() != '[' || t.back() != ']')) return false;
  }
  return true;
}

std::string SpellsText(const Spells& s) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("GameEvents");
  w.StartObject();
  for (const auto& [event, text] : s) {
    w.Key(event.c_str());
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  }
  w.EndObject();
  w.EndObject();
  return out.GetString();
}

}  // namespace sim
