#pragma once

// A refusal the page reads as the failure of its call: bad arguments, an unusable setting. Any
// layer may throw it; the transport answers it like every uncaught failure.

#include <stdexcept>

namespace hvk {

class OperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hvk
