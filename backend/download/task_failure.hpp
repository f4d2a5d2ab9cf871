#pragma once

// Why a task ended without its file: the kind the program acts on, the text the user reads. A
// BLOCKED file is not of the accepted type and was thrown away: trying again would not help.

#include <string>

#include "backend/core/failure_kind.hpp"

namespace hvk {

struct TaskFailure {
  FailureKind kind = FailureKind::UNKNOWN;
  std::string text;

  bool operator==(const TaskFailure&) const = default;
};

}  // namespace hvk
