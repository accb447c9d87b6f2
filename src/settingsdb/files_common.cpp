#include <random>

#include "settingsdb/files.h"

namespace settingsdb {

std::filesystem::path temporarySibling(const std::filesystem::path& path) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Built from path pieces, not text, so nothing is converted; the added
  // characters are ASCII in every code page.
  std::filesystem::path name(".");
  name += path.filename();
  name += ".tmp-" + std::to_string(rng());
  return path.parent_path() / name;
}

}  // namespace settingsdb
