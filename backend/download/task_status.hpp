#pragma once

#include <string_view>

namespace hvk {

// The states of a download task; the values reach the page unchanged.
enum class TaskStatus {
  PENDING,
  DOWNLOADING,
  EXTRACTING,
  NEEDS_CONFIRM,
  COMPLETED,
  FAILED,
  CANCELED
};

std::string_view to_string(TaskStatus status);

// The first four states: the task's thread still works on it.
bool is_running(TaskStatus status);

}  // namespace hvk
