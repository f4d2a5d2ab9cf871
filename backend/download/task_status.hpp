#pragma once

#include <string_view>

namespace hvk {

// The states of a download task; the values reach the page unchanged.
enum class TaskStatus {
  PENDING,
  DOWNLOADING,
  EXTRACTING,
  NEEDS_CONFIRM,
  // Stopped by the user with its partial file kept; the task's thread waits to be resumed.
  PAUSED,
  COMPLETED,
  FAILED,
  CANCELED
};

std::string_view to_string(TaskStatus status);

// The first five states: the task's thread still holds it.
bool is_running(TaskStatus status);

}  // namespace hvk
