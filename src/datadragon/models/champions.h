// The static-data service's champion records. The program uses only Key (the
// champion's number as text, which the client reports) and Name (the display
// name, which names the settings file).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace models {

struct ChampionInfo {
  int64_t Attack = 0;
  int64_t Defense = 0;
  int64_t Magic = 0;
  int64_t Difficulty = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("attack", &ChampionInfo::Attack), json::Field("defense", &ChampionInfo::Defense),
                      json::Field("magic", &ChampionInfo::Magic), json::Field("difficulty", &ChampionInfo::Difficulty)};
  }
};

struct ChampionImage {
  std::string Full;
  std::string Sprite;
  std::string Group;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("full", &ChampionImage::Full),   json::Field("sprite", &ChampionImage::Sprite),
                      json::Field("group", &ChampionImage::Group), json::Field("x", &ChampionImage::X),
                      json::Field("y", &ChampionImage::Y),         json::Field("w", &ChampionImage::W),
                      json::Field("h", &ChampionImage::H)};
  }
};

struct ChampionStats {
  int64_t Hp = 0;
  int64_t Hpperlevel = 0;
  int64_t Mp = 0;
  int64_t Mpperlevel = 0;
  int64_t Movespeed = 0;
  int64_t Armor = 0;
  double Armorperlevel = 0;
  int64_t Spellblock = 0;
  double Spellblockperlevel = 0;
  int64_t Attackrange = 0;
  int64_t Hpregen = 0;
  int64_t Hpregenperlevel = 0;
  int64_t Mpregen = 0;
  int64_t Mpregenperlevel = 0;
  int64_t Crit = 0;
  int64_t Critperlevel = 0;
  int64_t Attackdamage = 0;
  int64_t Attackdamageperlevel = 0;
  double Attackspeedperlevel = 0;
  double Attackspeed = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("hp", &ChampionStats::Hp),
                      json::Field("hpperlevel", &ChampionStats::Hpperlevel),
                      json::Field("mp", &ChampionStats::Mp),
                      json::Field("mpperlevel", &ChampionStats::Mpperlevel),
                      json::Field("movespeed", &ChampionStats::Movespeed),
                      json::Field("armor", &ChampionStats::Armor),
                      json::Field("armorperlevel", &ChampionStats::Armorperlevel),
                      json::Field("spellblock", &ChampionStats::Spellblock),
                      json::Field("spellblockperlevel", &ChampionStats::Spellblockperlevel),
                      json::Field("attackrange", &ChampionStats::Attackrange),
                      json::Field("hpregen", &ChampionStats::Hpregen),
                      json::Field("hpregenperlevel", &ChampionStats::Hpregenperlevel),
                      json::Field("mpregen", &ChampionStats::Mpregen),
                      json::Field("mpregenperlevel", &ChampionStats::Mpregenperlevel),
                      json::Field("crit", &ChampionStats::Crit),
                      json::Field("critperlevel", &ChampionStats::Critperlevel),
                      json::Field("attackdamage", &ChampionStats::Attackdamage),
                      json::Field("attackdamageperlevel", &ChampionStats::Attackdamageperlevel),
                      json::Field("attackspeedperlevel", &ChampionStats::Attackspeedperlevel),
                      json::Field("attackspeed", &ChampionStats::Attackspeed)};
  }
};

struct Champion {
  std::string Version;
  std::string ID;
  std::string Key;
  std::string Name;
  std::string Title;
  std::string Blurb;
  models::ChampionInfo Info;
  models::ChampionImage Image;
  std::vector<std::string> Tags;
  std::string Partype;
  models::ChampionStats Stats;
  // Not of the document: the champion's names in the client's language when
  // it is not English, the one to show first (empty: none known). A set's
  // file keeps the English `Name`, whatever the client's language.
  std::vector<std::string> LocalNames;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("version", &Champion::Version), json::Field("id", &Champion::ID),
                      json::Field("key", &Champion::Key),         json::Field("name", &Champion::Name),
                      json::Field("title", &Champion::Title),     json::Field("blurb", &Champion::Blurb),
                      json::Field("info", &Champion::Info),       json::Field("image", &Champion::Image),
                      json::Field("tags", &Champion::Tags),       json::Field("partype", &Champion::Partype),
                      json::Field("stats", &Champion::Stats)};
  }
};
// The champion list document: "data" maps each champion's identifier to its
// record, kept as Entry until it is read: a generic value
// (ChampionListUnformatted, which BuildChampion reads), or where it stands in
// the parsed text (ChampionListParsed, read once straight into its record).
template <class Entry>
struct ChampionList {
  std::string Type;
  std::string Format;
  std::string Version;
  std::map<std::string, Entry> Data;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("type", &ChampionList::Type), json::Field("format", &ChampionList::Format),
                      json::Field("version", &ChampionList::Version), json::Field("data", &ChampionList::Data)};
  }
};
using ChampionListUnformatted = ChampionList<json::Value>;
using ChampionListParsed = ChampionList<json::NodeRef>;

// How the window names `champion`: its name in the client's language with
// the English one beside it where they differ ("阿狸 (Ahri)"), else the
// English name.
std::string Shown(const Champion& champion);

// One generic value to a Champion. Lenient: a field whose value has the
// wrong kind (a fraction in an integer stat) is left empty and the rest is
// still filled. Fails only when the value cannot be encoded again, with
// "Unable to format champion into champion object".
base::Result<Champion> BuildChampion(const json::Value& obj);

// Decodes a champion list document and fills `champions` with every entry of
// its "data", by its Key (the entry stored last wins). Fails, with the
// decoder's text and nothing filled, when the document does not decode as a
// champion list.
base::Status DecodeChampionMap(std::string_view text, std::map<std::string, Champion>& champions);

}  // namespace models
