#pragma once

// One file transfer: its links, destination, what to do with the finished file, and the values that
// other threads read while the task's own thread moves it along.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/download/task_control.hpp"
#include "backend/download/task_failure.hpp"
#include "backend/download/task_kind.hpp"
#include "backend/download/task_status.hpp"

namespace hvk {

// What a task does besides fetching its primary link.
struct SubmitOptions {
  // What the task fetches; a plain file is the game's archive.
  TaskKind kind = TaskKind::GAME;
  Catalog catalog = Catalog::NONE;
  // Tried in order after the primary link.
  std::vector<std::string> fallback_urls{};
  // Unpack the finished file here as a ZIP archive (ignored in store mode).
  std::optional<std::filesystem::path> extract_to{};
  // With extract_to: keep a file that is not an archive instead of failing.
  bool allow_non_zip = false;
  // Store mode: test the finished file and move it to this path.
  std::optional<std::filesystem::path> store_to{};
  // Store mode: the accepted file type, such as ".rwmod".
  std::optional<std::string> accept_ext{};
  // Bytes per second; 0 for no limit.
  double speed_limit_bps = 0.0;
};

class DownloadTask {
 public:
  DownloadTask(std::string task_id, std::string url, std::filesystem::path dest,
               SubmitOptions options);
  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  const std::string& task_id() const { return task_id_; }
  const std::string& url() const { return url_; }
  const std::filesystem::path& dest() const { return dest_; }
  const SubmitOptions& options() const { return options_; }
  TaskKind kind() const { return options_.kind; }

  // Safe to read from any thread; a record may mix values of neighbouring moments.
  std::int64_t total_size() const { return total_size_.load(); }
  std::int64_t downloaded() const { return downloaded_.load(); }
  TaskStatus status() const { return status_.load(); }
  bool running() const { return is_running(status()); }
  std::optional<TaskFailure> failure() const;
  // The failure's text as the page reads it.
  std::optional<std::string> error() const;
  double speed_bps() const { return speed_bps_.load(); }
  double speed_limit_bps() const { return speed_limit_bps_.load(); }
  std::string final_url() const;
  std::string nested_top() const;
  // Fraction of the file present, 0 when the size is unknown.
  double progress() const;
  // {task_id, status, downloaded, total, progress, speed, error, kind, catalogue} for the page;
  // catalogue is null for the game.
  json record() const;

  // Set from other threads.
  void cancel() { control_.cancel(); }
  bool cancel_requested() const { return control_.cancel_requested(); }
  // Requested once the task is cancelled.
  std::stop_token cancel_token() const { return control_.cancel_token(); }
  // The transfer stops at its next piece and waits, keeping its file, until resumed.
  void request_pause() { control_.request_pause(); }
  bool pause_requested() const { return control_.pause_requested(); }
  void resume() { control_.resume(); }
  void set_speed_limit_bps(double limit) { speed_limit_bps_.store(limit); }
  // The user's answer to a confirmation: stored first, then signalled.
  void answer(std::string action) { control_.answer(std::move(action)); }

  // Written by the task's own thread only.
  void set_total_size(std::int64_t value) { total_size_.store(value); }
  void set_downloaded(std::int64_t value) { downloaded_.store(value); }
  void set_speed_bps(double value) { speed_bps_.store(value); }
  void set_final_url(std::string url);
  void set_state(TaskStatus status, std::optional<TaskFailure> failure);
  // Asks a new question about the top folder `top`: earlier answers are discarded.
  void begin_confirmation(std::string top);
  // Waits for an answer; nothing when none came in time or the task was cancelled.
  std::optional<std::string> await_answer(std::chrono::milliseconds timeout, std::stop_token stop) {
    return control_.await_answer(timeout, std::move(stop));
  }
  // Waits, paused, until the task is resumed, cancelled or its owner stops.
  TaskControl::Resume await_resume(std::stop_token stop) {
    return control_.await_resume(std::move(stop));
  }
  void drop_pause_request() { control_.drop_pause_request(); }
  // Sleeps up to `duration`, waking early on a cancel, a pause request or the owner's stop.
  void sleep(std::chrono::duration<double> duration, std::stop_token stop) {
    control_.sleep(duration, std::move(stop));
  }

 private:
  const std::string task_id_;
  const std::string url_;
  const std::filesystem::path dest_;
  const SubmitOptions options_;

  std::atomic<std::int64_t> total_size_{0};
  std::atomic<std::int64_t> downloaded_{0};
  std::atomic<TaskStatus> status_{TaskStatus::PENDING};
  std::atomic<double> speed_bps_{0.0};
  std::atomic<double> speed_limit_bps_{0.0};

  mutable std::mutex text_mutex_;  // over the text fields below
  std::optional<TaskFailure> failure_;
  std::string final_url_;
  std::string nested_top_;

  TaskControl control_;
};

}  // namespace hvk
