#include "datadragon/datadragon.h"

#include <cstdlib>

namespace datadragon {

DataDragonClient::DataDragonClient(std::unique_ptr<http::Client> http, std::string baseURL)
    : http_(std::move(http)), baseURL_(std::move(baseURL)) {}

base::Result<std::vector<Version>> DataDragonClient::GetVersions() const {
  auto request = http::NewRequest("GET", baseURL_ + "api/versions.json", std::nullopt);
  auto response = request ? http_->Do(*request) : std::unexpected(request.error());
  if (!response) return base::Failf("Unable to get version list from DataDragon: %s", response.error());
  std::vector<Version> versions;
  if (auto st = json::Decode(response->body, versions, json::Trailing::ignore); !st) {
    return base::Failf("Unable to decode versions from DataDragon response: %s", st.error());
  }
  if (versions.empty()) return base::Fail("No versions found");
  return versions;
}

base::Result<Version> DataDragonClient::GetMostRecentVersion() const {
  auto versions = GetVersions();
  if (!versions) return std::unexpected(versions.error());
  return versions->front();
}

base::Result<std::string> DataDragonClient::getChampionList(const Version& clientVersion) const {
  const std::string url = baseURL_ + base::Sprintf("cdn/%s/data/en_US/champion.json", clientVersion);
  auto request = http::NewRequest("GET", url, std::nullopt);
  auto response = request ? http_->Do(*request) : std::unexpected(request.error());
  if (!response) return base::Failf("Unable to get champion list from DataDragon: %s", response.error());
  return std::move(response->body);
}

base::Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& clientVersion) const {
  auto body = getChampionList(clientVersion);
  if (!body) return std::unexpected(body.error());
  models::ChampionListUnformatted list;
  if (auto st = json::Decode(*body, list, json::Trailing::ignore); !st) {
    return base::Failf("Unable to parse champion list from GetChampionList response: %s", st.error());
  }
  return list;
}

base::Result<std::map<std::string, models::Champion>> DataDragonClient::GetChampionMapByKey(
    const Version& clientVersion) const {
  // The same champions as building each generic value of the unformatted
  // list, without copying every value and reading it twice.
  auto body = getChampionList(clientVersion);
  if (!body) return std::unexpected(body.error());
  std::map<std::string, models::Champion> champions;
  if (auto st = models::DecodeChampionMap(*body, champions); !st) {
    return base::Failf("Unable to parse champion list from GetChampionList response: %s", st.error());
  }
  return champions;
}

std::unique_ptr<DataDragonClient> NewDataDragonClient() {
  std::string base = defaultBaseURL;
  if (const char* custom = std::getenv("VEXO_DATADRAGON_URL"); custom != nullptr && *custom != '\0') base = custom;
  if (!base.ends_with('/')) base += '/';
  return std::make_unique<DataDragonClient>(http::NewClient({std::chrono::seconds(5), http::Verify::on}), base);
}

}  // namespace datadragon
