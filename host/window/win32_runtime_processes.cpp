/*
 * Ends the browser processes this program started and their descendants. One snapshot of the
 * process table supplies the parent links: direct children with the browser's name come first,
 * then whatever descends from them under any name, and the collected list is terminated in order.
 */
#include "host/window/win32_runtime_processes.hpp"

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace hvk {
namespace {

constexpr wchar_t BROWSER_PROCESS[] = L"msedgewebview2.exe";

struct ProcessEntry {
  DWORD id;
  DWORD parent;
  bool browser;
};

std::vector<ProcessEntry> running_processes() {
  std::vector<ProcessEntry> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    found.push_back({entry.th32ProcessID, entry.th32ParentProcessID,
                     _wcsicmp(entry.szExeFile, BROWSER_PROCESS) == 0});
  CloseHandle(snapshot);
  return found;
}

// Keeps an id from being collected twice; without it, parent ids that form a circle would make the
// walk endless.
bool listed(const std::vector<DWORD>& ids, DWORD id) {
  for (const DWORD known : ids)
    if (known == id) return true;
  return false;
}

}  // namespace

int end_runtime_processes() {
  const std::vector<ProcessEntry> processes = running_processes();
  std::vector<DWORD> doomed;
  const DWORD self = GetCurrentProcessId();
  for (const ProcessEntry& process : processes)
    if (process.parent == self && process.browser) doomed.push_back(process.id);
  // Their descendants, level by level; a parent id a recycled process inherited is never the
  // program's own child, so the walk starts only from processes this one started.
  for (std::size_t next = 0; next < doomed.size(); ++next) {
    // The list grows while it is walked, hence the index. If this process is 10, started 20, and
    // 20 started 30, the list goes from {20} to {20, 30}.
    for (const ProcessEntry& process : processes)
      if (process.parent == doomed[next] && !listed(doomed, process.id))
        doomed.push_back(process.id);
  }
  int ended = 0;
  for (const DWORD id : doomed) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    // The process may have ended already or refuse access; it is not counted.
    if (process == nullptr) continue;
    if (TerminateProcess(process, 1)) {
      // TerminateProcess returns before the process is gone, so up to five seconds are allowed for
      // it to end.
      WaitForSingleObject(process, 5000);
      ++ended;
    }
    CloseHandle(process);
  }
  return ended;
}

}  // namespace hvk
