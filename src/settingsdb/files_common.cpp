#include <random>

#include "settingsdb/files.h"

namespace settingsdb {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// A name beside `path` that no other writer picks: hidden, and recognisable
// as ours if a crash ever leaves one behind.
std::filesystem::path temporarySibling(const std::filesystem::path& path) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = ".";
  name += PathToUtf8(path.filename());
  name += ".tmp-";
  name += std::to_string(rng());
  return path.parent_path() / PathFromUtf8(name);
}

}  // namespace settingsdb
