#include "backend/platform/failure_kinds.hpp"

namespace hvk::platform {

FailureKind failure_kind_of(const std::error_code& code) {
  if (!code) return FailureKind::UNKNOWN;
  // The system's codes are errno values here.
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return failure_kind_of_errno(code.value());
  return failure_kind_of_errno(code.default_error_condition().value());
}

}  // namespace hvk::platform
