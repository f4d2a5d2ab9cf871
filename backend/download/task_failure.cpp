/*
 * Turns a failure into the page's text, putting "REJECT:" in front for REJECTED.
 */
#include "backend/download/task_failure.hpp"

namespace hvk {

std::string TaskFailure::page_text() const {
  return reason == FailureReason::REJECTED ? "REJECT:" + text : text;
}

}  // namespace hvk
