#pragma once

// The one place a domain refusal becomes an HTTP status.

#include "service/domain/refusal.hpp"
#include "service/store/database.hpp"

namespace hvk::service {

constexpr int status_of(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::BAD_INPUT:
      return 400;
    case RefusalKind::NOT_SIGNED_IN:
      return 401;
    case RefusalKind::FORBIDDEN:
      return 403;
    case RefusalKind::NOT_FOUND:
      return 404;
    case RefusalKind::CONFLICT:
      return 409;
    case RefusalKind::TOO_LARGE:
      return 413;
    case RefusalKind::TOO_MANY:
      return 429;
  }
  return 400;
}

// The status a store failure is answered with: the service cannot serve without its data.
inline constexpr int STORE_UNAVAILABLE_STATUS = 503;

}  // namespace hvk::service
