/*
 * Holds the readable state of one transfer and turns it into a record for the page. Numbers and
 * status are atomics, while the failure and the text fields share one mutex and are handed out as
 * copies, so a reader never holds a reference into changing data.
 */
#include "backend/download/download_task.hpp"

#include <algorithm>

namespace hvk {

// The limit is read from the member options_, because the parameter has already been moved from.
DownloadTask::DownloadTask(std::string task_id, std::string url, std::filesystem::path dest,
                           SubmitOptions options)
    : task_id_(std::move(task_id)),
      url_(std::move(url)),
      dest_(std::move(dest)),
      options_(std::move(options)),
      speed_limit_bps_(options_.speed_limit_bps) {}

std::optional<TaskFailure> DownloadTask::failure() const {
  std::lock_guard lock(text_mutex_);
  return failure_;
}

std::optional<std::string> DownloadTask::error() const {
  const auto ended = failure();
  if (!ended) return std::nullopt;
  return ended->text;
}

std::string DownloadTask::final_url() const {
  std::lock_guard lock(text_mutex_);
  return final_url_;
}

std::string DownloadTask::nested_top() const {
  std::lock_guard lock(text_mutex_);
  return nested_top_;
}

double DownloadTask::progress() const {
  const std::int64_t total = total_size();
  if (total <= 0) return 0.0;
  // 50 of 200 bytes gives 0.25; the cap holds the result at 1 when more bytes arrive than were
  // announced.
  return std::min(1.0, static_cast<double>(downloaded()) / static_cast<double>(total));
}

json DownloadTask::record() const {
  // Read once, so the error text and its kind come from the same failure.
  const auto ended = failure();
  return json{{"task_id", task_id_},
              {"status", to_string(status())},
              {"downloaded", downloaded()},
              {"total", total_size()},
              {"progress", progress()},
              {"speed", speed_bps()},
              {"error", ended ? json(ended->text) : json()},
              {"error_kind", ended ? json(to_string(ended->kind)) : json()},
              {"kind", to_string(options_.kind)},
              {"catalogue",
               options_.catalog == Catalog::NONE ? json() : json(to_string(options_.catalog))}};
}

void DownloadTask::set_final_url(std::string url) {
  std::lock_guard lock(text_mutex_);
  final_url_ = std::move(url);
}

void DownloadTask::set_state(TaskStatus status, std::optional<TaskFailure> failure) {
  std::lock_guard lock(text_mutex_);
  // The failure is stored before the status, so a thread that sees FAILED and then asks for the
  // failure finds it.
  failure_ = std::move(failure);
  status_.store(status);
}

void DownloadTask::begin_confirmation(std::string top) {
  {
    std::lock_guard lock(text_mutex_);
    // The folder name is in place before the question opens, so whoever reacts to the new question
    // does not read the previous name.
    nested_top_ = std::move(top);
  }
  control_.begin_question();
}

}  // namespace hvk
