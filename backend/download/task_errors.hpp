#pragma once

// How a task's steps end early. TaskCanceled, TaskPaused and TaskAbandoned do not derive from
// std::exception, so a step's general failure handling never mistakes them for a failure.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "backend/core/failure_kind.hpp"

namespace hvk {

// The user cancelled the task; it finishes "canceled".
struct TaskCanceled {};

// The user paused the task: the transfer stopped where it was and its file stays for the resume.
struct TaskPaused {};

// The manager is shutting down: the task stops where it is, announces nothing and keeps its files.
struct TaskAbandoned {};

// The finished file is not what was asked for and has been thrown away: a failure that trying
// again would repeat. what() is the user's message.
class TaskRejected : public KindedError {
 public:
  explicit TaskRejected(const std::string& text) : KindedError(FailureKind::BLOCKED, text) {}
};

// The text of a file-system failure on `path`, as shown inside the user's failure message.
std::string file_error_text(const std::error_code& code, const std::filesystem::path& path);
std::string file_error_text(const std::filesystem::filesystem_error& error);
// The same text, thrown with the failure's kind.
KindedError file_error(const std::error_code& code, const std::filesystem::path& path);
KindedError file_error(const std::filesystem::filesystem_error& error);

}  // namespace hvk
