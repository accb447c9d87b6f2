// First: the headers after it build on its types.
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <memory>
#include <string>
#include <vector>

#include "base/win32.h"
#include "discovery/processes.h"
#include "discovery/processes_windows.h"

namespace discovery {

namespace winlisting {

// Only a refusal proves that the process is there but closed to us. Other errors, such as the one
// for a process id that no longer exists, become failed, which ListingFrom drops.
Read FromOpenError(unsigned long error) { return error == ERROR_ACCESS_DENIED ? Read::denied : Read::failed; }

Read FromQueryStatus(long status) {
  constexpr NTSTATUS invalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
  constexpr NTSTATUS notImplemented = static_cast<NTSTATUS>(0xC0000002L);
  constexpr NTSTATUS accessDenied = static_cast<NTSTATUS>(0xC0000022L);
  constexpr NTSTATUS lengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
  constexpr NTSTATUS bufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);
  const auto s = static_cast<NTSTATUS>(status);
  // Both size complaints count as ok because a query made with no buffer is answered that way. A
  // caller that passed a real buffer must therefore check the status itself before reading from
  // it.
  if (s >= 0 || s == lengthMismatch || s == bufferTooSmall) return Read::ok;
  if (s == invalidInfoClass || s == notImplemented) return Read::unsupported;
  // Opening for limited information can succeed on an elevated process
  // while the query itself is refused: that is the same elevated client.
  if (s == accessDenied) return Read::denied;
  return Read::failed;
}

// Failed and unsupported reads leave no trace in the listing. Reads of ok "a", denied and failed
// give the text "a\n" and unreadableClients 1.
ProcessListing ListingFrom(const std::vector<ClientRead>& reads) {
  ProcessListing listing;
  for (const ClientRead& r : reads) {
    if (r.read == Read::ok) {
      listing.text += r.commandLine;
      listing.text += '\n';
    } else if (r.read == Read::denied) {
      ++listing.unreadableClients;
    }
  }
  return listing;
}

}  // namespace winlisting

namespace {

using winlisting::FromOpenError;
using winlisting::FromQueryStatus;
using winlisting::Read;

constexpr wchar_t clientExe[] = L"LeagueClientUx.exe";

// ProcessCommandLineInformation (Windows 8.1 and later) answers without
// reading the other process's memory, which anti-cheat software blocks and
// security products flag.
constexpr PROCESSINFOCLASS processCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

using NtQueryInformationProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

using base::ScopedHandle;

NtQueryInformationProcessFn ntQuery() {
  // Looked up once and kept. ntdll.dll is loaded in every Windows process, so there is no library
  // to load or release. The result is null when the export is missing, and the two readers below
  // call it unchecked, so getProcessesWindows tests it first.
  static const auto fn = reinterpret_cast<NtQueryInformationProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return fn;
}

Read commandLineByInfoClass(DWORD pid, std::string& out) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return FromOpenError(GetLastError());
  ULONG size = 0;
  // The first call only asks for the size ("length mismatch" is its answer).
  if (Read r = FromQueryStatus(ntQuery()(process.get(), processCommandLineInformation, nullptr, 0, &size));
      r != Read::ok) {
    return r;
  }
  // The buffer is read as a UNICODE_STRING below, so a smaller size, 0 included, would mean
  // reading past its end.
  if (size < sizeof(UNICODE_STRING)) return Read::failed;
  std::vector<unsigned char> buffer(size);
  const NTSTATUS status = ntQuery()(process.get(), processCommandLineInformation, buffer.data(), size, &size);
  // A size complaint here means the buffer was not filled, for instance because the needed size
  // changed between the two calls. FromQueryStatus would call that ok, so it is turned into
  // failed.
  if (status < 0) return FromQueryStatus(status) == Read::ok ? Read::failed : FromQueryStatus(status);
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  // Length counts bytes, not characters, and the text need not end in a null: a Length of 36 is 18
  // characters. Buffer points into `buffer`, so the text has to be converted before this function
  // returns.
  out = base::Utf8FromWide(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
  return Read::ok;
}

// Where the class above is missing (Wine), the command line is read from the
// process parameters block in the other process's memory.
Read commandLineByParameters(DWORD pid, std::string& out) {
  // Reading memory needs more rights than the query above, so a process that opened there may be
  // refused here and count as denied.
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return FromOpenError(GetLastError());
  PROCESS_BASIC_INFORMATION basic{};
  if (const NTSTATUS st = ntQuery()(process.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr); st < 0) {
    // There is no third way to try, so unsupported becomes failed here.
    return FromQueryStatus(st) == Read::denied ? Read::denied : Read::failed;
  }
  PEB peb{};
  // The pointers found on the way (PEB, then parameters, then text) are addresses in the other
  // process. Each must be copied over with ReadProcessMemory and never followed directly.
  if (!ReadProcessMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb, nullptr)) return Read::failed;
  RTL_USER_PROCESS_PARAMETERS params{};
  if (!ReadProcessMemory(process.get(), peb.ProcessParameters, &params, sizeof params, nullptr)) {
    return Read::failed;
  }
  std::vector<wchar_t> text(params.CommandLine.Length / sizeof(wchar_t));
  // An empty command line needs no read and still counts as ok.
  if (!text.empty() && !ReadProcessMemory(process.get(), params.CommandLine.Buffer, text.data(),
                                          text.size() * sizeof(wchar_t), nullptr)) {
    return Read::failed;
  }
  out = base::Utf8FromWide(std::wstring_view(text.data(), text.size()));
  return Read::ok;
}

}  // namespace

base::Result<ProcessListing> getProcessesWindows() {
  if (ntQuery() == nullptr) {
    return base::Fail("Unable to get current windows processes: NtQueryInformationProcess not found");
  }
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // This call reports failure as INVALID_HANDLE_VALUE, whereas OpenProcess returns null.
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    return base::Failf("Unable to get current windows processes: %s", base::WindowsErrorText(GetLastError()));
  }
  std::vector<winlisting::ClientRead> reads;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // szExeFile is the bare file name, compared whole and without regard to case.
    if (_wcsicmp(entry.szExeFile, clientExe) != 0) continue;
    winlisting::ClientRead r;
    r.read = commandLineByInfoClass(entry.th32ProcessID, r.commandLine);
    // Decided for each process. A denied or failed first read is final; only a missing information
    // class leads to the memory read.
    if (r.read == Read::unsupported) r.read = commandLineByParameters(entry.th32ProcessID, r.commandLine);
    // A process that ended between the snapshot and the query is simply gone.
    reads.push_back(std::move(r));
  }
  return winlisting::ListingFrom(reads);
}

base::Result<ProcessListing> getProcessesMac(std::chrono::milliseconds) {
  return base::Fail("Unable to get current mac processes: not available on this platform");
}

}  // namespace discovery
