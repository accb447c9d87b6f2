// What a line typed at the console names, by the rules the README gives the
// player, written apart from vexo's own resolver so that the judge's answer
// is its own: the same rules read twice, by two hands.
#pragma once

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "datadragon/models/champions.h"

namespace sim {

using ChampionList = std::map<std::string, models::Champion>;

// The display name a save of `typed` goes under ("default" for the default
// set), or nullopt when the console must save nothing for it (no champion,
// several, or too short to tell).
std::optional<std::string> NamedBy(const std::string& typed, const ChampionList& champions);

// A client's champion names in its own language, by the judge's reading of
// the client's list (its entries' "name" and, in Chinese, "description", the
// champion's own name, first), by champion key.
struct LocalList {
  std::map<std::string, std::vector<std::string>> byKey;
};
// nullopt when the document is no such list.
std::optional<LocalList> ReadLocalList(const std::string& document);

// The champion a name of the client's language names, as the README says:
// the name as the list writes it, in any letter case, or without its spaces
// and middle dots. Gives the English display name and the list's form of
// the name; nullopt for none, or several.
struct LocalNamed {
  std::string name, listed;
};
std::optional<LocalNamed> NamedLocally(const std::string& typed, const ChampionList& champions, const LocalList& local);

// The names of each champion of `champions` in `local`, by English name.
using NamesByEnglish = std::map<std::string, std::vector<std::string>>;
NamesByEnglish ByEnglishName(const ChampionList& champions, const LocalList& local);
// How the window may name a champion: in English, or on a day of another
// language by one of its names with the English beside ("阿狸 (Ahri)").
std::vector<std::string> WindowNamesOf(const std::string& english, const NamesByEnglish& local);

// Whether `typed` is text the console can read: UTF-8, or the Latin-1 of a
// console set to another code page.
bool IsUtf8(const std::string& typed);

// A line a player might type for some champion of `champions`: the name in
// any case, its id, a start of any length, a word, its initials, a
// nickname, a slip of one letter, or "default".
std::string SomeTypedName(std::mt19937_64& rng, const ChampionList& champions);
// On a day of a client in another language, now and then one of the
// champions' names in it instead, written as the list does or with a space
// between two of its characters.
std::string SomeTypedName(std::mt19937_64& rng, const ChampionList& champions, const LocalList* local);

}  // namespace sim
