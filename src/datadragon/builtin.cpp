/*
 * Turns the compiled-in champion table into a map by key, stamping each entry with the one version
 * the table belongs to.
 */
#include "datadragon/builtin.h"

namespace datadragon {
namespace {

struct BuiltInChampion {
  const char* key;
  const char* id;
  const char* name;
};

#include "datadragon/builtin_champions.inc"

}  // namespace

const char* BuiltInVersion() { return builtInVersion; }

std::map<std::string, models::Champion> BuiltInChampions() {
  std::map<std::string, models::Champion> champions;
  for (const BuiltInChampion& c : builtIn) {
    models::Champion champ;
    champ.Key = c.key;
    champ.ID = c.id;
    champ.Name = c.name;
    champ.Version = builtInVersion;
    // Should a key occur twice in the table, emplace keeps the first entry.
    champions.emplace(champ.Key, std::move(champ));
  }
  return champions;
}

}  // namespace datadragon
