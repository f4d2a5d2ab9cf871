#pragma once

// Why a task ended without its file: the reason the program acts on, the text the user reads.

#include <string>

namespace hvk {

enum class FailureReason {
  // The transfer or the unpacking failed.
  FAULT,
  // The file is not of the accepted type and was thrown away; trying again would not help.
  REJECTED,
  // The user cancelled the task.
  CANCELED
};

struct TaskFailure {
  FailureReason reason = FailureReason::FAULT;
  std::string text;

  // The error as the page reads it: a refusal is marked by the "REJECT:" prefix there.
  std::string page_text() const;

  bool operator==(const TaskFailure&) const = default;
};

}  // namespace hvk
