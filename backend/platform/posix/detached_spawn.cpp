#include "backend/platform/posix/detached_spawn.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "backend/core/background_jobs.hpp"
#include "backend/platform/posix/spawn_setup.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk::platform {

namespace {

// A started program outlives the call that started it; its reaper belongs to this owner, which
// ends with the process and stops them all then.
BackgroundJobs& reapers() {
  static BackgroundJobs jobs(set_current_thread_name);
  return jobs;
}

// Reaps `pid` once it has ended. A blocking waitpid could not be stopped, so it asks a few times
// a second; a stop wakes it at once.
void reap(pid_t pid, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any nap;
  std::unique_lock lock(mutex);
  while (!stop.stop_requested()) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return;
    nap.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
  }
}

}  // namespace

void spawn_detached(const DetachedSpawn& spawn) {
  SpawnSetup setup(spawn.program);
  setup.set_streams(-1);
  setup.set_working_dir(spawn.working_dir);
  const pid_t pid = setup.start(spawn.program, spawn.arguments, spawn.search_path);
  // Refused only while the process ends: then the program is left to the system to reap.
  reapers().start("reaper", [pid](std::stop_token stop) { reap(pid, std::move(stop)); });
}

}  // namespace hvk::platform
