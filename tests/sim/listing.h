// A folder's entries by name, for the judge's looks at the sets folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What a folder holds, by name (none when it cannot be listed). The judge
// lists the sets folder and its history every minute and after every save:
// a path for each entry, and the paths made relative, cost more than the
// listing itself.
struct Entry {
  std::string name;
  bool file;    // a regular file, or a link to one
  bool folder;  // a folder, or a link to one
};
inline std::vector<Entry> listFolder(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      type = fstatat(dirfd(dir), e->d_name, &st, 0) != 0 ? DT_UNKNOWN
             : S_ISREG(st.st_mode)                       ? DT_REG
             : S_ISDIR(st.st_mode)                       ? DT_DIR
                                                         : DT_UNKNOWN;
    }
    entries.push_back(Entry{std::string(name), type == DT_REG, type == DT_DIR});
  }
  closedir(dir);
  return entries;
}

}  // namespace sim
