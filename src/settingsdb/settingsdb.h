// The store of key binding sets: one small JSON file per name (a champion's
// display name, or "default") in one settings directory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "keybindings/keybindings.h"
#include "opsys/opsys.h"

namespace settingsdb {

// Shared by every task with no lock: each call opens, uses and closes its own
// file, and a write replaces a file whole, so any thread may call any method
// at any time. Holds no changing state.
class SettingsDB {
 public:
  SettingsDB(std::filesystem::path path, opsys::OpSys opSys) : path_(std::move(path)), opSys_(std::move(opSys)) {}
  SettingsDB(const SettingsDB&) = delete;
  SettingsDB& operator=(const SettingsDB&) = delete;

  // Stores `keyBindings` under `champion`, replacing any earlier set.
  base::Status PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings) const;

  // The set stored under `champion`; nullopt when there is no file or it is
  // empty. Fails when the file cannot be read or does not hold one record.
  base::Result<std::optional<keybindings::KeyBindings>> GetKeyBindings(std::string_view champion) const;

  // GetKeyBindings("default").
  base::Result<std::optional<keybindings::KeyBindings>> GetDefaultKeyBindings() const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  base::Result<std::filesystem::path> fileFor(std::string_view champion) const;

  const std::filesystem::path path_;
  const opsys::OpSys opSys_;
};

// Opens the settings directory of the host ("<home>/Documents/VexoData" on
// macOS, "C:/Users/<USERNAME>/Documents/VexoData" on Windows), creating it
// when missing, and prints its path on standard output. Fails on any other
// host with "unrecognized OS: %s".
base::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys);

// The file name for a name: lower case, then ".json"; nothing else changes.
std::string championToFileName(std::string_view champion);

// Whether `champion` may become a file name: UTF-8 text with no "/",
// backslash, ":", NUL or other control character, and no Windows device name
// ("con", "com1", ...).
bool IsValidChampionName(std::string_view champion);

}  // namespace settingsdb
