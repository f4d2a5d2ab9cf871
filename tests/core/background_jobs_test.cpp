/*
 * Takes BackgroundJobs through starting, finishing, failing and stopping. Jobs are functions that
 * receive a stop token; those here either end at once or wait until asked to stop, and they report
 * through atomics. A test reads these after stop_and_join(), or after wait_until() has seen the
 * state it needs, so no check depends on timing alone.
 */
#include "backend/core/background_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/wait.hpp"

namespace hvk {
namespace {

// Blocks until the job is asked to stop; nothing else ever wakes it.
void wait_for_stop(std::stop_token stop) {
  std::mutex mutex;
  // The plain condition_variable has no wait that takes a stop token; this type does, and so wakes
  // without polling.
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, stop, [] { return false; });
}

TEST(BackgroundJobsTest, StopWakesWaitingJobsAndJoinsThem) {
  std::atomic<int> ended = 0;
  BackgroundJobs jobs;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(jobs.start("waiter", [&](std::stop_token stop) {
      wait_for_stop(stop);
      ++ended;
    }));
  }
  EXPECT_EQ(jobs.running(), 3u);
  jobs.stop_and_join();
  // Each waiter counts itself after waking, so 3 right after the call shows that it waited for all
  // of them.
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(jobs.running(), 0u);
  EXPECT_TRUE(jobs.stopping());
}

TEST(BackgroundJobsTest, JobsFinishAndAreReapedWhileOthersRun) {
  BackgroundJobs jobs;
  ASSERT_TRUE(jobs.start("long", wait_for_stop));
  std::atomic<int> done = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(jobs.start("short", [&](std::stop_token) { ++done; }));
  }
  // The count alone would not do, because a job raises it shortly before it has returned.
  ASSERT_TRUE(test::wait_until([&] { return done == 50 && jobs.running() == 1; }));
  // The next start joins what has returned: the short jobs leave no thread behind.
  ASSERT_TRUE(jobs.start("short", [&](std::stop_token) { ++done; }));
#ifdef __linux__
  const auto threads = [] {
    // Linux keeps one entry here for every thread of the process.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  // This thread, the long job and at most the one just started.
  EXPECT_LE(threads(), 3);
#endif
  jobs.stop_and_join();
  // Fifty from the loop and one from the later start.
  EXPECT_EQ(done, 51);
}

TEST(BackgroundJobsTest, AJobsStopCallbackMayCallItsOwnerWithoutDeadlock) {
  BackgroundJobs jobs;
  std::atomic<bool> refused = false;
  std::atomic<bool> callback_ran = false;
  ASSERT_TRUE(jobs.start("calls back", [&](std::stop_token stop) {
    // Runs on the stopping thread, inside stop_and_join().
    const std::stop_callback on_stop(stop, [&] {
      // Both calls come back into the owner while it is stopping its jobs. They would hang if it
      // held a lock they need while it asks for the stop.
      refused = !jobs.start("late", [](std::stop_token) {});
      callback_ran = jobs.stopping();
    });
    // Leaving the job would destroy on_stop and take the callback back, so the job stays until the
    // stop comes.
    wait_for_stop(stop);
  }));
  jobs.stop_and_join();
  EXPECT_TRUE(callback_ran);
  EXPECT_TRUE(refused);
}

TEST(BackgroundJobsTest, AJobCannotWaitForItsOwnOwner) {
  BackgroundJobs jobs;
  std::atomic<bool> threw = false;
  std::atomic<bool> asked = false;
  ASSERT_TRUE(jobs.start("self", [&](std::stop_token stop) {
    try {
      // A thread cannot join itself. The call throws before the owner is marked as stopping, so
      // the stop from the test's own thread still works.
      jobs.stop_and_join();
    } catch (const std::logic_error&) {
      threw = true;
    }
    // Set after the attempt, so once the test sees it, threw has its final value.
    asked = true;
    wait_for_stop(stop);
  }));
  ASSERT_TRUE(test::wait_until([&] { return asked.load(); }));
  EXPECT_TRUE(threw);
  EXPECT_FALSE(jobs.stopping());
  jobs.stop_and_join();
}

TEST(BackgroundJobsTest, StartAfterStopIsRefusedAndRunsNothing) {
  BackgroundJobs jobs;
  jobs.stop_and_join();
  std::atomic<bool> ran = false;
  EXPECT_FALSE(jobs.start("late", [&](std::stop_token) { ran = true; }));
  // A second stop is allowed. It would also have joined a job that had started after all, which
  // makes the check on ran reliable.
  jobs.stop_and_join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(jobs.running(), 0u);
}

TEST(BackgroundJobsTest, AJobsThreadIsNamedAndAFailingJobEndsOnlyItself) {
  std::mutex mutex;
  std::vector<std::string> names;
  BackgroundJobs jobs([&](std::string_view name) {
    std::lock_guard lock(mutex);
    names.emplace_back(name);
  });
  ASSERT_TRUE(jobs.start("thrower", [](std::stop_token) { throw std::runtime_error("boom"); }));
  // Waiting for the first job to end settles the order of names; side by side, the two could
  // report in either order.
  ASSERT_TRUE(test::wait_until([&] { return jobs.running() == 0; }));
  std::atomic<bool> ran = false;
  ASSERT_TRUE(jobs.start("after", [&](std::stop_token) { ran = true; }));
  jobs.stop_and_join();
  EXPECT_TRUE(ran);
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, (std::vector<std::string>{"thrower", "after"}));
}

}  // namespace
}  // namespace hvk
