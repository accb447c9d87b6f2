/*
 * Keeps champion lists as files in one folder, named after a version and a language. Loads and
 * stores go through the same two name builders, which refuse text that IsSafeVersion or
 * IsSafeLocale rejects, so a version holding a slash never becomes part of a path. A load turns a
 * refused name, a missing file or a failed read into nullopt, while a store reports why it failed.
 * Versions goes the other way, from file names back to versions, sorted with NewerVersion so that
 * a caller can try the newest list first.
 */
#include "datadragon/cache.h"

#include <algorithm>
#include <system_error>

#include "datadragon/localnames.h"
#include "files/files.h"

namespace datadragon {
namespace {

constexpr std::string_view prefix = "champion-";

std::string suffixOf(std::string_view locale) { return "-" + std::string(locale) + ".json"; }

// nullopt means that no file may carry this name: Load then finds nothing and Store fails. Both
// parts are checked before they are joined.
std::optional<std::filesystem::path> fileFor(const std::filesystem::path& folder, const Version& version,
                                             std::string_view locale) {
  if (!IsSafeVersion(version) || !IsSafeLocale(locale)) return std::nullopt;
  auto name = files::PathFromUtf8(std::string(prefix) + version + suffixOf(locale));
  if (!name) return std::nullopt;
  return folder / *name;
}

std::optional<std::filesystem::path> clientFileFor(const std::filesystem::path& folder, std::string_view locale) {
  if (!IsSafeLocale(locale)) return std::nullopt;
  auto name = files::PathFromUtf8("client-champions-" + std::string(locale) + ".json");
  if (!name) return std::nullopt;
  return folder / *name;
}

std::optional<std::string> readFile(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
  auto content = files::ReadWholeFile(*file);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// An empty part counts as text, not as a number. NewerVersion relies on this where it takes
// pa.size() - 1, which would wrap around for an empty part.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsSafeVersion(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() == '.') return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
           c == '-';
  });
}

bool NewerVersion(std::string_view a, std::string_view b) {
  // Each part is ordered by (numeric before text, value), then the whole by
  // its text where that leaves a tie ("15.01" and "15.1"): a sort over
  // versions that mix "15.10.1" and "lolpatch_7.20" (the service lists both)
  // needs a strict weak ordering, or its result is undefined (libc++'s
  // checks abort on it).
  const std::string_view wholeA = a, wholeB = b;
  // Each round compares one part of both versions. For "15.10.1" and "15.9.1" the first round
  // finds "15" twice, and the second compares "10" with "9" as numbers.
  for (;;) {
    const size_t ea = a.find('.'), eb = b.find('.');
    const std::string_view pa = a.substr(0, ea), pb = b.substr(0, eb);
    if (pa != pb) {
      const bool na = allDigits(pa), nb = allDigits(pb);
      if (na != nb) return na;
      if (!na) return pa > pb;
      // Leading zeros are dropped but the last digit stays, so "00" becomes "0". The longer rest
      // is then the larger number ("10" over "9"), and equal lengths compare as text; nothing is
      // converted to an integer, so a very long part cannot overflow.
      const std::string_view ta = pa.substr(std::min(pa.find_first_not_of('0'), pa.size() - 1));
      const std::string_view tb = pb.substr(std::min(pb.find_first_not_of('0'), pb.size() - 1));
      if (ta.size() != tb.size()) return ta.size() > tb.size();
      if (ta != tb) return ta > tb;
    }
    if (ea == std::string_view::npos || eb == std::string_view::npos) {
      // Just one version has ended here, and the one with parts left is newer: "15.1.1" sorts
      // ahead of "15.1".
      if (ea != eb) return eb == std::string_view::npos;
      return wholeA > wholeB;
    }
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

std::optional<std::string> ChampionListCache::Load(const Version& version, std::string_view locale) const {
  return readFile(fileFor(folder_, version, locale));
}

base::Status ChampionListCache::Store(const Version& version, const std::string& document,
                                      std::string_view locale) const {
  const auto file = fileFor(folder_, version, locale);
  // fileFor gives the same nullopt for either bad part, so the locale is tested again to name the
  // right one in the message.
  if (!file && !IsSafeLocale(locale)) return base::Failf("the language %s cannot name a cache file", locale);
  if (!file) return base::Failf("version %s cannot name a cache file", version);
  // Comes after the name check, so a refused version leaves no folder behind.
  if (auto made = files::CreateDirectories(folder_); !made) return made;
  return files::ReplaceFileAtomically(*file, document);
}

std::optional<std::string> ChampionListCache::LoadClientList(std::string_view locale) const {
  return readFile(clientFileFor(folder_, locale));
}

base::Status ChampionListCache::StoreClientList(std::string_view locale, const std::string& document) const {
  const auto file = clientFileFor(folder_, locale);
  if (!file) return base::Failf("the language %s cannot name a cache file", locale);
  if (auto made = files::CreateDirectories(folder_); !made) return made;
  return files::ReplaceFileAtomically(*file, document);
}

std::vector<Version> ChampionListCache::Versions(std::string_view locale) const {
  const std::string suffix = suffixOf(locale);
  std::vector<Version> versions;
  std::error_code ec;
  // A missing folder sets ec at once, so the loop does not run and the result is empty. An error
  // midway ends the walk and keeps the versions found so far.
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = files::PathToUtf8(it->path().filename());
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    Version v = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (IsSafeVersion(v)) versions.push_back(std::move(v));
  }
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) { return NewerVersion(a, b); });
  return versions;
}

base::Result<std::filesystem::path> CacheFolder(const opsys::OpSys& opSys) {
  if (opSys.IsWindows()) {
    const auto local = files::GetEnv("LOCALAPPDATA");
    if (!local || local->empty()) return base::Fail("%LOCALAPPDATA% is not defined");
    auto path = files::PathFromUtf8(*local);
    if (!path) return base::Failf("%LOCALAPPDATA%: %s", path.error());
    return *path / "vexo";
  }
  if (opSys.IsMac()) {
    auto home = files::HomeDirectory();
    if (!home) return std::unexpected(home.error());
    auto path = files::PathFromUtf8(*home);
    if (!path) return base::Failf("home directory: %s", path.error());
    return *path / "Library" / "Caches" / "vexo";
  }
  return base::Failf("unrecognized OS: %s", opSys.String());
}

}  // namespace datadragon
