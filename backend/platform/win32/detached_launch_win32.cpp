#include <windows.h>

#include "backend/platform/detached_launch.hpp"
#include "backend/platform/win32/hidden_command.hpp"
#include "backend/platform/win32/last_error.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

void launch_detached(const DetachedLaunch& launch) {
  std::wstring line = win32::widen(launch.command_line);
  const std::wstring folder = launch.working_dir.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The interpreter by its full path: the usual program search would take a cmd.exe lying in our
  // own or the current folder first.
  const std::wstring interpreter = win32::system_program(L"cmd.exe").wstring();
  if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    win32::fail_last_error(launch.command_line);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace hvk::platform
