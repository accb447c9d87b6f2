/*
 * Turns the static-data service's answers into a map of champions and decides what to use when the
 * service fails. LoadCatalogue asks for the newest version, tries that version in the cache,
 * downloads and stores the list if needed, and on failure tries the cached lists from newest to
 * oldest. Cached and downloaded documents alike pass through parseChampionMap on that path, so a
 * list without champions is not used. KnownChampions holds the published map behind a mutex and
 * hands it out as a shared pointer to const.
 */
#include "datadragon/datadragon.h"

#include "datadragon/builtin.h"

#include <cstdlib>

#include "files/files.h"
#include "plog/plog.h"

namespace datadragon {

DataDragonClient::DataDragonClient(std::unique_ptr<http::Client> http, std::string baseURL)
    : http_(std::move(http)), baseURL_(std::move(baseURL)) {}

base::Result<std::vector<Version>> DataDragonClient::GetVersions() const {
  auto request = http::NewRequest("GET", baseURL_ + "api/versions.json", std::nullopt);
  // A request that could not be built and one that got no answer end in the same error, so the one
  // check below covers both.
  auto response = request ? http_->Do(*request) : std::unexpected(request.error());
  if (!response) return base::Failf("the champion list service did not answer for its versions: %s", response.error());
  // An error page ({"status":503,...}, {}, null) is no list of versions.
  if (response->status != 200) {
    return base::Failf("the champion list service refused its list of versions: %s", response->statusLine);
  }
  std::vector<Version> versions;
  if (auto st = json::Decode(response->body, versions, json::Trailing::ignore); !st) {
    return base::Failf("the champion list service's versions do not read: %s", st.error());
  }
  if (versions.empty()) return base::Fail("the champion list service lists no versions");
  return versions;
}

base::Result<Version> DataDragonClient::GetMostRecentVersion() const {
  auto versions = GetVersions();
  if (!versions) return std::unexpected(versions.error());
  // front() needs a non-empty list, and GetVersions has already failed on an empty one.
  return versions->front();
}

base::Result<std::string> DataDragonClient::GetChampionListDocument(const Version& clientVersion,
                                                                    std::string_view locale) const {
  const std::string url = baseURL_ + base::Sprintf("cdn/%s/data/%s/champion.json", clientVersion, locale);
  auto request = http::NewRequest("GET", url, std::nullopt);
  auto response = request ? http_->Do(*request) : std::unexpected(request.error());
  if (!response)
    return base::Failf("the champion list service did not answer for the champion list: %s", response.error());
  if (response->status != 200) {
    return base::Failf("the champion list service refused the champion list: %s", response->statusLine);
  }
  // Handed on without decoding, so that the cache can keep the document byte for byte.
  return std::move(response->body);
}

base::Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& clientVersion) const {
  auto body = GetChampionListDocument(clientVersion);
  if (!body) return std::unexpected(body.error());
  models::ChampionListUnformatted list;
  if (auto st = json::Decode(*body, list, json::Trailing::ignore); !st) {
    return base::Failf("the champion list does not read: %s", st.error());
  }
  return list;
}

base::Result<Version> NewestVersion::Get(const DataDragonClient& client) {
  const auto now = now_();
  // A failure is kept like a version, so a service that is down is not asked more often either.
  // With the limit of one minute, the answer asked for at 0 s still serves a Get at 59 s, and a
  // Get at 60 s asks again.
  if (askedAt_ && now - *askedAt_ < versionsAskEvery) return answer_;
  answer_ = client.GetMostRecentVersion();
  askedAt_ = now;
  return answer_;
}

namespace {

// The same champions as building each generic value of the unformatted
// list, without copying every value and reading it twice. A list without a
// champion (an error page that happens to be JSON: {}, null) is no list: kept
// or used, it would leave every champion unknown until the next version.
base::Result<ChampionMap> parseChampionMap(const std::string& document) {
  ChampionMap champions;
  if (auto st = models::DecodeChampionMap(document, champions); !st) {
    return base::Failf("the champion list does not read: %s", st.error());
  }
  if (champions.empty()) return base::Fail("the champion list does not read: it names no champion");
  return champions;
}

}  // namespace

base::Result<std::map<std::string, models::Champion>> DataDragonClient::GetChampionMapByKey(
    const Version& clientVersion) const {
  auto body = GetChampionListDocument(clientVersion);
  if (!body) return std::unexpected(body.error());
  return parseChampionMap(*body);
}

