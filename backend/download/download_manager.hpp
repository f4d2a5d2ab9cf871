#pragma once

// Runs every file transfer as a task on a thread of its own ("dl-<id>"): primary and fallback
// links with resume, a speed limit, pause and cancel, progress and status reports, then unpacking
// or storing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "backend/core/background_jobs.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/download/download_task.hpp"
#include "backend/download/download_timings.hpp"
#include "backend/download/link_attempt.hpp"
#include "backend/download/resource_finalizer.hpp"
#include "backend/download/zip_extractor.hpp"

namespace hvk {

// One status change of a task, as its listener hears it.
struct StatusReport {
  std::string task_id;
  TaskKind kind = TaskKind::GAME;
  TaskStatus status = TaskStatus::PENDING;
  // Set when the task failed or was cancelled.
  std::optional<TaskFailure> failure;
};

using StatusCallback = std::function<void(const StatusReport& report)>;

class DownloadManager {
 public:
  // `free_space` tells how much an unpack may write (the system's own probe when empty).
  DownloadManager(ProgressCallback on_progress, StatusCallback on_status,
                  DownloadTimings timings = {}, FreeSpaceProbe free_space = {});
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Starts a task, or, when one runs under `task_id`, only gives it the new speed limit (and lets
  // it go on when paused) and returns it. Throws when the folder of `dest` cannot be created.
  std::shared_ptr<DownloadTask> submit(const std::string& task_id, const std::string& url,
                                       const std::filesystem::path& dest,
                                       SubmitOptions options = {});
  std::shared_ptr<DownloadTask> get(const std::string& task_id) const;
  // Sets the task's cancel flag; the task notices it at its next cancellation point, in any state
  // it runs in: downloading, paused, unpacking or waiting for an answer.
  void cancel(const std::string& task_id);
  // Asks a pending or downloading task to pause: its transfer stops at the next piece, its file
  // stays, and it waits in "paused". False when the task is in no state to pause.
  bool pause(const std::string& task_id);
  // Lets a paused task go on under `speed_limit_bps` from the bytes it has; false when it is not
  // paused.
  bool resume(const std::string& task_id, double speed_limit_bps);
  // A record of every task, running or finished, in the order ids were first submitted: the page's
  // download list, which "active" names as a whole.
  json list_active() const;
  // The tasks still running, in table order.
  std::vector<std::shared_ptr<DownloadTask>> running_tasks() const;
  // Forgets every task that has ended (completed, failed, canceled); running ones stay. Returns
  // the ids forgotten, in table order.
  std::vector<std::string> clear_finished();

  // Stops every running task where it is (files stay for resuming, nothing more is announced) and
  // waits for their threads; later submits throw. Called by the destructor; the manager answers
  // get() afterwards.
  void shutdown();

 private:
  void run(DownloadTask& task, std::stop_token stop);
  // Announces the pause and waits; throws TaskCanceled or TaskAbandoned when the wait ends so.
  void wait_while_paused(DownloadTask& task, std::stop_token stop);
  static bool paused(const DownloadTask& task);
  void download_one(DownloadTask& task, const std::string& link, std::stop_token stop);
  void finish_file(DownloadTask& task, std::stop_token stop);
  void extract(DownloadTask& task, const std::filesystem::path& folder, std::stop_token stop);
  void mark(DownloadTask& task, TaskStatus status, std::optional<TaskFailure> failure = {});
  void fail(DownloadTask& task, TaskFailure failure);
  void finish_canceled(DownloadTask& task);
  static void forget_origin_if_gone(const DownloadTask& task);

  ProgressCallback on_progress_;
  StatusCallback on_status_;
  DownloadTimings timings_;
  FreeSpaceProbe free_space_;
  Logger log_;
  ResourceFinalizer finalizer_;

  mutable std::mutex lock_;
  // The task table in first-submission order; entries are replaced in place, and leave only when
  // cleared after they ended.
  std::vector<std::pair<std::string, std::shared_ptr<DownloadTask>>> tasks_;
  // The tasks' threads; last, so that they end before anything they use goes.
  BackgroundJobs jobs_;
};

}  // namespace hvk
