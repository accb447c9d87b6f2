#include "settingsdb/settingsdb.h"

#include <array>
#include <system_error>

#include "base/output.h"
#include "base/text.h"
#include "settingsdb/files.h"

namespace settingsdb {
namespace {

constexpr std::string_view defaultName = "default";

bool isWindowsDevice(const std::string& lower) {
  // Windows opens the device for any name whose part before the first dot is
  // a device name, trailing spaces ignored: "con.json" is the console.
  std::string stem = lower.substr(0, lower.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 4> plain = {"con", "nul", "aux", "prn"};
  for (std::string_view d : plain) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string championToFileName(std::string_view champion) { return base::LowerCase(champion) + ".json"; }

bool IsValidChampionName(std::string_view champion) {
  if (!base::IsValidUtf8(champion)) return false;
  for (char c : champion) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return !isWindowsDevice(base::LowerCase(champion));
}

base::Result<std::filesystem::path> SettingsDB::fileFor(std::string_view champion) const {
  if (!IsValidChampionName(champion)) return base::Failf("invalid champion name: %s", champion);
  auto name = PathFromUtf8(championToFileName(champion));
  if (!name) return base::Failf("invalid champion name: %s", name.error());
  return path_ / *name;
}

base::Status SettingsDB::PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  auto text = json::Encode(keyBindings);
  if (!text) return base::Failf("unable to marshal settings into json: %s", text.error());
  // The folder may have been removed while the program runs (by the player,
  // a clean-up tool): make it again rather than lose an after-game save.
  std::error_code ec;
  if (std::filesystem::status(path_, ec).type() == std::filesystem::file_type::not_found) {
    if (auto made = CreateDirectories(path_); !made) return made;
  }
  return ReplaceFileAtomically(*file, *text);
}

base::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  if (std::filesystem::status(*file, ec).type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  auto content = ReadWholeFile(*file);
  if (!content) return base::Failf("unable to read champion settings data file: %s", content.error());
  if (content->empty()) return std::nullopt;
  keybindings::KeyBindings keyBindings;
  if (auto st = json::Decode(*content, keyBindings, json::Trailing::forbid); !st) {
    return base::Failf("unable parse data file into champion key bindings: %s", st.error());
  }
  return keyBindings;
}

base::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetDefaultKeyBindings() const {
  return GetKeyBindings(defaultName);
}

base::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys) {
  std::string dbPath;
  if (opSys.IsMac()) {
    auto home = HomeDirectory();
    if (!home) return base::Failf("unable to find home directory: %s", home.error());
    dbPath = base::Sprintf("%s/Documents/VexoData", *home);
  } else if (opSys.IsWindows()) {
    dbPath = base::Sprintf("C:/Users/%s/Documents/VexoData", GetEnv("USERNAME").value_or(""));
  } else {
    return base::Failf("unrecognized OS: %s", opSys.String());
  }

  auto utf8Path = PathFromUtf8(dbPath);
  if (!utf8Path) return base::Failf("unable to build settings db. Path not valid: %s", utf8Path.error());
  const std::filesystem::path path = *utf8Path;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    if (auto st = CreateDirectories(path); !st) {
      return base::Failf("unable to build settings db. Path not valid: %s", st.error());
    }
  }
  base::Print(dbPath + "\n");
  // Files are joined to this directory rather than changing into it; a path
  // that is not a directory fails here, as changing into it would.
  if (!std::filesystem::is_directory(path, ec)) {
    const std::string cause = ec ? ec.message() : "not a directory";
    return base::Failf("unable to change into settings directory: %s", base::Sprintf("chdir %s: %s", dbPath, cause));
  }
  return std::make_shared<SettingsDB>(path, opSys);
}

}  // namespace settingsdb
