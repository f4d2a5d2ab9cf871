/*
 * Carries requests from other threads to a task's thread through flags under one mutex and one
 * condition variable. The setters that wake a waiter release the mutex before notifying, so the
 * waiter can take it at once. All waits share the variable, so each rechecks its own condition
 * when woken.
 */
#include "backend/download/task_control.hpp"

namespace hvk {

void TaskControl::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancel_.store(true);
  }
  // Outside the lock because request_stop() runs stop callbacks on this thread; one that needed
  // the mutex would deadlock.
  cancel_source_.request_stop();
  changed_.notify_all();
}

void TaskControl::request_pause() {
  {
    std::lock_guard lock(mutex_);
    pause_.store(true);
    resume_ = false;
  }
  changed_.notify_all();
}

void TaskControl::resume() {
  {
    std::lock_guard lock(mutex_);
    pause_.store(false);
    resume_ = true;
  }
  changed_.notify_all();
}

void TaskControl::answer(std::string action) {
  {
    std::lock_guard lock(mutex_);
    answer_ = std::move(action);
  }
  changed_.notify_all();
}

void TaskControl::begin_question() {
  std::lock_guard lock(mutex_);
  answer_.reset();
}

std::optional<std::string> TaskControl::await_answer(std::chrono::milliseconds timeout,
                                                     std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, stop, timeout, [this] { return answer_ || cancel_.load(); });
  // A cancel wins even when an answer is already stored.
  if (cancel_.load()) return std::nullopt;
  return answer_;
}

TaskControl::Resume TaskControl::await_resume(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // `resume_` is left alone, so a resume() that came before this wait ends it at once.
  pause_.store(false);
  changed_.wait(lock, stop, [this] { return resume_ || cancel_.load(); });
  if (cancel_.load()) return Resume::CANCELED;
  if (!resume_) return Resume::STOPPED;
  resume_ = false;
  return Resume::RESUMED;
}

void TaskControl::drop_pause_request() {
  std::lock_guard lock(mutex_);
  pause_.store(false);
}

void TaskControl::sleep(std::chrono::duration<double> duration, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, stop, duration, [this] { return cancel_.load() || pause_.load(); });
}

}  // namespace hvk
