#include "backend/platform/posix/detached_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace hvk::platform {
namespace {

// Owns the spawn attributes and file actions for the length of one spawn.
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

void spawn_detached(const DetachedSpawn& spawn) {
  const std::string& what = spawn.program;
  SpawnSetup setup;
  // Signals we ignore (SIGPIPE for the loopback server) would stay ignored across exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, signal);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), what);
  check(posix_spawnattr_setsigmask(&setup.attributes, &no_mask), what);
  check(posix_spawnattr_setflags(
            &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        what);

  check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0), what);
  check(posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0), what);
  check(posix_spawn_file_actions_adddup2(&setup.actions, 1, 2), what);
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), what);
  if (!spawn.working_dir.empty())
    check(posix_spawn_file_actions_addchdir_np(&setup.actions, spawn.working_dir.c_str()), what);

  std::vector<std::string> words{spawn.program};
  words.insert(words.end(), spawn.arguments.begin(), spawn.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const auto start = spawn.search_path ? posix_spawnp : posix_spawn;
  check(start(&pid, spawn.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ),
        what);

  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace hvk::platform
