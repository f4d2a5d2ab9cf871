#pragma once

// The kind of a failure the system reported: an errno value, a std::error_code (on Windows the
// system's own codes), or a caught exception that carries one of them.

#include <exception>
#include <system_error>

#include "backend/core/failure_kind.hpp"

namespace hvk::platform {

FailureKind failure_kind_of_errno(int value);
#ifdef _WIN32
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ... as GetLastError() gives them.
FailureKind failure_kind_of_windows_error(unsigned long value);
#endif
FailureKind failure_kind_of(const std::error_code& code);
// A KindedError's own kind, a system error's from its code, a JSON reader's CORRUPT; UNKNOWN else.
FailureKind failure_kind_of(const std::exception& error);

}  // namespace hvk::platform
