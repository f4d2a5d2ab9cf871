/*
 * Keeps a table of download tasks and drives each from its first link to an end state on its own
 * thread. Callers only look tasks up and set requests on them; the task's thread notices these in
 * run(), which tries the links in turn, waits out pauses and then stores or unpacks the file.
 * Cancel, closing and failure travel as exceptions to the handlers at the end of run(). Status
 * changes made here go through mark(), which updates the task before telling the listener. The
 * mutex guards the table, not the tasks, which callers hold by shared pointer.
 */
#include "backend/download/download_manager.hpp"

#include <algorithm>
#include <stdexcept>
#include <stop_token>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/download/file_placement.hpp"
#include "backend/download/partial_file.hpp"
#include "backend/download/task_errors.hpp"
#include "backend/download/zip_extractor.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk {

// The finalizer reports its status changes through mark() too, so they reach the task and the
// listener like those made here. It is given log_, which must therefore stay declared before it.
DownloadManager::DownloadManager(ProgressCallback on_progress, StatusCallback on_status,
                                 DownloadTimings timings, FreeSpaceProbe free_space)
    : on_progress_(std::move(on_progress)),
      on_status_(std::move(on_status)),
      timings_(timings),
      free_space_(std::move(free_space)),
      log_(get_logger(logger_names::DOWNLOADER)),
      finalizer_([this](DownloadTask& task, TaskStatus status) { mark(task, status); },
                 timings.confirm_wait, log_),
      jobs_(platform::set_current_thread_name) {}

DownloadManager::~DownloadManager() {
  shutdown();
}

void DownloadManager::shutdown() {
  jobs_.stop_and_join();
}

std::shared_ptr<DownloadTask> DownloadManager::submit(const std::string& task_id,
                                                      const std::string& url,
                                                      const std::filesystem::path& dest,
                                                      SubmitOptions options) {
  // Held from the lookup until the entry is stored, so two submits with the same id cannot both
  // find it free and start two threads.
  std::lock_guard lock(lock_);
  const auto slot = std::find_if(tasks_.begin(), tasks_.end(),
                                 [&](const auto& entry) { return entry.first == task_id; });
  // A running task keeps its own link, destination and options; of the new arguments only the
  // speed limit is used.
  if (slot != tasks_.end() && slot->second->running()) {
    slot->second->set_speed_limit_bps(options.speed_limit_bps);
    // Asked for again: a paused task goes on.
    if (paused(*slot->second)) slot->second->resume();
    return slot->second;
  }
  if (!dest.parent_path().empty()) std::filesystem::create_directories(dest.parent_path());
  auto task = std::make_shared<DownloadTask>(task_id, url, dest, std::move(options));
  // Started under the lock, and entered before anyone its reports reach can look the task up.
  if (!jobs_.start("dl-" + task_id,
                   [this, task](std::stop_token stop) { run(*task, std::move(stop)); }))
    throw std::runtime_error("下载已停止");
  // An ended task's entry is overwritten where it stands, so a repeated id keeps its place in the
  // list. When the start fails, the old entry is still there.
  if (slot != tasks_.end())
    slot->second = task;
  else
    tasks_.emplace_back(task_id, task);
  return task;
}

std::shared_ptr<DownloadTask> DownloadManager::get(const std::string& task_id) const {
  std::lock_guard lock(lock_);
  for (const auto& [id, task] : tasks_)
    if (id == task_id) return task;
  return nullptr;
}

void DownloadManager::cancel(const std::string& task_id) {
  if (const auto task = get(task_id)) task->cancel();
}

bool DownloadManager::pause(const std::string& task_id) {
  const auto task = get(task_id);
  if (!task) return false;
  const TaskStatus status = task->status();
  if (status != TaskStatus::PENDING && status != TaskStatus::DOWNLOADING) return false;
  task->request_pause();
  return true;
}

bool DownloadManager::resume(const std::string& task_id, double speed_limit_bps) {
  const auto task = get(task_id);
  if (!task || !paused(*task)) return false;
  task->set_speed_limit_bps(speed_limit_bps);
  task->resume();
  return true;
}

bool DownloadManager::paused(const DownloadTask& task) {
  // The request counts as well as the status, since the task's thread reaches PAUSED only some
  // time after pause() returns. This lets resume() take back a pause that has not yet taken
  // effect.
  return task.status() == TaskStatus::PAUSED || task.pause_requested();
}

