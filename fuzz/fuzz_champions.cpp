// Any response body as the champion list. The catalogue read straight from
// the parsed text must equal the one built from each generic value.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include "datadragon/models/champions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, models::Champion> direct;
  const base::Status directStatus = models::DecodeChampionMap(text, direct);

  models::ChampionListUnformatted list;
  const base::Status listStatus = json::Decode(text, list, json::Trailing::ignore);
  if (directStatus.has_value() != listStatus.has_value()) std::abort();
  if (!listStatus) {
    if (directStatus.error().Text() != listStatus.error().Text()) std::abort();
    return 0;
  }
  std::map<std::string, models::Champion> generic;
  for (const auto& [id, value] : list.Data) {
    auto champion = models::BuildChampion(value);
    if (!champion) std::abort();  // a generic value always encodes
    generic.insert_or_assign(champion->Key, std::move(*champion));
  }
  if (*json::Encode(direct) != *json::Encode(generic)) std::abort();
  return 0;
}
