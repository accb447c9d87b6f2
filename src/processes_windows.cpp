/*
 * Collects the command lines of running League clients on Windows, one per line of text.
 * getProcessesWindows walks a snapshot of all processes, keeps those with the client's executable
 * name and asks for each command line through NtQueryInformationProcess. Where the system does not
 * know that query, it follows pointers through the other process's memory instead. A client that
 * may not be opened is counted rather than reported as an error, so the caller can tell it from no
 * client at all.
 */
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>
#include <string>
#include <vector>

#include "base/win32.h"
#include "processes.h"

namespace vexo {
namespace {

constexpr wchar_t clientExe[] = L"LeagueClientUx.exe";

// ProcessCommandLineInformation (Windows 8.1 and later) answers without
// reading the other process's memory, which anti-cheat software blocks and
// security products flag.
constexpr PROCESSINFOCLASS processCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
constexpr NTSTATUS statusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS statusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);

using NtQueryInformationProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

using base::ScopedHandle;

// Looked up once and then kept. The result is null when ntdll lacks the function;
// getProcessesWindows checks that before anything else, and the two readers below call it
// unchecked.
NtQueryInformationProcessFn ntQuery() {
  static const auto fn = reinterpret_cast<NtQueryInformationProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return fn;
}

// The outcome decides what happens to a client: ok adds its text, denied counts it, unsupported
// leads to the second reader, and failed drops it.
enum class Read { ok, denied, unsupported, failed };

Read commandLineByInfoClass(DWORD pid, std::string& out) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? Read::denied : Read::failed;
  ULONG size = 0;
  // This call has no buffer and is expected to fail; it is made for the size it reports. A size
  // still 0 means that it failed for another reason.
  NTSTATUS status = ntQuery()(process.get(), processCommandLineInformation, nullptr, 0, &size);
  if (status == statusInvalidInfoClass || status == statusNotImplemented) return Read::unsupported;
  if (size == 0) return Read::failed;
  std::vector<unsigned char> buffer(size);
  status = ntQuery()(process.get(), processCommandLineInformation, buffer.data(), size, &size);
  if (status == statusInvalidInfoClass || status == statusNotImplemented) return Read::unsupported;
  if (status < 0) return Read::failed;
  // The buffer starts with a UNICODE_STRING whose Buffer points to the characters, so the text is
  // converted before the vector goes away.
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  // Length counts bytes, not characters: 84 bytes are 42 wchar_t. The text need not end in a null.
  out = base::Utf8FromWide(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
  return Read::ok;
}

// Where the class above is missing (Wine), the command line is read from the
// process parameters block in the other process's memory.
Read commandLineByParameters(DWORD pid, std::string& out) {
  // Reading memory needs more rights than the query above, so this can be denied where that one is
  // not.
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? Read::denied : Read::failed;
  PROCESS_BASIC_INFORMATION basic{};
  if (ntQuery()(process.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) return Read::failed;
  // The addresses found here belong to the other process and must not be dereferenced. Each step
  // copies one structure over: the PEB, then the parameters it points to, then the text those
  // point to.
  PEB peb{};
  if (!ReadProcessMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb, nullptr)) return Read::failed;
  RTL_USER_PROCESS_PARAMETERS params{};
  if (!ReadProcessMemory(process.get(), peb.ProcessParameters, &params, sizeof params, nullptr)) {
    return Read::failed;
  }
  std::vector<wchar_t> text(params.CommandLine.Length / sizeof(wchar_t));
  // An empty command line skips the read and counts as ok.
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
  // This call reports failure as INVALID_HANDLE_VALUE, not as null.
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    return base::Failf("Unable to get current windows processes: %s", base::WindowsErrorText(GetLastError()));
  }
  ProcessListing listing;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, clientExe) != 0) continue;
    std::string commandLine;
    Read read = commandLineByInfoClass(entry.th32ProcessID, commandLine);
    // A denied client is not tried again, since the second reader asks for even more access.
    if (read == Read::unsupported) read = commandLineByParameters(entry.th32ProcessID, commandLine);
    if (read == Read::ok) {
      listing.text += commandLine;
      listing.text += '\n';
    } else if (read == Read::denied) {
      ++listing.unreadableClients;
    }
    // A process that ended between the snapshot and the query is simply gone.
  }
  return listing;
}

// Keeps the interface the same on both platforms; the time limit is ignored.
base::Result<ProcessListing> getProcessesMac(std::chrono::milliseconds) {
  return base::Fail("Unable to get current mac processes: not available on this platform");
}

}  // namespace vexo