std::vector<std::shared_ptr<DownloadTask>> DownloadManager::running_tasks() const {
  std::vector<std::shared_ptr<DownloadTask>> tasks;
  {
    // Only the pointers are copied under the lock; the shared ownership keeps a task alive even if
    // clear_finished() drops its entry meanwhile.
    std::lock_guard lock(lock_);
    for (const auto& [id, task] : tasks_)
      tasks.push_back(task);
  }
  std::erase_if(tasks, [](const auto& task) { return !task->running(); });
  return tasks;
}

json DownloadManager::list_active() const {
  std::vector<std::shared_ptr<DownloadTask>> tasks;
  {
    std::lock_guard lock(lock_);
    for (const auto& [id, task] : tasks_)
      tasks.push_back(task);
  }
  json records = json::array();
  for (const auto& task : tasks)
    records.push_back(task->record());
  return records;
}

std::vector<std::string> DownloadManager::clear_finished() {
  std::vector<std::string> cleared;
  std::lock_guard lock(lock_);
  std::erase_if(tasks_, [&](const auto& entry) {
    if (entry.second->running()) return false;
    cleared.push_back(entry.first);
    return true;
  });
  return cleared;
}

void DownloadManager::run(DownloadTask& task, std::stop_token stop) {
  const std::string& id = task.task_id();
  try {
    std::vector<std::string> links{task.url()};
    // Empty fallbacks and repeats of the primary link are left out. With primary A and fallbacks
    // "", A and B, the links are A and B.
    for (const std::string& fallback : task.options().fallback_urls)
      if (!fallback.empty() && fallback != task.url()) links.push_back(fallback);

    // The index moves only when a link fails, so a pause comes back to the same link. With links A
    // and B, a failure of A sets it to 1, and a failure of B makes it 2 and ends the loop by
    // rethrowing B's error.
    for (std::size_t i = 0; i < links.size();) {
      // Closing is tested before cancelling: when both are requested, the partial file is kept
      // rather than discarded.
      if (stop.stop_requested()) throw TaskAbandoned{};
      if (task.cancel_requested()) throw TaskCanceled{};
      if (task.pause_requested()) {
        wait_while_paused(task, stop);
        continue;
      }
      log_->debug("任务 {} 开始下载：{}", id, links[i]);
      try {
        download_one(task, links[i], stop);
        break;
      } catch (const TaskPaused&) {
        // The same link goes on from the bytes it wrote.
        wait_while_paused(task, stop);
      } catch (const std::exception& e) {
        log_->warn("任务 {} 下载失败（链路 {}/{}）：{}", id, i + 1, links.size(), e.what());
        if (++i == links.size()) throw;
      }
    }
    // A pause request that came too late to interrupt the transfer is dropped, or paused() would
    // go on answering true while the file is stored or unpacked.
    task.drop_pause_request();

    if (stop.stop_requested()) throw TaskAbandoned{};
    if (task.cancel_requested()) throw TaskCanceled{};
    finish_file(task, stop);
    // Done before the final status: once the task counts as ended, a new submit may use the same
    // destination, and this thread must not delete that transfer's note.
    forget_origin_if_gone(task);
    mark(task, TaskStatus::COMPLETED);
    log_->info("任务 {} 完成（{}）", id, path_text(task.dest()));
  } catch (const TaskCanceled&) {
    finish_canceled(task);
  } catch (const TaskAbandoned&) {
    // The program is closing: the partial file stays for the next start.
  } catch (const std::exception& e) {
    fail(task, TaskFailure{platform::failure_kind_of(e), e.what()});
  } catch (...) {
    fail(task, TaskFailure{FailureKind::UNKNOWN, "未知错误"});
  }
}

void DownloadManager::fail(DownloadTask& task, TaskFailure failure) {
  log_->error("任务 {} 失败：{}", task.task_id(), failure.text);
  forget_origin_if_gone(task);
  mark(task, TaskStatus::FAILED, std::move(failure));
}

