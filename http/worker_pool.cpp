/*
 * Runs queued tasks on threads that start on demand and, beyond a kept number, end when idle. One
 * mutex guards the queue, both thread lists and the idle count, and is released while a task runs.
 * A thread cannot join itself, so an ending one moves its handle to finished_ for the next
 * enqueue() or shutdown() to join.
 */
#include "http/worker_pool.hpp"

#include <algorithm>

#include "backend/platform/thread_name.hpp"

namespace hvk {

WorkerPool::WorkerPool(WorkerLimits limits) : limits_(limits) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::enqueue(std::function<void()> task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    // A woken thread stays in idle_ until it runs, but its task stays in tasks_ as well: a second
    // task then makes 2 > 1 and starts a thread.
    tasks_.push_back(std::move(task));
    finished = take_finished();
    // Every queued task needs a thread of its own that is free to take it.
    if (tasks_.size() > idle_ && live_.size() < std::max<std::size_t>(limits_.max_threads, 1)) {
      // List iterators stay valid while other threads come and go, so work() can erase its own
      // entry at the end.
      const auto self = live_.emplace(live_.end());
      // The new thread locks the mutex before it looks at its own handle.
      *self = std::thread([this, self] { work(self); });
    } else {
      wake_.notify_one();
    }
  }
  for (std::thread& t : finished)
    t.join();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    shutting_down_ = true;
    wake_.notify_all();
    all_ended_.wait(lock, [this] { return live_.empty(); });
    finished = take_finished();
  }
  for (std::thread& t : finished)
    t.join();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

std::vector<std::thread> WorkerPool::take_finished() {
  std::vector<std::thread> out;
  out.swap(finished_);
  return out;
}

void WorkerPool::work(Threads::iterator self) {
  platform::set_current_thread_name("hvk-http");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty() && !shutting_down_) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, limits_.linger,
                                        [this] { return !tasks_.empty() || shutting_down_; });
      // This thread is in live_ too: with 8 kept, a ninth ends here, while one of eight sleeps on
      // without a limit.
      if (!woken && live_.size() <= limits_.kept_threads)
        wake_.wait(lock, [this] { return !tasks_.empty() || shutting_down_; });
      --idle_;
      if (tasks_.empty() && !shutting_down_) break;
    }
    // Empty here means shutting down, so the queue is drained before threads end.
    if (tasks_.empty()) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys what the task captured while the mutex is still free.
    task = nullptr;
    lock.lock();
  }
  // Whoever comes next joins this thread; it only has to return.
  finished_.push_back(std::move(*self));
  live_.erase(self);
  if (live_.empty()) all_ended_.notify_all();
}

}  // namespace hvk
