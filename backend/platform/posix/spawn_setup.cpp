/*
 * Collects file actions and attributes for one posix_spawn call and then makes it. Stream and
 * folder changes are queued before start(), which adds the closing of descriptors last, and the
 * child carries the actions out in the order they were added. These calls return their error
 * number instead of setting errno, and check() throws it with what_ as context.
 */
#include "backend/platform/posix/spawn_setup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace hvk::platform {

SpawnSetup::SpawnSetup(std::string what) : what_(std::move(what)) {
  posix_spawnattr_init(&attributes_);
  posix_spawn_file_actions_init(&actions_);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

void SpawnSetup::check(int rc) const {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what_);
}

void SpawnSetup::set_streams(int output_fd) {
  check(posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  if (output_fd < 0) {
    check(posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    // Standard error copies the descriptor opened just above, so this action has to follow that
    // one.
    check(posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO));
  } else {
    check(posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO));
    check(posix_spawn_file_actions_adddup2(&actions_, output_fd, STDERR_FILENO));
  }
}

void SpawnSetup::set_working_dir(const std::filesystem::path& dir) {
  if (!dir.empty()) check(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()));
}

pid_t SpawnSetup::start(const std::string& program, const std::vector<std::string>& arguments,
                        bool search_path) {
  // Last of the file actions, since output_fd must still be open when the dup2 actions run; from
  // descriptor 3 up everything closes.
  check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, unlike a handled one, so the child would
  // otherwise inherit that.
  for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, signal);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(&attributes_, &defaults));
  check(posix_spawnattr_setsigmask(&attributes_, &no_mask));
  check(posix_spawnattr_setflags(
      &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must be complete before this loop and stay untouched
  // until the spawn returns.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const auto spawn = search_path ? posix_spawnp : posix_spawn;
  check(spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ));
  // Nothing here waits for the child; that is left to the caller.
  return pid;
}

}  // namespace hvk::platform
