#include <windows.h>

#include "backend/platform/detached_launch.hpp"
#include "backend/platform/win32/last_error.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

void launch_detached(const DetachedLaunch& launch) {
  std::wstring line = win32::widen(launch.command_line);
  const std::wstring folder = launch.working_dir.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No application name: the system finds the command interpreter by its usual search.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    win32::fail_last_error(launch.command_line);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace hvk::platform
