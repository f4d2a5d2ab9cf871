#pragma once

// The kind of a failed exchange, from curl's code when no answer came, or from the HTTP status of
// the answer that came.

#include <curl/curl.h>

#include "backend/core/failure_kind.hpp"

namespace hvk {

FailureKind failure_kind_of(CURLcode code);
// For a status of 400 and above; anything else is no failure and reads UNKNOWN.
FailureKind failure_kind_of_status(long status);

}  // namespace hvk
