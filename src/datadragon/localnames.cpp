/*
 * Turns a champion list, from the client or from the static-data service, into names keyed by the
 * champion's number as text, and copies them onto the English catalogue. Both readers decode their
 * own document shape, share one rule for which name comes first, and fail when no name results.
 * The loader tries its sources in a fixed order and returns the first list that reads, storing
 * fresh documents in the cache on the way.
 */
#include "datadragon/localnames.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "json/json.h"
#include "plog/plog.h"

namespace datadragon {
namespace {

// Only the Chinese list swaps the two: its "name" is a title ("九尾妖狐")
// and its description or title the name players call the champion ("阿狸").
bool personalNameSecond(std::string_view locale) { return locale == "zh_CN"; }

struct ClientEntry {
  int64_t id = 0;
  std::string name;
  std::string description;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("id", &ClientEntry::id), json::Field("name", &ClientEntry::name),
                      json::Field("description", &ClientEntry::description)};
  }
};

// `key` holds the number as text and is what joins an entry to the catalogue; the identifier that
// keys `data` is not used for that.
struct StaticEntry {
  std::string key;
  std::string name;
  std::string title;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("key", &StaticEntry::key), json::Field("name", &StaticEntry::name),
                      json::Field("title", &StaticEntry::title)};
  }
};

struct StaticList {
  std::map<std::string, StaticEntry> data;
  static constexpr auto jsonFields() { return std::tuple{json::Field("data", &StaticList::data)}; }
};

// Puts the name to show first at the front. In zh_CN, name "九尾妖狐" with second "阿狸" gives {"阿狸",
// "九尾妖狐"}; with an empty second it gives {"九尾妖狐"}. Other locales ignore `second`. Equal texts are
// listed once, and two empty ones give an empty list, which the callers leave out.
std::vector<std::string> namesOf(std::string_view locale, const std::string& name, const std::string& second) {
  std::vector<std::string> names;
  if (personalNameSecond(locale) && !second.empty()) names.push_back(second);
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

}  // namespace

bool NamesInEnglish(std::string_view locale) { return locale.starts_with("en_") || locale == "en"; }

// The length is checked in bytes and the ranges are spelled out, so the result does not depend on
// the C locale. Dots and slashes fail, so "../zh_CN" cannot reach a path.
bool IsSafeLocale(std::string_view locale) {
  if (locale.size() < 2 || locale.size() > 16) return false;
  return std::all_of(locale.begin(), locale.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  });
}

base::Result<LocalNames> ReadClientChampionList(std::string_view document, std::string_view locale) {
  std::vector<ClientEntry> entries;
  if (auto st = json::Decode(document, entries, json::Trailing::ignore); !st) {
    return base::Failf("the client's champion list does not read: %s", st.error());
  }
  LocalNames out{std::string(locale), {}};
  for (const ClientEntry& entry : entries) {
    if (entry.id <= 0) continue;  // "None" (id -1): no champion
    auto names = namesOf(locale, entry.name, entry.description);
    // The number 103 becomes "103", the same form as the service's `key`, so both sources match
    // the same catalogue entries. A repeated id keeps its last names.
    if (!names.empty()) out.byKey[std::to_string(entry.id)] = std::move(names);
  }
  // An empty result must be a failure, or the loader would stop here and keep a useless document.
  if (out.byKey.empty()) return base::Fail("the client's champion list names no champion");
  return out;
}

base::Result<LocalNames> ReadStaticChampionList(std::string_view document, std::string_view locale) {
  StaticList list;
  if (auto st = json::Decode(document, list, json::Trailing::ignore); !st) {
    return base::Failf("the champion list does not read: %s", st.error());
  }
  LocalNames out{std::string(locale), {}};
  for (const auto& [id, entry] : list.data) {
    if (entry.key.empty()) continue;
    auto names = namesOf(locale, entry.name, entry.title);
    if (!names.empty()) out.byKey[entry.key] = std::move(names);
  }
  if (out.byKey.empty()) return base::Fail("the champion list names no champion");
  return out;
}

// Replaces earlier names, so a second call with another language leaves none of the first behind.
// `champions` must be keyed by the number as text.
void AddLocalNames(std::map<std::string, models::Champion>& champions, const LocalNames& names) {
  for (auto& [key, champion] : champions) {
    const auto found = names.byKey.find(key);
    champion.LocalNames = found == names.byKey.end() ? std::vector<std::string>{} : found->second;
  }
}

base::Result<LoadedNames> LoadLocalNames(std::string_view locale, const base::Result<std::string>& clientList,
                                         const DataDragonClient& service, const Version& version,
                                         const ChampionListCache* cache) {
  if (!IsSafeLocale(locale)) return base::Failf("the client's language %s is not one vexo can ask for", locale);
  std::string why;
  if (clientList) {
    if (auto names = ReadClientChampionList(*clientList, locale)) {
      if (cache != nullptr) {
        // Stored only after it has read, so a bad answer never overwrites a good copy. A failed
        // store is logged and the names are still returned.
        if (auto kept = cache->StoreClientList(locale, *clientList); !kept) {
          plog::ErrorfWithBackup("unable to keep the client's champion list in the cache: %s\n", kept.error());
        }
      }
      return LoadedNames{std::move(*names), NamesFrom::client};
    } else {
      why = names.error().Text();
    }
  } else {
    why = clientList.error().Text();
  }
  if (cache != nullptr) {
    if (auto kept = cache->LoadClientList(locale)) {
      if (auto names = ReadClientChampionList(*kept, locale))
        return LoadedNames{std::move(*names), NamesFrom::keptClientList};
    }
  }
  if (!version.empty()) {
    if (cache != nullptr) {
      if (auto kept = cache->Load(version, locale)) {
        if (auto names = ReadStaticChampionList(*kept, locale))
          return LoadedNames{std::move(*names), NamesFrom::service};
      }
    }
    auto document = service.GetChampionListDocument(version, locale);
    // A failed download passes its error on, so the one check below covers both download and
    // reading.
    auto names = document ? ReadStaticChampionList(*document, locale) : std::unexpected(document.error());
    if (names) {
      if (cache != nullptr) {
        if (auto kept = cache->Store(version, *document, locale); !kept) {
          plog::ErrorfWithBackup("unable to keep the champion list of %s in the cache: %s\n", locale, kept.error());
        }
      }
      return LoadedNames{std::move(*names), NamesFrom::service};
    }
    why += "; " + names.error().Text();
  }
  if (cache != nullptr) {
    // The first list that reads wins, in the order the cache gives; unreadable ones are passed
    // over.
    for (const Version& kept : cache->Versions(locale)) {
      auto document = cache->Load(kept, locale);
      if (!document) continue;
      if (auto names = ReadStaticChampionList(*document, locale)) {
        return LoadedNames{std::move(*names), NamesFrom::keptServiceList};
      }
    }
  }
  return base::Failf("no champion names in %s: %s", locale, why);
}

}  // namespace datadragon
