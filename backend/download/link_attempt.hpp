#pragma once

// One GET of one link into a task's destination file: resumes from the bytes already there, holds
// the task's speed limit and reports progress.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "backend/download/download_task.hpp"
#include "backend/download/download_timings.hpp"

namespace hvk {

inline constexpr double PROGRESS_INTERVAL = 0.15;

inline constexpr const char* DOWNLOAD_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0 Safari/537.36";

using ProgressCallback =
    std::function<void(const std::string& task_id, std::int64_t downloaded, std::int64_t total)>;

// Fetches `link`. Returns when the file is complete; throws std::runtime_error with the failure's
// text, TaskCanceled when the task's cancel flag is seen, TaskPaused when a pause is asked for (the
// file stays as it is), TaskAbandoned when `stop` is requested.
void download_link(DownloadTask& task, const std::string& link, const LinkTimeouts& timeouts,
                   const ProgressCallback& report, std::stop_token stop);

}  // namespace hvk
