/*
 * Sorts error codes into the program's few failure kinds. The category of a code decides how its
 * number is read: Windows values go through the switch here, the others through
 * failure_kind_of_errno.
 */
#include <windows.h>

#include "backend/platform/failure_kinds.hpp"

namespace hvk::platform {

FailureKind failure_kind_of_windows_error(unsigned long value) {
  switch (value) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureKind::DISK_FULL;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    // Another process holding the file open or locked counts as missing permission too.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureKind::NO_PERMISSION;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_MOD_NOT_FOUND:
      return FailureKind::NOT_FOUND;
    case ERROR_CONNECTION_REFUSED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_NETNAME_DELETED:
      return FailureKind::NETWORK;
    case ERROR_TIMEOUT:
    // WAIT_TIMEOUT (258) is what the wait functions return and differs from ERROR_TIMEOUT (1460),
    // so both are listed.
    case WAIT_TIMEOUT:
      return FailureKind::TIMEOUT;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
      return FailureKind::CANCELED;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return FailureKind::BAD_INPUT;
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case ERROR_CRC:
      return FailureKind::CORRUPT;
    default:
      return FailureKind::UNKNOWN;
  }
}

FailureKind failure_kind_of(const std::error_code& code) {
  // A code of 0 means success, which has no failure kind.
  if (!code) return FailureKind::UNKNOWN;
  // The same number means different things by category: 5 is ERROR_ACCESS_DENIED here and gives
  // NO_PERMISSION, while errno 5 is EIO.
  if (code.category() == std::system_category())
    return failure_kind_of_windows_error(static_cast<unsigned long>(code.value()));
  if (code.category() == std::generic_category()) return failure_kind_of_errno(code.value());
  // Any other category is first asked for its portable equivalent, whose value is then read as an
  // errno.
  return failure_kind_of_errno(code.default_error_condition().value());
}

}  // namespace hvk::platform
