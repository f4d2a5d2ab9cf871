#pragma once

// The page's arguments are bad, or a setting the user typed is unusable: the call fails as a
// whole. Any layer may throw it; the transport answers it as a refusal of kind "bad_input".

#include <string>

#include "backend/core/failure_kind.hpp"

namespace hvk {

class OperationError : public KindedError {
 public:
  explicit OperationError(const std::string& text) : KindedError(FailureKind::BAD_INPUT, text) {}
};

}  // namespace hvk
