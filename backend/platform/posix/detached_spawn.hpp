#pragma once

// The one way POSIX code starts a program it does not wait for.

#include <filesystem>
#include <string>
#include <vector>

namespace hvk::platform {

struct DetachedSpawn {
  // A path; a bare name is looked up on the search path when `search_path` is set.
  std::string program;
  // The arguments after the program's name, already split.
  std::vector<std::string> arguments;
  // Empty: ours.
  std::filesystem::path working_dir;
  bool search_path = false;
};

// Starts the program in a session of its own with its standard streams on /dev/null, no other
// descriptor inherited and every signal at its default; a reaper owned by the process collects it
// when it ends, so it never lingers as a zombie. Throws std::system_error naming the program when
// it cannot be started.
void spawn_detached(const DetachedSpawn& spawn);

}  // namespace hvk::platform
