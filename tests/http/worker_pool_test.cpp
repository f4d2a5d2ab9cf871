/*
 * Tests WorkerPool through its thread count and the number of tasks that run at once, mostly with
 * tasks that block until told to go on. Workers move on their own, so the first two tests wait for
 * a state before they check it, while the last relies on shutdown() to have finished the work.
 */
#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/support/wait.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

// Tasks that hold their worker until released, as open connections do.
class Holds {
 public:
  std::function<void()> task() {
    // The task keeps the this pointer, so the Holds object must outlive the tasks made from it.
    return [this] {
      std::unique_lock lock(mutex_);
      ++running_;
      peak_ = std::max(peak_, running_);
      changed_.notify_all();
      // Waiting gives up the mutex, so further tasks can get in and be counted. released_ stays
      // true, so a task that starts after release() does not block.
      changed_.wait(lock, [this] { return released_; });
      --running_;
      ++finished_;
    };
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int peak_ = 0;
  int finished_ = 0;
  bool released_ = false;
};

TEST(WorkerPool, EveryHeldTaskGetsAThreadOfItsOwnUpToTheCap) {
  struct Case {
    std::size_t cap;
    int tasks;
    int at_once;
  };
  // In the second case 4 of the 10 tasks hold the 4 threads, and 6 stay queued until the release.
  for (const Case c : {Case{256, 120, 120}, Case{4, 10, 4}}) {
    Holds holds;
    WorkerPool pool({.max_threads = c.cap, .kept_threads = 2, .linger = 10min});
    for (int i = 0; i < c.tasks; ++i)
      pool.enqueue(holds.task());
    ASSERT_TRUE(test::wait_until([&] { return holds.running() == c.at_once; })) << c.cap;
    EXPECT_EQ(pool.threads(), static_cast<std::size_t>(c.at_once));
    holds.release();
    // Tasks past the cap waited their turn and ran after all.
    ASSERT_TRUE(test::wait_until([&] { return holds.finished() == c.tasks; })) << c.cap;
    EXPECT_EQ(holds.peak(), c.at_once);
  }
}

TEST(WorkerPool, IdleThreadsAreReusedAndExtraOnesEnd) {
  WorkerPool pool({.max_threads = 64, .kept_threads = 3, .linger = 50ms});
  Holds holds;
  for (int i = 0; i < 10; ++i)
    pool.enqueue(holds.task());
  ASSERT_TRUE(test::wait_until([&] { return holds.running() == 10; }));
  holds.release();
  // Seven of the ten threads must end after idling for the 50 ms linger.
  ASSERT_TRUE(test::wait_until([&] { return pool.threads() == 3; }));
  // One at a time, a kept thread takes the work; no new thread starts.
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    pool.enqueue([&] { ++done; });
    ASSERT_TRUE(test::wait_until([&] { return done == i + 1; }));
    EXPECT_LE(pool.threads(), 3u);
  }
}

TEST(WorkerPool, ShutdownRunsWhatIsQueuedThenRefusesMore) {
  std::atomic<int> ran{0};
  // One worker at 1 ms or more a task falls behind the enqueuing, so the exact 20 right after
  // shutdown() shows that it waits for the queue.
  WorkerPool pool({.max_threads = 1, .kept_threads = 1, .linger = 10min});
  for (int i = 0; i < 20; ++i)
    pool.enqueue([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  pool.shutdown();
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(pool.threads(), 0u);
  pool.enqueue([&] { ++ran; });
  EXPECT_EQ(ran, 20);
}

}  // namespace
}  // namespace hvk
