// Which file holds whose set, when the player named a file by hand.
#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "files/files.h"
#include "settingsdb/settingsdb.h"

namespace settingsdb {
namespace {

constexpr std::string_view extension = ".json";

// A file of the folder that may hold a set, by its name: what the name
// means, and whether it is the name vexo gives that set.
struct Named {
  std::string fileName;
  std::vector<std::string> means;
  bool vexos = false;
};

std::vector<Named> namedFiles(const std::vector<std::filesystem::path>& entries, const SettingsDB::NameRules& rules) {
  std::vector<Named> named;
  for (const std::filesystem::path& entry : entries) {
    std::string name = files::PathToUtf8(entry.filename());
    // What a write cut short left is vexo's, and no set.
    if (!name.ends_with(extension) || name.size() == extension.size() || files::IsTemporaryName(name)) continue;
    Named n{name, rules(std::string_view(name).substr(0, name.size() - extension.size())), false};
    // In any case: a Windows or macOS disk opens "Ahri.json" for "ahri.json".
    n.vexos = n.means.size() == 1 && championToFileName(n.means.front()) == base::LowerCase(name);
    named.push_back(std::move(n));
  }
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.fileName < b.fileName; });
  return named;
}

bool same(const std::string& a, std::string_view b) { return base::LowerCase(a) == base::LowerCase(b); }

}  // namespace

std::optional<std::string> SettingsDB::standIn(std::string_view champion) const {
  if (!rules_) return std::nullopt;
  auto entries = env_.List(path_);
  if (!entries) return std::nullopt;
  // vexo's own name first: it wins, and it needs no rule read.
  const std::string own = championToFileName(champion);
  std::optional<std::string> ownInAnotherCase;
  for (const auto& entry : *entries) {
    const std::string name = files::PathToUtf8(entry.filename());
    if (name == own) return std::nullopt;
    // Read as a Windows or macOS disk reads it, on every disk.
    if (!ownInAnotherCase && base::LowerCase(name) == own) ownInAnotherCase = name;
  }
  if (ownInAnotherCase) return ownInAnotherCase;
  std::optional<std::string> found;
  for (const Named& n : namedFiles(*entries, rules_)) {
    if (n.means.size() != 1 || !same(n.means.front(), champion)) continue;
    if (found) return std::nullopt;  // two of the player's mean it: neither is sure
    found = n.fileName;
  }
  return found;
}

base::Result<std::vector<SettingsDB::OddFile>> SettingsDB::OddFiles() const {
  std::vector<OddFile> odd;
  if (!rules_) return odd;
  auto entries = env_.List(path_);
  if (!entries) return std::unexpected(entries.error());
  const std::vector<Named> named = namedFiles(*entries, rules_);
  std::map<std::string, std::string> vexos;                 // by the champion, folded: the file
  std::map<std::string, std::vector<std::string>> meaning;  // by the champion, folded: the player's files
  for (const Named& n : named) {
    if (n.means.size() != 1) continue;
    const std::string who = base::LowerCase(n.means.front());
    if (n.vexos) {
      vexos[who] = n.fileName;
    } else {
      meaning[who].push_back(n.fileName);
    }
  }
  for (const Named& n : named) {
    if (n.vexos) continue;
    OddFile f{n.fileName, OddFile::Is::nobodys, n.means, ""};
    if (n.means.size() > 1) {
      f.is = OddFile::Is::several;
    } else if (n.means.size() == 1) {
      const std::string who = base::LowerCase(n.means.front());
      if (const auto it = vexos.find(who); it != vexos.end()) {
        f.is = OddFile::Is::passedBy;
        f.other = it->second;
      } else if (const auto& all = meaning[who]; all.size() > 1) {
        f.is = OddFile::Is::rivalled;
        f.other = all.front() == n.fileName ? all[1] : all.front();
      } else {
        f.is = OddFile::Is::standsIn;
      }
    }
    odd.push_back(std::move(f));
  }
  return odd;
}

}  // namespace settingsdb
