/*
 * Passes on the message of the code's own category, unchanged.
 */
#include "backend/platform/error_text.hpp"

namespace hvk::platform {

std::string error_text(const std::error_code& code) {
  return code.message();
}

}  // namespace hvk::platform
