// Any response body as the champion list, and every entry built leniently.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "datadragon/models/champions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  models::ChampionListUnformatted list;
  (void)json::Decode(std::string_view(reinterpret_cast<const char*>(data), size), list, json::Trailing::ignore);
  for (const auto& [id, value] : list.Data) {
    if (!models::BuildChampion(value)) std::abort();  // a generic value always encodes
  }
  return 0;
}
