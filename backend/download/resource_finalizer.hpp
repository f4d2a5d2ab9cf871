#pragma once

// The end of a store-mode task: the file's type is checked against the link's name, a mod package
// packed one folder too deep is offered for flattening, and the file is moved into place.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "backend/core/logging.hpp"
#include "backend/download/download_task.hpp"

namespace hvk {

class ResourceFinalizer {
 public:
  // Announces a status change of a task.
  using Mark = std::function<void(DownloadTask&, TaskStatus)>;

  ResourceFinalizer(Mark mark, std::chrono::milliseconds confirm_wait, Logger log)
      : mark_(std::move(mark)), confirm_wait_(confirm_wait), log_(std::move(log)) {}

  // Throws TaskRejected for a file of the wrong type, std::runtime_error with the text that fails
  // the task otherwise; TaskAbandoned when `stop` ends a confirmation wait, TaskCanceled when the
  // task is cancelled before its file is moved into place.
  void finalize(DownloadTask& task, const std::filesystem::path& store_to,
                const std::optional<std::string>& accept_ext, std::stop_token stop) const;

 private:
  Mark mark_;
  std::chrono::milliseconds confirm_wait_;
  Logger log_;
};

}  // namespace hvk
