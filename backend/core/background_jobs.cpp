#include "backend/core/background_jobs.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace hvk {

BackgroundJobs::BackgroundJobs(ThreadNamer name_thread) : name_thread_(std::move(name_thread)) {}

BackgroundJobs::~BackgroundJobs() {
  stop_and_join();
}

bool BackgroundJobs::start(std::string name, Job job) {
  std::vector<std::jthread> reaped;
  {
    std::lock_guard hold(mutex_);
    if (stopping_) return false;
    reaped = take_finished();
    const std::uint64_t id = next_id_++;
    // Stored under the lock before the job can report itself finished.
    running_.emplace(id, std::jthread([this, id, name = std::move(name),
                                       job = std::move(job)](std::stop_token stop) {
                       if (name_thread_) name_thread_(name);
                       try {
                         job(std::move(stop));
                       } catch (...) {
                         // A job reports its own failures; one that escapes ends only this job.
                       }
                       finished(id);
                     }));
  }
  // The caller is running, so none of these is its own thread.
  for (auto& thread : reaped)
    thread.join();
  return true;
}

void BackgroundJobs::finished(std::uint64_t id) {
  {
    std::lock_guard hold(mutex_);
    const auto it = running_.find(id);
    // Gone already when stop_and_join() took it to join.
    if (it == running_.end()) return;
    finished_.push_back(std::move(it->second));
    running_.erase(it);
  }
  idle_.notify_all();
}

void BackgroundJobs::wait_idle() {
  std::vector<std::jthread> reaped;
  {
    std::unique_lock hold(mutex_);
    idle_.wait(hold, [this] { return running_.empty(); });
    reaped = take_finished();
  }
  for (auto& thread : reaped)
    thread.join();
}

std::vector<std::jthread> BackgroundJobs::take_finished() {
  std::vector<std::jthread> reaped = std::move(finished_);
  finished_.clear();
  return reaped;
}

void BackgroundJobs::stop_and_join() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard hold(mutex_);
    const auto self = std::this_thread::get_id();
    if (std::any_of(running_.begin(), running_.end(),
                    [&](const auto& entry) { return entry.second.get_id() == self; }))
      throw std::logic_error("a background job cannot wait for its own owner to stop");
    if (stopping_) return;
    stopping_ = true;
    threads = take_finished();
    for (auto& [id, thread] : running_)
      threads.push_back(std::move(thread));
    running_.clear();
  }
  // Outside the lock: a job's stop callback runs here and may call back into this owner.
  for (auto& thread : threads)
    thread.request_stop();
  for (auto& thread : threads)
    thread.join();
}

bool BackgroundJobs::stopping() const {
  std::lock_guard hold(mutex_);
  return stopping_;
}

std::size_t BackgroundJobs::running() const {
  std::lock_guard hold(mutex_);
  return running_.size();
}

}  // namespace hvk