namespace {

// The champions of a cached document; nullopt when it does not read (cut
// short, not JSON, no champion): such a file is ignored, and replaced at the
// next download.
std::optional<ChampionMap> readCached(const ChampionListCache& cache, const Version& version) {
  auto document = cache.Load(version);
  if (!document) return std::nullopt;
  auto champions = parseChampionMap(*document);
  if (!champions) return std::nullopt;
  return std::move(*champions);
}

// One attempt at the newest list, with no fallback on older ones. The stage in the error tells
// whether the version or the list was the step that failed; a cache that cannot be read or written
// is not an error here.
std::expected<ChampionMap, CatalogueError> fromService(const DataDragonClient& client, const ChampionListCache* cache,
                                                       NewestVersion* newest) {
  auto version = newest != nullptr ? newest->Get(client) : client.GetMostRecentVersion();
  if (!version) return std::unexpected(CatalogueError{CatalogueError::Stage::version, version.error()});
  if (cache != nullptr) {
    if (auto cached = readCached(*cache, *version)) {
      // Every setup reads it, and a client that keeps failing sets up often.
      static plog::WhenChanged readRecord;
      readRecord.Write(
          base::Sprintf("champion list %s read from the cache in %s", *version, files::PathToUtf8(cache->Folder())));
      return std::move(*cached);
    }
  }
  // Reached without a cache, without a file for this version, or with a file that does not read;
  // in the last case the Store below replaces it.
  auto document = client.GetChampionListDocument(*version);
  if (!document) return std::unexpected(CatalogueError{CatalogueError::Stage::championMap, document.error()});
  // Parsed before it is stored, so a document that does not read takes no place in the cache.
  auto champions = parseChampionMap(*document);
  if (!champions) return std::unexpected(CatalogueError{CatalogueError::Stage::championMap, champions.error()});
  if (cache != nullptr) {
    if (auto stored = cache->Store(*version, *document); !stored) {
      plog::ErrorfWithBackup("unable to keep the champion list in the cache, running without it: %s\n", stored.error());
    }
  }
  return std::move(*champions);
}

// The newest cached list that reads, and its version.
std::optional<std::pair<Version, ChampionMap>> newestCached(const ChampionListCache& cache) {
  // The order from Versions matters, as the first list that reads is taken. A damaged newest file
  // costs only the step to the next one.
  for (const Version& version : cache.Versions()) {
    if (auto cached = readCached(cache, version)) return std::pair{version, std::move(*cached)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<ChampionMap, CatalogueError> LoadCatalogue(const DataDragonClient& client, const ChampionListCache* cache,
                                                         bool* fellBack, NewestVersion* newest) {
  // Cleared first, so it is true only on the return that gives a cached list in place of the
  // newest. The newest list read from the cache leaves it false.
  if (fellBack != nullptr) *fellBack = false;
  auto fresh = fromService(client, cache, newest);
  if (fresh || cache == nullptr) return fresh;
  if (auto cached = newestCached(*cache)) {
    static plog::WhenChanged fallbackRecord;
    fallbackRecord.Write(base::Sprintf("static data unavailable, using the cached champion list of version %s: %s",
                                       cached->first, fresh.error().error));
    if (fellBack != nullptr) *fellBack = true;
    return std::move(cached->second);
  }
  return fresh;
}

void KnownChampions::Publish(ChampionMap champions, bool newest) {
  // Built before the lock is taken, to keep the lock short. Readers that hold the former map keep
  // it alive through their own pointer, since a published map is replaced and not changed.
  auto shared = std::make_shared<const ChampionMap>(std::move(champions));
  std::lock_guard<std::mutex> lock(mu_);
  published_ = std::move(shared);
  publishedNewest_ = newest;
}

bool KnownChampions::MayBeOlder() const {
  std::lock_guard<std::mutex> lock(mu_);
  // True before the first Publish as well, since Get then gives a cached or built-in list.
  return !published_ || !publishedNewest_;
}

std::shared_ptr<const ChampionMap> KnownChampions::Published() const {
  std::lock_guard<std::mutex> lock(mu_);
  return published_;
}

std::shared_ptr<const ChampionMap> KnownChampions::Get() const {
  {
    // The lock covers only the copy of the pointer and ends before the cache is read, so file
    // reads do not hold up Publish. What is read below is not kept: until something is published,
    // each call reads the cache again.
    std::lock_guard<std::mutex> lock(mu_);
    if (published_) return published_;
  }
  if (cache_) {
    if (auto cached = newestCached(*cache_)) return std::make_shared<const ChampionMap>(std::move(cached->second));
  }
  return std::make_shared<const ChampionMap>(BuiltInChampions());
}

std::unique_ptr<DataDragonClient> NewDataDragonClient() {
  std::string base = defaultBaseURL;
  if (const char* custom = std::getenv("VEXO_DATADRAGON_URL"); custom != nullptr && *custom != '\0') base = custom;
  // The client appends its paths to the base as they are, so without the slash the host name would
  // run into "api/versions.json".
  if (!base.ends_with('/')) base += '/';
  return std::make_unique<DataDragonClient>(http::NewClient({http::exchangeTimeLimit, http::Verify::on}), base);
}

}  // namespace datadragon
