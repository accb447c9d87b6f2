// The champion catalogue from the publisher's public static data (Data
// Dragon): the newest data version, then that version's champion list,
// turned into a map from champion key (the number as text) to champion.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "datadragon/models/champions.h"
#include "http/http.h"

namespace datadragon {

// The real service; the environment variable VEXO_DATADRAGON_URL replaces it
// (a mirror, or a stand-in in tests).
inline constexpr const char* defaultBaseURL = "https://ddragon.leagueoflegends.com/";

using Version = std::string;

// Not shared between threads: the worker that builds it owns it.
class DataDragonClient {
 public:
  // `baseURL` ends in "/".
  DataDragonClient(std::unique_ptr<http::Client> http, std::string baseURL);

  // The versions list, newest first. Fails when it is empty ("No versions found").
  base::Result<std::vector<Version>> GetVersions() const;
  // Its first entry.
  base::Result<Version> GetMostRecentVersion() const;
  base::Result<models::ChampionListUnformatted> GetUnformattedChampionList(const Version& clientVersion) const;
  // Champions by key; when two share a key, the later one in the list wins.
  base::Result<std::map<std::string, models::Champion>> GetChampionMapByKey(const Version& clientVersion) const;

 private:
  base::Result<std::string> getChampionList(const Version& clientVersion) const;

  const std::unique_ptr<http::Client> http_;
  const std::string baseURL_;
};

// Certificates verified normally, 5-second limit per exchange, base URL from
// VEXO_DATADRAGON_URL when set (a "/" is added when it lacks one).
std::unique_ptr<DataDragonClient> NewDataDragonClient();

}  // namespace datadragon
