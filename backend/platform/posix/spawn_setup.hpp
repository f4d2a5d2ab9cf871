#pragma once

// The one way POSIX code starts a program: posix_spawn's attributes and file actions, released
// whatever happens. The child starts in a session of its own, with every signal at its default
// and none blocked (this process ignores SIGPIPE for the loopback server), and inherits no
// descriptor beyond the standard three: it may outlive this program and must not keep its
// sockets and files open.

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace hvk::platform {

class SpawnSetup {
 public:
  // `what` names the program in every failure: std::system_error.
  explicit SpawnSetup(std::string what);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard input reads /dev/null; output and errors go to `output_fd`, or to /dev/null when it
  // is negative. The descriptor stays the caller's.
  void set_streams(int output_fd);
  // Empty: ours.
  void set_working_dir(const std::filesystem::path& dir);
  // Starts `program` with `arguments` after its name; a bare name is looked up on the search path
  // when `search_path` is set.
  pid_t start(const std::string& program, const std::vector<std::string>& arguments,
              bool search_path = false);

 private:
  void check(int rc) const;

  std::string what_;
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace hvk::platform
