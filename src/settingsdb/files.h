// The file-system services the settings store needs, one implementation per
// platform (files_posix.cpp, files_windows.cpp). Paths are UTF-8 everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace settingsdb {

// A path from UTF-8 text, whatever the platform's narrow encoding is. Fails
// on text that is not UTF-8 rather than guess (std::filesystem would throw
// on Windows). Never throws.
base::Result<std::filesystem::path> PathFromUtf8(std::string_view text);
// The path as UTF-8; what cannot be converted becomes U+FFFD. Never throws.
std::string PathToUtf8(const std::filesystem::path& path);

// A name beside `path` that no other writer picks: hidden, and recognisable
// as ours if a crash ever leaves one behind.
std::filesystem::path temporarySibling(const std::filesystem::path& path);

// The user's home directory. Fails with a text saying why.
base::Result<std::string> HomeDirectory();

// The value of an environment variable as UTF-8, or nullopt when unset.
std::optional<std::string> GetEnv(const char* name);

// Creates `path` and every missing parent with mode 0755 (where modes exist).
base::Status CreateDirectories(const std::filesystem::path& path);

// The whole content of a file. Fails (a directory, no permission, a read
// error) with a text naming the file and the cause.
base::Result<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` with `content` so that every reader sees either the old
// content or the new one, whole, even across a crash: the text goes to a new
// file in the same directory (mode 0644 where modes exist), reaches the disk,
// and is then renamed over `path`. The temporary file is removed on failure.
base::Status ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content);

// Like ReplaceFileAtomically, but never replaces: returns false, and leaves
// everything as it was, when `path` already exists.
base::Result<bool> CreateFileAtomically(const std::filesystem::path& path, const std::string& content);

}  // namespace settingsdb
