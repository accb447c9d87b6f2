// The file-system services the settings store and the champion list cache
// share, one implementation per platform (files_posix.cpp,
// files_windows.cpp). Paths are UTF-8 everywhere.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace files {

// A path from UTF-8 text, whatever the platform's narrow encoding is. Fails
// on text that is not UTF-8 rather than guess (std::filesystem would throw
// on Windows). Never throws.
base::Result<std::filesystem::path> PathFromUtf8(std::string_view text);
// The path as UTF-8; what cannot be converted becomes U+FFFD. Never throws.
std::string PathToUtf8(const std::filesystem::path& path);

// A name beside `path` that no other writer picks: hidden, and recognisable
// as ours if a crash ever leaves one behind.
std::filesystem::path temporarySibling(const std::filesystem::path& path);
// Whether `name` (a file name alone) is one temporarySibling gives. Only
// the one process that writes a folder may remove such files, as leftovers.
bool IsTemporaryName(std::string_view name);
// Draws the names as a process that just started does: for a simulation
// that plays many of vexo's processes in one.
void ForgetTemporaryNames();

// The system's own words at the end of a file error ("open …/zed.json:
// Operation not permitted" gives "Operation not permitted"), for the player.
std::string ReasonOf(const base::Error& error);

// What a file error's cause is, read from the system's own words for it
// (the error ends with them, or holds them in brackets): access refused
// (a permission, a privacy setting, Controlled folder access), a disk or
// share that takes no writes, or anything else. Platform specific.
enum class Refusal { accessRefused, readOnly, other };
Refusal RefusalOf(const base::Error& error);
// The system's words RefusalOf looks for: for a refusal of access, and
// for a disk that takes no writes. Platform specific.
std::vector<std::string> AccessRefusedTexts();
std::vector<std::string> ReadOnlyTexts();

// `path` as the system writes paths, with its one kind of slash: a folder
// named from a pattern ("C:/Users/...") and joined with a name shows no mix.
std::string Shown(const std::filesystem::path& path);

// The user's home directory. Fails with a text saying why.
base::Result<std::string> HomeDirectory();

// The folder Windows names as the user's Documents, wherever it has put it
// (OneDrive's backup and administrators move it; a renamed account keeps its
// old profile folder). Fails elsewhere, and when Windows cannot say.
base::Result<std::filesystem::path> KnownDocumentsFolder();

// The value of an environment variable as UTF-8, or nullopt when unset.
std::optional<std::string> GetEnv(const char* name);

// Creates `path` and every missing parent with mode 0755 (where modes exist).
base::Status CreateDirectories(const std::filesystem::path& path);

// The whole content of a file. Fails (a directory, no permission, a read
// error) with a text naming the file and the cause.
base::Result<std::string> ReadWholeFile(const std::filesystem::path& path);

// One new file being written; closed, if still open, with the object. Errors
// carry the cause alone ("No space left on device"): the caller names the
// file it was making.
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual base::Status Write(std::string_view data) = 0;
  // The content written so far is on the disk, not only in a cache: fsync,
  // F_FULLFSYNC on macOS (whose fsync stops at the drive's own cache),
  // FlushFileBuffers on Windows.
  virtual base::Status Sync() = 0;
  virtual base::Status Close() = 0;
};

// The platform's steps that a durable replace is made of. Errors carry the
// cause alone. Tests wrap the real one to see the order of the steps.
class Env {
 public:
  virtual ~Env() = default;
  // A new file at `path` (mode 0644 where modes exist); fails when one exists.
  virtual base::Result<std::unique_ptr<NewFile>> CreateNew(const std::filesystem::path& path) = 0;
  // Moves `from` over `to`, replacing it. On Windows the move is written
  // through to the disk, and tried again for a moment while a reader holds
  // `to` open.
  virtual base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives the file `from` the name `to` only when `to` is free: false, with
  // `to` untouched, when it is taken. `from` may still exist afterwards.
  virtual base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // The names in `folder` are on the disk: a rename into it survives a power
  // cut. Nothing to do where the move itself was written through (Windows).
  virtual base::Status SyncFolder(const std::filesystem::path& folder) = 0;
  // Best effort: a file that is not there is no failure.
  virtual void Remove(const std::filesystem::path& path) = 0;

  // The steps around a replace. Their errors name the path and the cause;
  // the platform's own are the functions below.
  // Makes `folder` and every missing parent; done when it is there.
  virtual base::Status MakeFolders(const std::filesystem::path& folder);
  // The whole content of `path`; nullopt when there is no such file.
  virtual base::Result<std::optional<std::string>> Read(const std::filesystem::path& path);
  // The entries of `folder`, in no order.
  virtual base::Result<std::vector<std::filesystem::path>> List(const std::filesystem::path& folder);
};

// The platform's own. Safe for concurrent use.
Env& DefaultEnv();

// Replaces `path` with `content` so that every reader sees either the old
// content or the new one, whole, even across a power cut: the text goes to
// a new file in the same folder and reaches the disk, the file is renamed
// over `path`, and the rename reaches the disk. The temporary file is
// removed on failure. Fails with a text naming `path`, the step and the
// cause.
//
// Once the file is in place, a failed flush of the folder is no failure:
// the file reads as new, and after a power cut it is the old or the new,
// whole; undoing the move is not possible. The flush's error is then put
// in `*unconfirmed` (when given) for the caller to log.
base::Status ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content,
                                   Env& env = DefaultEnv(), std::optional<base::Error>* unconfirmed = nullptr);

// Like ReplaceFileAtomically, but never replaces: returns false, and leaves
// everything as it was, when `path` already exists.
base::Result<bool> CreateFileAtomically(const std::filesystem::path& path, const std::string& content,
                                        Env& env = DefaultEnv(), std::optional<base::Error>* unconfirmed = nullptr);

// Removes what writes cut short left in `folder` (temporarySibling's
// names) and returns what it removed; a folder that cannot be listed
// removes nothing. Only the one process that writes the folder may call it.
std::vector<std::filesystem::path> RemoveLeftovers(Env& env, const std::filesystem::path& folder);

}  // namespace files
