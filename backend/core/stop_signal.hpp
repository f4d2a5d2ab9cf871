#pragma once

// A flag that one thread sets and others sleep on: set, cleared and waited for with a time-out,
// a wait that also ends when its owner is shutting down.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace hvk {

class StopSignal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_.store(true);
    }
    changed_.notify_all();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    set_.store(false);
  }

  bool is_set() const { return set_.load(); }

  // Waits at most `timeout`, or until `stop` is requested, for the flag; true when it is set.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, stop, timeout, [this] { return set_.load(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Written under the mutex (so no wake-up is lost), read without it (a transfer checks it for
  // every piece).
  std::atomic<bool> set_{false};
};

}  // namespace hvk
