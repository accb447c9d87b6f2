// Champions' names in the client's language. The client serves its own
// champion list in its language ("champion-summary.json"); the static-data
// service serves one per language too. Both only add names to the English
// catalogue: files, the log and the worker's lookups stay in English.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "datadragon/cache.h"
#include "datadragon/datadragon.h"
#include "datadragon/models/champions.h"

namespace datadragon {

// The names of each champion in one language, by key (the number as text),
// the one to show first.
struct LocalNames {
  std::string locale;  // "zh_CN"
  std::map<std::string, std::vector<std::string>> byKey;
};

// Whether the client's language names champions as the English list does
// (en_US, en_GB, ...): no list of its own is needed.
bool NamesInEnglish(std::string_view locale);

// Whether `locale` may be part of a file name and a URL: letters, digits
// and "_", 2 to 16 long ("zh_CN").
bool IsSafeLocale(std::string_view locale);

// The client's champion list ({id, name, description, alias, ...} per
// champion; the entry of id -1 is no champion). In zh_CN the description is
// the champion's own name and comes first, the title-style name after it;
// elsewhere the description is a title, not a name. Fails when the document
// does not read or names no champion.
base::Result<LocalNames> ReadClientChampionList(std::string_view document, std::string_view locale);

// The static-data service's champion list of that language (the English
// one's shape; in zh_CN its "title" is the champion's own name).
base::Result<LocalNames> ReadStaticChampionList(std::string_view document, std::string_view locale);

// Adds to each champion of `champions` its names in `names`; champions the
// list lacks keep English names only.
void AddLocalNames(std::map<std::string, models::Champion>& champions, const LocalNames& names);

// Where a language's names came from.
enum class NamesFrom { client, keptClientList, service, keptServiceList };
struct LoadedNames {
  LocalNames names;
  NamesFrom from = NamesFrom::client;
};

// The names of `locale`: the client's list (`clientList`, its document or
// why the client gave none), kept in `cache` when it reads; else the one
// kept from an earlier client; else the service's list of `version` in
// that language (kept or downloaded, and then kept); else the newest kept
// one of that language. `version` may be empty (not known), `cache` null.
// Fails, with every source's failure, when none gives a list. Call from the
// worker thread.
base::Result<LoadedNames> LoadLocalNames(std::string_view locale, const base::Result<std::string>& clientList,
                                         const DataDragonClient& service, const Version& version,
                                         const ChampionListCache* cache);

}  // namespace datadragon
