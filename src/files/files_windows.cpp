#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "base/win32.h"
#include "files/files.h"

namespace files {

namespace {

// For functions whose callers add no context; `cause` below is the bare form.
std::string windowsError(const char* op, const std::filesystem::path& path, DWORD code) {
  return base::Sprintf("%s %s: %s", op, PathToUtf8(path), base::WindowsErrorText(code));
}

std::unexpected<base::Error> cause(DWORD code) { return base::Fail(base::WindowsErrorText(code)); }

using base::ScopedHandle;

class WindowsNewFile final : public NewFile {
 public:
  explicit WindowsNewFile(HANDLE file) : file_(file) {}

  base::Status Write(std::string_view data) override {
    for (size_t done = 0; done < data.size();) {
      DWORD n = 0;
      // The minimum is taken in size_t before the cast, so a size beyond 32 bits is not cut off. A
      // buffer of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
      if (!WriteFile(file_.get(), data.data() + done, chunk, &n, nullptr)) return cause(GetLastError());
      // Advances by what was written, which may be less than was asked for.
      done += n;
    }
    return {};
  }
  base::Status Sync() override {
    // WriteFile may leave data in the system's cache; this pushes it to the disk before the
    // rename.
    if (!FlushFileBuffers(file_.get())) return cause(GetLastError());
    return {};
  }
  base::Status Close() override {
    file_.reset();
    return {};
  }

 private:
  ScopedHandle file_;
};

class WindowsEnv final : public Env {
 public:
  base::Result<std::unique_ptr<NewFile>> CreateNew(const std::filesystem::path& path) override {
    // CREATE_NEW fails when the name exists, so no other file is overwritten. Share mode 0 keeps
    // others from opening it until it is closed.
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
    if (raw == INVALID_HANDLE_VALUE) return cause(GetLastError());
    return std::make_unique<WindowsNewFile>(raw);
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // A reader (this program's own, a virus scanner, an editor) that has the
    // file open can make the replace fail for a moment: try again for a
    // while rather than lose the set.
    DWORD code = ERROR_SUCCESS;
    // The waits are 1, 2, 4 up to 64 ms, then 100 ms each: 127 ms after seven, and past the 3000
    // ms limit at 3027, after 36 attempts.
    for (DWORD wait = 1, waited = 0; waited < 3000; waited += wait, wait = std::min<DWORD>(wait * 2, 100)) {
      if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      code = GetLastError();
      // Only these three codes can pass by themselves; for others, such as a missing folder,
      // waiting would not help.
      if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) break;
      Sleep(wait);
    }
    return cause(code);
  }
  base::Result<bool> RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    // Read at once, before another call can replace the thread's last error.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    return cause(code);
  }
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
  base::Status SyncFolder(const std::filesystem::path&) override { return {}; }
  void Remove(const std::filesystem::path& path) override { DeleteFileW(path.c_str()); }
};

}  // namespace

Env& DefaultEnv() {
  // Built on first use, once even with several threads; it holds no state.
  static WindowsEnv env;
  return env;
}

// Through our own conversions: std::filesystem's throws on MinGW.
base::Result<std::filesystem::path> PathFromUtf8(std::string_view text) {
  if (!base::IsValidUtf8(text)) return base::Fail("not valid UTF-8 text");
  return std::filesystem::path(base::WideFromUtf8(text));
}

std::string PathToUtf8(const std::filesystem::path& path) { return base::Utf8FromWide(path.native()); }

base::Result<std::string> HomeDirectory() {
  // A variable that is set but empty counts as missing.
  if (auto profile = GetEnv("USERPROFILE"); profile && !profile->empty()) return *profile;
  return base::Fail("%USERPROFILE% is not defined");
}

base::Result<std::filesystem::path> KnownDocumentsFolder() {
  PWSTR raw = nullptr;
  // Not verified: a folder Windows names but that is missing now (OneDrive
  // not yet synced) is still where the player looks; it is made when used.
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  // Takes ownership before the checks, so that each return frees the buffer with the function the
  // shell requires.
  const std::unique_ptr<wchar_t, void (*)(void*)> owned(raw, CoTaskMemFree);
  if (FAILED(result) || raw == nullptr || *raw == L'\0') {
    return base::Failf("Windows does not name a Documents folder (error %s)", static_cast<unsigned long>(result));
  }
  // Copies the text before `owned` frees it.
  return std::filesystem::path(std::wstring(raw));
}

std::optional<std::string> GetEnv(const char* name) {
  // The wide lookup keeps characters that the ANSI code page cannot hold.
  const wchar_t* v = _wgetenv(base::WideFromUtf8(name).c_str());
  if (v == nullptr) return std::nullopt;
  return base::Utf8FromWide(v);
}

base::Status CreateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Failf("mkdir %s: %s", PathToUtf8(path), ec.message());
  // Catches a path that exists as something other than a folder.
  if (!std::filesystem::is_directory(path, ec)) return base::Failf("mkdir %s: not a directory", PathToUtf8(path));
  return {};
}

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  // Sharing everything lets others write, rename or delete the file while it is read here.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return base::Fail(windowsError("open", path, GetLastError()));
  std::string content;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return base::Fail(windowsError("read", path, GetLastError()));
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) return content;
    content.append(buf, n);
  }
}

// Controlled folder access answers a program it does not trust as any
// refusal of access is answered.
std::vector<std::string> AccessRefusedTexts() { return {base::WindowsErrorText(ERROR_ACCESS_DENIED)}; }
std::vector<std::string> ReadOnlyTexts() { return {base::WindowsErrorText(ERROR_WRITE_PROTECT)}; }

}  // namespace files
