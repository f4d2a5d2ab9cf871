/*
 * Sorts errno values and caught exceptions into failure kinds; an exception is told apart by its
 * dynamic type, and a system error's code goes on to the overload for codes.
 */
#include <cerrno>

#include "backend/core/json.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk::platform {

FailureKind failure_kind_of_errno(int value) {
  switch (value) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FailureKind::DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::NO_PERMISSION;
    case ENOENT:
    case ENOTDIR:
      return FailureKind::NOT_FOUND;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
      return FailureKind::NETWORK;
    case ETIMEDOUT:
      return FailureKind::TIMEOUT;
    case ECANCELED:
      return FailureKind::CANCELED;
    case ENAMETOOLONG:
      return FailureKind::BAD_INPUT;
    // 0 ends up here too.
    default:
      return FailureKind::UNKNOWN;
  }
}

FailureKind failure_kind_of(const std::exception& error) {
  // Asked first, so a kind the exception carries wins over one derived from a code.
  if (const auto* kinded = dynamic_cast<const KindedError*>(&error)) return kinded->kind();
  // Also takes std::filesystem::filesystem_error, which derives from std::system_error.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return failure_kind_of(system->code());
  if (dynamic_cast<const json::parse_error*>(&error) != nullptr) return FailureKind::CORRUPT;
  return FailureKind::UNKNOWN;
}

}  // namespace hvk::platform
