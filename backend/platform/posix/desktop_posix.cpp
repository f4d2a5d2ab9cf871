/*
 * Opens a target by running xdg-open in a session of its own, with its standard streams on
 * /dev/null, and turns its exit status into a yes or no. A detached thread collects the child and
 * hands the status over through a promise it shares with the caller. The caller waits a few
 * seconds at most; after that the thread goes on without it.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "backend/platform/desktop.hpp"

extern char** environ;

namespace hvk::platform {
namespace {

// xdg-open usually returns at once, but with some desktops it waits for the application.
constexpr auto kOpenerWait = std::chrono::seconds(5);

// Destroys both spawn objects with itself; a copy would destroy them twice.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions_);
    for (const int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                       0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The opener and the application it starts must not inherit our sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawn_file_actions_t* actions() const {
    return &actions_;
  }
  const posix_spawnattr_t* attributes() const {
    return &attributes_;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

bool open_with_default_app(const std::string& target) {
  // argv wants writable strings, so both are local copies.
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const SpawnAttributes spawn;
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), spawn.actions(), spawn.attributes(), argv, environ) != 0)
    return false;

  // A detached reaper keeps waiting when the opener outlives the wait below.
  auto exited = std::make_shared<std::promise<int>>();
  std::future<int> status = exited->get_future();
  std::thread([pid, exited] {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    exited->set_value(raw);
  }).detach();
  // Leaving early does not block: a future from a promise, unlike one from std::async, does not
  // wait when destroyed.
  if (status.wait_for(kOpenerWait) != std::future_status::ready) return true;
  const int raw = status.get();
  // On Linux a raw status of 256 is exit code 1, so false; an end by signal is false too.
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

}  // namespace hvk::platform
