#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "backend/platform/detached_launch.hpp"

extern char** environ;

namespace hvk::platform {
namespace {

// Owns the spawn attributes and file actions for the length of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

void check(int rc, const std::string& what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

}  // namespace

void launch_detached(const DetachedLaunch& launch) {
  // The child changes its folder before exec, so a relative program path would miss.
  const std::filesystem::path program = std::filesystem::absolute(launch.executable);
  const std::string what = program.string();

  SpawnSetup setup;
  // Signals we ignore (SIGPIPE for the loopback server) would stay ignored across exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, signal);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(&setup.attributes_, &defaults), what);
  check(posix_spawnattr_setsigmask(&setup.attributes_, &no_mask), what);
  check(posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETSIGMASK),
        what);

  check(posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0), what);
  check(posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0), what);
  check(posix_spawn_file_actions_adddup2(&setup.actions_, 1, 2), what);
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3), what);
  check(posix_spawn_file_actions_addchdir_np(&setup.actions_, launch.working_dir.c_str()), what);

  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  check(
      posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ),
      what);

  // Nobody waits for the game, so a thread of its own reaps it and it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace hvk::platform
