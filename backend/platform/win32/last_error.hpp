/*
 * Turns the calling thread's GetLastError() into an error code or a thrown SystemError; use it
 * before another call changes that value.
 */
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

#include "backend/platform/error_text.hpp"

namespace hvk::platform::win32 {

inline std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

[[noreturn]] inline void fail_last_error(const std::string& context) {
  throw SystemError(last_error(), context);
}

}  // namespace hvk::platform::win32
