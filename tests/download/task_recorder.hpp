/*
 * Keeps the progress reports and status changes of a download manager in lists per task id and
 * lets a test block until a task gets somewhere. The two callbacks capture this, so the recorder
 * has to outlive their use. Each one records under the mutex, lets it go and only then runs the
 * test's hook, so a hook may call reports or statuses without a deadlock.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/download/download_manager.hpp"

namespace hvk::test {

// The speed is -1 when no manager is watched or the manager does not know the task.
struct Report {
  std::int64_t downloaded;
  std::int64_t total;
  double speed;  // the task's speed when the report was made
};

// The error text and its kind are both set or both empty, as they come from the same failure.
struct StatusChange {
  std::string status;
  std::optional<std::string> error;
  std::optional<FailureKind> kind_of_failure;
  TaskKind kind = TaskKind::GAME;
};

// Collects what a manager reports, per task id, and lets a test act from inside the callbacks.
class TaskRecorder {
 public:
  // Called on the task's thread, after recording.
  std::function<void(const std::string& id, const Report&)> on_progress;
  // Read without the lock, so set the hooks before submitting a task.
  std::function<void(const std::string& id, const StatusChange&)> on_status;

  ProgressCallback progress_callback() {
    return [this](const std::string& id, std::int64_t downloaded, std::int64_t total) {
      // Asked before the mutex is taken, so the manager is not called with the recorder locked.
      const auto task = manager_ != nullptr ? manager_->get(id) : nullptr;
      const Report report{downloaded, total, task ? task->speed_bps() : -1.0};
      {
        std::lock_guard lock(mutex_);
        reports_[id].push_back(report);
      }
      if (on_progress) on_progress(id, report);
    };
  }
  StatusCallback status_callback() {
    return [this](const StatusReport& report) {
      const StatusChange change{std::string(to_string(report.status)),
                                report.failure ? std::optional(report.failure->text) : std::nullopt,
                                report.failure ? std::optional(report.failure->kind) : std::nullopt,
                                report.kind};
      {
        std::lock_guard lock(mutex_);
        statuses_[report.task_id].push_back(change);
      }
      // A waiting test may go on before the hook below has run or returned.
      changed_.notify_all();
      if (on_status) on_status(report.task_id, change);
    };
  }
  void watch(DownloadManager* manager) { manager_ = manager; }

  // Waits until `id` has finished `count` times; returns its last status change.
  StatusChange wait_finished(const std::string& id, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    // Counts final statuses over the whole list: downloading, failed, downloading, completed gives
    // 2. An id not seen yet gets an empty list, so waiting may start before the first report.
    const auto finished = [&] {
      std::size_t n = 0;
      for (const auto& change : statuses_[id])
        n += (change.status == "completed" || change.status == "failed" ||
              change.status == "canceled")
                 ? 1
                 : 0;
      return n >= count;
    };
    if (!changed_.wait_for(lock, std::chrono::seconds(60), finished))
      throw std::runtime_error("task " + id + " did not finish");
    return statuses_[id].back();
  }
  // Waits until `id` reported `status`.
  void wait_for_status(const std::string& id, const std::string& status) {
    std::unique_lock lock(mutex_);
    // Earlier statuses count too, so this returns at once if the task has already passed through
    // the wanted one.
    const bool seen = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& change : statuses_[id])
        if (change.status == status) return true;
      return false;
    });
    if (!seen) throw std::runtime_error("task " + id + " never reached " + status);
  }

  std::vector<Report> reports(const std::string& id) {
    std::lock_guard lock(mutex_);
    return reports_[id];
  }
  std::vector<std::string> statuses(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& change : statuses_[id])
      names.push_back(change.status);
    return names;
  }

 private:
  DownloadManager* manager_ = nullptr;
  // Guards the two maps only, not the hooks or manager_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Report>> reports_;
  std::map<std::string, std::vector<StatusChange>> statuses_;
};

}  // namespace hvk::test
