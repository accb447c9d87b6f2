#include "datadragon/models/champions.h"

#include "json/reencoded.h"

namespace models {

base::Result<Champion> BuildChampion(const json::Value& obj) {
  auto text = json::Encode(obj);
  if (!text) return base::Fail("Unable to format champion into champion object");
  Champion champion;
  // Kind problems are deliberately ignored: a catalogue that changed the
  // kind of a stat must not cost the player every champion's name.
  (void)json::Decode(*text, champion, json::Trailing::ignore);
  return champion;
}

base::Status DecodeChampionMap(std::string_view text, std::map<std::string, Champion>& champions) {
  auto document = json::Parse(text, json::Trailing::ignore);
  if (!document) return std::unexpected(document.error());
  ChampionListParsed list;
  if (auto st = json::DecodeNode(document->root(), list); !st) return st;
  std::map<std::string, Champion> built;
  json::ReencodedReader reader;  // what BuildChampion gives, read straight from the parsed text
  for (const auto& [id, ref] : list.Data) {
    Champion champion;
    if (ref.node != nullptr) reader.Decode(*ref.node, champion);
    std::string key = champion.Key;
    built.insert_or_assign(std::move(key), std::move(champion));
  }
  champions = std::move(built);
  return {};
}

std::string Shown(const Champion& champion) {
  if (champion.LocalNames.empty() || champion.LocalNames.front() == champion.Name) return champion.Name;
  return champion.LocalNames.front() + " (" + champion.Name + ")";
}

}  // namespace models
