#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace hvk {

// A flag that threads can set, clear and wait for, with a bounded wait that also ends when the
// owner is shutting down.
class SignalEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      flag_.store(true);
    }
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    flag_.store(false);
  }
  bool is_set() const { return flag_.load(); }
  // True when the flag is set before `timeout` passes or `stop` is requested.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, stop, timeout, [this] { return flag_.load(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Written under the mutex (so no wake-up is lost), read without it (a transfer checks it for
  // every piece).
  std::atomic<bool> flag_{false};
};

}  // namespace hvk
