#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "backend/platform/shell.hpp"

extern char** environ;

namespace hvk::platform {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

void check(int rc, const std::string& what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

}  // namespace

void open_with_default_app(const std::string& target) {
  static constexpr const char* kOpener = "xdg-open";
  // The opener would read a leading "-" as an option of its own.
  std::string argument = target.starts_with('-') ? "./" + target : target;

  SpawnSetup setup;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, signal);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), kOpener);
  check(posix_spawnattr_setsigmask(&setup.attributes, &no_mask), kOpener);
  check(posix_spawnattr_setflags(
            &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        kOpener);
  check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0), kOpener);
  check(posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0), kOpener);
  check(posix_spawn_file_actions_adddup2(&setup.actions, 1, 2), kOpener);
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), kOpener);

  std::string program = kOpener;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  check(posix_spawnp(&pid, kOpener, &setup.actions, &setup.attributes, argv.data(), environ),
        kOpener);

  // Not waited for by the caller: a thread of its own reaps it.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace hvk::platform
