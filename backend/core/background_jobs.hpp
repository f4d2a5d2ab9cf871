#pragma once

// The one owner of an area's background threads. Each job runs on a thread of its own and is
// handed a stop token; a job that has returned is joined by the next start or stop, and
// stop_and_join() asks every job to stop and waits for all of them. A job never joins or destroys
// the owner it runs under: the owner belongs to someone who outlives the jobs.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hvk {

class BackgroundJobs {
 public:
  using Job = std::function<void(std::stop_token stop)>;
  // Names a job's thread, first thing on it.
  using ThreadNamer = std::function<void(std::string_view name)>;

  explicit BackgroundJobs(ThreadNamer name_thread = {});
  // Stops and waits for the jobs still running.
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Runs `job` on a new thread named `name`. False, and nothing runs, once stopping has begun.
  // Safe from any thread, a job's own included. An exception leaving a job ends only that job.
  bool start(std::string name, Job job);
  // Requests stop on every job, then waits until all have returned; starts are refused from then
  // on. The first call does the work, later ones return at once. Throws std::logic_error on a
  // job's own thread, which could never see itself end.
  void stop_and_join();
  // Waits until every job started so far has returned, without asking any to stop. Not on a
  // job's own thread.
  void wait_idle();
  bool stopping() const;
  // Jobs that have not returned yet.
  std::size_t running() const;

 private:
  void finished(std::uint64_t id);
  // Takes the threads of returned jobs, which the caller joins outside the lock.
  std::vector<std::jthread> take_finished();

  ThreadNamer name_thread_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool stopping_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::jthread> running_;
  // Returned jobs whose threads are at most leaving their last line.
  std::vector<std::jthread> finished_;
};

}  // namespace hvk
