/*
 * Looks up and ends running processes by two routes: the system's console tools for the listing
 * and for ending by image name, and direct Win32 calls for a process's executable and windows.
 * Tool output comes back through run_hidden_command and is converted from the ANSI code page to
 * UTF-8. The lookups by pid and the listing turn failure into an empty answer, whereas
 * end_processes_by_image lets exceptions reach its caller.
 */
#include <windows.h>

#include <string_view>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/windows_command_line.hpp"
#include "backend/platform/processes.hpp"
#include "backend/platform/win32/hidden_command.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {
namespace {

// A tasklist run that takes longer than this is terminated, and query_processes then returns an
// empty table.
constexpr std::chrono::milliseconds QUERY_TIMEOUT{4000};

// Takes "\n", "\r" and "\r\n" each as one line end and keeps blank lines between: "a\r\n\r\nb"
// gives "a", "" and "b". A line end at the very end adds no empty last line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<std::pair<DWORD, std::vector<std::uintptr_t>>*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->first) search->second.push_back(reinterpret_cast<std::uintptr_t>(window));
  // TRUE keeps the enumeration going, since one process may own several windows.
  return TRUE;
}

}  // namespace

ProcessTable query_processes() {
  ProcessTable table;
  try {
    const auto result = win32::run_hidden_command(
        windows_command_line(
            {path_text(win32::system_program(L"tasklist.exe")), "/FO", "CSV", "/NH"}),
        QUERY_TIMEOUT);
    // tasklist writes in the system's code page; output that does not decode counts as a failure.
    const auto text = win32::from_code_page(result.out, CP_ACP, true);
    if (text) table.tasklist_lines = split_lines(*text);
  } catch (const std::exception&) {
    // A query that cannot run reads as no processes.
  }
  return table;
}

std::optional<std::filesystem::path> process_executable(std::int64_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  std::wstring buffer(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
  // which the later resize relies on.
  DWORD size = static_cast<DWORD>(buffer.size());
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
  CloseHandle(process);
  if (!ok) return std::nullopt;
  buffer.resize(size);
  return std::filesystem::path(buffer);
}

// The list of entries is not used here, because taskkill finds the processes by image name itself.
// A non-zero exit code is returned rather than thrown; a time-out throws.
CommandResult end_processes_by_image(const std::string& image, const std::vector<ProcessEntry>&,
                                     std::chrono::milliseconds timeout) {
  const auto raw = win32::run_hidden_command(
      windows_command_line({path_text(win32::system_program(L"taskkill.exe")), "/F", "/IM", image}),
      timeout);
  CommandResult result;
  result.exit_code = static_cast<int>(raw.exit_code);
  // Decoding is lenient, so a message with stray bytes still reaches the caller.
  result.out = win32::from_code_page(raw.out, CP_ACP, false).value_or(std::string());
  result.err = win32::from_code_page(raw.err, CP_ACP, false).value_or(std::string());
  return result;
}

std::vector<std::uintptr_t> process_windows(std::int64_t pid) {
  std::pair<DWORD, std::vector<std::uintptr_t>> search{static_cast<DWORD>(pid), {}};
  // EnumWindows makes its callbacks before it returns, so handing over the address of a local is
  // sound.
  if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search))) return {};
  return std::move(search.second);
}

bool window_responding(std::uintptr_t window) {
  return IsHungAppWindow(reinterpret_cast<HWND>(window)) == FALSE;
}

}  // namespace hvk::platform
