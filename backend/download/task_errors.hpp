#pragma once

// How a task's steps end early. Neither type derives from std::exception, so a step's general
// failure handling never mistakes them for a failure.

#include <filesystem>
#include <string>
#include <system_error>

namespace hvk {

// The user cancelled the task; it finishes "canceled".
struct TaskCanceled {};

// The manager is shutting down: the task stops where it is, announces nothing and keeps its files.
struct TaskAbandoned {};

// The text of a file-system failure on `path`, as shown inside the user's failure message.
std::string file_error_text(const std::error_code& code, const std::filesystem::path& path);
std::string file_error_text(const std::filesystem::filesystem_error& error);

}  // namespace hvk
