// The champion catalogue from the publisher's public static data (Data
// Dragon): the newest data version, then that version's champion list,
// turned into a map from champion key (the number as text) to champion.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "datadragon/cache.h"
#include "datadragon/models/champions.h"
#include "http/http.h"

namespace datadragon {

// The real service; the environment variable VEXO_DATADRAGON_URL replaces it
// (a mirror, or a stand-in in tests).
inline constexpr const char* defaultBaseURL = "https://ddragon.leagueoflegends.com/";

// Not shared between threads: the worker that builds it owns it.
class DataDragonClient {
 public:
  // `baseURL` ends in "/".
  DataDragonClient(std::unique_ptr<http::Client> http, std::string baseURL);

  // Every call fails on an answer whose status is not 200, with the status
  // in its text: an error page is never data.

  // The versions list, newest first. Fails when it is empty ("the champion list service lists no versions").
  base::Result<std::vector<Version>> GetVersions() const;
  // Its first entry.
  base::Result<Version> GetMostRecentVersion() const;
  base::Result<models::ChampionListUnformatted> GetUnformattedChampionList(const Version& clientVersion) const;
  // Champions by key; when two share a key, the later one in the list wins.
  // Fails on a list without a champion.
  base::Result<std::map<std::string, models::Champion>> GetChampionMapByKey(const Version& clientVersion) const;
  // The champion list document as the service sent it, unread, in `locale`.
  base::Result<std::string> GetChampionListDocument(const Version& clientVersion,
                                                    std::string_view locale = englishLocale) const;

 private:
  const std::unique_ptr<http::Client> http_;
  const std::string baseURL_;
};

using ChampionMap = std::map<std::string, models::Champion>;

// The versions list is asked no more often than this while nothing
// changes: the worker sets up again every 2 s while the client answers
// errors, and the service publishes a version every few weeks.
inline constexpr std::chrono::minutes versionsAskEvery{1};

// The service's newest version as last asked, kept across the worker's
// setups. Not for concurrent use: the worker task's own.
class NewestVersion {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit NewestVersion(Clock now) : now_(std::move(now)) {}

  // What the last ask gave, the version or the service's failure, while it
  // is younger than versionsAskEvery; else what `client` answers now.
  base::Result<Version> Get(const DataDragonClient& client);
  // The next Get asks, however young the last ask: a client started again
  // (as it is to take a new game version) may come with a new list.
  void Forget() { askedAt_.reset(); }

 private:
  const Clock now_;
  std::optional<std::chrono::steady_clock::time_point> askedAt_;
  base::Result<Version> answer_;
};

// Why a setup could get no catalogue: the stage gives the setup's message.
struct CatalogueError {
  enum class Stage { version, championMap };
  Stage stage;
  base::Error error;
};

// The worker setup's catalogue. Asks the service for its newest version;
// when `cache` holds that version's list, reads it from there and downloads
// nothing more; otherwise downloads the list and stores it in `cache` (a
// failure to store is logged, and the map is returned all the same). When
// the versions or the list cannot be had (no network, a refused or
// unverified connection, a bad status, a malformed document), falls back on
// the newest cached list that reads and holds a champion, with one log
// record naming its version and the failure. Fails, with the service's
// error, only when nothing usable is cached. `cache` may be null: no cache.
// `fellBack`, when given, is set to whether the list came from the cache for
// want of the service's newest. The newest version comes from `newest`
// when given (asked at most once a minute), else from the service each
// time. Call from the worker thread.
std::expected<ChampionMap, CatalogueError> LoadCatalogue(const DataDragonClient& client, const ChampionListCache* cache,
                                                         bool* fellBack = nullptr, NewestVersion* newest = nullptr);

// The champion list the program knows, shared by the worker that loads it
// and the console that checks typed names against it. Safe for concurrent
// use.
class KnownChampions {
 public:
  // `cache` may be nullopt: no cache.
  explicit KnownChampions(std::optional<ChampionListCache> cache) : cache_(std::move(cache)) {}

  // The cache it falls back on; null when there is none.
  const ChampionListCache* Cache() const { return cache_ ? &*cache_ : nullptr; }

  // `newest`: the service's newest list, rather than one that stands in
  // for it (cached, loaded before, built in).
  void Publish(ChampionMap champions, bool newest = true);
  // The list published last; null before any.
  std::shared_ptr<const ChampionMap> Published() const;
  // The list published last; before any, the newest cached list that reads;
  // when there is neither, the list built into the program. Never null.
  std::shared_ptr<const ChampionMap> Get() const;
  // Whether the list Get gives may be older than the service's newest (the
  // list built in, a cached one standing in for it).
  bool MayBeOlder() const;

 private:
  const std::optional<ChampionListCache> cache_;
  mutable std::mutex mu_;
  std::shared_ptr<const ChampionMap> published_;  // guarded by mu_
  bool publishedNewest_ = false;                  // guarded by mu_
};

// Certificates verified normally, http::exchangeTimeLimit per exchange, base URL from
// VEXO_DATADRAGON_URL when set (a "/" is added when it lacks one).
std::unique_ptr<DataDragonClient> NewDataDragonClient();

}  // namespace datadragon
