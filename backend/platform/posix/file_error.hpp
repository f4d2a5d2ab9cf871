#pragma once

// The error a failed system call on one path, or on a pair of them, throws: the call's words, the
// paths and errno's code.

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace hvk::platform {

[[noreturn]] inline void throw_file_error(const char* what, const std::filesystem::path& path,
                                          int code = errno) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(code, std::generic_category()));
}

[[noreturn]] inline void throw_file_error(const char* what, const std::filesystem::path& from,
                                          const std::filesystem::path& to, int code = errno) {
  throw std::filesystem::filesystem_error(what, from, to,
                                          std::error_code(code, std::generic_category()));
}

}  // namespace hvk::platform
