// Champion lists kept on disk. A list, once published for a version, never
// changes: a setup that finds the newest version's list here downloads
// nothing more, and one that cannot reach the service runs on the newest
// list it has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "opsys/opsys.h"

namespace datadragon {

using Version = std::string;

inline constexpr std::string_view englishLocale = "en_US";

// One file per version and language, "champion-<version>-en_US.json", in
// one folder, and beside them the client's own list of each language,
// "client-champions-<locale>.json". Any thread may use it; every write
// replaces a file whole.
class ChampionListCache {
 public:
  explicit ChampionListCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The document stored for `version`; nullopt when there is none, or when
  // the file cannot be read (a cache is never worth a failure).
  std::optional<std::string> Load(const Version& version, std::string_view locale = englishLocale) const;

  // Stores `document` for `version`, making the folder when missing. Fails
  // when the folder or the file cannot be written, or when the version text
  // could not name a file safely.
  base::Status Store(const Version& version, const std::string& document,
                     std::string_view locale = englishLocale) const;

  // The versions stored in `locale`, newest first.
  std::vector<Version> Versions(std::string_view locale = englishLocale) const;

  // The client's champion list in `locale` as last kept; nullopt when there
  // is none or it cannot be read.
  std::optional<std::string> LoadClientList(std::string_view locale) const;
  // Keeps it; fails as Store does, and on a locale that cannot name a file.
  base::Status StoreClientList(std::string_view locale, const std::string& document) const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  const std::filesystem::path folder_;
};

// The host's cache folder for vexo: "%LOCALAPPDATA%\vexo" on Windows,
// "~/Library/Caches/vexo" on macOS. Fails when the variable or the home
// directory is missing, or on any other host.
base::Result<std::filesystem::path> CacheFolder(const opsys::OpSys& opSys);

// Whether a version text from the service may be part of a file name: only
// letters, digits, ".", "_" and "-", not starting with ".", at most 64 long.
bool IsSafeVersion(std::string_view version);

// Newer first, part by part (parts split at "."): a part of digits is newer
// than any other part ("0.151.2" after "lolpatch_7.20"), two of digits
// compare as numbers ("15.10.1" after "15.9.1"), all others as text; a
// version that goes on past the other's last part is newer. Versions equal
// by these rules ("15.01" and "15.1") compare as text. A strict weak
// ordering, for sorting.
bool NewerVersion(std::string_view a, std::string_view b);

}  // namespace datadragon
