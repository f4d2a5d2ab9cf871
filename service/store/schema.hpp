#pragma once

// The service's tables, as numbered steps for each database. A step, once released, never
// changes: a new need is a new step.

#include <vector>

#include "service/store/database.hpp"

namespace hvk::service {

const std::vector<Migration>& schema_migrations();

}  // namespace hvk::service
