// What a line typed at the console names, by the rules the README gives the
// player, written apart from vexo's own resolver so that the judge's answer
// is its own: the same rules read twice, by two hands.
#pragma once

#include <map>
#include <optional>
#include <random>
#include <string>

#include "datadragon/models/champions.h"

namespace sim {

using ChampionList = std::map<std::string, models::Champion>;

// The display name a save of `typed` goes under ("default" for the default
// set), or nullopt when the console must save nothing for it (no champion,
// several, or too short to tell).
std::optional<std::string> NamedBy(const std::string& typed, const ChampionList& champions);

// Whether `typed` is text the console can read: UTF-8, or the Latin-1 of a
// console set to another code page.
bool IsUtf8(const std::string& typed);

// A line a player might type for some champion of `champions`: the name in
// any case, its id, a start of any length, a word, its initials, a
// nickname, a slip of one letter, or "default".
std::string SomeTypedName(std::mt19937_64& rng, const ChampionList& champions);

}  // namespace sim
