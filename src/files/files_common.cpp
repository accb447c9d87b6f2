/*
 * Puts whole files in place through a temporary file beside the target, and reads the system's
 * reason back out of error texts. Both atomic calls have writeTemporary write, sync and close the
 * content through an Env, then differ in the move: one replaces the target, the other gives way to
 * it. The folder is synced last, since that makes the new name durable. A crash between those
 * steps can leave a temporary file, which RemoveLeftovers finds by its name, so temporarySibling
 * and IsTemporaryName must change together.
 */
#include <mutex>
#include <optional>
#include <random>

#include "files/files.h"

namespace files {

namespace {

// One draw of names for the whole process, seeded afresh by each process:
// a name a process that died left behind is never drawn again.
std::mutex namesMu;
std::optional<std::mt19937_64> names;  // guarded by namesMu

// The generator is seeded on the first draw, and again on the first draw after a reset. The lock
// covers the draw too, since drawing changes the generator's state.
uint64_t nextName() {
  std::lock_guard<std::mutex> lock(namesMu);
  if (!names) names.emplace(std::random_device{}());
  return (*names)();
}

}  // namespace

void ForgetTemporaryNames() {
  std::lock_guard<std::mutex> lock(namesMu);
  names.reset();
}

std::filesystem::path temporarySibling(const std::filesystem::path& path) {
  // Built from path pieces, not text, so nothing is converted; the added
  // characters are ASCII in every code page.
  std::filesystem::path name(".");
  // += appends without a separator, where / would start a new component: "saves/ahri.json" with a
  // draw of 42 gives "saves/.ahri.json.tmp-42".
  name += path.filename();
  name += ".tmp-" + std::to_string(nextName());
  return path.parent_path() / name;
}

bool IsTemporaryName(std::string_view name) {
  // The last tag counts, because the target's own name may hold ".tmp-" as well.
  const size_t tag = name.rfind(".tmp-");
  // At least one character must stand between the leading dot and the tag, and one after it:
  // ".a.tmp-7" has its tag at 2 and passes, "..tmp-7" has it at 1 and fails.
  if (!name.starts_with(".") || tag == std::string_view::npos || tag < 2 || tag + 5 == name.size()) return false;
  for (char c : name.substr(tag + 5)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

// Callers pass the final path rather than the temporary one, so the message names a file the user
// knows.
std::unexpected<base::Error> failed(const char* step, const std::filesystem::path& path, const base::Error& cause) {
  return base::Failf("%s %s: %s", step, PathToUtf8(path), cause);
}

// A new temporary file beside `path` holding `content`, on the disk and
// closed; the caller moves it into place. Nothing is left behind on failure.
base::Result<std::filesystem::path> writeTemporary(Env& env, const std::filesystem::path& path,
                                                   const std::string& content) {
  const std::filesystem::path temp = temporarySibling(path);
  auto file = env.CreateNew(temp);
  if (!file) return failed("open", path, file.error());
  const char* step = "write";
  auto done = (*file)->Write(content);
  if (done) {
    step = "sync";
    done = (*file)->Sync();
  }
  if (done) {
    step = "close";
    done = (*file)->Close();
  }
  if (!done) {
    // Destroying the object closes the file if it is still open; Windows may refuse to delete an
    // open one.
    file->reset();
    env.Remove(temp);
    return failed(step, path, done.error());
  }
  return temp;
}

}  // namespace

namespace {

void syncFolderOf(Env& env, const std::filesystem::path& path, std::optional<base::Error>* unconfirmed) {
  // On success `*unconfirmed` is left untouched, so a caller that reuses it must clear it first.
  if (auto synced = env.SyncFolder(path.parent_path()); !synced && unconfirmed != nullptr) {
    *unconfirmed = failed("sync the folder of", path, synced.error()).error();
  }
}

}  // namespace

base::Status ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content, Env& env,
                                   std::optional<base::Error>* unconfirmed) {
  auto temp = writeTemporary(env, path, content);
  if (!temp) return std::unexpected(temp.error());
  if (auto moved = env.Rename(*temp, path); !moved) {
    env.Remove(*temp);
    return failed("rename", path, moved.error());
  }
  syncFolderOf(env, path, unconfirmed);
  return {};
}

base::Result<bool> CreateFileAtomically(const std::filesystem::path& path, const std::string& content, Env& env,
                                        std::optional<base::Error>* unconfirmed) {
  auto temp = writeTemporary(env, path, content);
  if (!temp) return std::unexpected(temp.error());
  auto placed = env.RenameNoReplace(*temp, path);
  // Needed on every outcome: a hard link leaves the temporary name behind even on success, and
  // Remove accepts a file that is already gone.
  env.Remove(*temp);
  if (!placed) return failed("rename", path, placed.error());
  if (!*placed) return false;
  syncFolderOf(env, path, unconfirmed);
  return true;
}

base::Status Env::MakeFolders(const std::filesystem::path& folder) { return CreateDirectories(folder); }

base::Result<std::optional<std::string>> Env::Read(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a definite "not found" gives nullopt; any other trouble falls through to ReadWholeFile,
  // which reports it.
  if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return std::nullopt;
  auto content = ReadWholeFile(path);
  if (!content) return std::unexpected(content.error());
  return std::move(*content);
}

base::Result<std::vector<std::filesystem::path>> Env::List(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // An error midway discards the entries gathered so far, so no caller takes a partial list for a
  // full one.
  if (ec) return base::Failf("list %s: %s", PathToUtf8(folder), ec.message());
  return entries;
}

std::string ReasonOf(const base::Error& error) {
  const std::string& text = error.Text();
  const size_t cut = text.rfind(": ");
  return cut == std::string::npos ? text : text.substr(cut + 2);
}

std::string Shown(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  return PathToUtf8(preferred.make_preferred());
}

namespace {

// Whether `text` ends with the system's words `reason`, or holds them in
// brackets ("vexo cannot write to ... (Permission denied)").
bool saysReason(const std::string& text, const std::string& reason) {
  // Every text ends with the empty string, so an empty reason would match any error.
  return !reason.empty() && (text.ends_with(reason) || text.find("(" + reason + ")") != std::string::npos);
}

}  // namespace

Refusal RefusalOf(const base::Error& error) {
  for (const std::string& reason : AccessRefusedTexts()) {
    if (saysReason(error.Text(), reason)) return Refusal::accessRefused;
  }
  for (const std::string& reason : ReadOnlyTexts()) {
    if (saysReason(error.Text(), reason)) return Refusal::readOnly;
  }
  return Refusal::other;
}

std::vector<std::filesystem::path> RemoveLeftovers(Env& env, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  auto entries = env.List(folder);
  if (!entries) return removed;
  for (const std::filesystem::path& entry : *entries) {
    if (!IsTemporaryName(PathToUtf8(entry.filename()))) continue;
    env.Remove(entry);
    removed.push_back(entry);
  }
  return removed;
}

}  // namespace files
