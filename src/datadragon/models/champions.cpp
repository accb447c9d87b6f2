#include "datadragon/models/champions.h"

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

}  // namespace models
