/*
 * Names each task status with a fixed word and tells running states from ended ones. A new status
 * needs a case here and a decision in is_running().
 */
#include "backend/download/task_status.hpp"

namespace hvk {

std::string_view to_string(TaskStatus status) {
  switch (status) {
    case TaskStatus::PENDING:
      return "pending";
    case TaskStatus::DOWNLOADING:
      return "downloading";
    case TaskStatus::EXTRACTING:
      return "extracting";
    case TaskStatus::NEEDS_CONFIRM:
      return "needs_confirm";
    case TaskStatus::PAUSED:
      return "paused";
    case TaskStatus::COMPLETED:
      return "completed";
    case TaskStatus::FAILED:
      return "failed";
    case TaskStatus::CANCELED:
      return "canceled";
  }
  // Only a value outside the enumerators gets here, and it reads as a failure.
  return "failed";
}

bool is_running(TaskStatus status) {
  return status == TaskStatus::PENDING || status == TaskStatus::DOWNLOADING ||
         status == TaskStatus::EXTRACTING || status == TaskStatus::NEEDS_CONFIRM ||
         status == TaskStatus::PAUSED;
}

}  // namespace hvk
