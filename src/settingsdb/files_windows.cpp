/*
 * Implements the store's file services with Windows calls, converting between UTF-8 and UTF-16 at
 * the edges. As on POSIX, writeTemporary writes, flushes and closes a new file beside the target,
 * and its two callers move it into place. The replacing move is retried while someone else holds
 * the target; the creating one is tried once and returns false when the name is taken. Error codes
 * are read right after the failing call, because clean-up can overwrite them.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "base/win32.h"
#include "settingsdb/files.h"

namespace settingsdb {

namespace {

std::string windowsError(const char* op, const std::filesystem::path& path, DWORD code) {
  return base::Sprintf("%s %s: %s", op, PathToUtf8(path), base::WindowsErrorText(code));
}

using base::ScopedHandle;

}  // namespace

// Through our own conversions: std::filesystem's throws on MinGW.
base::Result<std::filesystem::path> PathFromUtf8(std::string_view text) {
  if (!base::IsValidUtf8(text)) return base::Fail("not valid UTF-8 text");
  return std::filesystem::path(base::WideFromUtf8(text));
}

std::string PathToUtf8(const std::filesystem::path& path) { return base::Utf8FromWide(path.native()); }

base::Result<std::string> HomeDirectory() {
  // An empty value counts as undefined, and there is no second source to ask.
  if (auto profile = GetEnv("USERPROFILE"); profile && !profile->empty()) return *profile;
  return base::Fail("%USERPROFILE% is not defined");
}

std::optional<std::string> GetEnv(const char* name) {
  // The wide variant avoids a trip through the narrow code page, which could lose characters. The
  // pointer belongs to the C runtime, so the text is converted to a string of its own before
  // returning.
  const wchar_t* v = _wgetenv(base::WideFromUtf8(name).c_str());
  if (v == nullptr) return std::nullopt;
  return base::Utf8FromWide(v);
}

base::Status CreateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing.
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Failf("mkdir %s: %s", PathToUtf8(path), ec.message());
  if (!std::filesystem::is_directory(path, ec)) return base::Failf("mkdir %s: not a directory", PathToUtf8(path));
  return {};
}

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  // Sharing reads, writes and deletes lets other programs open the file for these while it is
  // being read here.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A directory already fails here, since opening one needs a flag that is not given.
  if (file.get() == INVALID_HANDLE_VALUE) return base::Fail(windowsError("open", path, GetLastError()));
  std::string content;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return base::Fail(windowsError("read", path, GetLastError()));
    }
    // A successful read of 0 bytes marks the end of the file.
    if (n == 0) return content;
    content.append(buf, n);
  }
}

namespace {

// Writes `content` to a new temporary file beside `path` and makes it reach
// the disk; the caller moves it into place.
base::Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path, const std::string& content) {
  const std::filesystem::path temp = temporarySibling(path);
  // CREATE_NEW fails if the name exists. Share mode 0 keeps everyone else from opening the file
  // until it is closed.
  HANDLE raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return base::Fail(windowsError("open", path, GetLastError()));
  ScopedHandle file(raw);
  auto fail = [&](const char* op, DWORD code) {
    // The handle must be closed first: it shares nothing, so the delete would fail while it is
    // open.
    file.reset();
    DeleteFileW(temp.c_str());
    return base::Fail(windowsError(op, path, code));
  };
  for (size_t done = 0; done < content.size();) {
    DWORD n = 0;
    // A DWORD cannot hold every size_t, so at most 1 MiB goes out at a time: 2500000 bytes are
    // written as 1048576, 1048576 and 402848.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
    if (!WriteFile(file.get(), content.data() + done, chunk, &n, nullptr)) return fail("write", GetLastError());
    done += n;
  }
  // The text must be on the disk before the move gives it the final name.
  if (!FlushFileBuffers(file.get())) return fail("sync", GetLastError());
  // Closed before the caller moves the file, which this unshared handle would block.
  file.reset();
  return temp;
}

}  // namespace

base::Status ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content) {
  auto written = writeTemporary(path, content);
  if (!written) return std::unexpected(written.error());
  const std::filesystem::path& temp = *written;
  // A reader (this program's own, a virus scanner, an editor) that has the
  // file open can make the replace fail for a moment: try again for a while
  // rather than lose the set.
  DWORD code = ERROR_SUCCESS;
  // The waits are 1, 2, 4, 8, 16, 32 and 64 ms, 127 in all, then 100 each. The loop ends after 29
  // of those, at 3027 ms and 36 tries.
  for (DWORD wait = 1, waited = 0; waited < 3000; waited += wait, wait = std::min<DWORD>(wait * 2, 100)) {
    if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    code = GetLastError();
    // Only these three codes can come from someone holding the file; any other ends the loop at
    // once.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) break;
    Sleep(wait);
  }
  DeleteFileW(temp.c_str());
  // `code` is that of the last try, saved before Sleep and DeleteFileW.
  return base::Fail(windowsError("rename", path, code));
}

base::Result<bool> CreateFileAtomically(const std::filesystem::path& path, const std::string& content) {
  auto written = writeTemporary(path, content);
  if (!written) return std::unexpected(written.error());
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExW(written->c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  // The temporary file goes in both cases below, whether the name was taken or the move failed.
  DeleteFileW(written->c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return base::Fail(windowsError("rename", path, code));
}

}  // namespace settingsdb
