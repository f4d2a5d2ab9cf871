#pragma once

// The error a failed system call on one path, or on a pair of them, throws: the call's words, the
// paths and the system's code (GetLastError() unless given).

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace hvk::platform {

[[noreturn]] inline void throw_file_error(const char* what, const std::filesystem::path& path,
                                          DWORD code = GetLastError()) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(static_cast<int>(code), std::system_category()));
}

[[noreturn]] inline void throw_file_error(const char* what, const std::filesystem::path& from,
                                          const std::filesystem::path& to,
                                          DWORD code = GetLastError()) {
  throw std::filesystem::filesystem_error(
      what, from, to, std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace hvk::platform