void DownloadManager::forget_origin_if_gone(const DownloadTask& task) {
  // A file that was moved into place or deleted leaves no note behind.
  std::error_code ec;
  // symlink_status looks at the path itself, so a link whose target is missing still counts as
  // present. A partial file left by a failure keeps its note.
  if (!std::filesystem::exists(std::filesystem::symlink_status(task.dest(), ec)))
    PartialFile(task.dest()).forget();
}

void DownloadManager::wait_while_paused(DownloadTask& task, std::stop_token stop) {
  mark(task, TaskStatus::PAUSED);
  log_->info("任务 {} 已暂停（已下载 {} 字节）", task.task_id(), task.downloaded());
  // After a resume the status is still PAUSED; it changes when run() enters download_one() again.
  switch (task.await_resume(std::move(stop))) {
    case TaskControl::Resume::RESUMED:
      log_->info("任务 {} 继续下载", task.task_id());
      return;
    case TaskControl::Resume::CANCELED:
      throw TaskCanceled{};
    case TaskControl::Resume::STOPPED:
      throw TaskAbandoned{};
  }
}

void DownloadManager::download_one(DownloadTask& task, const std::string& link,
                                   std::stop_token stop) {
  mark(task, TaskStatus::DOWNLOADING);
  download_link(task, link, timings_.link, on_progress_, std::move(stop));
}

void DownloadManager::finish_file(DownloadTask& task, std::stop_token stop) {
  const SubmitOptions& options = task.options();
  // Storing takes precedence when both targets are set; with neither, the finished file simply
  // stays at its destination.
  if (options.store_to) {
    log_->debug("任务 {} 校验资源格式并落盘 -> {}", task.task_id(), path_text(*options.store_to));
    finalizer_.finalize(task, *options.store_to, options.accept_ext, std::move(stop));
  } else if (options.extract_to) {
    extract(task, *options.extract_to, std::move(stop));
  }
}

void DownloadManager::extract(DownloadTask& task, const std::filesystem::path& folder,
                              std::stop_token stop) {
  mark(task, TaskStatus::EXTRACTING);
  log_->debug("任务 {} 解压到 {}", task.task_id(), path_text(folder));
  try {
    std::filesystem::create_directories(folder);
  } catch (const std::filesystem::filesystem_error& e) {
    throw file_error(e);
  }
  const auto archive = ZipArchive::open_for_reading(task.dest());
  if (archive) {
    // A cancel ends the unpack between members as the program's closing does: what the unpack
    // wrote is taken back.
    std::stop_source either;
    // A stop callback runs at once if its token is already stopped, so a cancel made before this
    // point still counts. Both callbacks are declared after `either` and so are destroyed before
    // it.
    const std::stop_callback on_stop(stop, [&either] { either.request_stop(); });
    const std::stop_callback on_cancel(task.cancel_token(), [&either] { either.request_stop(); });
    try {
      extract_zip(*archive, folder, either.get_token(), {.free_space = free_space_});
    } catch (const TaskAbandoned&) {
      // The unpack sees only the joined token and reports either cause as abandonment. A cancel is
      // turned back into TaskCanceled here so that run() discards the file and announces it;
      // closing still wins when both are set.
      if (!stop.stop_requested() && task.cancel_requested()) throw TaskCanceled{};
      throw;
    }
  } else if (task.options().allow_non_zip) {
    store_non_zip(task, folder);
  } else {
    // A failed removal is ignored so that the task reports the corrupt file, not the deletion
    // error.
    std::error_code ignored;
    std::filesystem::remove(task.dest(), ignored);
    throw KindedError(FailureKind::CORRUPT, "下载的文件不是有效 zip");
  }
}

void DownloadManager::mark(DownloadTask& task, TaskStatus status,
                           std::optional<TaskFailure> failure) {
  // Set before the listener is called, so a listener that looks the task up sees the new status.
  // The default empty failure also clears one left by an earlier status.
  task.set_state(status, failure);
  try {
    if (on_status_) on_status_({task.task_id(), task.kind(), status, std::move(failure)});
  } catch (...) {
    // A listener's failure never changes the task.
  }
}

void DownloadManager::finish_canceled(DownloadTask& task) {
  // The partial file goes before the task counts as ended; a new submit to the same destination
  // could otherwise lose its fresh file.
  PartialFile(task.dest()).discard();
  mark(task, TaskStatus::CANCELED, TaskFailure{FailureKind::CANCELED, "用户取消"});
}

}  // namespace hvk
