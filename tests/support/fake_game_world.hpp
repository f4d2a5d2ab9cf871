#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "backend/diagnose/game_monitor.hpp"

namespace hvk::test {

// The world as the game monitor sees it, run by the test: a clock that moves only when the test
// says, the game's processes and which of them hang. The watch loop's pause between polls blocks
// until the test takes a step, so every poll happens at a known time.
class FakeGameWorld {
 public:
  static constexpr double START = 1'700'000'000.0;

  MonitorEnvironment environment(std::filesystem::path home) {
    MonitorEnvironment env;
    env.home = std::move(home);
    env.now = [this] {
      std::lock_guard lock(mutex_);
      return now_;
    };
    env.game_procs = [this] {
      std::function<void()> during;
      {
        std::lock_guard lock(mutex_);
        during = std::exchange(during_next_query_, nullptr);
      }
      // Runs while the poll is inside its query, as another thread would.
      if (during) during();
      std::lock_guard lock(mutex_);
      ++queries_;
      if (query_fails_) throw std::runtime_error("process query failed");
      return procs_;
    };
    env.process_hung = [this](std::int64_t pid) {
      std::lock_guard lock(mutex_);
      return hung_.contains(pid);
    };
    env.pause = [this](std::stop_token stop, double) { return pause(stop); };
    return env;
  }

  // The game's processes from now on.
  void set_procs(std::vector<GameProcess> procs, std::set<std::int64_t> hung = {}) {
    std::lock_guard lock(mutex_);
    procs_ = std::move(procs);
    hung_ = std::move(hung);
  }
  // Runs `action` during the next process query, before it answers.
  void during_next_query(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    during_next_query_ = std::move(action);
  }
  void set_query_fails(bool fails) {
    std::lock_guard lock(mutex_);
    query_fails_ = fails;
  }

  double elapsed() const {
    std::lock_guard lock(mutex_);
    return now_ - START;
  }

  // Waits until the watch loop has finished `count` polls since the world was made.
  bool await_polls(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return polls_ >= count; });
  }
  int polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
  }

  // Moves the clock to `seconds` after the start and lets the loop run its next poll; returns
  // once that poll is done.
  bool step_to(double seconds) {
    std::unique_lock lock(mutex_);
    now_ = START + seconds;
    const int target = polls_ + 1;
    ++released_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return polls_ >= target; });
  }

  // How many watch loops were ever waiting at the same time.
  int most_loops_waiting() const {
    std::lock_guard lock(mutex_);
    return most_waiting_;
  }

 private:
  bool pause(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    ++polls_;
    ++waiting_;
    most_waiting_ = std::max(most_waiting_, waiting_);
    changed_.notify_all();
    for (;;) {
      if (stop.stop_requested()) {
        --waiting_;
        return true;
      }
      if (released_ > 0) {
        --released_;
        --waiting_;
        return false;
      }
      // The stop request is looked at often rather than given a callback onto this lock.
      changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  double now_ = START;
  std::vector<GameProcess> procs_;
  std::set<std::int64_t> hung_;
  bool query_fails_ = false;
  std::function<void()> during_next_query_;
  int queries_ = 0;
  int polls_ = 0;
  int released_ = 0;
  int waiting_ = 0;
  int most_waiting_ = 0;
};

}  // namespace hvk::test
