#pragma once

// The transport's workers. A connection holds one worker for as long as it is served (an event
// stream for its whole life), so a fixed pool lets a handful of streams or stragglers starve the
// page's calls. This pool starts a thread whenever a task finds no idle one, up to a cap; past the
// cap tasks wait in order. Threads beyond the kept few end after lingering idle; kept threads
// sleep without waking.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace hvk {

struct WorkerLimits {
  // Most threads at once; more tasks wait for one of them.
  std::size_t max_threads = 256;
  // Threads that stay once started, idle or not.
  std::size_t kept_threads = 8;
  // How long a thread beyond the kept ones waits for work before it ends.
  std::chrono::milliseconds linger = std::chrono::seconds(30);
};

class WorkerPool final : public httplib::TaskQueue {
 public:
  explicit WorkerPool(WorkerLimits limits);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> task) override;
  // Runs every task already queued, then ends and joins all threads. Later tasks are dropped.
  void shutdown() override;

  std::size_t threads() const;

 private:
  using Threads = std::list<std::thread>;

  void work(Threads::iterator self);
  std::vector<std::thread> take_finished();

  const WorkerLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> tasks_;
  Threads live_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
};

}  // namespace hvk
